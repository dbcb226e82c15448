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
#include "service/state.h"
#include "dos/rt/runtime.h"

const char tev::dos::program_name[] = "CALLDUMP";

int dos_main(int argc, char** argv) {
  using namespace tev::dos_clients;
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
  int status = svc_call(4, request, reply);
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
      if (svc_call(21, zreq, zrep) == 0) field_text(zrep, 4, 32, zip_text);
    }
  }
  const char* shown = call_sign[0] == ' ' ? call_sign + 1 : call_sign;
  std::printf("%s,%s,", shown, cls);
  std::printf("%s", given);
  if (initial[0] != ' ') std::printf(" %s", initial);
  std::printf(",%s,%s,%s,%s,%s,%s", surname, street, city, state, postal, year);
  if (with_zip) std::printf(",%s", zip_text);
  std::fputs("\n", stdout);
  return 0;
}
