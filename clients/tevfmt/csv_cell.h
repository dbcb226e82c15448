// One CSV cell as RFC 4180 writes it: as it is, or in double quotes (each
// quote doubled) when it holds a comma, a double quote, CR or LF. Shared by
// the CSV writers and CALLDUMP's line; needs nothing but the standard
// library.
#pragma once

#include <string>
#include <string_view>

namespace tev::fmt {

// Appends the cell to out.
inline void append_csv_cell(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

inline std::string csv_cell(const std::string& text) {
  std::string out;
  append_csv_cell(out, text);
  return out;
}

}  // namespace tev::fmt
