// CALLDUMP: findcall with every text made; with /c also getziptext for the
// record's ZIP code (not for Canadian call signs).
#include "clients/calldump.h"

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "clients/result_record.h"
#include "clients/svc_binding.h"

namespace tev::clients {

namespace {

constexpr int fn_findcall = 4;
constexpr int fn_getziptext = 21;

}  // namespace

int calldump_run(int argc, const char* const* argv, std::FILE* out) {
  if (argc < 2) {
    std::fputs("*** No call specified\n", out);
    return 3;
  }
  if (svc_present() != 0) {
    std::fputs("*** TEVAPI not loaded\n", out);
    return 2;
  }
  bool with_zip = false;
  const char* call = argv[1];
  if (argc >= 3 && strcasecmp(argv[1], "/c") == 0) {
    with_zip = true;
    call = argv[2];
  } else if (argc >= 3 && strcasecmp(argv[2], "/c") == 0) {
    with_zip = true;
  }

  std::uint8_t request[13];
  std::uint8_t reply[164];
  std::memset(request, 0, sizeof request);
  std::memset(reply, 0, sizeof reply);
  std::strncpy(reinterpret_cast<char*>(request + 6), call, 6);
  int status = svc_call(fn_findcall, request, sizeof request, reply, sizeof reply);
  if (status == 1) {
    std::fputs("*** Call not found\n", out);
    return 1;
  }
  if (status != 0) {
    std::fprintf(out, "*** TEVAPI error %d\n", status);
    return 2;
  }

  std::string call_sign = field_text(reply, reply_call_sign, 7);
  std::string postal = field_text(reply, reply_postal_code, 6);
  std::string zip_text;
  if (with_zip) {
    char first = call_sign.empty() ? '\0' : call_sign[0];
    if (first == ' ') first = call_sign.size() > 1 ? call_sign[1] : '\0';
    if (first != 'V') {
      std::uint8_t zreq[12];
      std::uint8_t zrep[36];
      std::memset(zreq, 0, sizeof zreq);
      std::memset(zrep, 0, sizeof zrep);
      std::memcpy(zreq + 4, reply + reply_postal_code, 6);
      zreq[10] = 0;
      zreq[11] = 0;
      if (svc_call(fn_getziptext, zreq, sizeof zreq, zrep, sizeof zrep) == 0)
        zip_text = field_text(zrep, 4, 32);
    }
  }

  const char* shown = call_sign.c_str();
  if (shown[0] == ' ') ++shown;
  std::string initial = field_text(reply, reply_initial, 2);
  std::fprintf(out, "%s,%s,", shown, field_text(reply, reply_licence_class, 2).c_str());
  std::fprintf(out, "%s", field_text(reply, reply_given_name, 12).c_str());
  if (initial.empty() || initial[0] != ' ') std::fprintf(out, " %s", initial.c_str());
  std::fprintf(out, ",%s,%s,%s,%s,%s,%s", field_text(reply, reply_surname, 21).c_str(),
               field_text(reply, reply_street, 36).c_str(),
               field_text(reply, reply_city, 21).c_str(),
               field_text(reply, reply_state, 3).c_str(), postal.c_str(),
               field_text(reply, reply_birth_year_text, 3).c_str());
  if (with_zip) std::fprintf(out, ",%s", zip_text.c_str());
  std::fputc('\n', out);
  return 0;
}

}  // namespace tev::clients
