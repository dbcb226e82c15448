// ask_reload: function 70 of the resident TEVAPI through libtev's
// tev_reload, naming the data directory by its device and inode.
#include "tevupdate/reload.h"

#include <ostream>

#include "tev/tev.h"

namespace tev::update {

// Opens a handle, checks that a TEVAPI is resident, asks it once and turns the status into a
// message and a result. True also covers the cases with nothing left to ask: none running, one
// serving another directory, one without the function. The caller then clears its pending mark, so
// false is kept for answers worth asking for again.
bool ask_reload(const std::filesystem::path& datadir, std::ostream& out, std::ostream& err) {
  tev_handle* h = tev_open(0);
  if (!h) {
    err << "tevupdate: out of memory\n";
    return false;
  }
  if (tev_install_check(h) != TEV_OK) {
    tev_close(h);
    out << "tevupdate: no TEVAPI is running; start it with: TEVAPI " << datadir.string() << "\n";
    return true;
  }
  char text[160];
  const int status = tev_reload(h, datadir.c_str(), text, sizeof text);
  // The handle can go before the status is looked at: text is a local buffer and tev_strerror
  // takes only the number.
  tev_close(h);
  switch (status) {
    case TEV_OK:
      out << "tevupdate: TEVAPI reloaded " << datadir.string() << "\n";
      // A reload that succeeded can still leave words in text; they go to err and the result stays
      // true.
      if (text[0] != '\0') err << "tevupdate: " << text << "\n";
      return true;
    case TEV_NOT_FOUND:
      out << "tevupdate: the running TEVAPI serves " << text << ", not " << datadir.string()
          << "; it was left alone\n";
      return true;
    case TEV_UNKNOWN_FUNCTION:
      out << "tevupdate: the running TEVAPI cannot reload; restart it to serve the new set "
             "(TEVAPI /r, then TEVAPI "
          << datadir.string() << ")\n";
      return true;
    case TEV_REFUSED:
      err << "tevupdate: TEVAPI could not load the new set and serves the earlier one: " << text << "\n";
      break;
    default:
      err << "tevupdate: asking TEVAPI to reload failed: " << tev_strerror(status) << "\n";
      break;
  }
  err << "tevupdate: the new set is in " << datadir.string()
      << "; once the fault is mended, reload TEVAPI (systemctl --user reload tevapi, or kill -HUP its "
         "process)\n";
  return false;
}

}  // namespace tev::update
