/*
 * Reads a comma-separated country file into tables and answers which entity a call sign belongs
 * to, with its zones, position and UTC offset. Parsing stores each good line as an entity, and its
 * aliases as exact calls or prefixes that carry an entity index and optional overrides. From these
 * it builds a bit filter over the exact calls and a stem table over the prefixes. Lookups need a
 * parse first: the whole call is tried as an exact entry, then a part of it by longest prefix, and
 * the overrides are laid over the entity's own values.
 */
#include "clients/callbook/country_file.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tev::callbook {

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// On failure out keeps its value. The six-character limit keeps the number far inside the range of
// long, and *end refuses trailing text such as "12x".
bool whole_int(const std::string& s, int lo, int hi, int& out) {
  if (s.empty() || s.size() > 6) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

bool real(const std::string& s, double lo, double hi, double& out) {
  if (s.empty() || s.size() > 16) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(s.c_str(), &end);
  // The range test is written as a negation so that NaN, which fails both comparisons, is refused
  // too.
  if (errno || *end || !(v >= lo && v <= hi)) return false;
  out = v;
  return true;
}

// The comparison is case-sensitive: unlike prefixes, continents are not raised to upper case
// first.
bool valid_continent(const std::string& c) {
  static const char* const all[] = {"NA", "SA", "EU", "AF", "AS", "OC", "AN"};
  for (const char* a : all)
    if (c == a) return true;
  return false;
}

// A call or prefix: letters, digits and '/'.
bool call_text(const std::string& s) {
  if (s.empty() || s.size() > 20) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/') return false;
  return true;
}

// Suffixes that say how a station works, not where.
bool operating_suffix(const std::string& s) {
  // These are dropped only from the end of a call. If the P of K1ABC/P stayed, resolve would take
  // it, as the shorter part, for the place.
  static const char* const all[] = {"P", "M", "A", "QRP", "QRPP", "LH", "B", "BCN", "J",
                                    "R", "T", "X", "Y", "Z", "N", "LGT", "YOTA", "FF"};
  for (const char* a : all)
    if (s == a) return true;
  return false;
}

}  // namespace

std::string default_country_file() {
  // A TEV_CTY that is set but empty counts as unset.
  const char* env = std::getenv("TEV_CTY");
  if (env && *env) return env;
  return "/usr/share/hamradio-files/cty.csv";
}

