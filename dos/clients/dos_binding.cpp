// The DOS client binding; see dos_binding.h.
#include "dos/clients/dos_binding.h"

#include "dos/rt/runtime.h"
#include "platform/dos/multiplex.h"
#include "platform/multiplex_text.h"

namespace tev::dos_clients {

// Reaches the service through the multiplex interrupt, with two variables shared by the calls.
// svc_present sets the number that svc_call uses, so it must run first for the TEVAPI variable to
// count. svc_call then stamps selected_db into the request header.
int multiplex_id = platform::default_multiplex_number;
int selected_db = 0;

int svc_present() {
  multiplex_id = platform::client_multiplex_number(dos::get_env("TEVAPI"));
  return dos::multiplex_present(multiplex_id) ? 0 : -1;
}

int svc_call(int function, std::uint8_t* request, std::uint8_t* reply) {
  request[0] = static_cast<std::uint8_t>(function);
  request[1] = 0;
  request[2] = 0;
  request[3] = static_cast<std::uint8_t>(selected_db & 0xFF);
  return dos::multiplex_call(multiplex_id, request, reply);
}

int svc_select(int db) {
  if (svc_present() != 0) return -1;
  int old = selected_db;
  // svc_call reads selected_db, so the new value must be set before the probe; a failed probe puts
  // the old one back.
  selected_db = db;
  std::uint8_t request[4] = {0, 0, 0, 0};
  std::uint8_t reply[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  if (svc_call(fn_getcount, request, reply) != 0) {
    selected_db = old;
    return -1;
  }
  return 0;
}

void field_text(const std::uint8_t* reply, int offset, int width, char* out) {
  int n = 0;
  for (; n < width && reply[offset + n] != 0; ++n) out[n] = static_cast<char>(reply[offset + n]);
  out[n] = '\0';
}

bool same_text_any_case(const char* a, const char* b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
  }
  // At least one text has ended here; they are equal only if both have, so "/c" differs from
  // "/cx".
  return *a == *b;
}

}  // namespace tev::dos_clients
