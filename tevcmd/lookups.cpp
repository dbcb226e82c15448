// Look-ups, name neighbours and the town scan over libtev's batch form.
#include "tevcmd/lookups.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "clients/scan/town_scan.h"
#include "tevcmd/home_call.h"
#include "tools/writer/text_form.h"

namespace tev::cmd {

namespace {

// The statuses after which run_batch submits nothing more. Others, such as TEV_NOT_FOUND or
// TEV_SERVICE_ERROR, concern a single call and let the batch go on.
bool connection_lost(int status) {
  return status == TEV_NO_SERVICE || status == TEV_TRANSPORT || status == TEV_TIMEOUT;
}

// The call keeps the text pointer and not a copy, so the string behind it must stay alive and
// unmoved until run_batch has returned.
tev_call record_call(int function, int db, unsigned skip, std::uint32_t number, const char* text,
                     std::uint64_t tag) {
  tev_call c{};
  c.function = function;
  c.db = db;
  c.skip_mask = skip;
  c.number = number;
  c.text = text;
  c.tag = tag;
  return c;
}

// A name as the service compares it: the stored form of the data set's
// writer (capitals, blanks made one, outer ones dropped).
std::string name_key(const std::string& text) { return writer::store_form(text); }

// Where a call sign stands in the record file: digit, suffix, prefix of
// the six-character form; other texts after them all.
std::string record_order_key(const std::string& call) {
  std::optional<std::string> form = writer::call_form(call);
  // "~" comes after capitals and digits in ASCII, which puts texts without the form last. "KH6ABC"
  // becomes "6ABCKH" and so sorts by its digit first.
  if (!form) return "~" + call;
  return form->substr(2) + form->substr(0, 2);
}

}  // namespace

// Longer texts are never sent by find_calls; their entry in the result keeps the status a fresh
// Found has.
bool fits_call_form(const std::string& call) { return call.size() <= 6; }

// Gives on_answer one answer for each call, received or made up here for a call that could not be
// submitted. A refused call is reported at once, perhaps before earlier calls still waiting.
// Returns the first status that meant a lost connection, else TEV_OK; errors of single calls reach
// only the sink.
int run_batch(tev_handle* h, const std::vector<tev_call>& calls, const AnswerSink& on_answer) {
  // Answers come back in the order of submission: the i-th received answer
  // belongs to the i-th submitted call.
  std::vector<std::size_t> submitted;
  submitted.reserve(calls.size());
  std::size_t received = 0;
  int lost = TEV_OK;
  // One buffer serves all the answers, so a sink must copy what it wants to keep before it
  // returns.
  tev_answer a;
  auto receive_one = [&]() {
    tev_receive(h, &a);
    if (connection_lost(a.status) && lost == TEV_OK) lost = a.status;
    on_answer(submitted[received++], a);
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Once the connection is lost, the remaining calls are not submitted but reported with the
    // status of that loss.
    int s = lost;
    if (s == TEV_OK) s = tev_submit(h, &calls[i]);
    if (s != TEV_OK) {
      if (connection_lost(s) && lost == TEV_OK) lost = s;
      tev_answer refused{};
      refused.status = s;
      refused.function = calls[i].function;
      refused.tag = calls[i].tag;
      on_answer(i, refused);
      continue;
    }
    // Once more than batch_window calls are unanswered, the oldest are received until the limit
    // holds again. This bounds what is in flight while submission goes on.
    submitted.push_back(i);
    while (submitted.size() - received > batch_window) receive_one();
  }
  while (received < submitted.size()) receive_one();
  return lost;
}

int find_calls(tev_handle* h, const std::vector<std::string>& calls, std::vector<Found>& out) {
  // Asked in the data base's own order (digit, suffix, prefix), so that
  // neighbouring look-ups find their pages in the service's cache; the
  // answers go back to the order of the calls.
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (fits_call_form(calls[i])) order.emplace_back(record_order_key(calls[i]), i);
  // Equal keys are ordered by index; a call sign given twice stays in the list twice and is asked
  // twice.
  std::sort(order.begin(), order.end());
  std::vector<tev_call> batch;
  batch.reserve(calls.size());
  for (const auto& [key, i] : order)
    batch.push_back(record_call(TEV_FN_FINDCALL, TEV_DB_MAIN, 0, 0, calls[i].c_str(), i));
  // Must come before the batch, whose sink writes into out by index and needs it at full size.
  out.assign(calls.size(), Found{});
  int lost = run_batch(h, batch, [&out](std::size_t, const tev_answer& a) {
    // The tag is the index in calls; the batch position would be wrong after the sort. For
    // "KH6ABC", "AA1ABC" the keys "6ABCKH", "1ABCAA" put the second call first, and its tag 1
    // leads the answer back to out[1].
    Found& f = out[a.tag];
    f.status = a.status;
    f.error_code = a.error_code;
    f.record = a.record;
  });
  return lost;
}

int lookup_calls(tev_handle* h, unsigned options, const std::vector<std::string>& calls, std::vector<Found>& out,
                 ExtrasCache* cache, bool positions) {
  int lost = find_calls(h, calls, out);
  // When the connection is lost, out still holds the answers that did arrive, but no extras are
  // asked for.
  if (lost != TEV_OK) return lost;
  return fetch_extras(h, options, out, cache, positions);
}

// Works in two passes: the loop over the items fills in what the cache knows and collects calls
// for the rest, then the sink of run_batch hands each answer to its item or to all items sharing
// the ZIP code. items must not be resized meanwhile, as calls point into its records.
int fetch_extras(tev_handle* h, unsigned options, std::vector<Found>& items, ExtrasCache* cache, bool positions) {
  // Tags: the kind in the low three bits, above it the item (cross-references,
  // trustee) or the slot of a ZIP code asked once for all items that have it.
  enum Kind : std::uint64_t { ZIP = 0, XREF = 1, XREF_REV = 2, POSITION = 3, TRUSTEE = 4 };
  // Must be greater than the largest Kind, or tags would run into each other. Item 5 with XREF
  // gives 5 * 8 + 1 = 41, and back 41 / 8 = 5 and 41 % 8 = 1.
  constexpr std::uint64_t kinds = 8;
  ExtrasCache local;
  if (cache == nullptr) cache = &local;
  std::vector<std::string> zips;                    // by slot
  std::vector<std::vector<std::size_t>> zip_items;  // by slot
  std::unordered_map<std::string, std::size_t> zip_slot;
  std::vector<std::string> pos_zips;                // by slot
  std::vector<std::vector<std::size_t>> pos_items;  // by slot
  std::unordered_map<std::string, std::size_t> pos_slot;
  std::vector<tev_call> batch;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Only records that were found have extras; the others keep their status untouched.
    if (items[i].status != TEV_OK) continue;
    const tev_record& r = items[i].record;
    int db = r.canada ? TEV_DB_CANADA : TEV_DB_MAIN;
    // Canadian records get an empty text here, which turns off both ZIP look-ups below.
    std::string zip = !r.canada ? std::string(r.postal_code) : std::string();
    if (!zip.empty() && (options & TEV_OPT_ZIP_TEXTS)) {
      auto known = cache->zip_texts.find(zip);
      if (known != cache->zip_texts.end()) {
        items[i].extras.zip_text = known->second;
      } else {
        // emplace leaves an existing entry alone and returns its slot, so a repeated ZIP code adds
        // an item but no call: items 0 and 3 with the same new code share one slot holding {0, 3}.
        auto [slot, added] = zip_slot.emplace(zip, zips.size());
        if (added) {
          zips.push_back(zip);
          zip_items.emplace_back();
        }
        zip_items[slot->second].push_back(i);
      }
    }
    if (positions && !zip.empty()) {
      auto known = cache->zip_positions.find(zip);
      if (known != cache->zip_positions.end()) {
        items[i].extras.zip_position = known->second;
      } else {
        // Positions have slots of their own, because a code's text may already be cached while its
        // position is not, or the other way round.
        auto [slot, added] = pos_slot.emplace(zip, pos_zips.size());
        if (added) {
          pos_zips.push_back(zip);
          pos_items.emplace_back();
        }
        pos_items[slot->second].push_back(i);
      }
    }
    if (options & TEV_OPT_XREF)
      batch.push_back(record_call(TEV_FN_GETXREF, db, 0, 0, r.call_sign, i * kinds + XREF));
    if (options & TEV_OPT_XREF_REVERSE)
      batch.push_back(record_call(TEV_FN_GETXREFREV, db, 0, 0, r.call_sign, i * kinds + XREF_REV));
    if (positions && (options & TEV_OPT_TRUSTEES))
      batch.push_back(record_call(TEV_FN_TRUSTEE, db, 0, 0, r.call_sign, i * kinds + TRUSTEE));
  }
  // The ZIP calls are made only now that zips has stopped growing. Pointers taken inside the loop
  // could dangle when the vector moved its strings.
  for (std::size_t z = 0; z < zips.size(); ++z)
    batch.push_back(record_call(TEV_FN_GETZIPTEXT, TEV_DB_MAIN, 0, 0, zips[z].c_str(), z * kinds + ZIP));
  for (std::size_t z = 0; z < pos_zips.size(); ++z)
    batch.push_back(
        record_call(TEV_FN_ZIPPOSITION, TEV_DB_MAIN, 0, 0, pos_zips[z].c_str(), z * kinds + POSITION));
  // Only a service error marks an item as failed, and the first one stays. An extra that is merely
  // not found leaves the record's status at TEV_OK.
  auto failed = [](Found& f, const tev_answer& a) {
    if (a.status == TEV_SERVICE_ERROR && f.status == TEV_OK) {
      f.status = a.status;
      f.error_code = a.error_code;
    }
  };
  return run_batch(h, batch, [&](std::size_t, const tev_answer& a) {
    std::uint64_t slot = a.tag / kinds;
    const std::uint64_t kind = a.tag % kinds;
    if (kind == POSITION) {
      // No position (1), a ZIP code the service refuses (2) or a service
      // that does not know the function (3) leave it out.
      std::optional<callbook::Position> p;
      // The service gives millionths of a degree: 41500000 becomes 41.5.
      if (a.status == TEV_OK) p = callbook::Position{a.lat_e6 / 1e6, a.lon_e6 / 1e6};
      if (a.status != TEV_SERVICE_ERROR && a.status != TEV_NO_SERVICE && a.status != TEV_TRANSPORT)
        cache->zip_positions[pos_zips[slot]] = p;
      for (std::size_t i : pos_items[slot]) {
        failed(items[i], a);
        items[i].extras.zip_position = p;
      }
      return;
    }
    // strnlen stops at the end of the array, should the text fill it without a closing zero.
    std::string text = a.status == TEV_OK ? std::string(a.text, strnlen(a.text, sizeof a.text)) : std::string();
    if (kind == ZIP) {
      // A code without a text is cached as an empty string, so that it is not asked again; after
      // other failures nothing is stored and a later call can retry.
      if (a.status == TEV_OK || a.status == TEV_NOT_FOUND) cache->zip_texts[zips[slot]] = text;
      for (std::size_t i : zip_items[slot]) {
        failed(items[i], a);
        items[i].extras.zip_text = text;
      }
      return;
    }
    // For the kinds left, the slot is the index of the item itself.
    Found& f = items[slot];
    failed(f, a);
    if (a.status != TEV_OK) return;
    (kind == XREF ? f.extras.xref : kind == XREF_REV ? f.extras.xref_reverse : f.extras.trustee) = text;
  });
}

