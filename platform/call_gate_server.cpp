// The service side of the call gate: the serving loop over the listening
// socket and its connections (the frame format is in call_gate.h).
//
// One thread, one epoll set. A wake-up serves only the connections that
// have something to say: an event of their socket (bytes to read, room to
// write their held replies) or complete frames left from their last turn.
// A turn reads what the socket holds, answers up to a slice of complete
// frames and writes the replies in one send; connections that stay silent
// or whose client does not read cost nothing per call. Timeouts of
// incomplete frames are kept as the earliest deadline, so the connections
// are looked through only when one is due.
#include <errno.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "platform/call_gate.h"
#include "platform/call_gate_clock.h"

namespace tev::platform {

namespace {

// Longest frame: AL, Lq, 64 request bytes, Lr, 164 reply bytes.
constexpr std::size_t max_frame = 1 + 1 + gate_max_request + 1 + gate_max_reply;
static_assert(gate_input_base >= max_frame);
// The reply buffer at its largest: what is held for a client, plus the one
// reply that passes the bound; made with the connection's first reply.
constexpr std::size_t out_capacity = gate_reply_hold + gate_max_reply;
// Closed connections hand their buffers back to the system once this much
// has been freed since the last time, or when the last connection closes.
constexpr std::size_t trim_after = 1u << 20;
// A grown input buffer shrinks after this many short reads in a row.
constexpr int shrink_after_short_reads = 256;
// While every slot is taken by connections with calls in flight, the
// listener is looked at again this often (and whenever one closes).
constexpr int full_recheck_ms = 100;
constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();

// Event tags: the listener, the stop descriptor, the wake descriptor, then
// slot + first_slot.
constexpr std::uint64_t listener_tag = 0;
constexpr std::uint64_t stop_tag = 1;
constexpr std::uint64_t wake_tag = 2;
constexpr std::uint64_t first_slot = 3;

struct Connection {
  int fd = -1;
  std::size_t slot = 0;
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
  std::int64_t last_active = 0;  // last accept, read or written reply
  std::uint32_t events = 0;      // what the epoll set watches for
  std::uint64_t turn = 0;        // the round it was last served in

