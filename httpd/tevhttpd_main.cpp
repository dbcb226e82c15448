// tevhttpd: the TEV call sign data base over HTTP.
#include <cstdio>

#include "httpd/command_line.h"

int main(int argc, char** argv) {
  tev::httpd::CommandLine cl = tev::httpd::parse_command_line(argc, argv);
  if (cl.exit_code >= 0) {
    std::fputs(cl.message.c_str(), cl.exit_code == 0 ? stdout : stderr);
    return cl.exit_code;
  }
  return tev::httpd::run_server(cl);
}
