// Decoded records as libtev hands them out, built from readable values for
// the tests of the formats and the ADIF filling.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "tev/tev.h"

namespace tev::test {

inline void set_text(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// class 0 and a six-character postal code for the Canada data base.
inline tev_record decoded(const std::string& call, char cls, const std::string& surname, const std::string& given,
                          char initial, const std::string& street, const std::string& city,
                          const std::string& state, const std::string& postal, bool canada = false) {
  tev_record r{};
  r.name_position = -1;
  r.canada = canada ? 1 : 0;
  set_text(r.call_sign, sizeof r.call_sign, call);
  r.licence_class = cls;
  set_text(r.surname, sizeof r.surname, surname);
  set_text(r.given_name, sizeof r.given_name, given);
  r.initial = initial;
  set_text(r.street, sizeof r.street, street);
  set_text(r.city, sizeof r.city, city);
  set_text(r.state, sizeof r.state, state);
  set_text(r.postal_code, sizeof r.postal_code, postal);
  return r;
}

}  // namespace tev::test