// When the file cannot be opened the table keeps its earlier contents; once parse has started they
// are gone.
bool CountryTable::load(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::stringstream s;
  s << in.rdbuf();
  if (!parse(s.str(), error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

// Bad lines and bad aliases are skipped and counted, not fatal; the result is false only when no
// entity was stored. Pointers from earlier answers into entities_ are invalid after this call.
bool CountryTable::parse(const std::string& text, std::string& error) {
  entities_.clear();
  prefixes_.clear();
  exact_.clear();
  longest_prefix_ = 0;
  skipped_ = 0;
  first_problem_.clear();
  std::istringstream in(text);
  std::string line;
  long number = 0;
  // Counts each skipped line or alias but keeps the text of the first one only.
  auto problem = [&](std::size_t column, const std::string& why) {
    ++skipped_;
    if (first_problem_.empty())
      first_problem_ =
          "line " + std::to_string(number) + ", column " + std::to_string(column) + ": " + why;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::size_t start = 0;
    // Only nine commas are split on; whatever follows the ninth is the alias list.
    for (int i = 0; i < 9; ++i) {
      std::size_t comma = line.find(',', start);
      if (comma == std::string::npos) break;
      f.push_back(line.substr(start, comma - start));
      start = comma + 1;
    }
    // With three commas f holds three fields and the line has four, so the first missing column is
    // 3 + 2 = 5.
    if (f.size() != 9) {
      problem(f.size() + 2, "fewer than ten fields");
      continue;
    }
    std::string aliases = line.substr(start);
    if (aliases.empty() || aliases.back() != ';') {
      problem(10, "the prefix list does not end with ';'");
      continue;
    }
    aliases.pop_back();
    Entity e;
    std::string primary = f[0];
    if (!primary.empty() && primary[0] == '*') {
      e.wae_only = true;
      primary.erase(0, 1);
    }
    e.prefix = upper(primary);
    e.name = f[1];
    double west_lon = 0, west_offset = 0;
    if (!call_text(e.prefix)) {
      problem(1, "not a prefix");
      continue;
    }
    if (e.name.empty()) {
      problem(2, "no entity name");
      continue;
    }
    if (!whole_int(f[2], 0, 999, e.dxcc)) {
      problem(3, "not a DXCC number");
      continue;
    }
    e.continent = f[3];
    if (!valid_continent(e.continent)) {
      problem(4, "not a continent");
      continue;
    }
    if (!whole_int(f[4], 1, 40, e.cq)) {
      problem(5, "not a CQ zone");
      continue;
    }
    if (!whole_int(f[5], 1, 90, e.itu)) {
      problem(6, "not an ITU zone");
      continue;
    }
    if (!real(f[6], -90, 90, e.lat)) {
      problem(7, "not a latitude");
      continue;
    }
    if (!real(f[7], -180, 180, west_lon)) {
      problem(8, "not a longitude");
      continue;
    }
    if (!real(f[8], -15, 15, west_offset)) {
      problem(9, "not a UTC offset");
      continue;
    }
    // The file counts west as positive and the table east, so 75.5 becomes -75.5. Zero is kept
    // apart to avoid a negative zero.
    e.lon = west_lon == 0 ? 0 : -west_lon;
    e.utc_offset = west_offset == 0 ? 0 : -west_offset;
    // Aliases refer to the entity by index, which stays valid while the vector grows. The entity
    // is stored before its aliases are read, so it remains even if all of them are bad.
    auto index = static_cast<std::uint32_t>(entities_.size());
    entities_.push_back(e);

    std::istringstream tokens(aliases);
    std::string tok;
    while (tokens >> tok) {
      bool exact = tok[0] == '=';
      if (exact) tok.erase(0, 1);
      std::size_t end = tok.find_first_of("([<{~");
      std::string key = upper(tok.substr(0, end));
      if (!call_text(key)) {
        problem(10, "not a prefix: " + tok.substr(0, 20));
        continue;
      }
      Override o;
      o.entity = index;
      bool bad = false;
      // Each turn reads one bracketed override. In K1ABC(4)[7] end is 5 and the closing bracket is
      // at 7, giving CQ zone 4; end moves to 8, the next turn gives ITU zone 7, and end reaches
      // the token's length, 11.
      while (end != std::string::npos && end < tok.size() && !bad) {
        char open = tok[end];
        char close = open == '(' ? ')' : open == '[' ? ']' : open == '<' ? '>' : open == '{' ? '}' : '~';
        std::size_t shut = tok.find(close, end + 1);
        if (shut == std::string::npos) {
          bad = true;
          break;
        }
        std::string v = tok.substr(end + 1, shut - end - 1);
        switch (open) {
          case '(': bad = !whole_int(v, 1, 40, o.cq); break;
          case '[': bad = !whole_int(v, 1, 90, o.itu); break;
          case '{': o.continent = v; bad = !valid_continent(v); break;
          case '~': {
            double off = 0;
            bad = !real(v, -15, 15, off);
            o.has_offset = true;
            o.offset = off == 0 ? 0 : -off;
            break;
          }
          default: {
            std::size_t slash = v.find('/');
            double lat = 0, lon = 0;
            bad = slash == std::string::npos || !real(v.substr(0, slash), -90, 90, lat) ||
                  !real(v.substr(slash + 1), -180, 180, lon);
            o.has_pos = true;
            o.lat = lat;
            o.lon = lon == 0 ? 0 : -lon;
          }
        }
        end = shut + 1;
        // Only another opening mark may follow a closed override, so K(4)X is bad.
        if (end < tok.size() && std::string("([<{~").find(tok[end]) == std::string::npos) bad = true;
      }
      // One bad override drops the whole alias, including overrides already read from it.
      if (bad) {
        problem(10, "a bad override in " + tok.substr(0, 30));
        continue;
      }
      auto& table = exact ? exact_ : prefixes_;
      // A key given twice keeps its first entity, as loggers do.
      if (!table.emplace(key, o).second) continue;
      if (!exact && key.size() > longest_prefix_) longest_prefix_ = key.size();
    }
  }
  // One bit per hashed exact call lets most misses skip the map lookup. A set bit may belong to
  // another call, but a clear one proves absence, provided that exact_entry computes the bit in
  // the same way.
  exact_filter_.assign(filter_bits / 64, 0);
  for (const auto& [key, o] : exact_) {
    std::size_t bit = KeyHash{}(key) % filter_bits;
    exact_filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  stems_.clear();
  for (const auto& [key, o] : prefixes_) {
    // Each shorter beginning of a prefix gets a null entry, unless it is there already. With K and
    // KH6, K and KH6 point to their overrides and KH is null, whichever key comes first.
    for (std::size_t n = 1; n < key.size(); ++n) stems_.emplace(key.substr(0, n), nullptr);
    // The pointer refers to the value inside prefixes_, which must not change until the stems are
    // rebuilt.
    stems_[key] = &o;
  }
  if (entities_.empty()) {
    error = first_problem_.empty() ? "no entity in the file" : "no entity could be read (" + first_problem_ + ")";
    return false;
  }
  return true;
}

// Zone 0 and an empty continent mean no override, as neither passes parsing. Position and offset
// need flags because 0 is a valid value there. The entity pointer lasts until the next parse.
std::optional<CountryAnswer> CountryTable::answer(std::string_view key, const Override& o) const {
  const Entity& e = entities_[o.entity];
  CountryAnswer a;
  a.entity = &e;
  a.continent = o.continent.empty() ? e.continent : o.continent;
  a.cq = o.cq > 0 ? o.cq : e.cq;
  a.itu = o.itu > 0 ? o.itu : e.itu;
  a.lat = o.has_pos ? o.lat : e.lat;
  a.lon = o.has_pos ? o.lon : e.lon;
  a.utc_offset = o.has_offset ? o.offset : e.utc_offset;
  a.matched = key;
  return a;
}

const CountryTable::Override* CountryTable::exact_entry(std::string_view call) const {
  std::size_t hash = KeyHash{}(call);
  std::size_t bit = hash % filter_bits;
  // The filter is empty before the first parse, and testing that first avoids indexing into it.
  if (exact_filter_.empty() || (exact_filter_[bit / 64] & (std::uint64_t{1} << (bit % 64))) == 0) return nullptr;
  auto it = exact_.find(call);
  return it != exact_.end() ? &it->second : nullptr;
}

// Walks forward one character at a time and remembers the last real prefix. With K and KH6 stored,
// KH7X finds K, passes the null KH, stops at the absent KH7 and answers with K.
std::optional<CountryAnswer> CountryTable::by_prefix(std::string_view text) const {
  std::size_t longest = 0;
  const Override* found = nullptr;
  for (std::size_t n = 1; n <= std::min(text.size(), longest_prefix_); ++n) {
    auto it = stems_.find(text.substr(0, n));
    if (it == stems_.end()) break;  // no prefix begins so
    if (it->second != nullptr) {
      longest = n;
      found = it->second;
    }
  }
  if (found == nullptr) return std::nullopt;
  return answer(text.substr(0, longest), *found);
}

// Gives no answer for empty or malformed text, for mobile suffixes that belong to no entity, or
// when no prefix fits. The exact lookup comes before the call is split, so an entry that itself
// contains a slash wins over all the suffix rules.
std::optional<CountryAnswer> CountryTable::resolve(const std::string& raw) const {
  std::string call;
  for (char c : raw)
    if (!std::isspace(static_cast<unsigned char>(c))) call += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (call.empty() || call.size() > 32 || !call_text(call)) return std::nullopt;
  if (const Override* exact = exact_entry(call)) return answer("=" + call, *exact);
  // A call of one part: its longest prefix.
  if (call.find('/') == std::string::npos) return by_prefix(call);

  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = call.find('/', start);
    parts.push_back(call.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // Maritime and aeronautical mobile belong to no entity.
  for (std::size_t i = 1; i < parts.size(); ++i)
    if (parts[i] == "MM" || parts[i] == "AM") return std::nullopt;
  while (parts.size() > 1 && operating_suffix(parts.back())) parts.pop_back();
  // Empty parts come from a slash at either end or two in a row; a lone slash leaves no parts at
  // all.
  std::erase_if(parts, [](const std::string& p) { return p.empty(); });
  if (parts.empty()) return std::nullopt;
  if (parts.size() == 1) {
    // The first exact lookup saw the call with its suffix. K1ABC/P is now K1ABC, which may have an
    // entry of its own.
    if (const Override* again = exact_entry(parts[0])) return answer("=" + parts[0], *again);
    return by_prefix(parts[0]);
  }
  // Only the first two remaining parts decide; later ones are ignored. If both have the same
  // length, the first is used.
  const std::string& a = parts[0];
  const std::string& b = parts[1];
  if (b.size() == 1 && std::isdigit(static_cast<unsigned char>(b[0]))) {
    // K1ABC/4: the call in another call area.
    std::string moved = a;
    // The search starts at the second character so that a leading digit, part of the prefix,
    // survives: K1ABC/4 becomes K4ABC and 9A1AA/5 becomes 9A5AA.
    std::size_t digit = moved.find_first_of("0123456789", 1);
    if (digit != std::string::npos) moved[digit] = b[0];
    return by_prefix(moved);
  }
  // DL/K1ABC, VE3ABC/W4: the shorter part says where.
  return by_prefix(b.size() < a.size() ? b : a);
}

}  // namespace tev::callbook
