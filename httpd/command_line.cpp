/*
 * Turns the arguments into a CommandLine, then acts on it. parse_command_line never exits by
 * itself: it leaves exit_code at -1 when the program should go on, or sets it with a message to
 * print. run_server either hands over to run_hash_password or builds the logins, the callbook
 * service, the libtev pool and the server, in that order, as the later ones point to the earlier.
 * It then blocks in sigwait until a stop signal comes, while the server's threads do the work.
 */
#include "httpd/command_line.h"

#include <signal.h>

#include <CLI/CLI.hpp>
#include <chrono>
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
  // The range is checked only on a value that is given, so the 0 that stands for libtev's default
  // survives when the option is absent.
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
  app.add_option("--max-age", cl.server.max_age_s,
                 "seconds an HTTP cache may keep a look-up answer (Cache-Control: max-age, with an ETag of the "
                 "service's load); 0: no-store")
      ->check(CLI::Range(0, 31536000))
      ->capture_default_str();
  // The empty group keeps an option out of the help text, while it still parses as usual.
  app.add_option("--load-check-ms", cl.server.load_check_ms,
                 "milliseconds between two questions to the service for its load (for tests)")
      ->check(CLI::Range(10, 60000))
      ->group("");
  // Set before the parse, so that a --threads on the command line replaces it.
  cl.server.threads = default_workers();
  app.add_option("--threads", cl.server.threads,
                 "worker threads, each with its own connections to TEVAPI (default: one per processor, at most 16, "
                 "fewer under a low descriptor limit)")
      ->check(CLI::Range(1, 256));
  app.add_option("--callbook-users", cl.callbook_users,
                 "the logins of the XML callbook endpoints: a file of user:hash lines (tevhttpd --hash-password "
                 "makes one); needed on an address other than the loopback");
  app.add_flag("--callbook-open", cl.callbook_open,
               "take any login at the XML callbook endpoints even on an address other than the loopback");
  // Fractions are taken: the lower bound of 0.01 hours is 36 seconds.
  app.add_option("--session-hours", cl.session_hours, "hours a callbook session key stays valid")
      ->check(CLI::Range(0.01, 8760.0))
      ->capture_default_str();
  // Without the option the value stays 0, below the checked range, and run_server takes that as a
  // sign to use --session-hours.
  app.add_option("--session-seconds", cl.session_seconds, "seconds a callbook session key stays valid (for tests)")
      ->check(CLI::Range(1, 31536000))
      ->group("");
  app.add_option("--max-sessions", cl.max_sessions, "callbook session keys held at most (the oldest go first)")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  app.add_option("--cty", cl.cty,
                 "the country file (cty.csv) for country, DXCC and zones (default: TEV_CTY, else "
                 "/usr/share/hamradio-files/cty.csv)");
  app.add_option("--hash-password", cl.hash_user,
                 "write a --callbook-users line for USER, the password read from standard input, and end");
  // /? (the DOS programs' way of asking) as --help.
  std::vector<const char*> args(argv, argv + argc);
  // Only the first argument is looked at. The change is made in a copy of the pointers, since argv
  // itself is const.
  if (argc >= 2 && std::strcmp(argv[1], "/?") == 0) args[1] = "--help";
  try {
    app.parse(argc, args.data());
    // Derived only after a parse that succeeded: the default of 5 seconds becomes 5000 ms for the
    // server.
    cl.server.service_timeout_ms = cl.service_timeout_s * 1000;
    // The count tells an option given with an empty name from one not given, so the empty name is
    // refused below rather than starting the server.
    cl.hash_password = app.count("--hash-password") > 0;
    // The name becomes the part before the colon in a user:hash line. A colon in it would move the
    // split, and a line feed would break the entry in two.
    if (cl.hash_password && (cl.hash_user.empty() || cl.hash_user.find(':') != std::string::npos ||
                             cl.hash_user.find('\n') != std::string::npos)) {
      cl.message = "tevhttpd: --hash-password USER: a user name without ':'\n";
      cl.exit_code = 2;
    }
  } catch (const CLI::CallForVersion& e) {
    // CallForVersion derives from ParseError, so it has to be caught first. Its what() is the
    // version text itself, which needs neither the program's prefix nor the help.
    cl.message = std::string(e.what()) + "\n";
    cl.exit_code = 0;
  } catch (const CLI::ParseError& e) {
    std::string out;
    // CLI11 reports --help as a ParseError with exit code 0. Real usage errors carry another code
    // and all end as 2 here, with the reason put before the help.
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

// The users file comes first: when one is named, --callbook-open and a loopback address are not
// looked at, and a file that fails to load is an error, not a reason to take any login.
bool callbook_logins(const CommandLine& cl, CallbookLogins* out, std::string* error) {
  if (!cl.callbook_users.empty()) return out->load(cl.callbook_users, error);
  if (cl.callbook_open || loopback_listen(cl.server.listen)) {
    *out = CallbookLogins::open();
    return true;
  }
  *error = "the XML callbook endpoints on " + cl.server.listen +
           " (not the loopback) need --callbook-users FILE, or --callbook-open to take any login";
  return false;
}

// The line goes to out and complaints to err, so out can be appended straight to a users file.
// Nothing is written to out unless a hash was made.
int run_hash_password(const CommandLine& cl, std::FILE* in, std::FILE* out, std::FILE* err) {
  char buf[1024];
  if (std::fgets(buf, sizeof buf, in) == nullptr) {
    std::fprintf(err, "tevhttpd: no password on standard input\n");
    return 1;
  }
  // Line feeds and carriage returns are stripped from the end, so "abc\r\n" and "abc" give a hash
  // of the same password. Spaces stay part of it.
  std::string password(buf);
  while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
  std::memset(buf, 0, sizeof buf);
  if (password.empty()) {
    std::fprintf(err, "tevhttpd: an empty password\n");
    return 1;
  }
  std::string hash = hash_password(password);
  if (hash.empty()) {
    std::fprintf(err, "tevhttpd: libcrypt made no hash\n");
    return 1;
  }
  std::fprintf(out, "%s:%s\n", cl.hash_user.c_str(), hash.c_str());
  // The output is buffered, so a failed write, as on a full disk, may show only at the flush. It
  // then counts in the exit code.
  return std::fflush(out) == 0 ? 0 : 1;
}

int run_server(const CommandLine& cl) {
  if (cl.hash_password) return run_hash_password(cl, stdin, stdout, stderr);
  CallbookLogins logins;
  std::string login_error;
  if (!callbook_logins(cl, &logins, &login_error)) {
    std::fprintf(stderr, "tevhttpd: %s\n", login_error.c_str());
    return 1;
  }
  // Seconds win when set. Otherwise the hours go through a floating-point duration, which keeps
  // the fraction: 1.5 hours become 5400 seconds in the clock's own ticks.
  auto lifetime = cl.session_seconds > 0
                      ? std::chrono::duration_cast<SessionKeys::Clock::duration>(std::chrono::seconds(cl.session_seconds))
                      : std::chrono::duration_cast<SessionKeys::Clock::duration>(
                            std::chrono::duration<double, std::ratio<3600>>(cl.session_hours));
  CallbookService callbook(std::move(logins), lifetime, cl.max_sessions);
  {
    std::string path = cl.cty.empty() ? callbook::default_country_file() : cl.cty;
    callbook::CountryTable table;
    std::string error;
    // A country file that cannot be read does not stop the server: countries stays empty and a
    // warning goes to standard error.
    if (table.load(path, error)) callbook.countries = std::move(table);
    else
      std::fprintf(stderr, "tevhttpd: %s (country, DXCC and zones are left out; --cty FILE or TEV_CTY names it)\n",
                   error.c_str());
  }
  ServerOptions options = cl.server;
  // The server gets a pointer to this local, which therefore has to be declared before the server
  // and outlive it.
  options.callbook = &callbook;

  // The workers inherit this mask, so the signals reach only sigwait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  // Must come before server.start: a thread takes its mask from the thread that creates it, so one
  // made earlier could be ended by SIGTERM outside sigwait.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A write to a connection the client has closed then fails with EPIPE instead of ending the
  // process.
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
  Server server(options, *pool);
  std::string error;
  if (!server.start(&error)) {
    std::fprintf(stderr, "tevhttpd: %s\n", error.c_str());
    return 1;
  }
  // Cutting at the last colon keeps an IPv6 address whole: "[::1]:80" gives "[::1]". The port
  // shown is the one the server reports.
  std::string shown = cl.server.listen.substr(0, cl.server.listen.rfind(':'));
  std::fprintf(stderr, "tevhttpd: listening on http://%s:%u/\n", shown.c_str(), server.port());
  std::fflush(stderr);
  int sig = 0;
  // sigwait returns an error number on failure, so it is asked again until it delivers one of the
  // two signals.
  while (sigwait(&stop_signals, &sig) != 0) {
  }
  server.stop();
  std::fprintf(stderr, "tevhttpd: stopped (%s)\n", sig == SIGTERM ? "SIGTERM" : "SIGINT");
  return 0;
}

}  // namespace tev::httpd
