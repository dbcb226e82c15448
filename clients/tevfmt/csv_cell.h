// One CSV cell as RFC 4180 writes it: as it is, or in double quotes (each
// quote doubled) when it holds a comma, a double quote, CR or LF. Shared by
// the CSV writers and CALLDUMP's line; needs nothing but the standard
// library.
#pragma once

#include <string>
#include <string_view>

namespace tev::fmt {

// Whether the cell needs quotes (one pass, no search per character).
inline bool csv_needs_quotes(std::string_view text) {
  for (char c : text)
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  return false;
}

// Appends the cell to out.
inline void append_csv_cell(std::string& out, std::string_view text) {
  if (!csv_needs_quotes(text)) {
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
