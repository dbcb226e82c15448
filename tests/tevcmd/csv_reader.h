// A strict RFC 4180 reader for the tests: rows of cells from the whole text.
// Records end in CR LF (a lone LF is refused); a quoted cell may hold commas,
// line breaks and doubled quotes; a quote inside an unquoted cell, text
// after a closing quote or an unclosed quote is an error.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tev::test {

using CsvRows = std::vector<std::vector<std::string>>;

inline std::optional<CsvRows> read_csv(const std::string& text) {
  CsvRows rows;
  std::vector<std::string> row;
  std::string cell;
  std::size_t i = 0, n = text.size();
  while (i < n) {
    cell.clear();
    if (text[i] == '"') {
      ++i;
      for (;;) {
        if (i >= n) return std::nullopt;
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            cell += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        cell += text[i++];
      }
    } else {
      while (i < n && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
        if (text[i] == '"') return std::nullopt;
        cell += text[i++];
      }
    }
    row.push_back(cell);
    if (i < n && text[i] == ',') {
      ++i;
      if (i == n) return std::nullopt;
      continue;
    }
    if (i + 1 < n && text[i] == '\r' && text[i + 1] == '\n') {
      i += 2;
      rows.push_back(row);
      row.clear();
      continue;
    }
    return std::nullopt;  // a lone CR or LF, text after a quote, or no line end
  }
  if (!row.empty()) return std::nullopt;
  return rows;
}

}  // namespace tev::test
