// Reading of CSV tables: a header row naming the columns, then one row per
// record; fields separated by commas; a field in double quotes may hold
// commas, line breaks and doubled quotes (""). Lines end in LF or CR LF;
// empty lines are skipped; a UTF-8 byte order mark is ignored.
#pragma once

#include <string>
#include <vector>

namespace tev::mktevdb {

struct CsvRow {
  int line = 0;  // line of the file on which the row begins
  std::vector<std::string> fields;
};

struct CsvTable {
  std::vector<std::string> header;  // column names as written
  std::vector<CsvRow> rows;
};

// Parses text; "" on success, else a message "NAME:LINE: problem".
std::string parse_csv(const std::string& text, const std::string& name, CsvTable& out);

// Reads and parses a file.
std::string read_csv(const std::string& path, CsvTable& out);

// Quotes a field when it needs it.
std::string csv_field(const std::string& text);

}  // namespace tev::mktevdb
