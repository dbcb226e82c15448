// The exit of CALLDUMP and TOWNSCAN when their standard output could not be
// written: status 4 and a message on standard error, whatever the tool's
// own status was (its message was lost with the output).
#pragma once

#include <cstdio>

namespace tev::clients {

constexpr int output_failed_exit = 4;

// code, or output_failed_exit after the message when out failed.
int finish_output(std::FILE* out, int code, const char* program);

}  // namespace tev::clients
