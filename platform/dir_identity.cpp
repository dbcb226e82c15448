// directory_identity: stat(2) of the path, links followed.
#include "platform/dir_identity.h"

#include <sys/stat.h>

namespace tev::platform {

bool directory_identity(const char* path, std::uint64_t* dev, std::uint64_t* ino) {
  struct stat st{};
  if (path == nullptr || ::stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  *dev = static_cast<std::uint64_t>(st.st_dev);
  *ino = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

}  // namespace tev::platform
