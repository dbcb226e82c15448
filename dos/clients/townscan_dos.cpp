// TOWNSCAN.COM: every licence holder of a town and state. The town and
// state become dictionary codes; then every record is read with no texts
// made (skip mask 127), and read again with all texts when its codes match.
// The BIOS keyboard is polled every 256 records: Esc ends the listing.
//
//   TOWNSCAN [/v] city state
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dos/clients/dos_binding.h"
#include "platform/program_flags.h"
#include "service/state.h"
#include "dos/rt/runtime.h"
#include "platform/dos/dos_calls.h"

// Turns the arguments into codes and compares them with the codes in each record, so that texts
// are asked for only when a record matches. The functions share one request and one reply block:
// each call overwrites the last answer, which must be used or copied before the next. The service
// check comes first, then the choice of data base, then the dictionary lookups, since the selected
// data base goes into each request.
const char tev::dos::program_name[] = "TOWNSCAN";

namespace {

using namespace tev::dos_clients;

std::uint8_t request[42];
std::uint8_t reply[164];

void usage() {
  std::fputs("usage: TOWNSCAN [/v] city state\n", stdout);
  std::fputs("  use * for city to match any city\n", stdout);
  std::fputs("  /v to select Canada database\n", stdout);
  std::fputs("  If city name contains spaces, enclose the name in quotes.  Example\n", stdout);
  std::fputs("      TOWNSCAN \"NEW YORK\" NY\n", stdout);
}

enum class Lookup { found, absent, failed };

// Code of a text in a dictionary; failed after its message was written.
Lookup dict_code(int dict, const char* text, std::int32_t* code) {
  std::memset(request, 0, sizeof request);
  // Only the first 8 bytes matter here: the 4-byte header and the code at offset 4.
  std::memset(reply, 0, 8);
  put_le16(request + 4, static_cast<std::uint16_t>(dict));
  // The text field fills bytes 6 to 41 of the request. Copying at most 35 characters leaves byte
  // 41 zero from the memset, so a longer text is cut but still ended.
  std::strncpy(reinterpret_cast<char*>(request + 6), text, 35);
  int status = svc_call(tev::fn_getdictcode, request, reply);
  if (status == 0) {
    *code = static_cast<std::int32_t>(get_le32(reply + 4));
    return Lookup::found;
  }
  if (status == 1) return Lookup::absent;
  std::printf("Unexpected error %d in getdictcode\n", status);
  return Lookup::failed;
}

// Leaves the record in the shared reply and returns the status. The request is 10 bytes: the
// header, the 16-bit mask at offset 4 and the 32-bit record number at offset 6.
int get_record(std::uint32_t n, std::uint16_t mask) {
  std::memset(request, 0, 10);
  std::memset(reply, 0, sizeof reply);
  put_le16(request + 4, static_cast<std::uint16_t>(mask));
  put_le32(request + 6, static_cast<std::uint32_t>(n));
  return svc_call(tev::fn_getrecord, request, reply);
}

// Prints from the shared reply, so the record must have been read with mask 0 just before. The
// precisions cut long texts as well as padding short ones, which keeps the columns straight;
// Canadian lines leave out the licence class.
void print_match(bool canada) {
  char call[8], cls[3], surname[22], given[13], initial[3], street[37], postal[7];
  field_text(reply, 4 + tev::rr::call_sign, 7, call);
  field_text(reply, 4 + tev::rr::licence_class, 2, cls);
  field_text(reply, 4 + tev::rr::surname, 21, surname);
  field_text(reply, 4 + tev::rr::given_name, 12, given);
  field_text(reply, 4 + tev::rr::initial, 2, initial);
  field_text(reply, 4 + tev::rr::street, 36, street);
  field_text(reply, 4 + tev::rr::postal_code, 6, postal);
  if (canada) {
    std::printf("%s %-20.20s %-11.11s %s %-29.29s %s\n", call, surname, given, initial, street, postal);
  } else {
    std::printf("%s %s %-20.20s %-11.11s %s %-29.29s %s\n", call, cls, surname, given, initial, street, postal);
  }
}

}  // namespace

int dos_main(int argc, char** argv) {
  switch (tev::platform::program_flag(argc, argv)) {
    case tev::platform::ProgramFlag::help:  // asked for: not an error
      usage();
      return 0;
    case tev::platform::ProgramFlag::version:
      std::fputs("TOWNSCAN " TEV_VERSION_STRING "\n", stdout);
      return 0;
    case tev::platform::ProgramFlag::none:
      break;
  }
  if (argc < 3) {
    usage();
    return 1;
  }
  if (svc_present() != 0) {
    std::fputs("*** TEVAPI not loaded\n", stdout);
    return 1;
  }
  bool canada = false;
  const char* town = argv[1];
  const char* state = argv[2];
  if (same_text_any_case(argv[1], "/v")) {
    if (argc < 4) {
      usage();
      return 1;
    }
    // This must come before the lookups below, which search the dictionaries of the selected data
    // base.
    if (svc_select(1) != 0) {
      std::fputs("Canadian Database not installed\n", stdout);
      return 1;
    }
    canada = true;
    town = argv[2];
    state = argv[3];
  }
  const bool any_town = std::strcmp(town, "*") == 0;
  // For "*" this stays -1 and is not compared, because any_town settles the town half of the match
  // first.
  std::int32_t town_code = -1;
  if (!any_town) {
    Lookup l = dict_code(3, town, &town_code);
    if (l == Lookup::failed) return 1;
    if (l == Lookup::absent) {
      std::printf("City %s not in database\n", town);
      return 1;
    }
  }
  std::int32_t state_code = -1;
  Lookup l = dict_code(4, state, &state_code);
  if (l == Lookup::failed) return 1;
  if (l == Lookup::absent) {
    std::printf("State %s not in database\n", state);
    return 1;
  }
  std::memset(request, 0, 4);
  std::memset(reply, 0, 8);
  svc_call(tev::fn_getcount, request, reply);  // the count is taken whatever the status
  const std::uint32_t count = get_le32(reply + 4);
  std::printf("Searching %ld records for %s, %s, please wait\n", static_cast<long>(count), town, state);
  std::fputs("Esc quits\n", stdout);
  std::uint32_t matches = 0;
  for (std::uint32_t n = 0; n < count; ++n) {
    // The low eight bits are zero at records 0, 256, 512 and so on. key_waiting is asked first so
    // that read_key is called only when a key is there. Another key is taken and ignored; Esc ends
    // with code 1 and no line of totals.
    if ((n & 0xFF) == 0 && tev::dos::key_waiting() && tev::dos::read_key() == 27) return 1;
    int status = get_record(n, 127);
    if (status != 0) {
      std::printf("*** Unexpected TEVAPI error %d\n", status);
      return 1;
    }
    const bool match = (any_town || get_le32(reply + 4 + tev::rr::city_code) == static_cast<std::uint32_t>(town_code)) &&
                       get_le32(reply + 4 + tev::rr::state_code) == static_cast<std::uint32_t>(state_code);
    if (!match) continue;
    // The first read asked for no texts, so the matching record is fetched again to fill the reply
    // for print_match. A failure of either read ends the listing.
    status = get_record(n, 0);
    if (status != 0) {
      std::printf("*** Unexpected TEVAPI error %d\n", status);
      return 1;
    }
    print_match(canada);
    ++matches;
  }
  std::printf("%ld matches in %ld records\n", static_cast<long>(matches), static_cast<long>(count));
  return 0;
}
