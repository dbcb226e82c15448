/*
 * Turns the set's ZIP positions into the bytes of the location file. Each position is checked and
 * copied into a small entry, the entries are sorted by ZIP number and searched for repeats, and
 * only then are the header and the table written. A failed check returns its message before out is
 * touched, so the caller's buffer changes only once the whole input has passed.
 */
#include "tools/writer/location_file.h"

#include <algorithm>

#include "tools/writer/layout.h"
#include "tools/writer/text_form.h"

namespace tev::writer {

std::string location_file(const DataSet& set, Bytes& out) {
  struct Entry {
    std::uint32_t zip;
    std::int32_t lat, lon;
    const std::string* where;
  };
  std::vector<Entry> entries;
  entries.reserve(set.positions.size());
  for (const ZipPosition& p : set.positions) {
    std::string at = p.where.empty() ? "" : p.where + ": ";
    if (p.zip.size() != 5 || !std::all_of(p.zip.begin(), p.zip.end(),
                                          [](char c) { return c >= '0' && c <= '9'; }))
      return at + "ZIP code " + quoted(p.zip) + " is not five digits";
    if (p.lat_e6 < -90000000 || p.lat_e6 > 90000000)
      return at + "latitude of ZIP code " + p.zip + " is out of range";
    if (p.lon_e6 < -180000000 || p.lon_e6 > 180000000)
      return at + "longitude of ZIP code " + p.zip + " is out of range";
    entries.push_back({static_cast<std::uint32_t>(std::stoul(p.zip)), p.lat_e6, p.lon_e6, &p.where});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.zip < b.zip; });
  // Equal ZIPs are neighbours after the sort, and its stability keeps them in input order, so the
  // message names the later one. Adding 100000 keeps leading zeros: 501 gives 100501, then
  // "00501".
  for (std::size_t i = 1; i < entries.size(); ++i)
    if (entries[i].zip == entries[i - 1].zip)
      return (entries[i].where->empty() ? "" : *entries[i].where + ": ") + "ZIP code " +
             std::to_string(100000 + entries[i].zip).substr(1) + " is given twice";
  auto count = static_cast<std::uint32_t>(entries.size());
  out = common_header(set, count);
  out.resize(location_entries_at + entries.size() * location_entry_size, 0);
  put_u32(out, 144, count);
  std::size_t at = location_entries_at;
  for (const Entry& e : entries) {
    put_u32(out, at, e.zip);
    put_u32(out, at + 4, static_cast<std::uint32_t>(e.lat));
    put_u32(out, at + 8, static_cast<std::uint32_t>(e.lon));
    at += location_entry_size;
  }
  return "";
}

}  // namespace tev::writer
