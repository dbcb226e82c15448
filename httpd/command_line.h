// tevhttpd's command line:
//   tevhttpd [--listen ADDR:PORT] [--service N] [--max-connections N]
//            [--request-timeout S] [--service-timeout S] [--threads N]
#pragma once

#include <string>

#include "httpd/server.h"

namespace tev::httpd {

struct CommandLine {
  ServerOptions server;
  int service = 0;  // multiplex number; 0: libtev's default
  unsigned service_timeout_s = 5;  // the longest wait for one answer of the service
  int exit_code = -1;  // >= 0 when the program ends at once (help, usage)
  std::string message;
};

CommandLine parse_command_line(int argc, const char* const* argv);

// Runs the server until SIGTERM or SIGINT; the exit code.
int run_server(const CommandLine& cl);

}  // namespace tev::httpd
