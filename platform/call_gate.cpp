// The call gate over a Unix stream socket; the frame format is in
// call_gate.h.
#include "platform/call_gate.h"
#include "platform/call_gate_clock.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tev::platform {

namespace {

// Set from a signal handler and read by every serving thread.
std::atomic<int> g_terminate{0};
static_assert(std::atomic<int>::is_always_lock_free);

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

bool termination_requested() { return g_terminate.load(std::memory_order_relaxed) != 0; }
void request_termination() { g_terminate.store(1, std::memory_order_relaxed); }
void reset_termination() { g_terminate.store(0, std::memory_order_relaxed); }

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
    if (in_len_ == in_pos_ && !read_some(true)) return false;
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
      if (!wait_for(&p)) {
        broken_ = true;
        break;
      }
      if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && !read_some(true)) break;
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
  // went away. readable: a poll has just said so.
  bool read_some(bool readable = false) {
    if (in_pos_ > 0) {
      std::memmove(in_.data(), in_.data() + in_pos_, in_len_ - in_pos_);
      in_len_ -= in_pos_;
      in_pos_ = 0;
    }
    if (in_len_ == in_.size()) in_.resize(in_.size() * 2);
    for (;;) {
      // The read itself waits: one system call per reply. With a time
      // limit the socket's receive timeout bounds the wait.
      const int flags = readable ? MSG_DONTWAIT : 0;
      ssize_t got = recv(fd_, in_.data() + in_len_, in_.size() - in_len_, flags);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (readable) {
          // Said readable, yet nothing there: wait for it.
          readable = false;
          continue;
        }
        // The receive timeout passed: the service is stopped or stuck.
        timed_out_ = true;
        broken_ = true;
        return false;
      }
      if (got <= 0) {
        broken_ = true;
        return false;
      }
      in_len_ += static_cast<std::size_t>(got);
      return true;
    }
  }

  // Polls for p's events within the time limit; false when the limit
  // passed (timed_out_ is set then) or the poll failed.
  bool wait_for(pollfd* p) {
    const std::int64_t end = limit_ms_ > 0 ? now_ms() + limit_ms_ : -1;
    for (;;) {
      int left = -1;
      if (end >= 0) {
        left = static_cast<int>(std::max<std::int64_t>(0, end - now_ms()));
      }
      p->revents = 0;
      int rc = poll(p, 1, left);
      if (rc < 0 && errno == EINTR) continue;
      if (rc == 0) timed_out_ = true;
      return rc > 0;
    }
  }

  int fd_;
  int limit_ms_ = 0;  // 0: no limit
  bool timed_out_ = false;
  bool broken_ = false;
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

}  // namespace tev::platform
