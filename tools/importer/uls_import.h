// Reader of the FCC amateur licence files (the weekly full file, unzipped):
// HD.dat, EN.dat and AM.dat in one directory, their names in any case.
//
// Each is pipe-delimited, one record a line (LF or CRLF), fields by position
// (1-based; field 1 is the record type, field 2 the unique system identifier
// that joins the records of one licence):
//   HD  5 call sign, 6 licence status, 7 radio service code, 8 grant date,
//       9 expiration date (mm/dd/yyyy); 51 fields (59 also accepted: later
//       layouts append fields after the ones read)
//   EN  5 call sign, 6 entity type (L: licensee), 8 entity name, 9 first
//       name, 10 middle initial, 11 last name, 12 suffix, 16 street address,
//       17 city, 18 state, 19 ZIP code, 20 PO box, 24 applicant type; 30
//       fields
//   AM  5 call sign, 6 operator class, 16 previous call sign; 18 fields
// Only active (status A) licences of the amateur services HA and HV are
// taken. A line with another number of fields or another record type is
// counted and skipped; a file where more than half of the lines are such is
// refused as a whole. Of two complete active licences of one call sign the
// later grant is kept.
#pragma once

#include <string>
#include <vector>

#include "tools/importer/summary.h"
#include "tools/writer/tevdb_writer.h"

namespace tev::importer {

struct UlsData {
  std::vector<writer::Record> records;  // main data base, in HD order
  std::vector<writer::XrefPair> xrefs;  // current call sign -> previous one
  int newest_grant = 0;                 // yyyymmdd, 0 when none
};

// Reads the three files of dir into data. False with a message in error when
// a file is missing, unreadable or not of the layout.
bool import_uls(const std::string& dir, UlsData& data, Summary& summary,
                std::string& error);

// The path of name in dir, matched without regard to case; empty when none.
std::string find_file_nocase(const std::string& dir, const std::string& name);

}  // namespace tev::importer
