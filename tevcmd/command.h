// The `tev` command: subcommands call, name, town, xref, zip, info and adif
// over the resident TEVAPI service, output as text, csv or json.
//
// Exit codes: 0 everything asked for was found, 1 something was not found,
// 2 usage, 3 no service running, 4 a service or transport error, 5 a log or
// file that cannot be read or written (`tev adif`).
#pragma once

#include <cstdio>

namespace tev::cmd {

enum Exit { EXIT_FOUND = 0, EXIT_NOT_FOUND = 1, EXIT_USAGE = 2, EXIT_NO_SERVICE = 3, EXIT_ERROR = 4, EXIT_FILE = 5 };

struct Streams {
  std::FILE* in = stdin;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

int run_tev(int argc, const char* const* argv, const Streams& io);

}  // namespace tev::cmd