int name_neighbours(tev_handle* h, unsigned options, int db, const std::string& surname, const std::string& given,
                    char initial, int around, std::vector<Found>& out, int& found_at) {
  out.clear();
  found_at = -1;
  std::uint32_t count = 0;
  int s = tev_getcount(h, db, &count);
  if (s != TEV_OK) return s == TEV_NOT_FOUND ? TEV_OK : s;  // no such data base: nothing found
  if (count == 0) return TEV_OK;
  tev_record first{};
  s = tev_findname(h, db, surname.c_str(), given.c_str(), initial, 0, &first);
  if (s != TEV_OK && s != TEV_NOT_FOUND) return s;
  bool found = s == TEV_OK;
  // Also used after TEV_NOT_FOUND: the position in first is then that of the neighbour, around
  // which the list is built. A negative one is taken as the start of the file.
  long long p = first.name_position < 0 ? 0 : first.name_position;
  // The service matches given name and initial exactly, an empty one only
  // records without; a surname asked alone finds the first record of it,
  // which stands at the neighbour returned or just after it.
  if (!found && given.empty() && initial == 0) {
    std::string key = name_key(surname);
    tev_record next{};
    if (name_key(first.surname) == key) {
      found = true;
    } else if (p + 1 < static_cast<long long>(count)) {
      // Only the surname is compared below, so the other fields are masked out of the request.
      s = tev_getnamerecord(h, db, static_cast<std::uint32_t>(p + 1), TEV_SKIP_ALL & ~TEV_SKIP_SURNAME, &next);
      if (s != TEV_OK && s != TEV_NOT_FOUND) return s;
      if (s == TEV_OK && name_key(next.surname) == key) {
        found = true;
        ++p;
      }
    }
  }
  // The range is cut at both ends of the file: with 100 records and around 5, position 2 gives 0
  // to 7 and position 98 gives 93 to 99.
  long long lo = p - around < 0 ? 0 : p - around;
  long long hi = p + around > static_cast<long long>(count) - 1 ? static_cast<long long>(count) - 1 : p + around;
  std::vector<tev_call> batch;
  for (long long q = lo; q <= hi; ++q)
    batch.push_back(record_call(TEV_FN_GETNAMERECORD, db, 0, static_cast<std::uint32_t>(q), nullptr,
                                static_cast<std::uint64_t>(q)));
  // One bad record does not stop the batch. The error is returned after it, with the readable
  // neighbours in out but without extras.
  bool service_error = false;
  int lost = run_batch(h, batch, [&](std::size_t k, const tev_answer& a) {
    if (a.status == TEV_SERVICE_ERROR) service_error = true;
    if (a.status != TEV_OK) return;
    Found f;
    f.status = a.status;
    f.record = a.record;
    // Taken before push_back, when the size is the index this record is about to get. p - lo would
    // not do, because records that fail are left out of the list.
    if (found && static_cast<long long>(batch[k].number) == p) found_at = static_cast<int>(out.size());
    out.push_back(f);
  });
  if (lost == TEV_OK && service_error) return TEV_SERVICE_ERROR;
  if (lost != TEV_OK) return lost;
  return fetch_extras(h, options, out);
}

