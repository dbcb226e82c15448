/*
 * Checks single raw values and brings them into the form a record stores. The functions keep no
 * state and don't call one another: each trims or cleans its input, tests its form, and answers
 * nullopt, an empty string or 0 when the value can't be used. Those that build names and streets
 * also add to the caller's TextCounts, once for each text they shorten. The tests are of form
 * only, apart from dates, which are checked against the calendar.
 */
#include "tools/importer/mapping.h"

#include <cctype>

namespace tev::importer {
namespace {

bool letter(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (!digit(c)) return false;
  return !s.empty();
}

}  // namespace

std::optional<std::string> call_sign_form(std::string_view raw) {
  std::string c = upper(trim(raw));
  std::size_t n = c.size();
  // Prefix of one or two letters: the digit stands second or third.
  std::size_t d = n >= 2 && digit(c[1]) ? 1 : 2;
  // The digit must be followed by one to three letters: K1ABC has d = 1 and n = 5, VE3XYZ has d =
  // 2 and n = 6, both the longest allowed. An empty or one-character input gets d = 2 and fails
  // here, before c[d] is read.
  if (n < d + 2 || n > d + 4) return std::nullopt;
  for (std::size_t i = 0; i < n; ++i) {
    bool ok = i == d ? digit(c[i]) : letter(c[i]);
    if (!ok) return std::nullopt;
  }
  return c;
}

std::optional<DayOfYear> parse_us_date(std::string_view raw) {
  std::string_view s = trim(raw);
  if (s.size() != 10 || s[2] != '/' || s[5] != '/') return std::nullopt;
  // The arithmetic below takes '0' from each character, so all eight must be known to be digits
  // first.
  if (!all_digits(s.substr(0, 2)) || !all_digits(s.substr(3, 2)) ||
      !all_digits(s.substr(6, 4)))
    return std::nullopt;
  int m = (s[0] - '0') * 10 + (s[1] - '0');
  int d = (s[3] - '0') * 10 + (s[4] - '0');
  int y = (s[6] - '0') * 1000 + (s[7] - '0') * 100 + (s[8] - '0') * 10 + (s[9] - '0');
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (y < 1900 || m < 1 || m > 12 || d < 1) return std::nullopt;
  int month_days = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  if (d > month_days) return std::nullopt;
  DayOfYear r;
  r.day = d;
  // Adds the full months before m to the day: 03/01/2024 gives 1 + 31 + 29 = 61, with year 24 and
  // sortable 20240301.
  for (int i = 0; i < m - 1; ++i) r.day += kDays[i] + (i == 1 && leap ? 1 : 0);
  r.year = y % 100;
  r.sortable = y * 10000 + m * 100 + d;
  return r;
}

std::optional<std::string> zip5(std::string_view raw) {
  std::string_view s = trim(raw);
  if (s.size() == 5 && all_digits(s)) return std::string(s);
  if (s.size() == 9 && all_digits(s)) return std::string(s.substr(0, 5));
  if (s.size() == 10 && s[5] == '-' && all_digits(s.substr(0, 5)) &&
      all_digits(s.substr(6)))
    return std::string(s.substr(0, 5));
  return std::nullopt;
}

std::optional<std::string> canadian_postal_code(std::string_view raw) {
  std::string s = upper(trim(raw));
  // Only a separator in fourth place is dropped, so "a1b 2c3" becomes A1B2C3 while one standing
  // elsewhere fails the length or the pattern below.
  if (s.size() == 7 && (s[3] == ' ' || s[3] == '-')) s.erase(3, 1);
  if (s.size() != 6) return std::nullopt;
  for (std::size_t i = 0; i < 6; ++i) {
    bool ok = i % 2 == 0 ? letter(s[i]) : digit(s[i]);
    if (!ok) return std::nullopt;
  }
  return s;
}

std::string province_of_postal_code(const std::string& postal,
                                    const std::string& call_sign) {
  if (postal.empty()) return "";
  switch (postal[0]) {
    case 'A': return "NL";
    case 'B': return "NS";
    case 'C': return "PE";
    case 'E': return "NB";
    case 'G': case 'H': case 'J': return "QC";
    case 'K': case 'L': case 'M': case 'N': case 'P': return "ON";
    case 'R': return "MB";
    case 'S': return "SK";
    case 'T': return "AB";
    case 'V': return "BC";
    // The comparison is with capitals, so call_sign must already be in the form call_sign_form()
    // gives.
    case 'X': return call_sign.rfind("VY0", 0) == 0 ? "NU" : "NT";
    case 'Y': return "YT";
    default: return "";
  }
}

char licence_class(std::string_view operator_class, std::string_view applicant_type) {
  std::string op = upper(trim(operator_class));
  if (op.size() == 1) {
    switch (op[0]) {
      case 'N': case 'T': case 'G': case 'A': case 'E': return op[0];
      case 'P': return 'T';
      default: return 0;
    }
  }
  // An operator class that is filled but unknown gives 0; the applicant type counts only when the
  // operator class is blank.
  if (!op.empty()) return 0;
  std::string ap = upper(trim(applicant_type));
  if (ap == "B" || ap == "C") return 'C';
  if (ap == "R") return 'R';
  if (ap == "M") return 'M';
  return 0;
}

std::string surname_with_suffix(std::string_view last, std::string_view suffix,
                                TextCounts& counts) {
  std::string base = clean_text(last, 0, counts);
  std::string suf;
  for (char c : clean_text(suffix, 0, counts))
    if (c != '.' && c != ',' && c != ' ') suf += c;
  // With one part missing, the other is the whole surname, even if that is the suffix; with both
  // missing it is empty.
  if (suf.empty() || base.empty()) {
    std::string whole = base.empty() ? suf : base;
    if (whole.size() > kSurnameMax) {
      whole.resize(kSurnameMax);
      while (!whole.empty() && whole.back() == ' ') whole.pop_back();
      ++counts.cut;
    }
    return whole;
  }
  // A longer suffix is treated as more of the name: it is appended and the end of the whole is
  // cut, so here the suffix may be what gets lost.
  if (suf.size() > 5) {  // no generational suffix is that long
    std::string whole = base + " " + suf;
    if (whole.size() > kSurnameMax) {
      whole.resize(kSurnameMax);
      while (!whole.empty() && whole.back() == ' ') whole.pop_back();
      ++counts.cut;
    }
    return whole;
  }
  // Room for the last name beside the blank and the suffix: with JR it is 24 - 1 - 2 = 21
  // characters.
  std::size_t room = kSurnameMax - 1 - suf.size();
  if (base.size() > room) {
    base.resize(room);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    ++counts.cut;
  }
  return base + " " + suf;
}

std::string middle_initial(std::string_view raw, TextCounts& counts) {
  std::string s = clean_text(raw, 0, counts);
  if (s.empty() || !letter(s[0])) return "";
  return s.substr(0, 1);
}

std::string street_or_po_box(std::string_view street, std::string_view po_box,
                             TextCounts& counts) {
  // The trial cleaning counts into probe, so that the street's changes are not counted twice in
  // counts.
  TextCounts probe;
  if (!clean_text(street, 0, probe).empty()) return clean_text(street, kStreetMax, counts);
  std::string box = clean_text(po_box, 0, counts);
  if (box.empty()) return "";
  // A box written out in full ("PO BOX 12", "P.O. BOX 12", "BOX 12") stays.
  std::string squeezed;
  // Periods and blanks are dropped for the test only: "P.O. BOX 12" is compared as POBOX12 but
  // kept as it was cleaned, while a bare "12" becomes "PO BOX 12".
  for (char c : box)
    if (c != '.' && c != ' ') squeezed += c;
  std::string text = squeezed.rfind("POBOX", 0) == 0 || squeezed.rfind("BOX", 0) == 0
                         ? box
                         : "PO BOX " + box;
  if (text.size() > kStreetMax) {
    text.resize(kStreetMax);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    ++counts.cut;
  }
  return text;
}

std::string state_code(std::string_view raw) {
  std::string s = upper(trim(raw));
  // Any two letters pass; whether such a state or province exists is not checked here.
  if (s.size() != 2 || !letter(s[0]) || !letter(s[1])) return "";
  return s;
}

}  // namespace tev::importer
