#include "httpd/name_range.h"

#include <vector>

#include "tools/writer/text_form.h"

namespace tev::httpd {

namespace {

// The parts of a name's key that are compared, in order.
struct Parts {
  std::vector<std::string> texts;
};

Parts asked_parts(const NameKey& k) {
  writer::SplitName s = writer::split_suffix(writer::store_form(k.surname));
  Parts p;
  p.texts.push_back(s.base);
  if (k.given_name.empty()) return p;
  p.texts.push_back(writer::store_form(k.given_name));
  if (k.initial == 0) return p;
  p.texts.push_back(std::string(1, k.initial));
  if (!s.suffix.empty()) p.texts.push_back(s.suffix);
  return p;
}

// A record's given name and initial as the name index compares them: a
// text with no given name is one blank, as is a missing initial.
std::string stored_or_blank(const char* text) { return text[0] == 0 ? std::string(" ") : std::string(text); }

int sign(int c) { return (c > 0) - (c < 0); }

int compare_parts(const Parts& asked, const tev_record& r) {
  writer::SplitName s = writer::split_suffix(r.surname);
  std::string record[4] = {s.base, stored_or_blank(r.given_name),
                           std::string(1, r.initial == 0 ? ' ' : r.initial), s.suffix};
  for (std::size_t i = 0; i < asked.texts.size(); ++i)
    if (int c = record[i].compare(asked.texts[i])) return sign(c);
  return 0;
}

bool laid_over(const tev_record& r) { return (r.user_flags & TEV_USER_APPLIED) != 0; }

class Search {
 public:
  Search(Session& s, int db, const Parts& asked) : s_(s), db_(db), asked_(asked) {}

  // The first position in lo .. hi - 1 whose name compares above `above`
  // (-1: at or after the name asked; 0: after it); hi if none.
  int bound(std::uint32_t lo, std::uint32_t hi, int above, std::uint32_t* out) {
    while (lo < hi) {
      std::uint32_t mid = lo + (hi - lo) / 2;
      // The first record at mid or after it without a user entry over it
      // decides for all from mid to it; none before hi: all count with hi.
      std::uint32_t at = mid;
      int c = 1;
      for (; at < hi; ++at) {
        tev_record r{};
        int rc = s_.getnamerecord(db_, at, &r);
        if (rc != TEV_OK) return rc;
        if (laid_over(r)) continue;
        c = compare_parts(asked_, r);
        break;
      }
      if (at < hi && c <= above) lo = at + 1;
      else hi = mid;
    }
    *out = lo;
    return TEV_OK;
  }

 private:
  Session& s_;
  int db_;
  const Parts& asked_;
};

}  // namespace

int name_range(Session& session, int db, std::uint32_t count, const NameKey& key, NameRange* out) {
  *out = NameRange{};
  Parts asked = asked_parts(key);
  Search search(session, db, asked);
  std::uint32_t first = 0, end = 0;
  if (int rc = search.bound(0, count, -1, &first); rc != TEV_OK) return rc;
  if (int rc = search.bound(first, count, 0, &end); rc != TEV_OK) return rc;
  // Records with a user entry over them were placed by the record after
  // them. Where they stand at the edges of the run (or make it all), they
  // belong to the name when their own codes, which the entry leaves, are
  // those of the name asked or of the holder beside them.
  // The codes of the surname asked: as asked, and, unless its suffix is
  // part of the key asked, with each generational suffix written after it
  // (SMITH counts SMITH JR).
  std::vector<std::int32_t> surname_codes;
  std::int32_t given_code = -1;
  bool codes_asked = false;
  auto asked_codes = [&]() -> int {
    if (codes_asked) return TEV_OK;
    codes_asked = true;
    // A text the dictionary does not hold (or will not take) has no code.
    auto code_of = [&](int dictionary, const std::string& text, std::int32_t* code) -> int {
      int rc = session.getdictcode(db, dictionary, writer::store_form(text).c_str(), code);
      if (rc == TEV_OK) return TEV_OK;
      *code = -1;
      return rc == TEV_NOT_FOUND || rc == TEV_REFUSED || rc == TEV_BAD_ARGUMENT ? TEV_OK : rc;
    };
    std::vector<std::string> surnames;
    if (asked.texts.size() == 4) {
      surnames.push_back(key.surname);
    } else {
      const std::string& base = asked.texts[0];
      surnames.push_back(base);
      for (const char* suffix : {"JR", "SR", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X"})
        surnames.push_back(base + " " + suffix);
    }
    for (const std::string& text : surnames) {
      std::int32_t code = -1;
      if (int rc = code_of(0, text, &code); rc != TEV_OK) return rc;
      if (code >= 0) surname_codes.push_back(code);
    }
    if (!key.given_name.empty()) return code_of(1, key.given_name, &given_code);
    return TEV_OK;
  };
  auto same = [&](const tev_record& a, const tev_record& b) {
    return a.surname_code == b.surname_code && (key.given_name.empty() || a.given_name_code == b.given_name_code);
  };
  auto of_name = [&](const tev_record& a) {
    bool surname = false;
    for (std::int32_t c : surname_codes) surname = surname || a.surname_code == static_cast<std::uint32_t>(c);
    return surname &&
           (key.given_name.empty() || (given_code >= 0 && a.given_name_code == static_cast<std::uint32_t>(given_code)));
  };
  // From first on: the records with an entry over them, and the first without.
  std::vector<tev_record> over;
  tev_record holder{};
  bool has_holder = false;
  for (std::uint32_t p = first; p < count; ++p) {
    if (int rc = session.getnamerecord(db, p, &holder); rc != TEV_OK) return rc;
    if (!laid_over(holder)) {
      has_holder = p < end;
      break;
    }
    over.push_back(holder);
  }
  if (!over.empty()) {
    if (int rc = asked_codes(); rc != TEV_OK) return rc;
    auto belongs = [&](const tev_record& a) { return of_name(a) || (has_holder && same(a, holder)); };
    std::size_t drop = 0;
    while (drop < over.size() && !belongs(over[drop])) ++drop;
    if (!has_holder) {
      // No holder without an entry: the run is those of the name, if any.
      std::size_t n = 0;
      while (drop + n < over.size() && belongs(over[drop + n])) ++n;
      end = first + static_cast<std::uint32_t>(drop + n);
    }
    first += static_cast<std::uint32_t>(drop);
  }
  if (has_holder) {
    tev_record last{}, r{};
    if (int rc = session.getnamerecord(db, end - 1, &last); rc != TEV_OK) return rc;
    for (; end < count; ++end) {
      if (int rc = session.getnamerecord(db, end, &r); rc != TEV_OK) return rc;
      if (!laid_over(r)) break;
      if (int rc = asked_codes(); rc != TEV_OK) return rc;
      if (!same(r, last) && !of_name(r)) break;
    }
  }
  if (end < first) end = first;
  out->first = first;
  out->end = end;
  return TEV_OK;
}

}  // namespace tev::httpd
