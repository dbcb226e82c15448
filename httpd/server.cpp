#include "httpd/server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>
#include <thread>

#include "httpd/api.h"
#include "httpd/batcher.h"
#include "httpd/cache_tag.h"
#include "httpd/callbook_query.h"
#include "httpd/piece_maker.h"
#include "httpd/router.h"

namespace tev::httpd {

namespace {

using Clock = std::chrono::steady_clock;

// Memory each connection may use for the request head and the answer's
// head: room above header_limit, so that a head between the limit and this
// size reaches the handler and gets 431 with our error body (MHD answers
// larger ones with 431 itself).
constexpr std::size_t connection_memory = 32 * 1024;
constexpr std::size_t stream_block = 16 * 1024;
constexpr std::size_t logged_path_max = 400;
// MHD's messages of one kind are logged at most once in this time.
constexpr auto log_interval = std::chrono::seconds(10);
// The longest a stop waits for the look-ups queued when it came.
constexpr auto drain_limit = std::chrono::seconds(10);

// One connection, as the slow-client watch sees it.
struct Conn {
  int fd = -1;
  std::string address;  // the client's, as counted in per_address
  Clock::time_point since;  // when it began waiting for a request
  Clock::time_point head_since;  // when the request line came
  bool waiting = true;      // no complete request head yet
  bool in_head = false;     // the request line has come, the head not yet
  // Set after the shutdown, so that later passes of watch() leave the connection alone while its
  // worker closes it.
  bool cut = false;
};

// One request, from its request line to its completion.
struct Req {
  Clock::time_point start;
  std::string target;  // as sent
  std::string method;
  std::string etag;  // the load's tag when the request came, if it may be cached
  bool handled = false;
  std::optional<BatchedLookup> lookup;  // a batched look-up
  bool batched = false;               // counted in lookups_open
  bool form = false;                  // a form body is being read
  bool form_too_large = false;
  std::string body;                   // the form read so far
  std::unique_ptr<LookupAnswer> ready;  // its answer
};

struct Stream {
  std::unique_ptr<BodyStream> body;
  std::string pending;
  std::size_t sent = 0;
  // A stream made off the event loop (BodyStream::off_loop): while a job
  // makes its next piece the connection is suspended; the job hands the
  // piece over in `made` and resumes the connection, under `mutex`, so a
  // worker's HamDB look-ups never wait behind another client's listing.
  bool off_loop = false;
  MHD_Connection* conn = nullptr;
  PieceMaker* maker = nullptr;
  int wake_fd = -1;  // the serving worker's: its loop runs the resume
  std::mutex mutex;
  bool making = false;  // a job runs or waits
  bool ready = false;   // made holds a piece not yet taken
  bool more = true;     // the body may have more
  bool failed = false;
  std::string made;
};

// One worker: a daemon of libmicrohttpd run by a thread of ours, whose
// event loop waits on the daemon's connections and on the service
// connection of its batched look-ups, so a look-up goes from the request
// straight to the service and its answer straight back, with no other
// thread between.
struct Worker {
  Server::State* st = nullptr;
  MHD_Daemon* daemon = nullptr;
  Session* session = nullptr;  // leased for the worker's life
  std::unique_ptr<Batcher> batcher;
  int wake_fd = -1;  // an eventfd: the phase changed
  bool resumed = false;  // a connection was resumed in this round
  std::thread thread;
  void run();
};

thread_local Worker* t_worker = nullptr;

}  // namespace

struct Server::State {
  ServerOptions options;
  SessionPool* pool = nullptr;
  int listener = -1;
  std::vector<std::unique_ptr<Worker>> workers;
  std::unique_ptr<PieceMaker> maker;  // makes the pieces of streams off the loops
  std::atomic<int> phase{0};  // 0 serving, 1 no new connections, 2 ending
  std::uint16_t port = 0;

  // Connections open per client address.
  std::mutex address_mutex;
  std::map<std::string, unsigned> per_address;

  // Batched look-ups from their submission until their answer is sent
  // (or their connection ends); a stop waits for them.
  std::atomic<long> lookups_open{0};
  std::condition_variable drained;

  struct Logged {
    Clock::time_point last;
    unsigned long count = 0;
    unsigned long left_out = 0;
  };
  std::mutex log_mutex;
  std::map<const char*, Logged> logged;  // by format

  // The tag of the service's load, asked for every load_check_ms by the
  // tagger on a session of its own; "" while unknown.
  std::mutex tag_mutex;
  std::string etag;
  std::condition_variable tag_wake;
  bool tag_stop = false;
  Session* tag_session = nullptr;
  std::thread tagger;
  std::string current_tag();
  void refresh_tags();

