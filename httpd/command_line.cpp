#include "httpd/command_line.h"

#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "httpd/libtev_pool.h"
#include "platform/program_flags.h"

namespace tev::httpd {

CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine cl;
  CLI::App app{"tevhttpd: the TEV call sign data base over HTTP (HamDB form, JSON API, web page)", "tevhttpd"};
  app.set_version_flag("--version", "tevhttpd " TEV_VERSION_STRING);
  app.add_option("--listen", cl.server.listen, "ADDR:PORT to listen on ([::1]:PORT for IPv6)")
      ->capture_default_str();
  app.add_option("--service", cl.service, "multiplex number of the TEVAPI to ask (default: $TEVAPI, else 153)")
      ->check(CLI::Range(1, 254));
  app.add_option("--max-connections", cl.server.max_connections, "connections open at once at most")
      ->check(CLI::Range(1, 65536))
      ->capture_default_str();
  app.add_option("--max-per-address", cl.server.max_per_address, "connections open at once from one client address")
      ->check(CLI::Range(1, 65536))
      ->capture_default_str();
  app.add_option("--head-timeout", cl.server.head_timeout_s,
                 "seconds a request head may take once its request line has come")
      ->check(CLI::Range(1, 3600))
      ->capture_default_str();
  app.add_option("--request-timeout", cl.server.timeout_s,
                 "seconds a client has to send a complete request head, and the longest silence allowed")
      ->check(CLI::Range(1, 3600))
      ->capture_default_str();
  app.add_option("--service-timeout", cl.service_timeout_s,
                 "seconds to wait for the TEV service's answer before a look-up answers 504")
      ->check(CLI::Range(1, 3600))
      ->capture_default_str();
  app.add_option("--threads", cl.server.threads, "worker threads, each with its own connections to TEVAPI")
      ->check(CLI::Range(1, 256))
      ->capture_default_str();
  // /? (the DOS programs' way of asking) as --help.
  std::vector<const char*> args(argv, argv + argc);
  if (argc >= 2 && std::strcmp(argv[1], "/?") == 0) args[1] = "--help";
  try {
    app.parse(argc, args.data());
    cl.server.service_timeout_ms = cl.service_timeout_s * 1000;
  } catch (const CLI::CallForVersion& e) {
    cl.message = std::string(e.what()) + "\n";
    cl.exit_code = 0;
  } catch (const CLI::ParseError& e) {
    std::string out;
    if (e.get_exit_code() == 0) {
      out = app.help();
      cl.exit_code = 0;
    } else {
      out = std::string("tevhttpd: ") + e.what() + "\n" + app.help();
      cl.exit_code = 2;
    }
    cl.message = out;
  }
  return cl;
}

int run_server(const CommandLine& cl) {
  // The workers inherit this mask, so the signals reach only sigwait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<LibtevPool> pool;
  try {
    // One handle per worker, one per maker of streamed pieces (as many),
    // and those of the batched HamDB look-ups.
    pool = std::make_unique<LibtevPool>(cl.service, 2 * cl.server.threads + batchers_for(cl.server),
                                        static_cast<int>(cl.service_timeout_s * 1000));
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tevhttpd: out of memory\n");
    return 1;
  }
  Server server(cl.server, *pool);
  std::string error;
  if (!server.start(&error)) {
    std::fprintf(stderr, "tevhttpd: %s\n", error.c_str());
    return 1;
  }
  std::string shown = cl.server.listen.substr(0, cl.server.listen.rfind(':'));
  std::fprintf(stderr, "tevhttpd: listening on http://%s:%u/\n", shown.c_str(), server.port());
  std::fflush(stderr);
  int sig = 0;
  while (sigwait(&stop_signals, &sig) != 0) {
  }
  server.stop();
  std::fprintf(stderr, "tevhttpd: stopped (%s)\n", sig == SIGTERM ? "SIGTERM" : "SIGINT");
  return 0;
}

}  // namespace tev::httpd
