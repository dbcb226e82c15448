// One line of the text format: "  label" padded to the column where the
// record's values begin, then the value and a line feed.
#pragma once

#include <cstdio>
#include <string>

namespace tev::fmt {

inline void text_line(std::string& out, const char* label, const std::string& value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "  %-16s", label);
  out += buf;
  out += value;
  out += '\n';
}

}  // namespace tev::fmt
