// Paths of the DOS build: DOS itself reads the path texts, so a "host path"
// is the text as given, kept in a fixed buffer (nothing allocated) while it
// fits the longest DOS path.
#pragma once

#include <cstddef>

namespace tev::platform {

enum class PathStatus {
  ok,
  drive_not_ready,  // not used on DOS: DOS itself answers for its drives
  too_long,
};

// The longest path DOS takes (a drive, a 64-character directory, a name).
constexpr std::size_t dos_path_limit = 127;

struct PathText {
  char text[dos_path_limit + 1] = {};
  std::size_t length = 0;
  std::size_t size() const { return length; }
  const char* c_str() const { return text; }
};

struct HostPath {
  PathStatus status = PathStatus::ok;
  PathText path;
};

HostPath resolve_dos_path(const char* dos_text);

std::size_t host_path_limit();

}  // namespace tev::platform
