// The call gate over a Unix stream socket; the frame format is in
// call_gate.h.
#include "platform/call_gate.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tev::platform {

namespace {

volatile std::sig_atomic_t g_terminate = 0;

std::int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool fill_address(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

bool termination_requested() { return g_terminate != 0; }
void request_termination() { g_terminate = 1; }
void reset_termination() { g_terminate = 0; }

const char* multiplex_variable() { return std::getenv("TEVAPI"); }

RuntimeDir check_runtime_dir(const std::string& path) {
  RuntimeDir r;
  r.path = path;
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) {
    r.message = "Runtime directory " + path + ": " + std::strerror(errno);
    return r;
  }
  if (!S_ISDIR(st.st_mode)) {
    r.message = "Runtime directory " + path + " is not a directory";
    return r;
  }
  if (st.st_uid != geteuid()) {
    r.message = "Runtime directory " + path + " is not owned by this user; refused";
    return r;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    r.message = "Runtime directory " + path + " can be written by others; refused";
    return r;
  }
  r.ok = true;
  return r;
}

RuntimeDir runtime_dir(bool create) {
  std::string path;
  // A relative XDG_RUNTIME_DIR is not valid and is ignored: the service
  // leaves its directory, and every path it keeps must be absolute.
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && xdg[0] == '/') {
    path = xdg;
  } else {
    path = "/tmp/tevapi-" + std::to_string(static_cast<unsigned long>(geteuid()));
  }
  if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    RuntimeDir r;
    r.path = path;
    r.message = "Cannot create runtime directory " + path + ": " + std::strerror(errno);
    return r;
  }
  return check_runtime_dir(path);
}

std::string gate_socket_name(int multiplex_id) {
  return "tevapi-" + std::to_string(multiplex_id) + ".sock";
}

std::string gate_lock_name(int multiplex_id) {
  return "tevapi-" + std::to_string(multiplex_id) + ".lock";
}