  // Guards conns, watch_stop and the fields of every Conn in the set. The watcher holds it for a
  // whole pass and gives it up only while it waits.
  std::mutex conn_mutex;
  std::set<Conn*> conns;
  std::condition_variable watch_wake;
  bool watch_stop = false;
  std::thread watcher;

  void log_line(const Req& r, unsigned status, MHD_RequestTerminationCode toe);
  void write_log(const std::string& line);
  void watch();
};

namespace {

// Bytes outside 0x21 to 0x7E become \xNN, so a space is written \x20 and cannot split a log line
// into false fields. The backslash is escaped as well, which keeps a literal "\x20" in a path
// distinct from an escaped space.
std::string printable(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (out.size() >= logged_path_max) {
      out += "...";
      break;
    }
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x21 || c > 0x7E || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

// The texts begin with a space because log_line puts them straight after "ms"; a normal end adds
// nothing.
const char* termination(MHD_RequestTerminationCode toe) {
  switch (toe) {
    case MHD_REQUEST_TERMINATED_COMPLETED_OK: return "";
    case MHD_REQUEST_TERMINATED_WITH_ERROR: return " (cut: error)";
    case MHD_REQUEST_TERMINATED_TIMEOUT_REACHED: return " (cut: timeout)";
    case MHD_REQUEST_TERMINATED_DAEMON_SHUTDOWN: return " (cut: shutdown)";
    case MHD_REQUEST_TERMINATED_READ_ERROR: return " (cut: read error)";
    case MHD_REQUEST_TERMINATED_CLIENT_ABORT: return " (cut: client gone)";
    default: return " (cut)";
  }
}

void* on_uri(void* cls, const char* uri, MHD_Connection* conn) {
  auto* st = static_cast<Server::State*>(cls);
  Req* r = new Req;
  r->start = Clock::now();
  r->target = uri != nullptr ? uri : "";
  if (const MHD_ConnectionInfo* ci = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_SOCKET_CONTEXT)) {
    if (Conn* c = static_cast<Conn*>(ci->socket_context)) {
      std::lock_guard<std::mutex> lock(st->conn_mutex);
      c->in_head = true;
      c->head_since = r->start;
    }
  }
  return r;
}

void on_completed(void* cls, MHD_Connection* conn, void** req_cls, MHD_RequestTerminationCode toe) {
  auto* st = static_cast<Server::State*>(cls);
  Req* r = static_cast<Req*>(*req_cls);
  *req_cls = nullptr;
  if (r != nullptr) {
    if (r->batched && st->lookups_open.fetch_sub(1) == 1) {
      std::lock_guard<std::mutex> lock(st->conn_mutex);
      st->drained.notify_all();
    }
    unsigned status = 0;
    if (const MHD_ConnectionInfo* ci = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_HTTP_STATUS))
      status = ci->http_status;
    st->log_line(*r, status, toe);
    delete r;
  }
  if (const MHD_ConnectionInfo* ci = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_SOCKET_CONTEXT)) {
    if (Conn* c = static_cast<Conn*>(ci->socket_context)) {
      std::lock_guard<std::mutex> lock(st->conn_mutex);
      c->waiting = true;
      c->in_head = false;
      c->since = Clock::now();
    }
  }
}

// The address part of a client's socket address (no port), as a key.
std::string address_key(const sockaddr* a) {
  if (a == nullptr) return "";
  if (a->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(a);
    return std::string(reinterpret_cast<const char*>(&in->sin_addr), sizeof in->sin_addr);
  }
  if (a->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a);
    return std::string(reinterpret_cast<const char*>(&in6->sin6_addr), sizeof in6->sin6_addr);
  }
  return "";
}

// Every worker accepts on the one listener: what one address holds is
// counted across them.
MHD_Result on_accept(void* cls, const sockaddr* addr, socklen_t len) {
  auto* st = static_cast<Server::State*>(cls);
  (void)len;
  std::lock_guard<std::mutex> lock(st->address_mutex);
  auto it = st->per_address.find(address_key(addr));
  return it == st->per_address.end() || it->second < st->options.max_per_address ? MHD_YES : MHD_NO;
}

void on_connection(void* cls, MHD_Connection* conn, void** socket_context, MHD_ConnectionNotificationCode code) {
  auto* st = static_cast<Server::State*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    Conn* c = new Conn;
    c->since = Clock::now();
    if (const MHD_ConnectionInfo* ci = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CONNECTION_FD))
      c->fd = ci->connect_fd;
    if (const MHD_ConnectionInfo* ci = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
      c->address = address_key(ci->client_addr);
    {
      std::lock_guard<std::mutex> lock(st->address_mutex);
      ++st->per_address[c->address];
    }
    *socket_context = c;
    std::lock_guard<std::mutex> lock(st->conn_mutex);
    st->conns.insert(c);
  } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    Conn* c = static_cast<Conn*>(*socket_context);
    *socket_context = nullptr;
    if (c == nullptr) return;
    {
      std::lock_guard<std::mutex> lock(st->address_mutex);
      auto it = st->per_address.find(c->address);
      if (it != st->per_address.end() && --it->second == 0) st->per_address.erase(it);
    }
    {
      std::lock_guard<std::mutex> lock(st->conn_mutex);
      st->conns.erase(c);
    }
    delete c;
  }
}

