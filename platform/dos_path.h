// DOS path texts and their host paths.
//
// A path text is read the way DOS reads it: "\" and "/" both separate
// components; a leading letter and ":" names a drive. Drive C: is $HOME,
// drive Z: is the host root "/", every other drive is not ready. A text
// without a drive is a host path, absolute or relative to the current
// directory; the host path given back is always absolute, so a path kept
// from it does not depend on the current directory later. Drives A: and B:
// are the distribution's disk drive when a program names its directory
// (set_disk_drive_dir: INSTALL names the directory it was started from),
// and not ready otherwise. Each existing component is matched without regard to case (an
// exact match first, else the first case-insensitive match in byte order of
// the host names); a component that does not exist keeps its spelling.
#pragma once

#include <string>

namespace tev::platform {

enum class PathStatus {
  ok,
  drive_not_ready,  // a drive letter other than C: and Z: (and A:, B: when set)
  too_long,         // the host path would pass PATH_MAX
};

struct HostPath {
  PathStatus status = PathStatus::ok;
  std::string path;  // the host path; empty unless status is ok
};

// Resolves a DOS path text to a host path (see the file comment).
HostPath resolve_dos_path(const std::string& dos_text);

// Turns a host path back into DOS form: "C:" when it lies under $HOME,
// otherwise "Z:", "\" separators, upper case. Relative paths are made
// absolute against the current directory first.
std::string host_to_dos(const std::string& host_path);

// Makes drives A: and B: stand for the host directory `host_dir` (an
// absolute path; its links are followed afresh at every resolution); an
// empty text makes them not ready again.
void set_disk_drive_dir(const std::string& host_dir);

// The directory a program was started from: the directory part of the path
// it was run by (argv[0]), made absolute against the current directory
// without resolving links. A bare name (found on PATH) gives the directory
// of the running executable. Empty when neither can be had.
std::string start_directory(const std::string& argv0);

// The longest host path the host allows (PATH_MAX less the terminating zero).
std::size_t host_path_limit();

}  // namespace tev::platform