  std::size_t pending() const { return out_len - out_pos; }
  const std::uint8_t* unread() const { return in.data() + in_pos; }
  std::size_t unread_len() const { return in_len - in_pos; }
  bool room() const { return pending() < gate_reply_hold; }
  // Nothing unanswered and nothing unwritten: it may be closed for room.
  bool idle() const { return !dead && !eof && unread_len() == 0 && pending() == 0; }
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

bool waiting_frame(const Connection& c) {
  std::size_t len = 0;
  return c.room() && frame_at(c.unread(), c.unread_len(), &len) == Parse::complete;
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

class GateServer {
 public:
  GateServer(int listen_fd, GateHandler handler, void* context, const GateServerOptions& options)
      : listen_fd_(listen_fd),
        handler_(handler),
        context_(context),
        options_(options),
        limit_(connection_limit(options)) {}
  ~GateServer() {
    if (epoll_fd_ >= 0) close(epoll_fd_);
  }

  GateEnd run();
  void close_all();

 private:
  bool watch(int fd, std::uint64_t tag, std::uint32_t events);
  bool open_epoll();
  void close_epoll();
  int wait_events(std::vector<epoll_event>& events, int timeout_ms);
  void rewatch(Connection& c);
  void serve(Connection& c, std::uint32_t events, std::int64_t now);
  void read_some(Connection& c, std::int64_t now);
  void serve_slice(Connection& c, std::int64_t now);
  void write_pending(Connection& c, std::int64_t now);
  void write_all_pending(Connection& c, int limit_ms);
  void resize_input(Connection& c, std::size_t size);
  void reserve_reply(Connection& c);
  void note_deadline(std::int64_t at) { next_deadline_ = std::min(next_deadline_, at); }
  void check_deadlines(std::int64_t now);
  void drop(Connection& c);
  void drop_dead();
  Connection* longest_idle(std::int64_t now, std::int64_t* next_at);
  void accept_waiting(std::int64_t now);
  void set_listening(bool on);
  int wait_ms(std::int64_t now) const;
  void publish();

  int listen_fd_;
  GateHandler handler_;
  void* context_;
  const GateServerOptions& options_;
  const int limit_;
  int epoll_fd_ = -1;
  std::vector<std::unique_ptr<Connection>> slots_;  // nullptr: free
  std::vector<std::size_t> free_slots_;
  std::size_t count_ = 0;
  std::vector<Connection*> backlog_;  // complete frames waiting, room for replies
  std::vector<Connection*> next_backlog_;
  std::vector<Connection*> dead_;
  std::uint64_t round_ = 0;
  std::int64_t next_deadline_ = never;
  std::size_t grown_ = 0;    // input bytes above gate_input_base, all connections
  std::size_t buffers_ = 0;  // input and reply buffer bytes, all connections
  std::size_t freed_ = 0;    // buffer bytes freed since memory was last handed back
  std::uint64_t grows_ = 0, evicted_ = 0, sends_ = 0, blocked_sends_ = 0;
  bool running_ = true;
  GateEnd end_ = GateEnd::failed;
  bool listening_ = true;
  // Every slot taken and none idle long enough: the listener rests until a
  // connection closes or full_until_ passes.
  bool full_ = false;
  std::int64_t full_until_ = 0;
  // Out of descriptors: waiting connections stay queued a moment rather
  // than the loop spinning on a listener it cannot accept from.
  std::int64_t accept_pause_until_ = 0;
};

bool GateServer::watch(int fd, std::uint64_t tag, std::uint32_t events) {
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = tag;
  return epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) == 0;
}

// Watches for what the connection can use now: bytes while it reads, room
// while replies wait that no turn of its own will write.
void GateServer::rewatch(Connection& c) {
  bool waiting = waiting_frame(c);
  std::uint32_t want = 0;
  if (!c.eof && c.room() && c.unread_len() < c.in.size()) want |= EPOLLIN;
  if (c.pending() > 0 && !waiting) want |= EPOLLOUT;
  if (want != c.events) {
    epoll_event ev{};
    ev.events = want;
    ev.data.u64 = c.slot + first_slot;
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c.fd, &ev) != 0) {
      c.dead = true;
      return;
    }
    c.events = want;
  }
  // Served once a round, so listed once.
  if (waiting) next_backlog_.push_back(&c);
}

void GateServer::resize_input(Connection& c, std::size_t size) {
  grown_ = grown_ + size - c.in.size();
  buffers_ = buffers_ + size - c.in.size();
  if (size < c.in.size()) {
    freed_ += c.in.size() - size;
    std::vector<std::uint8_t> smaller(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(c.in_len));
    smaller.resize(size);
    c.in.swap(smaller);
  } else {
    c.in.resize(size);
    ++grows_;
  }
}

// Room for one more reply of the longest length: a connection that has
// never been answered (one only connected, or idle) holds no reply buffer.
void GateServer::reserve_reply(Connection& c) {
  if (c.out_len + gate_max_reply <= c.out.size()) return;
  std::size_t size = out_capacity;
  buffers_ = buffers_ + size - c.out.size();
  c.out.resize(size);
}

// Writes what the connection has pending without blocking, in one send
// when the socket takes it all; what the socket does not take moves to the
// front of the buffer.
void GateServer::write_pending(Connection& c, std::int64_t now) {
  while (!c.dead && c.out_pos < c.out_len) {
    ++sends_;
    ssize_t n = send(c.fd, c.out.data() + c.out_pos, c.out_len - c.out_pos,
                     MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      ++blocked_sends_;
      break;
    }
    if (n <= 0) {
      c.dead = true;
      break;
    }
    c.out_pos += static_cast<std::size_t>(n);
    c.last_active = now;
  }
  if (c.out_pos > 0) {
    std::memmove(c.out.data(), c.out.data() + c.out_pos, c.out_len - c.out_pos);
    c.out_len -= c.out_pos;
    c.out_pos = 0;
  }
}

// Writes what is pending, waiting up to the time limit; used for the reply
// that ends the service.
void GateServer::write_all_pending(Connection& c, int limit_ms) {
  std::int64_t end = now_ms() + limit_ms;
  while (!c.dead && c.pending() > 0) {
    write_pending(c, now_ms());
    if (c.dead || c.pending() == 0) break;
    int left = static_cast<int>(end - now_ms());
    if (left <= 0) break;
    pollfd p{c.fd, POLLOUT, 0};
    poll(&p, 1, left);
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
    note_deadline(c.close_by);
    return;
  }
  c.last_active = now;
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
      write_pending(c, now);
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
      note_deadline(c.close_by);
      c.in_len = pos;
      break;
    }
    if (p == Parse::partial) break;
    reserve_reply(c);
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
      note_deadline(now + options_.frame_timeout_ms);
    }
  }
  // The replies go out once the connection has no complete frame left;
  // between the turns of one backlog they gather (written within a turn
  // whenever the hold is full), so that a send carries more of them.
  if (running_ && !more) write_pending(c, now);
}