void on_mhd_error(void* cls, const char* fmt, va_list ap) {
  auto* st = static_cast<Server::State*>(cls);
  // One kind of message is one format; it is logged once per interval,
  // with how many of its kind were left out since the last time.
  unsigned long left_out = 0;
  {
    std::lock_guard<std::mutex> lock(st->log_mutex);
    Clock::time_point now = Clock::now();
    auto& kind = st->logged[fmt];
    if (kind.count > 0 && now - kind.last < log_interval) {
      ++kind.left_out;
      return;
    }
    left_out = kind.left_out;
    kind.left_out = 0;
    kind.last = now;
    ++kind.count;
  }
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  std::size_t n = std::strlen(buf);
  while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = 0;
  std::string line = "tevhttpd: " + std::string(buf);
  if (left_out > 0) line += " (and " + std::to_string(left_out) + " more like it since the last)";
  st->write_log(line + "\n");
}

// The next piece of a stream made off the loop: what is made is copied
// out; when nothing is, a job is posted and the connection suspended (under
// the stream's lock, so the job's resume always comes after it).
ssize_t read_made_stream(Stream* s, char* buf, size_t max) {
  std::lock_guard<std::mutex> lock(s->mutex);
  for (;;) {
    if (s->sent < s->pending.size()) {
      std::size_t n = std::min(max, s->pending.size() - s->sent);
      std::memcpy(buf, s->pending.data() + s->sent, n);
      s->sent += n;
      return static_cast<ssize_t>(n);
    }
    if (s->ready) {
      s->pending.swap(s->made);
      s->made.clear();
      s->sent = 0;
      s->ready = false;
      continue;
    }
    if (!s->more) return s->failed ? MHD_CONTENT_READER_END_WITH_ERROR : MHD_CONTENT_READER_END_OF_STREAM;
    if (s->making) return 0;  // not reached: suspended while a job runs
    bool posted = s->maker->post([s](bool run) {
      std::string piece;
      bool more = false, failed = true;
      if (run) {
        more = s->body->next(&piece);
        failed = s->body->failed();
      }
      std::lock_guard<std::mutex> job_lock(s->mutex);
      s->made = std::move(piece);
      s->ready = true;
      s->more = more;
      s->failed = failed;
      s->making = false;
      MHD_resume_connection(s->conn);
      // The daemon's own signal of the resume can be taken by a run of the
      // loop that has already passed its check for resumed connections,
      // leaving the connection suspended until the loop's next timeout; the
      // worker's wake-up makes the loop run the daemon again.
      std::uint64_t one = 1;
      if (s->wake_fd >= 0 && write(s->wake_fd, &one, sizeof one) < 0) s->wake_fd = -1;
    });
    if (!posted) {
      s->more = false;
      s->failed = true;
      return MHD_CONTENT_READER_END_WITH_ERROR;
    }
    s->making = true;
    MHD_suspend_connection(s->conn);
    return 0;
  }
}

ssize_t read_stream(void* cls, uint64_t pos, char* buf, size_t max) {
  auto* s = static_cast<Stream*>(cls);
  if (s->off_loop) return read_made_stream(s, buf, max);
  while (s->sent == s->pending.size()) {
    s->pending.clear();
    s->sent = 0;
    if (!s->body->next(&s->pending))
      return s->body->failed() ? MHD_CONTENT_READER_END_WITH_ERROR : MHD_CONTENT_READER_END_OF_STREAM;
  }
  std::size_t n = std::min(max, s->pending.size() - s->sent);
  std::memcpy(buf, s->pending.data() + s->sent, n);
  s->sent += n;
  return static_cast<ssize_t>(n);
}

void free_stream(void* cls) {
  auto* s = static_cast<Stream*>(cls);
  // A job that resumed the connection may still hold the lock for a moment.
  { std::lock_guard<std::mutex> lock(s->mutex); }
  delete s;
}

struct ArgCollector {
  Request* req;
};

