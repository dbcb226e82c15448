// A data directory half replaced is refused before anything is loaded.
#include "service/replace_state.h"

#include "platform/dos_path.h"
#include "platform/replace_state.h"

namespace tev {

std::string refuse_unfinished_replace(const char* dir) {
  platform::HostPath host = platform::resolve_dos_path(dir);
  // A path that does not resolve gets the loader's own message.
  if (host.status != platform::PathStatus::ok) return "";
  if (!platform::replace_unfinished(host.path)) return "";
  return platform::replace_unfinished_message(dir);
}

}  // namespace tev
