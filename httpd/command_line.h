// tevhttpd's command line:
//   tevhttpd [--listen ADDR:PORT] [--service N] [--max-connections N]
//            [--request-timeout S] [--service-timeout S] [--threads N]
//            [--callbook-users FILE] [--callbook-open] [--session-hours H]
//            [--cty FILE] [--max-age S]
//   tevhttpd --hash-password USER   (the password read from standard input)
#pragma once

#include <cstdio>
#include <string>

#include "httpd/server.h"

namespace tev::httpd {

struct CommandLine {
  ServerOptions server;
  int service = 0;  // multiplex number; 0: libtev's default
  unsigned service_timeout_s = 5;  // the longest wait for one answer of the service
  std::string callbook_users;  // the users file of the XML endpoints
  bool callbook_open = false;  // any login, on any address
  double session_hours = 24;
  unsigned session_seconds = 0;  // when set, the sessions' lifetime instead (for tests)
  std::size_t max_sessions = 10000;
  std::string cty;               // the country file; "" for TEV_CTY, else the package's
  std::string hash_user;         // --hash-password USER
  bool hash_password = false;
  int exit_code = -1;  // >= 0 when the program ends at once (help, usage)
  std::string message;
};

CommandLine parse_command_line(int argc, const char* const* argv);

// The logins of the XML endpoints as the command line sets them: a users
// file, open (--callbook-open or a loopback address), or false with a
// message when the address is not the loopback and neither is given.
bool callbook_logins(const CommandLine& cl, CallbookLogins* out, std::string* error);

// --hash-password: reads a password line from in, writes "USER:hash" to
// out; the exit code.
int run_hash_password(const CommandLine& cl, std::FILE* in, std::FILE* out, std::FILE* err);

// Runs the server until SIGTERM or SIGINT; the exit code.
int run_server(const CommandLine& cl);

}  // namespace tev::httpd
