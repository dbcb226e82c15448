// The tools' connection to the service; see result_record.h.
#include <cstdio>

#include "clients/result_record.h"

namespace tev::clients {

ServiceHandle open_service() {
  ServiceHandle h(tev_open(0), &tev_close);
  if (!h) return h;
  if (tev_install_check(h.get()) == TEV_OK) return h;
  const char* why = tev_connect_message(h.get());
  if (why[0] != '\0') std::fprintf(stderr, "%s\n", why);
  h.reset();
  return h;
}

}  // namespace tev::clients