// One turn of a connection: what its socket reported, then its frames.
void GateServer::serve(Connection& c, std::uint32_t events, std::int64_t now) {
  c.turn = round_;
  if (events & EPOLLERR) c.dead = true;
  if (!c.dead && (events & EPOLLOUT)) write_pending(c, now);
  if (!c.dead && !c.eof && (events & (EPOLLIN | EPOLLHUP))) read_some(c, now);
  if (!c.dead) {
    serve_slice(c, now);
    // After the client's end of file: close once every complete frame is
    // answered; an incomplete one can never complete.
    if (c.eof && c.pending() == 0 && (c.unread_len() == 0 || c.partial_since >= 0)) c.dead = true;
  }
  if (!c.dead) rewatch(c);
  if (c.dead) dead_.push_back(&c);
}

// Closes connections whose incomplete frame or end has waited too long.
void GateServer::check_deadlines(std::int64_t now) {
  if (now < next_deadline_) return;
  next_deadline_ = never;
  for (auto& slot : slots_) {
    if (!slot || slot->dead) continue;
    Connection& c = *slot;
    bool due = (c.partial_since >= 0 && now - c.partial_since >= options_.frame_timeout_ms) ||
               (c.close_by >= 0 && now >= c.close_by);
    if (due) {
      c.dead = true;
      dead_.push_back(&c);
      continue;
    }
    if (c.partial_since >= 0) note_deadline(c.partial_since + options_.frame_timeout_ms);
    if (c.close_by >= 0) note_deadline(c.close_by);
  }
}

void GateServer::drop(Connection& c) {
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c.fd, nullptr);
  close(c.fd);
  grown_ -= c.in.size() - gate_input_base;
  buffers_ -= c.in.size() + c.out.size();
  freed_ += c.in.capacity() + c.out.capacity();
  std::size_t slot = c.slot;
  slots_[slot].reset();
  free_slots_.push_back(slot);
  --count_;
  full_ = false;  // a slot is free
}

void GateServer::drop_dead() {
  if (dead_.empty()) return;
  for (Connection* c : dead_) drop(*c);
  dead_.clear();
  if (count_ == 0 || freed_ >= trim_after) {
    if (count_ == 0) {
      close_epoll();
      backlog_.shrink_to_fit();
      next_backlog_.shrink_to_fit();
    }
    hand_back_memory();
    freed_ = 0;
  }
}

