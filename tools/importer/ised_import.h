// Reader of the ISED amateur list, amateur_delim.txt: UTF-8 (a byte order
// mark is skipped), lines ending in CRLF or LF, fields separated by ';'
// without quoting, every field trimmed. The first line names the columns;
// they are found by name (in any case and order):
//   callsign first_name surname address_line city prov_cd postal_code
//   qual_a qual_b qual_c qual_d qual_e club_name club_name_2 club_address
//   club_city club_prov_cd club_postal_code
// The first seven are required, the club columns used when present.
//
// Rows become Canada data base records (call signs that begin with V):
// - a club row (club_name or club_name_2 set): surname = club_name and
//   club_name_2 joined by a blank, cut to 24; no given name; the club's own
//   address (club_address, club_city, club_prov_cd, club_postal_code) when
//   club_city is filled, or when address_line, city, prov_cd and
//   postal_code are all empty; else the holder's (also when the club's
//   postal code is not of the form);
// - any other row: given name first_name, surname surname;
// - street address_line, city city, state prov_cd, postal code postal_code
//   (A1B2C3, or A1B 2C3 packed to it);
// - a blank or malformed province is taken from the postal code's first
//   letter (counted); a row whose postal code is not of the form is skipped.
// No licence class and no dates: the qualification columns are not read.
#pragma once

#include <string>
#include <vector>

#include "tools/importer/progress.h"
#include "tools/importer/summary.h"
#include "tools/writer/tevdb_writer.h"

namespace tev::importer {

// Reads path into records. False with a message in error when the file is
// missing, unreadable or its header lacks a required column.
// Progress goes to progress when it is given.
bool import_ised(const std::string& path, std::vector<writer::Record>& records,
                 Summary& summary, Progress* progress, std::string& error);

}  // namespace tev::importer
