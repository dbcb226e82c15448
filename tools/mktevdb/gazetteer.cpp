/*
 * Turns the text of a gazetteer into a list of ZIP positions and hands that list to a data set.
 * attach_positions calls read_gazetteer, which loads the whole file into memory and passes it to
 * parse_gazetteer; one GazetteerResult carries positions, counts and messages back up. An
 * unreadable file or an unusable header ends the run with false, while a bad data line is only
 * counted and passed over. The data set is changed at the very end, so a refused file leaves it as
 * it was.
 */
#include "tools/mktevdb/gazetteer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>

namespace tev::mktevdb {

namespace {

// Carriage returns go too, so the last header name still matches when lines end in CR LF.
std::string trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

// Empty fields are kept so that positions stay in step with the header: "a||b" gives three fields,
// an empty line gives one.
std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> f;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = line.find(sep, start);
    f.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return f;
    start = at + 1;
  }
}

// Degrees to millionths, for a text that is a decimal number within limit.
bool degrees(const std::string& text, double limit, std::int32_t& out) {
  std::string t = trim(text);
  if (t.empty() || t.size() > 20) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(t.c_str(), &end);
  // *end refuses trailing text such as "41x". isfinite is needed for "nan", which neither range
  // comparison would catch. out is left untouched on failure.
  if (errno || *end || !std::isfinite(v) || v < -limit || v > limit) return false;
  // 40.813 becomes 40813000; the largest value, 180000000, fits in 32 bits.
  out = static_cast<std::int32_t>(std::lround(v * 1e6));
  return true;
}

}  // namespace

bool read_gazetteer(const std::string& path, GazetteerResult& result, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::stringstream s;
  s << in.rdbuf();
  return parse_gazetteer(s.str(), path, result, error);
}

bool parse_gazetteer(const std::string& text, const std::string& name, GazetteerResult& result,
                     std::string& error) {
  std::istringstream in(text);
  std::string header;
  if (!std::getline(in, header)) {
    error = name + ": empty, not a gazetteer file";
    return false;
  }
  // Left in place, the mark would stick to the first column name, and a leading GEOID would not be
  // found.
  if (header.size() >= 3 && header.compare(0, 3, "\xEF\xBB\xBF") == 0) header.erase(0, 3);
  char sep = header.find('|') != std::string::npos ? '|' : '\t';
  std::vector<std::string> names = split(header, sep);
  int geoid = -1, lat = -1, lon = -1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string n = trim(names[i]);
    if (n == "GEOID") geoid = static_cast<int>(i);
    if (n == "INTPTLAT") lat = static_cast<int>(i);
    if (n == "INTPTLONG") lon = static_cast<int>(i);
  }
  for (auto [col, label] : {std::pair{geoid, "GEOID"}, {lat, "INTPTLAT"}, {lon, "INTPTLONG"}}) {
    if (col < 0) {
      error = name + ":1: no column " + label + " in the header; not a ZCTA gazetteer file";
      return false;
    }
  }
  // With the columns at 0, 5 and 6 a line needs 7 fields; the unchecked indexing of f below rests
  // on this.
  std::size_t needed = static_cast<std::size_t>(std::max({geoid, lat, lon})) + 1;
  std::set<std::string> seen;
  std::string line;
  long number = 1;
  // The total is summed over all reasons after counting this line, so the limit of ten messages is
  // shared between reasons. column is zero-based and printed from 1.
  auto skip = [&](const std::string& reason, int column, const std::string& detail) {
    long& n = result.skipped[reason];
    ++n;
    long all = 0;
    for (const auto& [r, c] : result.skipped) all += c;
    if (all <= 10)
      result.messages.push_back(name + ":" + std::to_string(number) + ": column " +
                                std::to_string(column + 1) + ": " + reason +
                                (detail.empty() ? "" : ": " + detail));
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (trim(line).empty()) continue;
    ++result.lines;
    std::vector<std::string> f = split(line, sep);
    if (f.size() < needed) {
      // The field count serves as the column: with 4 fields the message names column 5, the first
      // one absent.
      skip("too few fields", static_cast<int>(f.size()), "");
      continue;
    }
    std::string zip = trim(f[geoid]);
    if (zip.size() != 5 || zip.find_first_not_of("0123456789") != std::string::npos) {
      skip("GEOID is not a five-digit ZIP code", geoid, zip.substr(0, 20));
      continue;
    }
    writer::ZipPosition p;
    p.zip = zip;
    if (!degrees(f[lat], 90, p.lat_e6)) {
      skip("latitude is not a number from -90 to 90", lat, trim(f[lat]).substr(0, 20));
      continue;
    }
    if (!degrees(f[lon], 180, p.lon_e6)) {
      skip("longitude is not a number from -180 to 180", lon, trim(f[lon]).substr(0, 20));
      continue;
    }
    // Checked last, so a line refused for its coordinates does not block a later good line for the
    // same ZIP code.
    if (!seen.insert(zip).second) {
      skip("ZIP code given twice (the first kept)", geoid, zip);
      continue;
    }
    p.where = name + ":" + std::to_string(number);
    result.positions.push_back(p);
  }
  return true;
}

bool attach_positions(const std::string& path, writer::DataSet& set, std::ostream& out,
                      std::ostream& err, std::string& error) {
  GazetteerResult r;
  if (!read_gazetteer(path, r, error)) return false;
  for (const std::string& m : r.messages) err << "mktevdb: " << m << "\n";
  std::set<std::string> known;
  for (const writer::ZipPosition& p : r.positions) known.insert(p.zip);
  // A set, so a ZIP code shared by many records counts once and the codes print in order.
  std::set<std::string> missing;
  for (const writer::Record& rec : set.main)
    if (!known.count(rec.postal_code) && rec.postal_code != "00000") missing.insert(rec.postal_code);
  long skipped = 0;
  for (const auto& [reason, n] : r.skipped) skipped += n;
  out << "mktevdb: ZIP positions: " << r.positions.size() << " from " << path;
  if (skipped) out << " (" << skipped << " lines skipped)";
  out << "; " << missing.size() << " ZIP codes of the set have none";
  int shown = 0;
  for (const std::string& z : missing) {
    // Five missing codes print in full; a sixth is replaced by the dots.
    if (shown == 5) {
      out << " ...";
      break;
    }
    out << (shown++ ? " " : ": ") << z;
  }
  out << "\n";
  set.with_positions = true;
  set.positions = std::move(r.positions);
  return true;
}

}  // namespace tev::mktevdb
