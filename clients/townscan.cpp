// TOWNSCAN: codes of the town and state from the dictionaries, then the
// town listing (clients/scan): the texts of the records whose codes match,
// made by the service with the scan; or, from an older service, the
// records found by its scan or by reading every record with no texts made
// (skip mask 127), each match read again with all texts.
#include "clients/townscan.h"

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "clients/result_record.h"
#include "clients/scan/town_scan.h"
#include "platform/program_flags.h"

namespace tev::clients {

namespace {

constexpr int esc_key = 27;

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

void print_line(const TownLine& l, bool canada, std::FILE* out) {
  if (canada) {
    std::fprintf(out, "%s %-20.20s %-11.11s %s %-29.29s %s\n", l.call_sign, l.surname, l.given_name, l.initial,
                 l.street, l.postal_code);
  } else {
    std::fprintf(out, "%s %s %-20.20s %-11.11s %s %-29.29s %s\n", l.call_sign, l.licence_class, l.surname,
                 l.given_name, l.initial, l.street, l.postal_code);
  }
}

// The listing over the shared town scan: the keyboard is polled where the
// scan enters every 256th record, each match printed from its texts.
class Listing : public TownLineSink {
 public:
  Listing(bool canada, std::FILE* out, platform::KeyPoll* keys) : canada_(canada), out_(out), keys_(keys) {}
  bool enter(std::uint32_t) override { return keys_ == nullptr || keys_->poll_key() != esc_key; }
  void line(const TownLine& l) override {
    print_line(l, canada_, out_);
    ++matches_;
  }
  std::uint32_t matches() const { return matches_; }

 private:
  bool canada_;
  std::FILE* out_;
  platform::KeyPoll* keys_;
  std::uint32_t matches_ = 0;
};

}  // namespace

int townscan_run(int argc, const char* const* argv, std::FILE* out, platform::KeyPoll* keys) {
  switch (platform::program_flag(argc, argv)) {
    case platform::ProgramFlag::help:  // asked for: not an error
      usage(out);
      return 0;
    case platform::ProgramFlag::version:
      std::fputs("TOWNSCAN " TEV_VERSION_STRING "\n", out);
      return 0;
    case platform::ProgramFlag::none:
      break;
  }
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

  TownCriteria criteria;
  criteria.db = db;
  criteria.any_town = any_town;
  criteria.city_code = static_cast<std::uint32_t>(town_code);
  criteria.state_code = static_cast<std::uint32_t>(state_code);
  Listing listing(canada, out, keys);
  TownEnd end = list_town_lines(h, criteria, count, listing);
  int rc = 0;
  if (end.stopped) {
    rc = 1;
  } else if (end.status != TEV_OK) {
    std::fprintf(out, "*** Unexpected TEVAPI error %d\n", service_status(end.status));
    rc = 1;
  } else {
    std::fprintf(out, "%ld matches in %ld records\n", static_cast<long>(listing.matches()),
                 static_cast<long>(count));
  }
  std::fflush(out);
  return rc;
}

}  // namespace tev::clients