// The connection idle the longest, once that is at least gate_evict_idle_ms;
// else nullptr, and *next_at says when the longest-idle one will be. One
// whose socket holds bytes not read yet is not idle: its call has come.
Connection* GateServer::longest_idle(std::int64_t now, std::int64_t* next_at) {
  *next_at = never;
  for (;;) {
    Connection* best = nullptr;
    for (auto& slot : slots_) {
      if (slot && slot->idle() && (best == nullptr || slot->last_active < best->last_active))
        best = slot.get();
    }
    if (best == nullptr) return nullptr;
    if (now - best->last_active < gate_evict_idle_ms) {
      *next_at = best->last_active + gate_evict_idle_ms;
      return nullptr;
    }
    std::uint8_t byte = 0;
    ssize_t got = recv(best->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return best;
    // Bytes (or its end, or an error) wait for its next turn.
    best->last_active = now;
  }
}

void GateServer::accept_waiting(std::int64_t now) {
  for (;;) {
    Connection* room_from = nullptr;
    if (static_cast<int>(count_) >= limit_) {
      std::int64_t next_at = never;
      room_from = longest_idle(now, &next_at);
      if (room_from == nullptr) {
        full_ = true;
        full_until_ = std::min(next_at, now + full_recheck_ms);
        return;
      }
    }
    if (!open_epoll()) {
      accept_pause_until_ = now + 100;
      return;
    }
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        accept_pause_until_ = now + 100;
      return;
    }
    if (!peer_allowed(fd, options_.peer_uid)) {
      close(fd);
      continue;
    }
    if (room_from != nullptr) {
      // Idle: nothing of it is lost. Its slot is the newcomer's.
      drop(*room_from);
      ++evicted_;
    }
    std::size_t slot;
    if (!free_slots_.empty()) {
      slot = free_slots_.back();
      free_slots_.pop_back();
    } else {
      slot = slots_.size();
      slots_.emplace_back();
    }
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->slot = slot;
    c->in.resize(gate_input_base);
    c->last_active = now;
    c->events = EPOLLIN;
    if (!watch(fd, slot + first_slot, EPOLLIN)) {
      close(fd);
      free_slots_.push_back(slot);
      return;
    }
    buffers_ += c->in.size();
    slots_[slot] = std::move(c);
    ++count_;
  }
}

// The epoll set exists while there are connections; without any, the
// listener and the stop descriptor are polled, so that a service nobody
// talks to holds no descriptor beyond them.
bool GateServer::open_epoll() {
  if (epoll_fd_ >= 0) return true;
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ < 0) return false;
  if (!watch(listen_fd_, listener_tag, listening_ ? static_cast<std::uint32_t>(EPOLLIN) : 0u) ||
      (options_.stop_fd >= 0 && !watch(options_.stop_fd, stop_tag, EPOLLIN)) ||
      (options_.wake_fd >= 0 && !watch(options_.wake_fd, wake_tag, EPOLLIN))) {
    close_epoll();
    return false;
  }
  return true;
}

void GateServer::close_epoll() {
  if (epoll_fd_ < 0) return;
  close(epoll_fd_);
  epoll_fd_ = -1;
}

int GateServer::wait_events(std::vector<epoll_event>& events, int timeout_ms) {
  if (epoll_fd_ >= 0)
    return epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), timeout_ms);
  pollfd p[3] = {{listen_fd_, static_cast<short>(listening_ ? POLLIN : 0), 0},
                 {options_.stop_fd, POLLIN, 0},
                 {options_.wake_fd, POLLIN, 0}};
  int rc = poll(p, 3, timeout_ms);
  if (rc <= 0) return rc;
  int n = 0;
  if (p[0].revents != 0) events[static_cast<std::size_t>(n++)].data.u64 = listener_tag;
  if (p[1].revents != 0) events[static_cast<std::size_t>(n++)].data.u64 = stop_tag;
  if (p[2].revents != 0) events[static_cast<std::size_t>(n++)].data.u64 = wake_tag;
  return n;
}

void GateServer::set_listening(bool on) {
  if (on == listening_) return;
  if (epoll_fd_ < 0) {
    listening_ = on;
    return;
  }
  epoll_event ev{};
  ev.events = on ? static_cast<std::uint32_t>(EPOLLIN) : 0u;
  ev.data.u64 = listener_tag;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, listen_fd_, &ev) == 0) listening_ = on;
}

