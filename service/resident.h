// The resident request loop of TEVAPI: after start-up has loaded the data,
// the service claims the call gate's address, goes to the background and
// serves every connection (several serving threads, the calls answered one
// at a time, platform/call_gate.h) until it is removed
// (function 20, when it is still the last loaded) or receives SIGTERM. A
// SIGHUP reloads the data directory between two calls (service/reload.h).
#pragma once

#include <string>

namespace tev {

enum class Resident {
  ended,              // in the background process: serving is over, exit 0
  already_installed,  // another copy holds the address
  failed,             // message says why
};

// Goes resident under the multiplex number in the checked runtime directory.
// In the starting process it does not return when going resident succeeds
// (that process exits 0); the background process returns ended once the
// service was removed or terminated, with its files closed and its address
// released. The background process works from "/": every path the engine
// keeps is absolute.
Resident go_resident(const std::string& runtime_dir, int multiplex_id, std::string* message);

}  // namespace tev
