// A small RFC 4180 reader and field quoting.
#include "tools/mktevdb/csv.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tev::mktevdb {

// Turns CSV text into a header and rows, and quotes single fields for writing. read_csv loads a
// whole file into memory and hands it to parse_csv, with the path as the name used in messages.
// parse_csv walks the text once with one index, counting line feeds as it passes them, and takes
// the first row that is not an empty line as the header, whose width each later row must match. A
// problem comes back as a message, with out holding the rows finished before it.
std::string parse_csv(const std::string& text, const std::string& name, CsvTable& out) {
  out = CsvTable{};
  std::size_t i = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
  int line = 1;
  bool first = true;
  while (i < text.size()) {
    // Skip empty lines between rows.
    if (text[i] == '\n') {
      ++i;
      ++line;
      continue;
    }
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      i += 2;
      ++line;
      continue;
    }
    CsvRow row;
    row.line = line;
    std::string field;
    bool row_done = false;
    while (!row_done) {
      field.clear();
      if (i < text.size() && text[i] == '"') {
        // Kept because line moves on over line breaks inside the quotes: an unclosed field is
        // reported where it opened, not at the end of the text.
        int opened = line;
        ++i;
        for (;;) {
          if (i >= text.size()) {
            return name + ":" + std::to_string(opened) + ": quoted field is not closed";
          }
          char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              field.push_back('"');
              ++i;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          field.push_back(c);
        }
        if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        if (i < text.size() && text[i] != ',' && text[i] != '\n') {
          return name + ":" + std::to_string(line) + ": text after the closing quote of a field";
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\n') {
          if (text[i] == '"') {
            return name + ":" + std::to_string(line) + ": a quote inside a field that is not quoted";
          }
          field.push_back(text[i++]);
        }
        // The CR of a CR LF ending is not a stop for the scan above, so it lands in the field and
        // is taken off here. A CR before a comma stays.
        if (!field.empty() && field.back() == '\r' && (i >= text.size() || text[i] == '\n')) field.pop_back();
      }
      row.fields.push_back(field);
      if (i >= text.size()) {
        row_done = true;
      } else if (text[i] == ',') {
        // row_done stays false, so the loop runs again even at the end of the text: "a," gives two
        // fields, the second empty.
        ++i;
      } else {  // line feed
        ++i;
        ++line;
        row_done = true;
      }
    }
    if (first) {
      out.header = std::move(row.fields);
      first = false;
    } else {
      if (row.fields.size() != out.header.size()) {
        return name + ":" + std::to_string(row.line) + ": " + std::to_string(row.fields.size()) +
               " fields, but the header names " + std::to_string(out.header.size()) + " columns";
      }
      out.rows.push_back(std::move(row));
    }
  }
  if (first) return name + ": empty file: a header row naming the columns is needed";
  return "";
}

std::string read_csv(const std::string& path, CsvTable& out) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return path + ": is a directory, not a CSV file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": cannot open file";
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file sets the fail bit of text, not of in, and so reaches parse_csv, which asks for a
  // header row.
  if (in.bad()) return path + ": cannot read file";
  return parse_csv(text.str(), path, out);
}

std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace tev::mktevdb
