/*
 * Answers the calls of a TEV service from rows held in memory. The constructor turns the rows into
 * two sets of tev_record, sorted by call sign, and the look-ups search these or the public tables
 * such as zips and xref. One object is both the pool and its only session. The look-ups pass
 * through failing() before they answer, which lets a test choose the call that goes wrong.
 * Submitted questions are only queued; receive_findcall() answers them one by one, in the order
 * they were submitted.
 */
#include "tests/httpd/fake_service.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace httpd_test {

namespace {

// Cuts s to what the array can hold and always ends it with a zero: a field of 7 bytes keeps at
// most 6 characters. N is taken from the array itself, so no size can be passed wrongly.
template <std::size_t N>
void put(char (&dst)[N], const std::string& s) {
  std::size_t n = std::min(s.size(), N - 1);
  std::memcpy(dst, s.data(), n);
  dst[n] = 0;
}

}  // namespace

// Canada counts as present only if it was given rows; findcall() and getcount() act on this flag.
FakeService::FakeService(std::vector<Row> main, std::vector<Row> canada) {
  fill(main_, main, false);
  with_canada_ = !canada.empty();
  fill(canada_, canada, true);
}

// Sorting by call comes first, because findcall() searches by halves and because a record's number
// is its index in by_call. The town and state lists must be complete before the second loop, which
// takes each code from the position in them.
void FakeService::fill(Db& d, const std::vector<Row>& rows_in, bool canada) {
  std::vector<Row> rows = rows_in;
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.call < b.call; });
  for (const Row& r : rows) {
    for (auto* list : {&d.cities, &d.states}) {
      const std::string& t = list == &d.cities ? r.city : r.state;
      if (std::find(list->begin(), list->end(), t) == list->end()) list->push_back(t);
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    tev_record t{};
    t.record_number = static_cast<std::uint32_t>(i);
    // Not known until a record is read through the name order; findname() and getnamerecord() fill
    // it in on their copy.
    t.name_position = -1;
    t.canada = canada ? 1 : 0;
    put(t.call_sign, r.call);
    t.licence_class = canada ? 0 : r.cls;
    put(t.surname, r.surname);
    put(t.given_name, r.given);
    t.initial = r.initial.empty() ? 0 : r.initial[0];
    put(t.street, r.street);
    put(t.city, r.city);
    put(t.state, r.state);
    put(t.postal_code, r.zip);
    t.expiration_date = {2030, 6, 1};
    // Name codes: the same text, the same code.
    for (auto [text, code] : {std::pair{&r.surname, &t.surname_code}, std::pair{&r.given, &t.given_name_code}}) {
      *code = d.names.emplace(*text, static_cast<std::uint32_t>(d.names.size())).first->second;
    }
    // The search cannot miss, since the first loop entered each row's town and state.
    t.city_code = static_cast<std::uint32_t>(std::find(d.cities.begin(), d.cities.end(), r.city) - d.cities.begin());
    t.state_code = static_cast<std::uint32_t>(std::find(d.states.begin(), d.states.end(), r.state) - d.states.begin());
    d.by_call.push_back(t);
    d.by_name.push_back(static_cast<std::uint32_t>(i));
  }
  // Only the indexes are sorted, so by_call keeps its call order. The names are copied into
  // strings because comparing the char arrays themselves would compare addresses.
  std::sort(d.by_name.begin(), d.by_name.end(), [&](std::uint32_t a, std::uint32_t b) {
    const tev_record &x = d.by_call[a], &y = d.by_call[b];
    return std::make_tuple(std::string(x.surname), std::string(x.given_name), x.initial) <
           std::make_tuple(std::string(y.surname), std::string(y.given_name), y.initial);
  });
}

// The next "after" calls still succeed, then each one fails until fail() is called again: with
// after = 2 the third call is the first to fail. A status of 0 switches failing off.
void FakeService::fail(int status, int code, int after) {
  fail_status_ = status;
  fail_code_ = code;
  fail_after_ = after;
}

// Runs once at the start of a look-up, as it both counts the call and uses up one of those still
// allowed to succeed.
int FakeService::failing() {
  ++calls;
  if (fail_status_ == 0) return 0;
  if (fail_after_ > 0) {
    --fail_after_;
    return 0;
  }
  // Only a service error carries a code of its own; any other status sets it to 0.
  code_ = fail_status_ == TEV_SERVICE_ERROR ? fail_code_ : 0;
  return fail_status_;
}

