// The options every TEV program answers alike, before its own command line
// is read: "--help", "-h" and "/?" ask for its usage, "--version" for the
// version of TEV (one for all programs). Only the first argument counts.
// Header only, so that the DOS programs share it.
#pragma once

#include <cstring>

#include "tev_version.h"

namespace tev::platform {

enum class ProgramFlag { none, help, version };

inline ProgramFlag program_flag(const char* arg) {
  if (arg == nullptr) return ProgramFlag::none;
  if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "/?") == 0)
    return ProgramFlag::help;
  if (std::strcmp(arg, "--version") == 0) return ProgramFlag::version;
  return ProgramFlag::none;
}

// The first argument's flag; none without arguments.
inline ProgramFlag program_flag(int argc, const char* const* argv) {
  return argc >= 2 ? program_flag(argv[1]) : ProgramFlag::none;
}

}  // namespace tev::platform
