// One CSV cell as RFC 4180 writes it: as it is, or in double quotes (each
// quote doubled) when it holds a comma, a double quote, CR or LF. Shared by
// the CSV writers and CALLDUMP's line; needs nothing but the standard
// library.
#pragma once

#include <string>

namespace tev::fmt {

inline std::string csv_cell(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace tev::fmt