// Called by MHD once per query argument. An argument without "=" has a null value and is stored as
// empty. One with a NUL is stored too, but clears args_ok, because a C string made from it would
// stop short.
MHD_Result collect_arg(void* cls, MHD_ValueKind kind, const char* key, size_t key_size, const char* value,
                       size_t value_size) {
  Request* req = static_cast<ArgCollector*>(cls)->req;
  if (key == nullptr) return MHD_YES;
  std::string k(key, key_size);
  std::string v = value != nullptr ? std::string(value, value_size) : std::string();
  if (k.find('\0') != std::string::npos || v.find('\0') != std::string::npos) req->args_ok = false;
  req->args.emplace_back(std::move(k), std::move(v));
  return MHD_YES;
}

MHD_Result queue(Server::State* st, MHD_Connection* conn, Response& r, const Req& req) {
  bool head = req.method == "HEAD";
  // A look-up answer that succeeded may be cached under the tag of the
  // load it was asked from; one the client holds already gets 304.
  bool tagged = r.status == 200 && !req.etag.empty();
  if (tagged && none_match(MHD_lookup_connection_value(conn, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_NONE_MATCH),
                           req.etag)) {
    r.status = 304;
    r.stream.reset();
    r.body.clear();
  }
  MHD_Response* resp = nullptr;
  if (r.status == 304) {
    resp = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
  } else if (r.stream && head) {
    // A HEAD answer carries no body: a streamed one is not produced at
    // all (the chunked form would still send its last chunk, which a
    // client keeping the connection reads as the next answer).
    r.stream.reset();
    resp = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
  } else if (r.stream) {
    auto* s = new Stream;
    s->body = std::move(r.stream);
    s->off_loop = s->body->off_loop();
    s->conn = conn;
    s->maker = st->maker.get();
    s->wake_fd = t_worker != nullptr ? t_worker->wake_fd : -1;
    resp = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, stream_block, read_stream, s, free_stream);
    if (resp == nullptr) delete s;
  } else {
    resp = MHD_create_response_from_buffer(r.body.size(), r.body.data(), MHD_RESPMEM_MUST_COPY);
  }
  if (resp == nullptr) return MHD_NO;
  if (r.status != 304) MHD_add_response_header(resp, "Content-Type", r.content_type.c_str());
  MHD_add_response_header(resp, "X-Content-Type-Options", "nosniff");
  if (tagged) {
    MHD_add_response_header(resp, "ETag", req.etag.c_str());
    MHD_add_response_header(resp, "Cache-Control", ("max-age=" + std::to_string(st->options.max_age_s)).c_str());
  } else {
    MHD_add_response_header(resp, "Cache-Control", "no-store");
  }
  if (r.content_type == html_type) {
    MHD_add_response_header(resp, "Content-Security-Policy",
                            "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    MHD_add_response_header(resp, "Referrer-Policy", "no-referrer");
  }
  for (auto& [name, value] : r.headers) MHD_add_response_header(resp, name.c_str(), value.c_str());
  MHD_Result rc = MHD_queue_response(conn, static_cast<unsigned>(r.status), resp);
  MHD_destroy_response(resp);
  return rc;
}

