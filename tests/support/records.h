// One licence holder for the readable record tables of the tests.
#pragma once

#include <string>

#include "tools/writer/tevdb_writer.h"

namespace tev::test {

inline writer::Record record(const std::string& call, char cls, const std::string& surname,
                             const std::string& given, const std::string& initial, const std::string& street,
                             const std::string& city, const std::string& state, const std::string& postal,
                             int birth_year = 0) {
  writer::Record r;
  r.call_sign = call;
  r.licence_class = cls;
  r.surname = surname;
  r.given_name = given;
  r.initial = initial;
  r.street = street;
  r.city = city;
  r.state = state;
  r.postal_code = postal;
  r.birth_year = birth_year;
  return r;
}

// The i-th of a run of distinct call signs K0AAA, K1AAA, ..., K9AAA,
// K0AAB, ... (the digit runs fastest; the records of one digit stand
// together in record order, digit 9 last).
inline std::string numbered_call(int i) {
  std::string call = "K";
  call += static_cast<char>('0' + i % 10);
  int k = i / 10;
  call += static_cast<char>('A' + k / 676 % 26);
  call += static_cast<char>('A' + k / 26 % 26);
  call += static_cast<char>('A' + k % 26);
  return call;
}

}  // namespace tev::test
