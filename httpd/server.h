// The HTTP face over libmicrohttpd: worker threads, each running a daemon
// of its own on the one listener in an event loop of ours that waits on its
// connections and on its own service connection for the look-ups of HamDB
// and the XML callbook endpoints (a look-up goes from the request to the
// service and back with no other thread between; those arriving together
// go out in one write, and the calls that follow their records in the
// next), and the bounds every connection is held to:
//
//   - request line and headers over header_limit bytes: 431;
//   - a request not complete within timeout_s of the connection starting to
//     wait for it (slow senders, idle keep-alive): the connection is cut;
//     so is one that neither sends nor reads for timeout_s;
//   - a request whose request line has come but whose head is not complete
//     within head_timeout_s: the connection is cut (a client that sends
//     its head line by line holds no slot for long);
//   - at most max_connections open at once (fewer when the descriptor
//     limit leaves room for fewer), and at most max_per_address of one
//     client address, the rest refused at accept.
//
// MHD's own messages (a refused accept, say) are logged at most once per
// kind in log_interval, with the count of those left out.
//
// The look-up answers that succeed (cache_tag.h says which) carry
// `Cache-Control: max-age=max_age_s` and an ETag of the service's current
// load, which a thread of the server asks the service for once every
// load_check_ms (one call each time, however many requests come; the tag
// follows a reload within that time); a request whose If-None-Match names
// that tag is answered 304 without a body. Without a tag (a service
// without the function, or one not answering) the answers carry no ETag.
// max_age_s 0: every answer is `no-store` and none has a tag. Every other
// answer is `no-store`.
//
// One line per request goes to the log: method, path (the values of
// password parameters left out), status, time.
//
// A form POSTed to a callbook endpoint is read (at most
// callbook_max_body bytes; a larger one is answered 400 unread); any other
// request with a body is answered at once and its body not read.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "httpd/callbook_xml.h"
#include "httpd/session.h"

namespace tev::httpd {

struct ServerOptions {
  std::string listen = "127.0.0.1:8073";
  unsigned threads = 4;
  unsigned max_connections = 256;
  unsigned max_per_address = 64;
  unsigned timeout_s = 10;
  unsigned head_timeout_s = 2;
  unsigned service_timeout_ms = 5000;  // an answer of the service overdue
  std::size_t header_limit = 8192;
  unsigned max_age_s = 300;         // 0: no-store, no ETag
  unsigned load_check_ms = 1000;    // how often the load stamp is asked for
  std::FILE* log = stderr;
  // The XML callbook endpoints' logins and sessions (not owned); null:
  // those endpoints answer 404.
  CallbookService* callbook = nullptr;
};

// tevhttpd's worker threads when --threads is not given: one per
// processor (0: not known, 4), as nginx's `worker_processes auto`, at
// most max_default_workers, and no more than keep the workers' own
// descriptors (as fit_connections counts them) within a quarter of the
// descriptor limit nofile (RLIM_INFINITY: none); at least one. The second
// form asks the system for both.
constexpr unsigned max_default_workers = 16;
unsigned default_workers(unsigned processors, unsigned long long nofile);
unsigned default_workers();

// The service connections a server with these options takes from its pool
// for the batched look-ups, one per worker (besides one per worker for the
// rest, which a worker borrows for the span of a request), and one for
// asking the load stamp when answers may be cached.
unsigned batchers_for(const ServerOptions& options);

// The connections a server may hold under a descriptor limit of nofile
// (RLIM_INFINITY: none): asked, or less, leaving room for the workers'
// own descriptors, the service connections and the standard streams.
unsigned fit_connections(unsigned asked, unsigned threads, unsigned long long nofile);

// "ADDR:PORT", the address numeric IPv4 or IPv6 in brackets ("[::1]:8073").
bool parse_listen(const std::string& text, sockaddr_storage* addr, socklen_t* len, std::string* error);

// True for a listen address of the loopback (127.0.0.0/8, ::1).
bool loopback_listen(const std::string& text);

class Server {
 public:
  Server(const ServerOptions& options, SessionPool& pool);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts the workers; false with a message when that fails.
  bool start(std::string* error);
  // The port actually bound (the one asked for, or the one given for 0).
  std::uint16_t port() const;
  // Closes every connection and waits for the workers.
  void stop();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tev::httpd