// Turns the names into dictionary codes first and scans by code. A name or data base that is not
// there is no error: the result is TEV_OK with missing set, and out stays empty.
int town_scan(tev_handle* h, unsigned options, int db, const std::string& city, const std::string& state,
              std::vector<Found>& out, std::string& missing, std::uint32_t& scanned) {
  out.clear();
  missing.clear();
  scanned = 0;
  bool any_city = city == "*";
  int32_t city_code = -1, state_code = -1;
  if (!any_city) {
    int s = tev_getdictcode(h, db, 3, city.c_str(), &city_code);
    if (s == TEV_NOT_FOUND || s == TEV_BAD_ARGUMENT) missing = "city";
    else if (s != TEV_OK) return s;
  }
  // The state is looked up only when the city raised no objection, so missing names the city when
  // both are unknown.
  if (missing.empty()) {
    int s = tev_getdictcode(h, db, 4, state.c_str(), &state_code);
    if (s == TEV_NOT_FOUND || s == TEV_BAD_ARGUMENT) missing = "state";
    else if (s != TEV_OK) return s;
  }
  if (!missing.empty()) return TEV_OK;
  std::uint32_t count = 0;
  int s = tev_getcount(h, db, &count);
  if (s == TEV_NOT_FOUND) {
    missing = "database";
    return TEV_OK;
  }
  if (s != TEV_OK) return s;
  // This is the size of the data base, set before the scan starts; it does not tell how far a scan
  // that failed had come.
  scanned = count;

  clients::TownCriteria criteria;
  criteria.db = db;
  criteria.any_town = any_city;
  criteria.city_code = static_cast<std::uint32_t>(city_code);
  criteria.state_code = static_cast<std::uint32_t>(state_code);
  struct Collect : clients::TownSink {
    // A local struct cannot use the function's own variables, so the sink carries a pointer to
    // out, which must be set before list_town runs.
    std::vector<Found>* out;
    bool enter(std::uint32_t) override { return true; }
    void match(std::uint32_t, const tev_answer& full) override {
      Found f;
      f.status = TEV_OK;
      f.record = full.record;
      out->push_back(f);
    }
  } collect;
  collect.out = &out;
  clients::TownEnd end = clients::list_town(h, criteria, count, collect);
  // After a scan that ends early, out holds the matches found up to then, without extras.
  if (end.status != TEV_OK) return end.status;
  return fetch_extras(h, options, out);
}

// error_code matters only for TEV_SERVICE_ERROR. With no service, the text names the number tried
// and adds the connect message in brackets if there is one.
std::string failure_text(tev_handle* h, int status, int error_code) {
  if (status == TEV_NO_SERVICE) {
    std::string why = tev_connect_message(h);
    return "no TEVAPI service answers under number " + std::to_string(tev_number(h)) +
           (why.empty() ? "" : " (" + why + ")") + "; start one with: TEVAPI DATADIR";
  }
  std::string t = tev_strerror(status);
  if (status == TEV_SERVICE_ERROR) t += " (internal error " + std::to_string(error_code) + ")";
  return t;
}

}  // namespace tev::cmd
