// The counts file of an FCC directory: how many records each of its files
// holds, as the zip they came in says.
//
// The file is named "counts" (any case) and lies beside HD.dat, EN.dat and
// AM.dat. It is read as plain lines, tolerantly: a line is split into words
// at blanks, tabs and the signs | , : ; =, and it gives the count of a file
// when exactly one of its words names HD, EN or AM (as "HD", "HD.dat", or a
// path that ends in "/HD.dat", any case) and exactly one other word is a
// whole number, before or after the name. Every other line (a date, a title,
// the count of a file not read here) is passed over. A file named on two
// lines with two different counts is refused; a file the counts file does
// not name is not checked.
//
// A file holds its count when the number of its records (lines that begin
// with its record type, whatever follows) or the number of its lines is that
// count: a record broken over two lines by a line break in a text counts
// once either way.
#pragma once

#include <optional>
#include <string>

namespace tev::importer {

struct CountsFile {
  std::string name;                 // the file's name as found; empty when there is none
  std::optional<long> count[3];     // HD, EN, AM
};

// Reads the counts file of dir when there is one (out.name stays empty when
// there is none). False with a message when it cannot be read or gives one
// file two counts.
bool read_counts_file(const std::string& dir, CountsFile& out, std::string& error);

}  // namespace tev::importer
