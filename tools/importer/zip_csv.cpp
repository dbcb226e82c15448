/*
 * Appends a ZipText to out for the data lines of a CSV, tagged with file name and line number, and
 * stops at the first error, leaving the entries already added.
 */
#include "tools/importer/zip_csv.h"

#include <filesystem>

#include "tools/importer/line_reader.h"
#include "tools/importer/text_clean.h"

namespace tev::importer {

bool read_zip_csv(const std::string& path, std::vector<writer::ZipText>& out,
                  std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "--zip " + path + ": no such file";
    return false;
  }
  LineReader in(path);
  if (!in.ok()) {
    error = "cannot open " + path;
    return false;
  }
  const std::string name = std::filesystem::path(path).filename().string();
  std::string_view line;
  while (in.next(line)) {
    if (trim(line).empty()) continue;
    std::size_t comma = line.find(',');
    // With no comma, npos makes this the whole line, so a first-line header without one is skipped
    // below before the comma check can fail.
    std::string_view zip = trim(line.substr(0, comma));
    bool digits = !zip.empty();
    for (char c : zip) digits = digits && c >= '0' && c <= '9';
    if (!digits && in.line_number() == 1) continue;  // header
    std::string where = name + ":" + std::to_string(in.line_number());
    if (comma == std::string_view::npos) {
      error = where + ": no comma between ZIP code and text";
      return false;
    }
    out.push_back({std::string(zip), std::string(trim(line.substr(comma + 1))), where});
  }
  // The loop also ends on a read error, which only this check tells from the end of the file.
  if (in.failed()) {
    error = "read error in " + path;
    return false;
  }
  return true;
}

}  // namespace tev::importer
