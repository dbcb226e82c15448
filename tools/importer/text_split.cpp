#include "tools/importer/text_split.h"

#include <string>

#include "tools/importer/summary.h"

namespace tev::importer {
namespace {

constexpr std::size_t kLastRead = 24;  // the fields up to here are checked

bool free_text(std::size_t pos) {
  switch (pos) {
    case 8: case 9: case 11: case 16: case 17: case 21: return true;
    default: return false;
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool only(std::string_view s, bool (*ok)(char)) {
  for (char c : s)
    if (!ok(c)) return false;
  return true;
}

bool no_blank(std::string_view s) { return s.find(' ') == std::string_view::npos; }

// Whether v (one piece, trimmed) has the form of field pos.
bool fits(std::size_t pos, std::string_view v) {
  if (v.empty() || free_text(pos) || pos < 8) return true;
  switch (pos) {
    case 10: return v.size() <= 2 && is_letter(v[0]) && (v.size() == 1 || v[1] == '.');
    case 12: return v.size() <= 5 && no_blank(v);
    case 13: case 14:
      return only(v, [](char c) { return is_digit(c) || c == '-' || c == '(' || c == ')' || c == '+' || c == '.' || c == ' '; });
    case 15: return v.find('@') != std::string_view::npos && no_blank(v);
    case 18: return v.size() == 2 && is_letter(v[0]) && is_letter(v[1]);
    case 19: return v.size() <= 10 && only(v, [](char c) { return is_digit(c) || c == '-'; });
    case 20: return v.size() <= 20 && v.find_first_of("0123456789") != std::string_view::npos;
    case 22: return v.size() <= 3 && no_blank(v);
    case 23: return v.size() == 10 && only(v, is_digit);
    case 24: return v.size() == 1 && v[0] >= 'A' && v[0] <= 'Z';
    default: return true;
  }
}

struct Search {
  const std::vector<std::string_view>& f;
  std::size_t extra;
  std::vector<std::size_t> joins, first_joins;
  std::vector<std::string> first_values;
  std::size_t start[kLastRead + 2] = {};  // first piece of each field, and the end
  int found = 0;

  // The text field pos gets: its pieces, trimmed, the non-empty ones joined
  // by a blank.
  std::string value(std::size_t pos) const {
    std::string v;
    for (std::size_t k = start[pos]; k < start[pos + 1]; ++k) {
      std::string_view piece = trim(f[k]);
      if (piece.empty()) continue;
      if (!v.empty()) v += ' ';
      v.append(piece);
    }
    return v;
  }

  // The names of a person (9 to 12) stay empty for any other applicant.
  bool names_fit() const {
    std::string applicant = value(24);
    if (applicant.empty() || applicant == "I") return true;
    for (std::size_t pos = 9; pos <= 12; ++pos)
      if (!value(pos).empty()) return false;
    return true;
  }

  // A split complete up to field 24. Splits that differ only in where an
  // empty piece went give the same fields: they count once.
  void found_one() {
    if (!names_fit()) return;
    std::vector<std::string> values;
    for (std::size_t pos = 8; pos <= kLastRead; ++pos) values.push_back(value(pos));
    if (found == 0) {
      first_joins = joins;
      first_values = std::move(values);
      found = 1;
    } else if (values != first_values) {
      found = 2;
    }
  }

  // Field pos (1-based) starts at piece i; `used` surplus pieces so far.
  void walk(std::size_t pos, std::size_t i, std::size_t used) {
    if (found > 1) return;
    start[pos] = i;
    if (pos > kLastRead) {
      found_one();
      return;
    }
    std::size_t most = free_text(pos) ? extra - used : 0;
    if (!fits(pos, trim(f[i]))) return;
    for (std::size_t more = 0; more <= most && i + more < f.size(); ++more) {
      for (std::size_t k = 0; k < more; ++k) joins.push_back(i + k);
      walk(pos + 1, i + more + 1, used + more);
      joins.resize(joins.size() - more);
    }
  }
};

}  // namespace

TextSplit find_en_text_split(const std::vector<std::string_view>& f, std::size_t layout,
                             std::vector<std::size_t>& joins) {
  joins.clear();
  if (layout <= kLastRead || f.size() <= layout || f.size() - layout > kMaxExtra)
    return TextSplit::kNone;
  Search s{f, f.size() - layout, {}, {}, {}, {}, 0};
  s.walk(8, 7, 0);
  if (s.found == 0) return TextSplit::kNone;
  if (s.found > 1) return TextSplit::kSeveral;
  joins = s.first_joins;
  return TextSplit::kOne;
}

}  // namespace tev::importer
