// Reader of the FCC amateur licence files: the weekly full file and the
// daily transaction files, unzipped, each one directory holding HD.dat,
// EN.dat and AM.dat, and HS.dat when it has one (names in any case).
//
// Each is pipe-delimited, one record a line (LF or CRLF), fields by position
// (1-based; field 1 is the record type, field 2 the unique system identifier
// that joins the records of one licence); see record_lines.h for the
// layouts and the damage mended:
//   HD  5 call sign, 6 licence status, 7 radio service code, 8 grant date,
//       9 expiration date (mm/dd/yyyy)
//   EN  5 call sign, 6 entity type (L: licensee), 8 entity name, 9 first
//       name, 10 middle initial, 11 last name, 12 suffix, 16 street address,
//       17 city, 18 state, 19 ZIP code, 20 PO box, 24 applicant type
//   AM  5 call sign, 6 operator class, 9 trustee call sign, 16 previous
//       call sign
//   HS  5 log date (mm/dd/yyyy) of an event in the licence's history
// Only active (status A) licences of the amateur services HA and HV are
// taken. Directories are applied in order (the weekly file first, then the
// daily ones): a later HD, EN or AM row of a licence replaces the earlier
// one, and a licence whose latest HD row cannot be taken drops out. Of two
// complete active licences of one call sign the later grant is kept (of
// equal grants the one from the later directory), so a call sign that moved
// to another licence follows its newest grant.
// The date of first licence is the grant date of the HD row, or the
// earliest HS log date of the licence when that is earlier (a renewal is a
// new grant; the history keeps the licence's first one). A directory
// without HS.dat adds no history.
#pragma once

#include <string>
#include <vector>

#include "tools/importer/progress.h"
#include "tools/importer/summary.h"
#include "tools/writer/tevdb_writer.h"

namespace tev::importer {

struct UlsData {
  std::vector<writer::Record> records;  // main data base, in HD order
  std::vector<writer::XrefPair> xrefs;  // current call sign -> previous one
  std::vector<writer::TrusteePair> trustees;  // club licence -> its trustee
  int newest_grant = 0;                 // yyyymmdd, 0 when none
};

// Reads the three files of each directory of dirs, in order, into data;
// what each directory did goes to summary.uls_dirs. Progress goes to
// progress when it is given. False with a message in error when a file is
// missing, unreadable or not of the layouts.
bool import_uls(const std::vector<std::string>& dirs, UlsData& data, Summary& summary,
                Progress* progress, std::string& error);
// The same for one directory, without progress.
bool import_uls(const std::string& dir, UlsData& data, Summary& summary,
                std::string& error);

// The path of name in dir, matched without regard to case; empty when none.
std::string find_file_nocase(const std::string& dir, const std::string& name);

}  // namespace tev::importer
