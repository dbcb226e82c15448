// Writer test helpers.
#include "tests/writer/helpers.h"
#include "tests/support/records.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <algorithm>

namespace writer_test {
namespace fs = std::filesystem;

// Decodes little-endian and bit-packed numbers from file bytes held in a string, and builds the
// records that the tests write. The readers stack up: u32 joins two u16 halves and entry20 is a
// bit offset handed to bits, so a read past the end throws std::out_of_range from at() in each of
// them. small_set is assembled through rec and ve, and the read-back test expects its exact calls,
// order and derived dates, so a change to the set must be carried over there.
std::uint32_t u16(const std::string& f, std::size_t at) {
  return static_cast<unsigned char>(f.at(at)) | (static_cast<unsigned char>(f.at(at + 1)) << 8);
}

std::uint32_t u32(const std::string& f, std::size_t at) { return u16(f, at) | (u16(f, at + 2) << 16); }

// Bits are numbered from the lowest bit of each byte, and the first one read becomes bit 0 of the
// result. A field may start and end inside a byte; width must not exceed 64.
std::uint64_t bits(const std::string& f, std::uint64_t bit, int width) {
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i, ++bit) {
    if ((static_cast<unsigned char>(f.at(bit / 8)) >> (bit % 8)) & 1) v |= std::uint64_t{1} << i;
  }
  return v;
}

// Entries are packed without padding, so odd ones start in mid-byte: entry 1 begins at bit 20,
// which is bit 4 of byte 2 of the table.
std::uint32_t entry20(const std::string& f, std::size_t table, std::uint32_t n) {
  return static_cast<std::uint32_t>(bits(f, std::uint64_t{table} * 8 + std::uint64_t{n} * 20, 20));
}

Record rec(const std::string& call, char cls, const std::string& surname, const std::string& given,
           const std::string& initial, const std::string& street, const std::string& city,
           const std::string& state, const std::string& zip) {
  return tev::test::record(call, cls, surname, given, initial, street, city, state, zip);
}

Record ve(const std::string& call, const std::string& surname, const std::string& given, const std::string& city,
          const std::string& province, const std::string& postal) {
  Record r = rec(call, 'N', surname, given, "", "1 RUE PRINCIPALE", city, province, "");
  // The postal code has a field of its own; the ZIP argument above stays empty.
  r.postal_code = postal;
  return r;
}

DataSet small_set() {
  DataSet s;
  s.label = "TEST00001";
  s.description = "SMALL TEST SET";
  // Mixed case, the doubled space in NEW  YORK and the empty street or given name exercise text
  // normalising. K7LNG fills its fields to the dictionary maxima: 24, 11, 35 and 20 characters.
  s.main = {
      rec("W1AW", 'A', "Smith", "John", "", "225 Main St", "Newington", "CT", "06111"),
      rec("K1ABC", 'E', "smith jr", "john", "", "1 Elm St", "Hartford", "CT", "06101"),
      rec("KA1ABC", 'G', "SMITH", "JOHN", "Q", "2 ELM ST", "HARTFORD", "CT", "06101"),
      rec("N2XY", 'T', "SMITH", "JOHN", "", "3 OAK AVE", "NEW YORK", "NY", "10001"),
      rec("WB2ZZZ", 'N', "SMITH III", "JOHN", "", "4 OAK AVE", "NEW  YORK", "NY", "10001"),
      rec("K3A", 'C', "SMITH SR", "ANN", "B", "5 PINE RD", "PITTSBURGH", "PA", "15201"),
      rec("AA9Z", 'R', "BAKER", "AL", "", "6 PINE RD", "CHICAGO", "IL", "60601"),
      rec("AB0CD", 'M', "BAKERS", "BETTY", "C", "", "CHICAGO", "IL", "60601"),
      rec("KZ5QQ", 'A', "BALL", "", "", "7 BAKER ST", "DALLAS", "TX", "75201"),
      rec("N0N", 'G', "DE LA ROSA", "MARIA", "", "8 ROSA BLVD", "DENVER", "CO", "80201"),
      rec("W9XYZ", 'E', "O'BRIEN", "PAT", "", "9 SHAMROCK LN", "BOSTON", "MA", "02101"),
      rec("K7LNG", 'E', "ABCDEFGHIJKLMNOPQRSTUVWX", "ABCDEFGHIJK", "Z",
          "12345 ABCDEFGHIJKLMNOPQRSTUVWXYZ 12", "ABCDEFGHIJKLMNOPQRST", "WA", "98001"),
  };
  // Every date follows from the record's index, so the order of the list matters. KA1ABC at index
  // 2 gets birth year 42, birth day 21, expiration day 302 and year 22, first licence day 2 and
  // year 92.
  for (std::size_t i = 0; i < s.main.size(); ++i) {
    Record& r = s.main[i];
    r.birth_year = static_cast<int>(40 + i);
    r.birth_day = static_cast<int>(10 * i + 1);
    r.expiration_day = static_cast<int>(300 + i);
    r.expiration_year = static_cast<int>(20 + i);
    r.first_licensed_day = static_cast<int>(i);
    r.first_licensed_year = static_cast<int>(90 + i);
  }
  s.with_birth = s.with_expiration = s.with_first_licensed = true;
  s.with_canada = true;
  s.canada = {ve("VE3XYZ", "TREMBLAY", "MARC", "TORONTO", "ON", "M5V 2T6"),
              ve("VA7AB", "ROY", "ANNE", "VANCOUVER", "BC", "v6b1a1"),
              ve("VY1A", "GAGNON", "LUC", "WHITEHORSE", "YT", "Y1A2B3")};
  s.with_zip = true;
  // The ZIPs are out of order on purpose of coverage: 00501 comes late and has an empty text,
  // which the read-back test expects to be reported as not found.
  s.zips = {{"06111", "NEWINGTON CT", ""}, {"06101", "HARTFORD CT", ""}, {"10001", "NEW YORK NY", ""},
            {"60601", "CHICAGO IL", ""},   {"00501", "", ""},             {"99999", "ABCDEFGHIJKLMNOPQRSTUVWXYZ 1234", ""},
            {"06102", "HARTFORD CT", ""}};
  s.with_xref = true;
  s.xrefs = {{"W1AW", "KA1ABC", ""}, {"K1ABC", "W9XYZ", ""}, {"N2XY", "K9NEW", ""}};
  s.with_userdb = true;
  tev::writer::UserEntry u1{"W1AW", "USER", "OVERLAY", "X", "1 USER WAY", "USERTOWN", "CT", "06111", ""};
  tev::writer::UserEntry u2{"K4ONL", "ALONE", "USER", "", "2 USER WAY", "USERVILLE", "GA", "30301", ""};
  tev::writer::UserEntry u3{"VE3XYZ", "CANUSER", "PIERRE", "", "3 USER RUE", "OTTAWA", "ON", "K1A 0B1", ""};
  // u1 and u3 share a call sign with a record, while u2 has none; u2 goes first, so the list is
  // not in call sign order.
  s.users = {u2, u1, u3};
  return s;
}

}  // namespace writer_test
