// The US Census Bureau's ZCTA gazetteer file (the national file: one line
// per ZIP code tabulation area), read for the position of each ZIP code.
//
// The first line names the columns; GEOID (the five-digit ZCTA), INTPTLAT
// and INTPTLONG (the internal point, decimal degrees, north and east
// positive) are found by name, the others ignored. Fields are separated by
// tabs in the older years' files and by '|' from 2025 on (when a GEOIDFQ
// column was added); the separator is the one the header line uses. Header
// names are trimmed (older files pad the last one with blanks).
//
// A line that cannot be read (too few fields, a GEOID that is not five
// digits, a number that is none, a latitude or longitude out of range, a
// ZIP code given twice) is skipped and counted; the first ten are named
// with file, line and column.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "tools/writer/tevdb_writer.h"

namespace tev::mktevdb {

struct GazetteerResult {
  std::vector<writer::ZipPosition> positions;
  long lines = 0;                       // data lines read
  std::map<std::string, long> skipped;  // by reason
  std::vector<std::string> messages;    // the first ten skipped, named
};

// False with a message in error when the file cannot be read or its header
// lacks one of the three columns.
bool read_gazetteer(const std::string& path, GazetteerResult& result, std::string& error);

// The same over text already read; name is used in messages.
bool parse_gazetteer(const std::string& text, const std::string& name, GazetteerResult& result,
                     std::string& error);

// Reads the gazetteer at path into set's positions (TEVDBL.DAT), writes
// the lines it skipped to err ("mktevdb: " first) and a line to out with the
// count of positions and of the set's ZIP codes it holds none for (the first
// few named). False with a message in error when the file cannot be used.
bool attach_positions(const std::string& path, writer::DataSet& set, std::ostream& out,
                      std::ostream& err, std::string& error);

}  // namespace tev::mktevdb
