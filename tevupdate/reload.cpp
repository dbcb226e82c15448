#include "tevupdate/reload.h"

#include <ostream>

#include "tev/tev.h"

namespace tev::update {

bool ask_reload(const std::filesystem::path& datadir, std::ostream& out, std::ostream& err) {
  tev_handle* h = tev_open(0);
  if (!h) {
    err << "tevupdate: out of memory\n";
    return false;
  }
  bool present = tev_install_check(h) == TEV_OK;
  tev_close(h);
  if (!present) {
    out << "tevupdate: no TEVAPI is running; start it with: TEVAPI " << datadir.string() << "\n";
    return true;
  }
  out << "tevupdate: TEVAPI is running; restart it to serve the new set\n";
  return true;
}

}  // namespace tev::update