// How long the next wait may be: not at all while frames wait, else until
// the earliest deadline or the listener's rest ends; -1: until an event.
int GateServer::wait_ms(std::int64_t now) const {
  if (!backlog_.empty()) return 0;
  std::int64_t at = next_deadline_;
  if (accept_pause_until_ > now) at = std::min(at, accept_pause_until_);
  if (full_) at = std::min(at, full_until_);
  if (at == never) return -1;
  std::int64_t wait = std::max<std::int64_t>(0, at - now) + 1;
  return static_cast<int>(std::min<std::int64_t>(wait, 60000));
}

void GateServer::publish() {
  GateStats* s = options_.stats;
  if (s == nullptr) return;
  s->connections.store(count_, std::memory_order_relaxed);
  s->buffer_bytes.store(buffers_, std::memory_order_relaxed);
  s->grown_bytes.store(grown_, std::memory_order_relaxed);
  s->input_grows.store(grows_, std::memory_order_relaxed);
  s->evicted.store(evicted_, std::memory_order_relaxed);
  s->sends.store(sends_, std::memory_order_relaxed);
  s->blocked_sends.store(blocked_sends_, std::memory_order_relaxed);
}

GateEnd GateServer::run() {
  std::vector<epoll_event> events(static_cast<std::size_t>(std::min(limit_, 1024)) + 2);
  while (running_) {
    if (termination_requested()) {
      end_ = GateEnd::terminated;
      break;
    }
    std::int64_t now = now_ms();
    if (full_ && now >= full_until_) full_ = false;
    set_listening(!full_ && now >= accept_pause_until_);
    publish();
    int n = wait_events(events, wait_ms(now));
    if (n < 0) {
      if (errno == EINTR) continue;
      end_ = GateEnd::failed;
      break;
    }
    now = now_ms();
    ++round_;
    bool stop = false, incoming = false, woken = false;
    for (int i = 0; i < n; ++i) {
      std::uint64_t tag = events[static_cast<std::size_t>(i)].data.u64;
      stop = stop || tag == stop_tag;
      incoming = incoming || tag == listener_tag;
      woken = woken || tag == wake_tag;
    }
    if (stop) {
      end_ = termination_requested() ? GateEnd::terminated : GateEnd::stop_fd;
      break;
    }
    // Between two calls: every call answered so far was answered whole.
    if (woken && options_.on_wake != nullptr) options_.on_wake(context_);
    next_backlog_.clear();
    // Every connection that has something to say gets one turn: those the
    // sockets reported, then those with frames left from their last turn.
    // A turn is at most one slice, so a call waits at most one slice of
    // each busy connection.
    for (int i = 0; i < n && running_; ++i) {
      std::uint64_t tag = events[static_cast<std::size_t>(i)].data.u64;
      if (tag < first_slot) continue;
      Connection* c = slots_[tag - first_slot].get();
      if (c != nullptr && !c->dead) serve(*c, events[static_cast<std::size_t>(i)].events, now);
    }
    for (Connection* c : backlog_) {
      if (!running_) break;
      if (!c->dead && c->turn != round_) serve(*c, 0, now);
    }
    backlog_.swap(next_backlog_);
    if (!running_) break;
    check_deadlines(now);
    // Closed only now, so that no event of this round can name a slot that
    // a new connection has taken.
    if (!dead_.empty()) {
      backlog_.erase(std::remove_if(backlog_.begin(), backlog_.end(),
                                    [](Connection* c) { return c->dead; }),
                     backlog_.end());
      drop_dead();
    }
    if (incoming) {
      accept_waiting(now);
      if (count_ == 0) close_epoll();
    }
  }
  publish();
  return end_;
}

void GateServer::close_all() {
  // Replies already answered go out if the sockets take them now.
  std::int64_t now = now_ms();
  for (auto& slot : slots_) {
    if (!slot) continue;
    if (!slot->dead) write_pending(*slot, now);
    close(slot->fd);
    slot.reset();
  }
  count_ = 0;
  buffers_ = grown_ = 0;
  publish();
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
