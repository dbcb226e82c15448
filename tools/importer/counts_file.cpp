// Reading of the counts file; see counts_file.h.
#include "tools/importer/counts_file.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "tools/importer/line_reader.h"
#include "tools/importer/uls_import.h"

namespace tev::importer {
namespace {

// The place in this table is the type number, which also indexes kFileNames and the counts in
// CountsFile, so the three must keep the same order.
const char* const kTypeNames[3] = {"hd", "en", "am"};

// HD 0, EN 1, AM 2, or -1 when the word names none of them.
int type_of(std::string_view word) {
  // Takes the word down to its bare form: "data/HD.DAT" loses its directory, becomes "hd.dat",
  // then "hd", and gives 0.
  std::size_t slash = word.find_last_of("/\\");
  if (slash != std::string_view::npos) word.remove_prefix(slash + 1);
  std::string low(word);
  for (char& c : low) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (low.size() == 6 && low.compare(2, 4, ".dat") == 0) low.resize(2);
  for (int t = 0; t < 3; ++t)
    if (low == kTypeNames[t]) return t;
  return -1;
}

bool whole_number(std::string_view word, long& out) {
  // Fifteen digits at most keep the sum within a 64-bit long. After a false result out may hold
  // the digits read so far, so it is used only on true.
  if (word.empty() || word.size() > 15) return false;
  out = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

}  // namespace

bool read_counts_file(const std::string& dir, CountsFile& out, std::string& error) {
  out = CountsFile{};
  const std::string path = find_file_nocase(dir, "counts");
  // A directory without a counts file is no error; out.name stays empty.
  if (path.empty()) return true;
  out.name = std::filesystem::path(path).filename().string();
  LineReader in(path);
  if (!in.ok()) {
    error = "cannot open " + path;
    return false;
  }
  const char* const kFileNames[3] = {"HD.dat", "EN.dat", "AM.dat"};
  std::string_view line;
  while (in.next(line)) {
    int type = -1, types = 0, numbers = 0;
    long number = 0;
    std::size_t i = 0;
    // Neighbouring separators give empty words, which are skipped. A comma separates too, so
    // "12,345" is two numbers.
    while (i < line.size()) {
      std::size_t end = line.find_first_of(" \t|,:;=", i);
      if (end == std::string_view::npos) end = line.size();
      std::string_view word = line.substr(i, end - i);
      i = end + 1;
      if (word.empty()) continue;
      long n;
      int t = type_of(word);
      if (t >= 0) {
        type = t;
        ++types;
      } else if (whole_number(word, n)) {
        number = n;
        ++numbers;
      }
    }
    // Only a line with exactly one type and one number counts: "4521 HD.dat" sets HD to 4521,
    // while "4521 total" is passed over.
    if (types != 1 || numbers != 1) continue;
    std::optional<long>& c = out.count[type];
    // The same count given twice is accepted; two different ones are refused, as neither could be
    // preferred.
    if (c && *c != number) {
      error = out.name + ": " + kFileNames[type] + " is given two counts, " + std::to_string(*c) + " and " +
              std::to_string(number);
      return false;
    }
    c = number;
  }
  // The loop also ends when reading fails, so that has to be told apart from the end of the file.
  if (in.failed()) {
    error = path + ": " + in.failure();
    return false;
  }
  return true;
}

}  // namespace tev::importer