MHD_Result on_request(void* cls, MHD_Connection* conn, const char* url, const char* method, const char* version,
                      const char* upload_data, size_t* upload_size, void** req_cls) {
  auto* st = static_cast<Server::State*>(cls);
  Req* r = static_cast<Req*>(*req_cls);
  if (r == nullptr) return MHD_NO;
  if (r->ready) {
    // Back from the batch.
    Response resp;
    try {
      if (r->lookup->complete) {
        resp = r->lookup->complete(*r->ready);
      } else {
        const CallbookService* cb = st->options.callbook;
        resp = hamdb_batched(r->lookup->call, *r->ready, r->lookup->xml,
                             cb != nullptr && cb->countries ? &*cb->countries : nullptr);
      }
    } catch (const std::exception& e) {
      resp = error_response(500, "service_error", std::string("internal failure: ") + e.what());
    }
    r->ready.reset();
    r->lookup.reset();
    return queue(st, conn, resp, *r);
  }
  if (r->handled) {
    // The rest of a body nobody asked for: dropped.
    *upload_size = 0;
    return MHD_YES;
  }
  if (r->method.empty()) {
    // The head is complete. The tag is taken now, before the answer is
    // made: an answer from a newer load may go out under an older tag
    // (and is asked for again once the tag follows), never the reverse.
    r->method = method;
    if (st->options.max_age_s > 0 && lookup_path(r->target.substr(0, r->target.find('?'))))
      r->etag = st->current_tag();
    if (const MHD_ConnectionInfo* ci = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_SOCKET_CONTEXT)) {
      if (Conn* c = static_cast<Conn*>(ci->socket_context)) {
        std::lock_guard<std::mutex> lock(st->conn_mutex);
        c->waiting = false;
        c->in_head = false;
      }
    }
    // A request without a body is answered on the next call, once the
    // request is wholly read, so the connection can stay open for the
    // next one. Anything with a body is answered now and the connection
    // closed after the answer: no body is read.
    bool has_body = MHD_lookup_connection_value(conn, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH) != nullptr ||
                    MHD_lookup_connection_value(conn, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr;
    bool plain = std::strcmp(method, "GET") == 0 || std::strcmp(method, "HEAD") == 0;
    if (plain && !has_body) return MHD_YES;
    if (std::strcmp(method, "POST") == 0 && st->options.callbook != nullptr &&
        callbook_path(r->target.substr(0, r->target.find('?')))) {
      const char* cl = MHD_lookup_connection_value(conn, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
      r->form = true;
      r->form_too_large = cl != nullptr && (std::strlen(cl) > 9 || std::strtoul(cl, nullptr, 10) > callbook_max_body);
      if (!r->form_too_large) return MHD_YES;
    }
  }
  if (r->form && !r->form_too_large && *upload_size > 0) {
    // More of the form: kept while it fits.
    if (r->body.size() + *upload_size > callbook_max_body) r->form_too_large = true;
    else r->body.append(upload_data, *upload_size);
    *upload_size = 0;
    if (!r->form_too_large) return MHD_YES;
  }
  r->handled = true;

  Response resp;
  const MHD_ConnectionInfo* hs = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
  // The refusals of a callbook endpoint are in its own XML form.
  std::optional<CallbookProtocol> callbook;
  if (st->options.callbook != nullptr) callbook = callbook_path(r->target.substr(0, r->target.find('?')));
  auto refusal = [&](int status, const std::string& text) {
    return callbook ? callbook_refusal(*callbook, status, text) : error_response(status, "bad_parameter", text);
  };
  if (r->form_too_large) {
    resp = refusal(400, "form body over " + std::to_string(callbook_max_body) + " bytes");
  } else if (hs != nullptr && hs->header_size > st->options.header_limit) {
    resp = refusal(431, "request line and headers over " + std::to_string(st->options.header_limit) + " bytes");
  } else {
    Request req;
    req.method = method;
    std::size_t q = r->target.find('?');
    req.path = r->target.substr(0, q);
    if (q != std::string::npos) req.query = r->target.substr(q + 1);
    req.body = std::move(r->body);
    ArgCollector col{&req};
    MHD_get_connection_values_n(conn, MHD_GET_ARGUMENT_KIND, collect_arg, &col);
    try {
      resp = route(req, *st->pool, st->options.callbook);
    } catch (const std::exception& e) {
      resp = error_response(500, "service_error", std::string("internal failure: ") + e.what());
    }
    if (resp.lookup) {
      // The connection waits, without holding the worker, until the
      // batch with its call sign is answered.
      *upload_size = 0;
      MHD_suspend_connection(conn);
      r->lookup = std::move(resp.lookup);
      r->batched = true;
      st->lookups_open.fetch_add(1);
      Worker* w = t_worker;
      Wants wants{r->lookup->position, r->lookup->xref};
      w->batcher->submit(r->lookup->call, wants, [r, conn, w](const LookupAnswer& answer) {
        r->ready = std::make_unique<LookupAnswer>(answer);
        MHD_resume_connection(conn);
        w->resumed = true;
      });
      return MHD_YES;
    }
  }
  *upload_size = 0;
  return queue(st, conn, resp, *r);
}

}  // namespace

void Server::State::log_line(const Req& r, unsigned status, MHD_RequestTerminationCode toe) {
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - r.start).count();
  std::string path = printable(without_passwords(r.target));
  std::string method = r.method.empty() ? "-" : printable(r.method);
  char line[1024];
  int n = std::snprintf(line, sizeof line, "%s %s %u %.3f ms%s\n", method.c_str(), path.c_str(), status, ms,
                        termination(toe));
  if (n < 0) return;
  std::size_t len = std::min(sizeof line - 1, static_cast<std::size_t>(n));
  write_log(std::string(line, len));
}

void Server::State::write_log(const std::string& line) {
  // One write per line, so that lines of several workers never mix (a
  // line is far below what a pipe or an appended file writes at once) and
  // no worker waits for another's.
  int fd = fileno(options.log);
  const char* p = line.data();
  std::size_t left = line.size();
  // A short write continues with the remainder and an interrupted one is repeated; on any other
  // failure the rest of the line is given up.
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    left -= static_cast<std::size_t>(w);
  }
}

std::string Server::State::current_tag() {
  std::lock_guard<std::mutex> lock(tag_mutex);
  return etag;
}

