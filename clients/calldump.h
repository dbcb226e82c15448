// CALLDUMP: one call sign's record as one line of comma-separated fields.
#pragma once

#include <cstdio>

namespace tev::clients {

// Runs the tool (argv[0] the program name), output to out; returns the exit
// code: 0 printed, 1 not found, 2 service not answering or an unexpected
// status, 3 no argument.
int calldump_run(int argc, const char* const* argv, std::FILE* out);

}  // namespace tev::clients
