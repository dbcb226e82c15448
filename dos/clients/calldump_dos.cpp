// CALLDUMP.COM: one call sign's record as one line of comma-separated
// fields; with /c also the text stored for its ZIP code.
//
//   CALLDUMP call | CALLDUMP /c call | CALLDUMP call /c
//
// Exit codes: 0 printed, 1 not found, 2 service not answering or an
// unexpected status, 3 no argument.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dos/clients/dos_binding.h"
#include "dos/clients/result_fields.h"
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
  field_text(reply, reply_call_sign, 7, call_sign);
  field_text(reply, reply_licence_class, 2, cls);
  field_text(reply, reply_given_name, 12, given);
  field_text(reply, reply_initial, 2, initial);
  field_text(reply, reply_surname, 21, surname);
  field_text(reply, reply_street, 36, street);
  field_text(reply, reply_city, 21, city);
  field_text(reply, reply_state, 3, state);
  field_text(reply, reply_postal_code, 6, postal);
  field_text(reply, reply_birth_year_text, 3, year);
  zip_text[0] = '\0';
  if (with_zip) {
    char first = call_sign[0] == ' ' ? call_sign[1] : call_sign[0];
    if (first != 'V') {
      static std::uint8_t zreq[12];
      static std::uint8_t zrep[36];
      std::memset(zreq, 0, sizeof zreq);
      std::memset(zrep, 0, sizeof zrep);
      std::memcpy(zreq + 4, reply + reply_postal_code, 6);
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