void Server::State::refresh_tags() {
  std::unique_lock<std::mutex> lock(tag_mutex);
  while (!tag_stop) {
    lock.unlock();
    std::uint64_t stamp = 0;
    std::uint32_t count = 0;
    int rc = tag_session->load_stamp(&stamp, &count);
    // Without a stamp no load can be told from another: no tag at all
    // rather than one that outlives a reload.
    std::string tag = rc == TEV_OK ? load_tag(stamp, count) : std::string();
    lock.lock();
    etag = tag;
    tag_wake.wait_for(lock, std::chrono::milliseconds(options.load_check_ms), [this] { return tag_stop; });
  }
}

void Server::State::watch() {
  std::unique_lock<std::mutex> lock(conn_mutex);
  while (!watch_stop) {
    watch_wake.wait_for(lock, std::chrono::milliseconds(200));
    Clock::time_point now = Clock::now();
    auto limit = std::chrono::seconds(options.timeout_s);
    auto head_limit = std::chrono::seconds(options.head_timeout_s);
    for (Conn* c : conns) {
      bool late = now - c->since >= limit || (c->in_head && now - c->head_since >= head_limit);
      if (c->waiting && !c->cut && c->fd >= 0 && late) {
        // The worker owning the connection sees it end and closes it; the
        // descriptor stays open (and ours to name) until it is removed
        // from conns, which needs this lock.
        shutdown(c->fd, SHUT_RDWR);
        c->cut = true;
      }
    }
  }
}

namespace {

// A listening socket on the address, or -1 with the reason in error.
int listen_on(const sockaddr_storage& addr, socklen_t len, const std::string& shown, std::string* error) {
  int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = "cannot listen on " + shown + ": " + std::strerror(errno);
    return -1;
  }
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (addr.ss_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0 || listen(fd, SOMAXCONN) != 0) {
    int e = errno;
    close(fd);
    std::string port = shown.substr(shown.rfind(':') + 1);
    if (e == EADDRINUSE)
      *error = "port " + port + " is in use (another server listens on " + shown +
               "; choose another port with --listen)";
    else if (e == EACCES)
      *error = "port " + port + " needs privileges this user does not have; choose one above 1023 with --listen";
    else if (e == EADDRNOTAVAIL)
      *error = "cannot listen on " + shown + ": no interface of this machine has that address";
    else
      *error = "cannot listen on " + shown + ": " + std::strerror(e);
    return -1;
  }
  return fd;
}

std::uint16_t bound_port(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

}  // namespace

bool loopback_listen(const std::string& text) {
  sockaddr_storage addr{};
  socklen_t len = 0;
  std::string error;
  if (!parse_listen(text, &addr, &len, &error)) return false;
  if (addr.ss_family == AF_INET) {
    const auto* a4 = reinterpret_cast<const sockaddr_in*>(&addr);
    return (ntohl(a4->sin_addr.s_addr) >> 24) == 127;
  }
  const auto* a6 = reinterpret_cast<const sockaddr_in6*>(&addr);
  return IN6_IS_ADDR_LOOPBACK(&a6->sin6_addr);
}

// Fills `addr` and `len` for bind; they are meaningful only when it returns true. Port 0 is
// accepted and leaves the choice to the system.
bool parse_listen(const std::string& text, sockaddr_storage* addr, socklen_t* len, std::string* error) {
  // The last colon parts the port, so "[::1]:8073" gives "[::1]" and "8073". A bare "::1" splits
  // into ":" and "1" and then fails as an IPv4 address.
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
    *error = "listen address: ADDR:PORT, e.g. 127.0.0.1:8073 or [::1]:8073";
    return false;
  }
  std::string host = text.substr(0, colon);
  std::string port_text = text.substr(colon + 1);
  unsigned long port = 0;
  for (char c : port_text) {
    // Testing the value before each new digit keeps it at 655359 or less, so a long string of
    // digits cannot overflow.
    if (c < '0' || c > '9' || port > 65535) {
      *error = "listen address: the port must be a number from 0 to 65535";
      return false;
    }
    port = port * 10 + static_cast<unsigned long>(c - '0');
  }
  // Catches what the loop lets through: 70000 exceeds the range only with its last digit, and
  // 000080 is too long.
  if (port > 65535 || port_text.size() > 5) {
    *error = "listen address: the port must be a number from 0 to 65535";
    return false;
  }
  std::memset(addr, 0, sizeof *addr);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    auto* a6 = reinterpret_cast<sockaddr_in6*>(addr);
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a6->sin6_addr) != 1) {
      *error = "listen address: not an IPv6 address: " + host;
      return false;
    }
    *len = sizeof *a6;
    return true;
  }
  auto* a4 = reinterpret_cast<sockaddr_in*>(addr);
  a4->sin_family = AF_INET;
  a4->sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &a4->sin_addr) != 1) {
    *error = "listen address: not an IPv4 address (IPv6 goes in brackets): " + host;
    return false;
  }
  *len = sizeof *a4;
  return true;
}

