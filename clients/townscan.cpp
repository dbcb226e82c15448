// TOWNSCAN: codes of the town and state from the dictionaries, then every
// record of the data base read with no texts made (skip mask 127), and read
// again with all texts for each record whose codes match.
#include "clients/townscan.h"

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

#include "clients/result_record.h"

namespace tev::clients {

namespace {

constexpr int esc_key = 27;

static_assert(reply_state_code + 4 <= townscan_scan_reply);

void usage(std::FILE* out) {
  std::fputs("usage: TOWNSCAN [/v] city state\n", out);
  std::fputs("  use * for city to match any city\n", out);
  std::fputs("  /v to select Canada database\n", out);
  std::fputs("  If city name contains spaces, enclose the name in quotes.  Example\n", out);
  std::fputs("      TOWNSCAN \"NEW YORK\" NY\n", out);
}

enum class Lookup { found, absent, failed };

// Code of a text in a dictionary; failed after its message was written.
Lookup dict_code(tev_handle* h, int db, int dict, const char* text, std::int32_t* code,
                 std::FILE* out) {
  int status = tev_getdictcode(h, db, dict, text, code);
  if (status == TEV_OK) return Lookup::found;
  if (status == TEV_NOT_FOUND) return Lookup::absent;
  std::fprintf(out, "Unexpected error %d in getdictcode\n", service_status(status));
  return Lookup::failed;
}

void print_match(const std::uint8_t* r, bool canada, std::FILE* out) {
  std::string call = field_text(r, reply_call_sign, 7);
  std::string surname = field_text(r, reply_surname, 21);
  std::string given = field_text(r, reply_given_name, 12);
  std::string initial = field_text(r, reply_initial, 2);
  std::string street = field_text(r, reply_street, 36);
  std::string postal = field_text(r, reply_postal_code, 6);
  if (canada) {
    std::fprintf(out, "%s %-20.20s %-11.11s %s %-29.29s %s\n", call.c_str(), surname.c_str(),
                 given.c_str(), initial.c_str(), street.c_str(), postal.c_str());
  } else {
    std::string cls = field_text(r, reply_licence_class, 2);
    std::fprintf(out, "%s %s %-20.20s %-11.11s %s %-29.29s %s\n", call.c_str(), cls.c_str(),
                 surname.c_str(), given.c_str(), initial.c_str(), street.c_str(),
                 postal.c_str());
  }
}

// The scan: one getrecord without texts per record, answered in record
// order; the full getrecord of a match joins the same stream of calls, so
// the window stays full whatever the matches. Each answer is tagged with
// its record number and kind.
//
// The scan answers run ahead of the listing, so what is shown follows a
// cursor of its own: records before it are done (shown, or not matching).
// Entering record n at the cursor is where the keyboard is polled (every
// 256 records) and where a failure of record n is reported, so the output
// is that of one call at a time: the same lines, polls and messages.
class Scan {
 public:
  Scan(tev_handle* h, int db, std::uint32_t count, bool canada, std::FILE* out,
       platform::KeyPoll* keys)
      : h_(h), db_(db), count_(count), canada_(canada), out_(out), keys_(keys) {}

  // Lists the matches; the exit code.
  int run(bool any_town, std::uint32_t town_code, std::uint32_t state_code) {
    for (;;) {
      // Through the records known not to match, up to the next match that
      // waits for its full record, or the failure of a scan call.
      std::uint32_t limit = awaiting_.empty() ? scanned_ : awaiting_.front().n;
      if (failed_ && awaiting_.empty()) limit = failed_at_;
      while (cursor_ < limit) {
        if (!enter(cursor_)) return 1;
        ++cursor_;
      }
      if (failed_ && awaiting_.empty()) {
        if (!enter(cursor_)) return 1;
        return fail(failed_status_);
      }
      if (cursor_ == count_) break;
      if (!awaiting_.empty() && awaiting_.front().done) {
        Pending m = awaiting_.front();
        awaiting_.pop_front();
        if (!enter(cursor_)) return 1;
        if (m.status != TEV_OK) return fail(m.status);
        print_match(m.raw, canada_, out_);
        ++matches_;
        ++cursor_;
        continue;
      }
      top_up();
      // Nothing on the way although the listing waits: a call was refused
      // before it was sent, and no answer will come for it.
      if (tev_pending(h_) == 0) return fail(TEV_TRANSPORT);
      tev_answer a;
      tev_receive(h_, &a);
      std::uint32_t n = static_cast<std::uint32_t>(a.tag >> 1);
      if ((a.tag & 1) != 0) {
        take_full(n, a);
        continue;
      }
      if (failed_ || n != scanned_) continue;  // sent ahead of a failure
      ++scanned_;
      if (a.status != TEV_OK) {
        failed_ = true;
        failed_at_ = n;
        failed_status_ = a.status;
        continue;
      }
      bool match = (any_town || a.record.city_code == town_code) &&
                   a.record.state_code == state_code;
      if (match) {
        awaiting_.push_back(Pending{n});
        submit(n, true);
      }
    }
    std::fprintf(out_, "%ld matches in %ld records\n", static_cast<long>(matches_),
                 static_cast<long>(count_));
    return 0;
  }

