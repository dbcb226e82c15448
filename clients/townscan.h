// TOWNSCAN: lists every licence holder of a town and state.
#pragma once

#include <cstdio>

#include "platform/key_poll.h"
#include "tev/tev.h"

namespace tev::clients {

// Calls kept in flight while scanning, so that the round trip of the call
// gate does not set the pace; the output is that of one call at a time.
constexpr int townscan_window = 2048;

// Runs the tool with its arguments (argv[0] the program name); all output
// goes to out. keys is polled every 256 records (nullptr: no keyboard).
// Returns the exit code.
int townscan_run(int argc, const char* const* argv, std::FILE* out, platform::KeyPoll* keys);

}  // namespace tev::clients