unsigned fit_connections(unsigned asked, unsigned threads, unsigned long long nofile) {
  if (nofile == RLIM_INFINITY) return asked;
  // Per worker: the daemon's epoll and wake-up descriptors, the loop's
  // own two, and two service connections; then the listener, the
  // standard streams, and room for an accept that is refused at once.
  unsigned long long reserve = 6ull * threads + 16;
  if (nofile <= reserve) return 1;
  return static_cast<unsigned>(std::min<unsigned long long>(asked, nofile - reserve));
}

unsigned default_workers(unsigned processors, unsigned long long nofile) {
  unsigned n = processors == 0 ? 4 : std::min(processors, max_default_workers);
  if (nofile != RLIM_INFINITY) {
    // 6 per worker and 16 (fit_connections), within nofile / 4.
    unsigned long long quarter = nofile / 4;
    unsigned long long fit = quarter > 16 ? (quarter - 16) / 6 : 0;
    if (fit < n) n = static_cast<unsigned>(fit);
  }
  return n == 0 ? 1 : n;
}

unsigned default_workers() {
  rlimit rl{};
  unsigned long long nofile = getrlimit(RLIMIT_NOFILE, &rl) == 0 ? rl.rlim_cur : RLIM_INFINITY;
  return default_workers(std::thread::hardware_concurrency(), nofile);
}

unsigned batchers_for(const ServerOptions& options) {
  return (options.threads == 0 ? 1 : options.threads) + (options.max_age_s > 0 ? 1 : 0);
}

Server::Server(const ServerOptions& options, SessionPool& pool) : state_(std::make_unique<State>()) {
  state_->options = options;
  state_->pool = &pool;
}

Server::~Server() { stop(); }

void Worker::run() {
  t_worker = this;
  int ep = epoll_create1(EPOLL_CLOEXEC);
  auto watch_fd = [ep](int fd) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    return epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev) == 0 || errno == EEXIST;
  };
  const MHD_DaemonInfo* di = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_EPOLL_FD);
  if (ep < 0 || di == nullptr || !watch_fd(di->epoll_fd) || !watch_fd(wake_fd)) {
    st->write_log(std::string("tevhttpd: a worker cannot wait for events: ") + std::strerror(errno) + "\n");
    if (ep >= 0) close(ep);
    return;
  }
  session->connect_now();
  bool quiesced = false;
  int watching = -1;  // the service connection in the set, or -1
  epoll_event events[8];
  for (;;) {
    int phase = st->phase.load();
    if (phase >= 1 && !quiesced) {
      MHD_quiesce_daemon(daemon);  // the listener stays open: it is shared
      quiesced = true;
    }
    if (phase >= 2) break;
    // The service connection is waited on only while answers are due: a
    // connection the service closed meanwhile stays readable and would
    // wake the loop for ever. It changes when it is made again (and may
    // get the number of the one it replaces, whose entry went with it), so
    // it is added again each round, which costs a failed call when it is
    // the same.
    int service_fd = batcher->descriptor();
    if (batcher->outstanding() > 0 && service_fd >= 0) {
      watching = watch_fd(service_fd) ? service_fd : -1;
    } else if (watching >= 0) {
      epoll_ctl(ep, EPOLL_CTL_DEL, watching, nullptr);
      watching = -1;
    }
    int wait = 1000;
    MHD_UNSIGNED_LONG_LONG mhd_wait = 0;
    if (MHD_get_timeout(daemon, &mhd_wait) == MHD_YES)
      wait = static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(mhd_wait, 1000));
    int batch_wait = batcher->wait_ms();
    if (batch_wait >= 0) wait = std::min(wait, batch_wait);
    int n = epoll_wait(ep, events, 8, wait);
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == wake_fd) {
        std::uint64_t v = 0;
        if (read(wake_fd, &v, sizeof v) < 0) v = 0;
      }
    }
    // Requests in (a look-up is queued and its connection suspended), the
    // look-ups out in one write, the answers that came back handed to
    // their connections, and those written.
    MHD_run(daemon);
    resumed = false;
    batcher->pump();
    if (resumed) MHD_run(daemon);
  }
  // Ending: whatever is still outstanding gets its answer (the stop has
  // waited for the rest).
  batcher->finish();
  close(ep);
}

