// TOWNSCAN [/v] city state
#include <cstdio>

#include "clients/tool_output.h"
#include "clients/townscan.h"
#include "platform/key_poll.h"

// Runs the listing on standard output with the terminal's keys, then lets finish_output settle the
// exit code.
int main(int argc, char** argv) {
  std::unique_ptr<tev::platform::KeyPoll> keys = tev::platform::open_terminal_key_poll();
  int rc = tev::clients::townscan_run(argc, argv, stdout, keys.get());
  return tev::clients::finish_output(stdout, rc, "TOWNSCAN");
}