// Each caller gets this same object, so leased tells whether every session taken was given back:
// it is 0 again when they all were.
tev::httpd::Session* FakeService::acquire() {
  ++leased;
  return this;
}
void FakeService::release(tev::httpd::Session*) { --leased; }

int FakeService::findcall(int d, const char* call, tev_record* r) {
  if (int f = failing()) return f;
  // A call beginning with V is looked up in the Canadian set, whatever data base was asked for,
  // provided there is one.
  if (call[0] == 'V' && with_canada_) d = TEV_DB_CANADA;
  Db& b = db(d);
  auto it = std::lower_bound(b.by_call.begin(), b.by_call.end(), std::string(call),
                             [](const tev_record& x, const std::string& c) { return std::string(x.call_sign) < c; });
  // A miss still hands back a record: the next higher call, or the last one if there is none. With
  // K1ABC and W1AW in the set, N1XYZ gives W1AW together with TEV_NOT_FOUND. An empty set leaves r
  // untouched.
  if (it == b.by_call.end()) {
    if (b.by_call.empty()) return TEV_NOT_FOUND;
    --it;
  }
  *r = *it;
  return std::string(it->call_sign) == call ? TEV_OK : TEV_NOT_FOUND;
}

int FakeService::getrecord(int d, std::uint32_t n, tev_record* r) {
  if (int f = failing()) return f;
  Db& b = db(d);
  if (n >= b.by_call.size()) return TEV_REFUSED;
  *r = b.by_call[n];
  return TEV_OK;
}

// Lands on the first record in name order not below surname and given name. Without a given name
// the empty text is used, which sorts before any other and so finds the first record of that
// surname.
int FakeService::findname(int d, const char* surname, const char* given, char initial, tev_record* r) {
  if (int f = failing()) return f;
  Db& b = db(d);
  if (b.by_call.empty()) return TEV_NOT_FOUND;
  std::string g = given == nullptr ? "" : given;
  std::uint32_t pos = 0;
  while (pos < b.by_name.size()) {
    const tev_record& x = b.by_call[b.by_name[pos]];
    if (std::make_tuple(std::string(x.surname), std::string(x.given_name)) >= std::make_tuple(std::string(surname), g))
      break;
    ++pos;
  }
  // Past the end the last record is the nearest; the check for an empty set above makes the step
  // back possible.
  if (pos == b.by_name.size()) --pos;
  *r = b.by_call[b.by_name[pos]];
  r->name_position = static_cast<std::int32_t>(pos);
  // An empty given name or an initial of 0 matches anything. On a miss r and its position are
  // still filled in, so that a caller can show the neighbourhood.
  bool match = std::string(r->surname) == surname && (g.empty() || g == r->given_name) &&
               (initial == 0 || initial == r->initial);
  return match ? TEV_OK : TEV_NOT_FOUND;
}

int FakeService::getnamerecord(int d, std::uint32_t pos, tev_record* r) {
  if (int f = failing()) return f;
  Db& b = db(d);
  if (pos >= b.by_name.size()) return TEV_REFUSED;
  *r = b.by_call[b.by_name[pos]];
  r->name_position = static_cast<std::int32_t>(pos);
  return TEV_OK;
}

int FakeService::getcount(int d, std::uint32_t* count) {
  if (int f = failing()) return f;
  // A missing Canadian set is refused, not reported as a count of 0.
  if (d == TEV_DB_CANADA && !with_canada_) return TEV_REFUSED;
  *count = static_cast<std::uint32_t>(db(d).by_call.size());
  return TEV_OK;
}

int FakeService::getdbinfo(int, tev_dbinfo* info) {
  if (int f = failing()) return f;
  put(info->label, "TEV000042");
  put(info->description, "Fake <set> & co");
  return TEV_OK;
}

int FakeService::getoptions(unsigned* mask) {
  if (int f = failing()) return f;
  *mask = options;
  return TEV_OK;
}

int FakeService::getdictcode(int d, int dictionary, const char* text, std::int32_t* code) {
  if (int f = failing()) return f;
  Db& b = db(d);
  // Dictionaries 0 and 1 share one table, because fill() numbers surnames and given names
  // together.
  if (dictionary == 0 || dictionary == 1) {
    auto at = b.names.find(text);
    if (at == b.names.end()) return TEV_NOT_FOUND;
    *code = static_cast<std::int32_t>(at->second);
    return TEV_OK;
  }
  // The code is the position in the list, the same number fill() wrote into the records, so
  // town_scan() can compare the two.
  const std::vector<std::string>* list = dictionary == 3 ? &b.cities : dictionary == 4 ? &b.states : nullptr;
  if (list == nullptr) return TEV_REFUSED;
  auto it = std::find(list->begin(), list->end(), std::string(text));
  if (it == list->end()) return TEV_NOT_FOUND;
  *code = static_cast<std::int32_t>(it - list->begin());
  return TEV_OK;
}