bool Server::start(std::string* error) {
  State* st = state_.get();
  sockaddr_storage addr{};
  socklen_t len = 0;
  if (!parse_listen(st->options.listen, &addr, &len, error)) return false;
  unsigned flags = MHD_USE_EPOLL | MHD_USE_ERROR_LOG | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC;
  if (addr.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
  unsigned threads = st->options.threads == 0 ? 1 : st->options.threads;
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0) {
    unsigned fit = fit_connections(st->options.max_connections, threads, rl.rlim_cur);
    if (fit < st->options.max_connections) {
      st->write_log("tevhttpd: at most " + std::to_string(fit) + " connections at once, not " +
                    std::to_string(st->options.max_connections) + ": the descriptor limit is " +
                    std::to_string(rl.rlim_cur) + "\n");
      st->options.max_connections = fit;
    }
  }
  // Each worker takes an equal share of the connection limit.
  if (st->options.max_connections < threads) threads = st->options.max_connections;
  if (threads == 0) threads = 1;
  st->listener = listen_on(addr, len, st->options.listen, error);
  if (st->listener < 0) return false;
  st->phase = 0;
  st->maker = std::make_unique<PieceMaker>(threads);
  for (unsigned i = 0; i < threads; ++i) {
    unsigned share = st->options.max_connections / threads + (i < st->options.max_connections % threads ? 1 : 0);
    auto w = std::make_unique<Worker>();
    w->st = st;
    w->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    w->daemon = MHD_start_daemon(
        flags, 0, on_accept, st, on_request, st,
        MHD_OPTION_EXTERNAL_LOGGER, on_mhd_error, st,
        MHD_OPTION_LISTEN_SOCKET, st->listener,
        MHD_OPTION_CONNECTION_LIMIT, share,
        MHD_OPTION_CONNECTION_TIMEOUT, st->options.timeout_s,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, connection_memory,
        MHD_OPTION_URI_LOG_CALLBACK, on_uri, st,
        MHD_OPTION_NOTIFY_COMPLETED, on_completed, st,
        MHD_OPTION_NOTIFY_CONNECTION, on_connection, st,
        MHD_OPTION_END);
    if (w->daemon == nullptr || w->wake_fd < 0) {
      *error = "cannot serve on " + st->options.listen + ": " + std::strerror(errno);
      if (w->daemon != nullptr) {
        MHD_quiesce_daemon(w->daemon);
        MHD_stop_daemon(w->daemon);
      }
      if (w->wake_fd >= 0) close(w->wake_fd);
      stop();
      return false;
    }
    w->session = st->pool->acquire();
    w->batcher = std::make_unique<Batcher>(*w->session, std::chrono::milliseconds(st->options.service_timeout_ms));
    st->workers.push_back(std::move(w));
  }
  st->port = bound_port(st->listener);
  for (auto& w : st->workers) {
    Worker* wp = w.get();
    wp->thread = std::thread([wp] { wp->run(); });
  }
  st->watch_stop = false;
  st->watcher = std::thread([st] { st->watch(); });
  if (st->options.max_age_s > 0) {
    st->tag_session = st->pool->acquire();
    st->tag_stop = false;
    st->tagger = std::thread([st] { st->refresh_tags(); });
  }
  return true;
}

std::uint16_t Server::port() const { return state_->port; }

void Server::stop() {
  State* st = state_.get();
  auto wake_all = [st] {
    for (auto& w : st->workers) {
      std::uint64_t one = 1;
      if (write(w->wake_fd, &one, sizeof one) < 0) continue;
    }
  };
  if (!st->workers.empty()) {
    // No new connections; the look-ups already queued are answered and
    // their answers sent while the workers still run, within a bound
    // (each wait for the service has its own time limit too).
    st->phase = 1;
    wake_all();
    std::unique_lock<std::mutex> lock(st->conn_mutex);
    st->drained.wait_for(lock, drain_limit, [st] { return st->lookups_open.load() == 0; });
  }
  // Pieces being made are finished, those waiting cut; each resumes its
  // connection, so none is left suspended when the workers stop.
  if (st->maker) st->maker->stop();
  st->phase = 2;
  wake_all();
  for (auto& w : st->workers)
    if (w->thread.joinable()) w->thread.join();
  for (auto& w : st->workers) {
    MHD_quiesce_daemon(w->daemon);  // so that the shared listener stays open
    MHD_stop_daemon(w->daemon);
    close(w->wake_fd);
    w->batcher.reset();
    if (w->session != nullptr) st->pool->release(w->session);
  }
  st->workers.clear();
  if (st->listener >= 0) close(st->listener);
  st->listener = -1;
  st->maker.reset();
  if (st->watcher.joinable()) {
    {
      std::lock_guard<std::mutex> lock(st->conn_mutex);
      st->watch_stop = true;
    }
    st->watch_wake.notify_all();
    st->watcher.join();
  }
  if (st->tagger.joinable()) {
    {
      std::lock_guard<std::mutex> lock(st->tag_mutex);
      st->tag_stop = true;
    }
    st->tag_wake.notify_all();
    st->tagger.join();
  }
  if (st->tag_session != nullptr) st->pool->release(st->tag_session);
  st->tag_session = nullptr;
}

}  // namespace tev::httpd
