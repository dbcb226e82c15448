// The check for an unfinished replacement of a data set; see replace_state.h.
#include "platform/replace_state.h"

#include <dirent.h>

#include <cstring>

namespace tev::platform {

namespace {

// Compares only prefix.size() bytes, so any tag may follow; a shorter name differs at its
// terminating zero, where strncmp stops.
bool begins_with(const char* name, const std::string& prefix) {
  return std::strncmp(name, prefix.c_str(), prefix.size()) == 0;
}

}  // namespace

bool replace_unfinished(const std::string& host_dir) {
  DIR* d = opendir(host_dir.c_str());
  if (d == nullptr) return false;
  const std::string aside = std::string(data_set_hidden_prefix) + replace_aside_kind;
  const std::string moving = std::string(data_set_hidden_prefix) + replace_moving_kind;
  bool found = false;
  while (!found) {
    const dirent* e = readdir(d);
    // Null means the end of the listing or a read error; either way the search ends with found
    // still false.
    if (e == nullptr) break;
    // The entry belongs to the directory stream, so its name is tested before the next readdir or
    // closedir.
    found = begins_with(e->d_name, aside) || begins_with(e->d_name, moving);
  }
  closedir(d);
  return found;
}

std::string replace_unfinished_message(const std::string& dir) {
  return "The data set in " + dir +
         " was not completely replaced (a run of mktevdb or tevupdate into it did not finish).\n"
         "Run mktevdb (or tevupdate) into " + dir + " again: it puts a complete set back.";
}

}  // namespace tev::platform