namespace {

// The text kept under key, copied into out (room for size bytes).
int looked_up(const std::map<std::string, std::string>& table, const char* key, char* out, std::size_t size) {
  // Emptied first, so a key that is not found leaves an empty string and not old text.
  out[0] = 0;
  auto it = table.find(key);
  if (it == table.end()) return TEV_NOT_FOUND;
  std::size_t n = std::min(it->second.size(), size - 1);
  std::memcpy(out, it->second.data(), n);
  out[n] = 0;
  return TEV_OK;
}

}  // namespace

int FakeService::getziptext(const char* zip, char text[32]) {
  if (int f = failing()) return f;
  return looked_up(zips, zip, text, 32);
}

int FakeService::getxref(int, const char* call, char linked[7]) {
  // The two directions are separate tables, and neither is derived from the other.
  if (int f = failing()) return f;
  return looked_up(xref, call, linked, 7);
}

int FakeService::getxrefrev(int, const char* call, char linked[7]) {
  if (int f = failing()) return f;
  return looked_up(xref_reverse, call, linked, 7);
}

int FakeService::trustee(const char* call, char out[7]) {
  if (int f = failing()) return f;
  return looked_up(trustees, call, out, 7);
}

int FakeService::zip_position(const char* zip, double* lat, double* lon) {
  // Tested before failing(), so this answer is neither counted nor uses up a call allowed to
  // succeed.
  if (positions.empty()) return TEV_UNKNOWN_FUNCTION;  // a service without the call
  if (int f = failing()) return f;
  auto it = positions.find(zip);
  if (it == positions.end()) return TEV_NOT_FOUND;
  *lat = it->second.first;
  *lon = it->second.second;
  return TEV_OK;
}

// Nothing is looked up yet: a failure set with fail() shows when the answer is received, not here.
int FakeService::submit_findcall(const char* call_sign) {
  submitted.push_back({TEV_FN_FINDCALL, TEV_DB_MAIN, call_sign});
  return TEV_OK;
}

int FakeService::submit_zip_position(const char* zip) {
  if (positions.empty()) return TEV_UNKNOWN_FUNCTION;
  if (std::strlen(zip) > 5) return TEV_BAD_ARGUMENT;  // as libtev refuses it
  submitted.push_back({TEV_FN_ZIPPOSITION, TEV_DB_MAIN, zip});
  return TEV_OK;
}

int FakeService::submit_xref(int db, const char* call_sign) {
  submitted.push_back({TEV_FN_GETXREF, db, call_sign});
  return TEV_OK;
}

// Needs a question still in the queue, as front() of an empty vector is undefined. The question is
// answered by the ordinary method, which is where failing() is applied.
void FakeService::receive_findcall(tev::httpd::CallAnswer* out) {
  *out = tev::httpd::CallAnswer{};
  Submitted c = submitted.front();
  submitted.erase(submitted.begin());
  if (c.function == TEV_FN_ZIPPOSITION) out->status = zip_position(c.text.c_str(), &out->lat, &out->lon);
  else if (c.function == TEV_FN_GETXREF) out->status = getxref(c.db, c.text.c_str(), out->linked);
  else out->status = findcall(TEV_DB_MAIN, c.text.c_str(), &out->record);
  out->error_code = code_;
}

// Reads the records from first up to, but not including, end. Each record counts as one call to
// failing(), so a failure can be placed in the middle of a range.
void FakeService::town_scan(const tev::clients::TownCriteria& c, std::uint32_t first, std::uint32_t end,
                            tev::clients::ScanStep* out) {
  out->matches.clear();
  out->status = TEV_OK;
  out->error_code = 0;
  Db& b = db(c.db);
  std::uint32_t n = first;
  for (; n < end; ++n) {
    if (int f = failing()) {
      out->status = f;
      out->error_code = code_;
      break;
    }
    if (n >= b.by_call.size()) {
      out->status = TEV_REFUSED;
      break;
    }
    const tev_record& r = b.by_call[n];
    if (r.state_code == c.state_code && (c.any_town || r.city_code == c.city_code)) out->matches.push_back(n);
  }
  // The first record not examined, also after a break, with the matches found before it kept. With
  // 20 records, a scan from 0 to 100 ends with next = 20 and TEV_REFUSED.
  out->next = n;
}

}  // namespace httpd_test
