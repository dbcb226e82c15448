// CALLDUMP.COM: one call sign's record as one line of comma-separated
// fields; with /c also the text stored for its ZIP code. Fields are read at
// their result record offsets (tev::rr, from reply offset 4 on).
//
//   CALLDUMP call | CALLDUMP /c call | CALLDUMP call /c
//
// Exit codes: 0 printed, 1 not found, 2 service not answering or an
// unexpected status, 3 no argument.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dos/clients/dos_binding.h"
#include "platform/program_flags.h"
#include "service/state.h"
#include "dos/rt/runtime.h"

const char tev::dos::program_name[] = "CALLDUMP";

namespace {

void usage() {
  std::fputs("usage: CALLDUMP [/c] call\n", stdout);
  std::fputs("  prints the record of a call sign as one line of comma-separated fields:\n", stdout);
  std::fputs("  call sign, licence class, given name and initial, surname, street, city,\n", stdout);
  std::fputs("  state, ZIP or postal code, birth year\n", stdout);
  std::fputs("  /c adds the text stored for the ZIP code as a last field\n", stdout);
}

// One field of the line, after its comma unless it is the first: as it is,
// or in double quotes (a quote doubled) when it holds a comma or a quote,
// so that the line reads as CSV, as the Linux CALLDUMP writes it.
void put_field(const char* text, bool first) {
  static char quoted[2 * 40 + 4];
  if (!first) std::fputs(",", stdout);
  bool plain = true;
  for (const char* p = text; *p != '\0'; ++p) plain = plain && *p != ',' && *p != '"';
  if (plain) {
    std::fputs(text, stdout);
    return;
  }
  std::size_t n = 0;
  quoted[n++] = '"';
  for (const char* p = text; *p != '\0' && n + 3 < sizeof quoted; ++p) {
    if (*p == '"') quoted[n++] = '"';
    quoted[n++] = *p;
  }
  quoted[n++] = '"';
  quoted[n] = '\0';
  std::fputs(quoted, stdout);
}

}  // namespace

int dos_main(int argc, char** argv) {
  using namespace tev::dos_clients;
  switch (tev::platform::program_flag(argc, argv)) {
    case tev::platform::ProgramFlag::help:
      usage();
      return 0;
    case tev::platform::ProgramFlag::version:
      std::fputs("CALLDUMP " TEV_VERSION_STRING "\n", stdout);
      return 0;
    case tev::platform::ProgramFlag::none:
      break;
  }
  if (argc < 2) {
    std::fputs("*** No call specified\n", stdout);
    return 3;
  }
  if (svc_present() != 0) {
    std::fputs("*** TEVAPI not loaded\n", stdout);
    return 2;
  }
  bool with_zip = false;
  const char* call = argv[1];
  if (argc >= 3 && same_text_any_case(argv[1], "/c")) {
    with_zip = true;
    call = argv[2];
  } else if (argc >= 3 && same_text_any_case(argv[2], "/c")) {
    with_zip = true;
  }

  static std::uint8_t request[13];
  static std::uint8_t reply[164];
  std::memset(request, 0, sizeof request);
  std::memset(reply, 0, sizeof reply);
  std::strncpy(reinterpret_cast<char*>(request + 6), call, 6);
  int status = svc_call(tev::fn_findcall, request, reply);
  if (status == 1) {
    std::fputs("*** Call not found\n", stdout);
    return 1;
  }
  if (status != 0) {
    std::printf("*** TEVAPI error %d\n", status);
    return 2;
  }

  char call_sign[8], cls[3], given[13], initial[3], surname[22], street[37], city[22], state[4], postal[7],
      year[4], zip_text[33];
  field_text(reply, 4 + tev::rr::call_sign, 7, call_sign);
  field_text(reply, 4 + tev::rr::licence_class, 2, cls);
  field_text(reply, 4 + tev::rr::given_name, 12, given);
  field_text(reply, 4 + tev::rr::initial, 2, initial);
  field_text(reply, 4 + tev::rr::surname, 21, surname);
  field_text(reply, 4 + tev::rr::street, 36, street);
  field_text(reply, 4 + tev::rr::city, 21, city);
  field_text(reply, 4 + tev::rr::state, 3, state);
  field_text(reply, 4 + tev::rr::postal_code, 6, postal);
  field_text(reply, 4 + tev::rr::birth_year_text, 3, year);
  zip_text[0] = '\0';
  if (with_zip) {
    char first = call_sign[0] == ' ' ? call_sign[1] : call_sign[0];
    if (first != 'V') {
      static std::uint8_t zreq[12];
      static std::uint8_t zrep[36];
      std::memset(zreq, 0, sizeof zreq);
      std::memset(zrep, 0, sizeof zrep);
      std::memcpy(zreq + 4, reply + 4 + tev::rr::postal_code, 6);
      zreq[10] = 0;
      zreq[11] = 0;
      if (svc_call(tev::fn_getziptext, zreq, zrep) == 0) field_text(zrep, 4, 32, zip_text);
    }
  }
  const char* shown = call_sign[0] == ' ' ? call_sign + 1 : call_sign;
  // The given name with the initial after a blank when there is one.
  char name[13 + 3];
  std::snprintf(name, sizeof name, initial[0] != ' ' ? "%s %s" : "%s", given, initial);
  const char* const fields[] = {shown, cls, name, surname, street, city, state, postal, year};
  for (std::size_t k = 0; k < sizeof fields / sizeof fields[0]; ++k) put_field(fields[k], k == 0);
  if (with_zip) put_field(zip_text, false);
  std::fputs("\n", stdout);
  return 0;
}