int gate_listen(const std::string& socket_path) {
  sockaddr_un addr;
  if (!fill_address(socket_path, &addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd, SOMAXCONN) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

int gate_connect_path(const std::string& socket_path) {
  sockaddr_un addr;
  if (!fill_address(socket_path, &addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// ---- Client side ----------------------------------------------------------

namespace {

class SocketGateClient final : public GateClient {
 public:
  explicit SocketGateClient(int fd) : fd_(fd) { in_.resize(1 << 16); }
  ~SocketGateClient() override { close(fd_); }

  bool install_check() override {
    *out_space(1) = 0;
    if (!flush()) return false;
    if (in_len_ == in_pos_) {
      pollfd p{fd_, POLLIN, 0};
      int rc;
      do {
        rc = poll(&p, 1, gate_install_check_ms);
      } while (rc < 0 && errno == EINTR);
      if (rc <= 0) return false;
    }
    std::uint8_t answer = 0;
    if (!read_exact(&answer, 1)) return false;
    return answer == 1;
  }

  void send_call(std::uint8_t al, const std::uint8_t* request, int lq,
                 const std::uint8_t* reply, int lr) override {
    // Each block clamped to what the gate takes and zero-filled up to its
    // shortest length; the whole frame is written in place in one step.
    int given_q = std::clamp(lq, 0, gate_max_request);
    int sent_q = std::max(given_q, gate_min_request);
    int given_r = std::clamp(lr, 0, gate_max_reply);
    int sent_r = std::max(given_r, gate_min_reply);
    std::uint8_t* p = out_space(static_cast<std::size_t>(3 + sent_q + sent_r));
    *p++ = al == 0 ? 1 : al;
    *p++ = static_cast<std::uint8_t>(sent_q);
    copy_short(p, request, given_q, sent_q);
    p += sent_q;
    *p++ = static_cast<std::uint8_t>(sent_r);
    copy_short(p, reply, given_r, sent_r);
  }

  // Writes what is queued in as few sends as the socket takes. While the
  // socket is full it reads the replies that have come meanwhile into the
  // input buffer: the service stops reading a connection whose replies wait
  // unread, so a client blocked in send alone would never be served again.
  bool flush() override {
    std::size_t pos = 0;
    while (!broken_ && pos < out_len_) {
      ssize_t n = send(fd_, out_.data() + pos, out_len_ - pos, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        pos += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        broken_ = true;
        break;
      }
      pollfd p{fd_, POLLIN | POLLOUT, 0};
      int rc = poll(&p, 1, limit_ms_ > 0 ? limit_ms_ : -1);
      if (rc < 0 && errno == EINTR) continue;
      if (rc <= 0) {
        timed_out_ = rc == 0;
        broken_ = true;
        break;
      }
      if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && !read_some()) break;
    }
    out_len_ = 0;
    return !broken_;
  }

  bool wait_closed(int limit_ms) override {
    if (!flush()) return true;
    std::int64_t end = now_ms() + limit_ms;
    for (;;) {
      int left = static_cast<int>(end - now_ms());
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      int rc = poll(&p, 1, left);
      if (rc < 0 && errno == EINTR) continue;
      if (rc <= 0) return false;
      std::uint8_t sink[256];
      ssize_t got = read(fd_, sink, sizeof sink);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        broken_ = true;
        return true;
      }
    }
  }

  int descriptor() const override { return fd_; }

  std::size_t take_arrived(bool* lost) override {
    if (out_len_ > 0) flush();
    while (!broken_) {
      if (in_pos_ > 0 && in_pos_ == in_len_) in_pos_ = in_len_ = 0;
      if (in_len_ == in_.size()) {
        if (in_pos_ > 0) {
          std::memmove(in_.data(), in_.data() + in_pos_, in_len_ - in_pos_);
          in_len_ -= in_pos_;
          in_pos_ = 0;
        } else {
          in_.resize(in_.size() * 2);
        }
      }
      ssize_t got = recv(fd_, in_.data() + in_len_, in_.size() - in_len_, MSG_DONTWAIT);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (got <= 0) {
        broken_ = true;
        break;
      }
      in_len_ += static_cast<std::size_t>(got);
    }
    *lost = broken_;
    return in_len_ - in_pos_;
  }

  // Reads wait through the socket's own receive timeout, which costs no
  // call per read; the sends' waits poll with the limit.
  void set_time_limit(int limit_ms) override {
    limit_ms_ = limit_ms > 0 ? limit_ms : 0;
    timeval tv{};
    tv.tv_sec = limit_ms_ / 1000;
    tv.tv_usec = static_cast<suseconds_t>(limit_ms_ % 1000) * 1000;
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  bool timed_out() const override { return timed_out_; }

  bool receive_reply(std::uint8_t* reply, int lr) override {
    if (out_len_ > 0 && !flush()) return false;
    if (broken_ && in_len_ - in_pos_ == 0) return false;
    int n = std::clamp(lr, gate_min_reply, gate_max_reply);
    while (in_len_ - in_pos_ < static_cast<std::size_t>(n)) {
      if (broken_ || !read_some()) return false;
    }
    copy_short(reply, in_.data() + in_pos_, std::min(n, lr), std::min(n, lr));
    in_pos_ += static_cast<std::size_t>(n);
    return true;
  }

 private:
  // Copies the given bytes and zero-fills up to size. The blocks are a
  // few dozen bytes, one or two per call: copied in fixed-size pieces,
  // which cost less than a block copy of a length known only at run time.
  static void copy_short(std::uint8_t* dst, const std::uint8_t* src, int given, int size) {
    int i = 0;
    for (; i + 16 <= given; i += 16) std::memcpy(dst + i, src + i, 16);
    for (; i + 4 <= given; i += 4) std::memcpy(dst + i, src + i, 4);
    for (; i < given; ++i) dst[i] = src[i];
    for (; i < size; ++i) dst[i] = 0;
  }

  // Room for n more bytes at the end of what is queued.
  std::uint8_t* out_space(std::size_t n) {
    if (out_len_ + n > out_.size()) out_.resize(std::max(out_.size() * 2, out_len_ + n));
    std::uint8_t* p = out_.data() + out_len_;
    out_len_ += n;
    return p;
  }

  bool read_exact(std::uint8_t* dst, std::size_t n) {
    while (in_len_ - in_pos_ < n) {
      if (broken_ || !read_some()) return false;
    }
    std::memcpy(dst, in_.data() + in_pos_, n);
    in_pos_ += n;
    return true;
  }

  // One read into the input buffer, which grows when it is full (it holds
  // at most the replies of the calls in flight); false when the service
  // went away.
  bool read_some() {
    if (in_pos_ > 0) {
      std::memmove(in_.data(), in_.data() + in_pos_, in_len_ - in_pos_);
      in_len_ -= in_pos_;
      in_pos_ = 0;
    }
    if (in_len_ == in_.size()) in_.resize(in_.size() * 2);
    for (;;) {
      ssize_t got = read(fd_, in_.data() + in_len_, in_.size() - in_len_);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // The receive timeout passed: the service is stopped or stuck.
        timed_out_ = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        broken_ = true;
        return false;
      }
      in_len_ += static_cast<std::size_t>(got);
      return true;
    }
  }

  int fd_;
  bool broken_ = false;
  bool timed_out_ = false;
  int limit_ms_ = 0;
  std::vector<std::uint8_t> out_;  // the first out_len_ bytes are queued
  std::size_t out_len_ = 0;
  std::vector<std::uint8_t> in_;
  std::size_t in_pos_ = 0;
  std::size_t in_len_ = 0;
};

}  // namespace

std::unique_ptr<GateClient> connect_gate(int multiplex_id, std::string* message) {
  RuntimeDir dir = runtime_dir(false);
  if (!dir.ok) {
    // A directory that does not exist simply means nothing is installed.
    struct stat st{};
    if (message != nullptr && stat(dir.path.c_str(), &st) == 0) *message = dir.message;
    return nullptr;
  }
  int fd = gate_connect_path(dir.path + "/" + gate_socket_name(multiplex_id));
  if (fd < 0) return nullptr;
  return std::make_unique<SocketGateClient>(fd);
}

// ---- Service side ---------------------------------------------------------

namespace {

// Longest frame: AL, Lq, 64 request bytes, Lr, 164 reply bytes.
constexpr std::size_t max_frame = 1 + 1 + gate_max_request + 1 + gate_max_reply;
static_assert(gate_input_base >= max_frame);
// The reply buffer: what is held for a client, plus the one reply that
// passes the bound.
constexpr std::size_t out_capacity = gate_reply_hold + gate_max_reply;
// Closed connections hand their buffers back to the system once this much
// has been freed since the last time, or when the last connection closes.
constexpr std::size_t trim_after = 1u << 20;
// A grown input buffer shrinks after this many short reads in a row.
constexpr int shrink_after_short_reads = 256;

struct Connection {
  int fd = -1;
  std::vector<std::uint8_t> in;  // its size is the capacity
  std::size_t in_pos = 0;  // bytes in_pos..in_len are not answered yet
  std::size_t in_len = 0;
  std::vector<std::uint8_t> out;  // replies out_pos..out_len are pending
  std::size_t out_pos = 0;
  std::size_t out_len = 0;
  std::int64_t partial_since = -1;  // when the incomplete frame began, or -1
  bool eof = false;  // the client shut its side, or sent a bad frame:
                     // answer what came before, then close
  std::int64_t close_by = -1;  // an eof connection closes by then at the latest
  bool dead = false;
  int short_reads = 0;  // reads in a row that filled under a quarter of `in`

  std::size_t pending() const { return out_len - out_pos; }
  const std::uint8_t* unread() const { return in.data() + in_pos; }
  std::size_t unread_len() const { return in_len - in_pos; }
  bool room() const { return pending() < gate_reply_hold; }
};

enum class Parse { complete, partial, bad };

// Looks at the frame at the start of the bytes: its length when complete.
Parse frame_at(const std::uint8_t* p, std::size_t n, std::size_t* length) {
  if (n < 1) return Parse::partial;
  if (p[0] == 0) {
    *length = 1;
    return Parse::complete;
  }
  if (n < 2) return Parse::partial;
  std::size_t lq = p[1];
  if (lq < static_cast<std::size_t>(gate_min_request) ||
      lq > static_cast<std::size_t>(gate_max_request))
    return Parse::bad;
  if (n < 3 + lq) return Parse::partial;
  std::size_t lr = p[2 + lq];
  if (lr < static_cast<std::size_t>(gate_min_reply) || lr > static_cast<std::size_t>(gate_max_reply))
    return Parse::bad;
  if (n < 3 + lq + lr) return Parse::partial;
  *length = 3 + lq + lr;
  return Parse::complete;
}

bool kernel_peer_uid(int fd, uid_t* uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
    return false;
  *uid = cred.uid;
  return true;
}

// Only a peer of the service's own effective user is served.
bool peer_allowed(int fd, PeerUid read_uid) {
  uid_t uid = 0;
  if (!(read_uid != nullptr ? read_uid : kernel_peer_uid)(fd, &uid)) return false;
  return uid == geteuid();
}

// Writes what the connection has pending without blocking, in one send
// when the socket takes it all; what the socket does not take moves to the
// front of the buffer.
void write_pending(Connection& c) {
  while (!c.dead && c.out_pos < c.out_len) {
    ssize_t n = send(c.fd, c.out.data() + c.out_pos, c.out_len - c.out_pos,
                     MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      c.dead = true;
      break;
    }
    c.out_pos += static_cast<std::size_t>(n);
  }
  if (c.out_pos > 0) {
    std::memmove(c.out.data(), c.out.data() + c.out_pos, c.out_len - c.out_pos);
    c.out_len -= c.out_pos;
    c.out_pos = 0;
  }
}

// Writes what is pending, waiting up to the time limit; used for the reply
// that ends the service.
void write_all_pending(Connection& c, int limit_ms) {
  std::int64_t end = now_ms() + limit_ms;
  while (!c.dead && c.pending() > 0) {
    write_pending(c);
    if (c.dead || c.pending() == 0) break;
    int left = static_cast<int>(end - now_ms());
    if (left <= 0) break;
    pollfd p{c.fd, POLLOUT, 0};
    poll(&p, 1, left);
  }
}

int connection_limit(const GateServerOptions& options) {
  if (options.max_connections > 0) return options.max_connections;
  rlimit rl{};
  long limit = gate_max_connections;
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
    limit = std::min(limit, static_cast<long>(rl.rlim_cur) - 32);  // data files, streams
  return static_cast<int>(std::max(limit, 1L));
}

void hand_back_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// The serving loop's state: the connections in the order they were
// accepted, and how much of the input budget their grown buffers take.
class GateServer {
 public:
  GateServer(int listen_fd, GateHandler handler, void* context, const GateServerOptions& options)
      : listen_fd_(listen_fd),
        handler_(handler),
        context_(context),
        options_(options),
        limit_(connection_limit(options)) {}

  GateEnd run();
  void close_all();

 private:
  void drop_dead();
  void read_some(Connection& c, std::int64_t now);
  void serve_slice(Connection& c, std::int64_t now);
  void accept_waiting();
  void resize_input(Connection& c, std::size_t size);

  int listen_fd_;
  GateHandler handler_;
  void* context_;
  const GateServerOptions& options_;
  const int limit_;
  std::vector<Connection> conns_;
  std::vector<pollfd> fds_;
  std::size_t grown_ = 0;  // input bytes above gate_input_base, all connections
  std::size_t freed_ = 0;  // buffer bytes freed since memory was last handed back
  bool running_ = true;
  GateEnd end_ = GateEnd::failed;
  // Out of descriptors: waiting connections stay queued a moment rather
  // than the loop spinning on a listener it cannot accept from.
  std::int64_t accept_pause_until_ = 0;
};

void GateServer::resize_input(Connection& c, std::size_t size) {
  grown_ = grown_ + size - c.in.size();
  if (size < c.in.size()) {
    freed_ += c.in.size() - size;
    std::vector<std::uint8_t> smaller(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(c.in_len));
    smaller.resize(size);
    c.in.swap(smaller);
  } else {
    c.in.resize(size);
  }
}

void GateServer::drop_dead() {
  std::size_t before = conns_.size();
  conns_.erase(std::remove_if(conns_.begin(), conns_.end(),
                              [this](Connection& c) {
                                if (!c.dead) return false;
                                close(c.fd);
                                grown_ -= c.in.size() - gate_input_base;
                                freed_ += c.in.capacity() + c.out.capacity();
                                return true;
                              }),
               conns_.end());
  if (conns_.size() == before) return;
  if (conns_.empty() || freed_ >= trim_after) {
    if (conns_.empty()) {
      conns_.shrink_to_fit();
      fds_.shrink_to_fit();
    }
    hand_back_memory();
    freed_ = 0;
  }
}

void GateServer::read_some(Connection& c, std::int64_t now) {
  // What a turn left unanswered moves to the front once per read, not once
  // per turn.
  if (c.in_pos > 0) {
    std::memmove(c.in.data(), c.unread(), c.unread_len());
    c.in_len -= c.in_pos;
    c.in_pos = 0;
  }
  ssize_t got = read(c.fd, c.in.data() + c.in_len, c.in.size() - c.in_len);
  if (got < 0) {
    if (errno != EINTR && errno != EAGAIN) c.dead = true;
    return;
  }
  if (got == 0) {
    c.eof = true;
    c.close_by = now + options_.frame_timeout_ms;
    return;
  }
  std::size_t n = static_cast<std::size_t>(got);
  c.in_len += n;
  // A read that filled the buffer from a client that reads its replies:
  // it keeps many calls in flight, and a larger buffer carries more of them
  // per round. A grown buffer shrinks back after a run of reads that each
  // filled less than a quarter of it: the client's bursts have ended.
  std::size_t size = c.in.size();
  if (c.in_len == size) {
    c.short_reads = 0;
    if (size < gate_input_max && c.pending() == 0 && grown_ + size <= gate_input_budget)
      resize_input(c, size * 2);
  } else if (size > gate_input_base && n < size / 4) {
    if (++c.short_reads >= shrink_after_short_reads && c.in_len <= gate_input_base) {
      resize_input(c, gate_input_base);
      c.short_reads = 0;
    }
  } else {
    c.short_reads = 0;
  }
}

// Answers up to a slice of the connection's complete frames, while its
// replies have room; the replies go out in one send.
void GateServer::serve_slice(Connection& c, std::int64_t now) {
  std::size_t pos = c.in_pos;
  bool served = false;
  for (int n = 0; n < gate_slice_frames; ++n) {
    if (!c.room()) {
      // The hold is full: what the socket takes now makes room again.
      write_pending(c);
      if (c.dead || !c.room()) break;
    }
    if (termination_requested()) {
      running_ = false;
      end_ = GateEnd::terminated;
      break;
    }
    std::size_t len = 0;
    Parse p = frame_at(c.in.data() + pos, c.in_len - pos, &len);
    if (p == Parse::bad) {
      // The frames before it are answered; nothing after it is read.
      c.eof = true;
      c.close_by = now + options_.frame_timeout_ms;
      c.in_len = pos;
      break;
    }
    if (p == Parse::partial) break;
    std::uint8_t* f = c.in.data() + pos;
    if (f[0] == 0) {
      c.out[c.out_len++] = 1;
    } else {
      // The handler works on the frame's own bytes: the reply block is
      // answered in place and then queued.
      GateCall call;
      call.al = f[0];
      call.lq = f[1];
      call.request = f + 2;
      call.lr = f[2 + call.lq];
      call.reply = f + 3 + call.lq;
      GateVerdict v = handler_(call, context_);
      std::memcpy(c.out.data() + c.out_len, call.reply, static_cast<std::size_t>(call.lr));
      c.out_len += static_cast<std::size_t>(call.lr);
      if (v == GateVerdict::stop_after_reply) {
        write_all_pending(c, 2000);
        running_ = false;
        end_ = GateEnd::stopped;
      }
    }
    pos += len;
    served = true;
    if (!running_) break;
  }
  c.in_pos = pos;
  if (c.in_pos == c.in_len) c.in_pos = c.in_len = 0;
  bool more = false;  // complete frames wait for the next turn
  if (c.unread_len() == 0) {
    c.partial_since = -1;
  } else {
    std::size_t len = 0;
    Parse next = frame_at(c.unread(), c.unread_len(), &len);
    more = next == Parse::complete;
    if (next != Parse::partial) {
      c.partial_since = -1;  // complete frames wait for their turn or for room
    } else if (!c.room()) {
      // Not read while its replies are held, the frame cannot complete:
      // its time starts again once there is room.
      c.partial_since = -1;
    } else if (served || c.partial_since < 0) {
      c.partial_since = now;
    }
  }
  // The replies go out once the connection has no complete frame left;
  // between the turns of one backlog they gather (written within a turn
  // whenever the hold is full), so that a send carries more of them.
  if (running_ && !more) write_pending(c);
}

void GateServer::accept_waiting() {
  while (static_cast<int>(conns_.size()) < limit_) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        accept_pause_until_ = now_ms() + 100;
      break;
    }
    if (!peer_allowed(fd, options_.peer_uid)) {
      close(fd);
      continue;
    }
    Connection c;
    c.fd = fd;
    c.in.resize(gate_input_base);
    c.out.resize(out_capacity);
    conns_.push_back(std::move(c));
  }
}

GateEnd GateServer::run() {
  while (running_) {
    if (termination_requested()) {
      end_ = GateEnd::terminated;
      break;
    }
    drop_dead();

    fds_.clear();
    bool listening =
        static_cast<int>(conns_.size()) < limit_ && now_ms() >= accept_pause_until_;
    fds_.push_back({listen_fd_, static_cast<short>(listening ? POLLIN : 0), 0});
    fds_.push_back({options_.stop_fd, POLLIN, 0});
    std::int64_t now = now_ms();
    std::int64_t next_deadline = -1;
    // A connection whose buffer still holds a complete frame while its
    // replies have room is served again at once: its client may have sent
    // everything and be waiting only for those replies, so no event would
    // ever come for it.
    bool ready = false;
    for (Connection& c : conns_) {
      short ev = 0;
      std::size_t len = 0;
      bool waiting = c.room() && frame_at(c.unread(), c.unread_len(), &len) == Parse::complete;
      if (waiting) ready = true;
      if (!c.eof && c.room() && c.unread_len() < c.in.size()) ev |= POLLIN;
      // Replies gathered between slices go out with the next slice's.
      if (c.pending() > 0 && !waiting) ev |= POLLOUT;
      fds_.push_back({c.fd, ev, 0});
      if (c.partial_since >= 0) {
        std::int64_t d = c.partial_since + options_.frame_timeout_ms;
        if (next_deadline < 0 || d < next_deadline) next_deadline = d;
      }
      if (c.close_by >= 0 && (next_deadline < 0 || c.close_by < next_deadline))
        next_deadline = c.close_by;
    }
    if (accept_pause_until_ > now &&
        (next_deadline < 0 || accept_pause_until_ < next_deadline))
      next_deadline = accept_pause_until_;
    timespec ts{};
    timespec* tsp = nullptr;
    if (ready) {
      tsp = &ts;  // zero: look at the sockets, then serve what is waiting
    } else if (next_deadline >= 0) {
      std::int64_t wait = std::max<std::int64_t>(0, next_deadline - now) + 1;
      ts.tv_sec = static_cast<time_t>(wait / 1000);
      ts.tv_nsec = static_cast<long>((wait % 1000) * 1000000);
      tsp = &ts;
    }
    int rc = ppoll(fds_.data(), fds_.size(), tsp, nullptr);
    if (rc < 0) {
      if (errno == EINTR) continue;
      end_ = GateEnd::failed;
      break;
    }
    if (options_.stop_fd >= 0 && (fds_[1].revents & (POLLIN | POLLHUP))) {
      end_ = termination_requested() ? GateEnd::terminated : GateEnd::stop_fd;
      break;
    }
    now = now_ms();

    // Every connection that has something to say gets one turn, in the
    // order they were accepted; a turn is at most one slice, so a call
    // waits at most one slice of each busy connection.
    for (std::size_t i = 0; i < conns_.size() && running_; ++i) {
      Connection& c = conns_[i];
      short rev = fds_[i + 2].revents;
      if (rev & (POLLERR | POLLNVAL)) {
        c.dead = true;
        continue;
      }
      if (rev & POLLOUT) write_pending(c);
      if (c.dead) continue;
      if (!c.eof && (rev & (POLLIN | POLLHUP))) read_some(c, now);
      if (c.dead) continue;
      serve_slice(c, now);
      // After the client's end of file: close once every complete frame is
      // answered; an incomplete one can never complete.
      if (c.eof && c.pending() == 0 && (c.unread_len() == 0 || c.partial_since >= 0)) c.dead = true;
    }
    if (!running_) break;

    // Frames left incomplete too long close their connection.
    for (Connection& c : conns_) {
      if (c.partial_since >= 0 && now - c.partial_since >= options_.frame_timeout_ms)
        c.dead = true;
      if (c.close_by >= 0 && now >= c.close_by) c.dead = true;
    }

    if (listening && (fds_[0].revents & POLLIN)) accept_waiting();
  }
  return end_;
}

void GateServer::close_all() {
  // Replies already answered go out if the sockets take them now.
  for (Connection& c : conns_) {
    if (!c.dead) write_pending(c);
    close(c.fd);
  }
  conns_.clear();
}

}  // namespace

GateEnd serve_gate(int listen_fd, GateHandler handler, void* context,
                   const GateServerOptions& options) {
  GateServer server(listen_fd, handler, context, options);
  GateEnd end = server.run();
  if (options.on_end != nullptr) options.on_end(context);
  server.close_all();
  return end;
}

}  // namespace tev::platform
