// Our writer of the TEV data file set.
//
// A DataSet is the plain content of a data directory: main and Canada
// records with readable texts, ZIP texts, cross-reference pairs and user data
// base entries. write_data_set checks everything, computes what the reader
// relies on (six-character call sign form, buckets and call index, name
// order, prefix-compressed 6-bit dictionaries, code field widths, record
// length, headers, date files, ZIP index, cross-reference order, user data
// base) and writes the files into a temporary directory beside the target,
// which it then moves into place: a failed run writes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/writer/output_dir.h"

namespace tev::writer {

// One licence holder. Texts are given as read; the writer brings them into
// the form the service compares (capitals, leading blanks dropped, runs of
// blanks made one; an empty text becomes one blank).
struct Record {
  std::string call_sign;        // "W1AW", "KA1ABC", "VE3XYZ"
  char licence_class = 'N';     // main: one of N T G A E C R M; Canada: unused
  std::string surname;          // up to 24 characters, may end in a suffix
  std::string given_name;       // up to 11
  std::string initial;          // empty or one letter
  std::string street;           // up to 35
  std::string city;             // up to 20
  std::string state;            // two letters
  std::string postal_code;      // main: five digits; Canada: A1B2C3
  int birth_year = 0;           // 0-99, year part of the birth date (main)
  int birth_day = 0;            // 0-511, within-year part (TEVDBB.DAT)
  int expiration_day = 0;       // 0-511 (TEVDBX.DAT)
  int expiration_year = 0;      // 0-127
  int first_licensed_day = 0;   // 0-511 (TEVDBI.DAT)
  int first_licensed_year = 0;  // 0-127
  std::string where;            // "FILE:LINE" for messages; may be empty
};

struct ZipText {
  std::string zip;   // five digits
  std::string text;  // up to 31 characters
  std::string where;
};

struct XrefPair {
  std::string first;   // call sign; TEVDBP.DAT is sorted on it
  std::string second;  // call sign; TEVDBPR.DAT is sorted on it
  std::string where;
};

// The centre of a ZIP code's area (TEVDBL.DAT).
struct ZipPosition {
  std::string zip;        // five digits
  std::int32_t lat_e6 = 0;  // millionths of a degree, north positive
  std::int32_t lon_e6 = 0;  // millionths of a degree, east positive
  std::string where;
};

// A club licence and its trustee (TEVDBT.DAT).
struct TrusteePair {
  std::string call_sign;  // the licence's call sign
  std::string trustee;    // the trustee's call sign
  std::string where;
};

struct UserEntry {
  std::string call_sign;
  std::string surname, given_name, initial, street, city, state, postal_code;
  std::string where;
};

struct DataSet {
  std::string label = "TEV000001";  // 9 characters
  std::string description;          // up to 24 printable characters
  int version = 2;                  // format version byte, 1 or 2
  bool part2 = false;               // dictionaries with second parts

  std::vector<Record> main;
  bool with_canada = false;         // write TEVDBVE.DAT
  std::vector<Record> canada;

  bool with_birth = false;          // write TEVDBB.DAT
  bool with_expiration = false;     // write TEVDBX.DAT
  bool with_first_licensed = false; // write TEVDBI.DAT
  bool with_zip = false;            // write TEVDBZ.DAT
  std::vector<ZipText> zips;
  bool with_xref = false;           // write TEVDBP.DAT and TEVDBPR.DAT
  std::vector<XrefPair> xrefs;
  bool with_positions = false;      // write TEVDBL.DAT
  std::vector<ZipPosition> positions;
  bool with_trustees = false;       // write TEVDBT.DAT
  std::vector<TrusteePair> trustees;
  bool with_userdb = false;         // write USERDB.DAT
  std::vector<UserEntry> users;
};

struct WriteResult {
  bool ok = false;
  std::string message;  // on failure: names the file, line and field
};

// Checks the data set and writes it into outdir (created when missing; the
// files of the set are replaced as a whole, under the directory's lock: see
// InstallOptions in output_dir.h).
WriteResult write_data_set(const DataSet& set, const std::string& outdir, const InstallOptions& options = {});

// A realistic, wholly fictional data set of n main records, with Canada
// records, every option file, ZIP texts, cross-reference pairs and user
// entries; the same for the same seed.
DataSet synthetic_data_set(long n, std::uint32_t seed);

}  // namespace tev::writer
