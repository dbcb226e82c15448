// The lines of one FCC file (HD.dat, EN.dat, AM.dat or HS.dat) as records
// of its type, whatever layout it was published in, with the damage real
// files carry mended where that can be done without guessing.
//
// - Layout: the FCC has appended fields to its records over the years (HD
//   50, 51, 55, 59 fields; EN 27, 30; AM 18; HS 6), never moved one the
//   importer reads. A file's layout is the field count most of its first
//   lines have; a line needs only the fields that are read (HD 50, EN 27,
//   AM 18, HS 6): one with fewer is skipped.
// - A line break inside a text splits a record over two (or more) lines: a
//   line that does not begin with the file's record type is joined, with a
//   blank, to the record line before it when that record is short of the
//   layout and the joined line has a known field count (the file's or a
//   published one); at most eight lines make one record. Otherwise it is
//   skipped.
// - A '|' inside a text gives a line more fields than its layout. In HD, AM
//   and HS every field read comes before any free text, so the line is read as
//   it is; an EN line is repaired when exactly one split fits (text_split.h)
//   and skipped otherwise.
// A file where more than half of the lines had to be skipped is not of
// these layouts: the reading fails.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/importer/progress.h"

namespace tev::importer {

struct RecordType {
  const char* name;                    // "HD", "EN", "AM", "HS"
  std::size_t read_fields;             // fewest fields a line needs
  std::vector<std::size_t> published;  // field counts of the published layouts
  bool repair_text_split;              // EN: find where a '|' stood in a text
};

extern const RecordType kHdType, kEnType, kAmType, kHsType;

// What was noted about one line: skipped (it counts towards the refusal
// of the file) or mended and read.
struct LineNote {
  bool skipped;
  std::string reason;  // the same for every line of its kind
  long line;
  std::string detail;
};

struct RecordFile {
  std::size_t layout = 0;  // field count of the file's lines
  long records = 0;        // records handed over
  long units = 0;          // records and lines on their own looked at
  long skipped = 0;
  long type_lines = 0;     // lines that begin with the file's record type
  long lines = 0;          // lines of the file
};

using TakeRecord = std::function<void(const std::vector<std::string_view>& fields, long line)>;
using NoteLine = std::function<void(const LineNote&)>;

// Reads path (shown as name), handing every record to take and every
// skipped or mended line to note. False with a message in error when the
// file cannot be read or is not of these layouts.
bool read_record_file(const std::string& path, const std::string& name, const RecordType& type,
                      const TakeRecord& take, const NoteLine& note, Progress* progress,
                      RecordFile& file, std::string& error);

// The layout of the lines of type in the first lines of path: the most
// common field count of at least type.read_fields (the smaller of equally
// common ones); the newest published one when no line has as many.
std::size_t detect_layout(const std::string& path, const RecordType& type);

}  // namespace tev::importer