 private:
  // A match waiting for its full record.
  struct Pending {
    std::uint32_t n = 0;
    bool done = false;
    int status = TEV_OK;
    std::uint8_t raw[164] = {};
  };

  // Entering record n of the listing: false when Esc ends it.
  bool enter(std::uint32_t n) {
    if ((n & 0xFF) != 0 || keys_ == nullptr) return true;
    return keys_->poll_key() != esc_key;
  }

  int fail(int status) {
    std::fprintf(out_, "*** Unexpected TEVAPI error %d\n", service_status(status));
    return 1;
  }

  void take_full(std::uint32_t n, const tev_answer& a) {
    for (Pending& p : awaiting_) {
      if (p.n != n || p.done) continue;
      p.done = true;
      p.status = a.status;
      std::memcpy(p.raw, a.record.raw, sizeof p.raw);
      return;
    }
  }

  // Scan calls are submitted ahead in batches (the library keeps a window
  // of calls on the wire and the rest queued), so that one write carries
  // many frames.
  void top_up() {
    const std::uint32_t window = townscan_window;
    if (failed_ || next_send_ - scanned_ > window) return;
    while (next_send_ < count_ && next_send_ - scanned_ < window + window / 2)
      submit(next_send_++, false);
  }

  void submit(std::uint32_t n, bool full) {
    tev_call c;
    std::memset(&c, 0, sizeof c);
    c.function = TEV_FN_GETRECORD;
    c.db = db_;
    c.number = n;
    c.skip_mask = full ? 0 : TEV_SKIP_ALL;
    c.tag = static_cast<std::uint64_t>(n) << 1 | (full ? 1u : 0u);
    int rc = full ? tev_submit(h_, &c) : tev_submit_part(h_, &c, townscan_scan_reply);
    if (rc == TEV_OK) return;
    // Refused by the library: the call counts as answered with that status,
    // so the listing reports it where the record stands.
    if (full) {
      tev_answer a;
      std::memset(&a, 0, sizeof a);
      a.status = rc;
      take_full(n, a);
    } else if (!failed_ || n < failed_at_) {
      failed_ = true;
      failed_at_ = n;
      failed_status_ = rc;
    }
  }

  tev_handle* h_;
  int db_;
  std::uint32_t count_;
  bool canada_;
  std::FILE* out_;
  platform::KeyPoll* keys_;
  std::uint32_t cursor_ = 0;     // records before it are done
  std::uint32_t scanned_ = 0;    // scan answers taken
  std::uint32_t next_send_ = 0;  // scan calls submitted
  std::uint32_t matches_ = 0;
  std::deque<Pending> awaiting_;  // matches past the cursor, in record order
  bool failed_ = false;          // a scan call failed, at failed_at_
  std::uint32_t failed_at_ = 0;
  int failed_status_ = TEV_OK;
};

}  // namespace

int townscan_run(int argc, const char* const* argv, std::FILE* out, platform::KeyPoll* keys) {
  if (argc < 3) {
    usage(out);
    return 1;
  }
  ServiceHandle service = open_service();
  if (!service) {
    std::fputs("*** TEVAPI not loaded\n", out);
    return 1;
  }
  tev_handle* h = service.get();
  tev_set_window(h, townscan_window);
  bool canada = false;
  const char* town = argv[1];
  const char* state = argv[2];
  if (strcasecmp(argv[1], "/v") == 0) {
    if (argc < 4) {
      usage(out);
      return 1;
    }
    // The Canada data base counts as installed when the service answers
    // getcount for it.
    std::uint32_t probe = 0;
    if (tev_getcount(h, TEV_DB_CANADA, &probe) != TEV_OK) {
      std::fputs("Canadian Database not installed\n", out);
      return 1;
    }
    canada = true;
    town = argv[2];
    state = argv[3];
  }
  int db = canada ? TEV_DB_CANADA : TEV_DB_MAIN;

  bool any_town = std::strcmp(town, "*") == 0;
  std::int32_t town_code = -1;
  if (!any_town) {
    Lookup l = dict_code(h, db, 3, town, &town_code, out);
    if (l == Lookup::failed) return 1;
    if (l == Lookup::absent) {
      std::fprintf(out, "City %s not in database\n", town);
      return 1;
    }
  }
  std::int32_t state_code = -1;
  Lookup l = dict_code(h, db, 4, state, &state_code, out);
  if (l == Lookup::failed) return 1;
  if (l == Lookup::absent) {
    std::fprintf(out, "State %s not in database\n", state);
    return 1;
  }

  // When the service went away the count is not taken: a count of 0 would
  // then report an empty listing as a success.
  std::uint32_t count = 0;
  int count_status = tev_getcount(h, db, &count);
  if (count_status == TEV_TRANSPORT || count_status == TEV_NO_SERVICE || count_status == TEV_TIMEOUT) {
    std::fprintf(out, "*** Unexpected TEVAPI error %d\n", service_status(count_status));
    return 1;
  }

  std::fprintf(out, "Searching %ld records for %s, %s, please wait\n", static_cast<long>(count),
               town, state);
  std::fputs("Esc quits\n", out);

  Scan scan(h, db, count, canada, out, keys);
  int rc = scan.run(any_town, static_cast<std::uint32_t>(town_code),
                    static_cast<std::uint32_t>(state_code));
  std::fflush(out);
  return rc;
}

}  // namespace tev::clients
