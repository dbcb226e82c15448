/*
 * Counts the records behind each "city, state" text of a ZIP code, then returns the most frequent
 * text per ZIP.
 */
#include "tools/importer/zip_texts.h"

#include <map>
#include <string>
#include <unordered_map>

namespace tev::importer {

std::vector<writer::ZipText> zip_texts_from_records(
    const std::vector<writer::Record>& records) {
  // ZIP -> text -> number of holders; ordered by ZIP for a stable output.
  std::map<std::string, std::unordered_map<std::string, long>> counts;
  for (const writer::Record& r : records) {
    // The importer stores 00000 for an unreadable ZIP code, which would pool unrelated cities.
    if (r.postal_code.size() != 5 || r.postal_code == "00000" || r.city.empty() ||
        r.state.size() != 2)
      continue;
    ++counts[r.postal_code][r.city + ", " + r.state];
  }
  std::vector<writer::ZipText> out;
  out.reserve(counts.size());
  for (const auto& [zip, texts] : counts) {
    const std::string* best = nullptr;
    long best_n = 0;
    for (const auto& [text, n] : texts) {
      // Ties go to the smaller text because unordered_map order is unspecified; counts start at 1,
      // so best is set before *best is read.
      if (n > best_n || (n == best_n && text < *best)) {
        best = &text;
        best_n = n;
      }
    }
    out.push_back({zip, *best, ""});
  }
  return out;
}

}  // namespace tev::importer
