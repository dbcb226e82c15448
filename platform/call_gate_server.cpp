// The service side of the call gate: the serving loops over the listening
// socket and its connections (the frame format is in call_gate.h).
//
// Several serving threads ("shards"), each with its own connections in its
// own epoll set; the first also watches the listener and the reload
// descriptor, accepts, keeps the connection cap and hands each new
// connection to the shard serving the fewest. The handler is called by one
// shard at a time: a shard takes the handler's turn (first come first
// served) for one slice of one connection's frames.
//
// Within a shard, a wake-up serves only the connections that have
// something to say: an event of their socket (bytes to read, room to write
// their held replies) or complete frames left from their last turn. A turn
// reads what the socket holds, answers up to a slice of complete frames and
// writes the replies in one send; connections that stay silent or whose
// client does not read cost nothing per call. Timeouts of incomplete frames
// are kept as the earliest deadline, so the connections are looked through
// only when one is due.
//
// Across shards: the counts and byte totals are shared atomics; a shard
// publishes when each of its connections is idle (and since when), so that
// the accepting shard can find the longest-idle connection of all when the
// cap is reached; it asks that connection's shard to close it (that shard
// checks once more that nothing has come) and accepts once it is gone.
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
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
// After a round that served connections, a shard looks for more this long
// before it sleeps.
constexpr int busy_poll_us = 50;

// Event tags: the listener, the stop descriptor, the wake descriptor, the
// shard's own notice descriptor, then slot + first_slot.
constexpr std::uint64_t listener_tag = 0;
constexpr std::uint64_t stop_tag = 1;
constexpr std::uint64_t wake_tag = 2;
constexpr std::uint64_t notice_tag = 3;
constexpr std::uint64_t first_slot = 4;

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
  // For the accepting shard: last_active while idle(), else -1; and that it
  // has asked for this connection to be closed for room. Of two idle since
  // the same millisecond, the one accepted first (lower seq) is the longer.
  std::atomic<std::int64_t> idle_since{-1};
  std::uint64_t seq = 0;
  bool frames_left = false;  // its last slice ended with complete frames left
  std::atomic<bool> evict_asked{false};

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

// Under AddressSanitizer memory comes from the sanitizer's allocator, not
// glibc's: malloc_trim would walk glibc arenas that were never made (it
// crashes when called from a thread), and there is nothing of glibc's to
// hand back.
#if defined(__SANITIZE_ADDRESS__)
#define TEV_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEV_SANITIZER_ALLOCATOR 1
#endif
#endif

void hand_back_memory() {
#if defined(__GLIBC__) && !defined(TEV_SANITIZER_ALLOCATOR)
  malloc_trim(0);
#endif
}

// The handler's turn: taken in the order the shards asked for it (a
// ticket each). A turn is a slice of calls, mostly a few microseconds, so
// a shard whose ticket is not yet served first spins a moment before it
// sleeps; the one that ends its turn wakes the sleepers only when there
// are any.
class TurnLock {
 public:
  void lock() {
    const std::uint64_t mine = next_.fetch_add(1);
    for (int i = 0; i < spins; ++i) {
      if (serving_.load() == mine) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    sleepers_.fetch_add(1);
    {
      std::unique_lock<std::mutex> hold(m_);
      cv_.wait(hold, [&] { return serving_.load() == mine; });
    }
    sleepers_.fetch_sub(1);
  }
  void unlock() {
    serving_.fetch_add(1);
    if (sleepers_.load() == 0) return;
    { std::lock_guard<std::mutex> hold(m_); }
    cv_.notify_all();
  }

 private:
  static constexpr int spins = 4000;  // some tens of microseconds
  std::atomic<std::uint64_t> next_{0};
  std::atomic<std::uint64_t> serving_{0};
  std::atomic<int> sleepers_{0};
  std::mutex m_;
  std::condition_variable cv_;
};

class GateServer;

// What the shards share.
struct Gate {
  Gate(int listen_fd, GateHandler handler, void* context, const GateServerOptions& options)
      : listen_fd(listen_fd),
        handler(handler),
        context(context),
        options(options),
        limit(connection_limit(options)) {
    sigemptyset(&turn_set);
    if (options.turn_signal != 0) sigaddset(&turn_set, options.turn_signal);
  }

  int listen_fd;
  GateHandler handler;
  void* context;
  const GateServerOptions& options;
  const int limit;
  TurnLock turn;
  std::vector<std::unique_ptr<GateServer>> shards;  // [0] accepts
  std::atomic<bool> ending{false};
  std::mutex end_mutex;
  GateEnd end = GateEnd::failed;
  std::atomic<std::size_t> count{0};    // connections, accepted and not closed
  std::atomic<std::size_t> grown{0};    // input bytes above gate_input_base
  std::atomic<std::size_t> buffers{0};  // input and reply buffer bytes
  std::atomic<std::uint64_t> grows{0}, evicted{0}, sends{0}, blocked_sends{0};
  // The accepting shard rests its listener for want of a slot: a close
  // anywhere wakes it.
  std::atomic<bool> acceptor_full{false};
  // Closes for room asked of a shard and not yet done.
  std::atomic<int> evictions_asked{0};
  std::uint64_t accepted = 0;  // by the accepting shard: the next seq
  // A shard that lets the others in before another slice of a backlog
  // waits here for one of their rounds.
  std::mutex pass_mutex;
  std::condition_variable pass_cv;
  std::atomic<int> pass_waiters{0};
  void passed() {
    if (pass_waiters.load() == 0) return;
    { std::lock_guard<std::mutex> hold(pass_mutex); }
    pass_cv.notify_all();
  }

  // The handler's turn, with the turn signal open during it.
  void take_turn() {
    turn.lock();
    if (options.turn_signal != 0) pthread_sigmask(SIG_UNBLOCK, &turn_set, nullptr);
  }
  void end_turn() {
    if (options.turn_signal != 0) pthread_sigmask(SIG_BLOCK, &turn_set, nullptr);
    turn.unlock();
  }
  sigset_t turn_set;  // options.turn_signal alone

  // Serving ends for every shard, with the first reason given.
  void finish(GateEnd why);
  void publish();
};

class GateServer {
 public:
  GateServer(Gate& gate, std::size_t index)
      : gate_(gate),
        acceptor_(index == 0),
        listen_fd_(gate.listen_fd),
        handler_(gate.handler),
        context_(gate.context),
        options_(gate.options),
        limit_(gate.limit) {}
  ~GateServer() { close_epoll(); }

  GateEnd run();
  void close_all();
  // From another shard: wakes this one to look at its inbox and at the
  // connections asked to close.
  void notice();
  // From the accepting shard: a connection for this shard to serve.
  void hand(int fd, std::int64_t at, std::uint64_t seq);
  std::size_t load() const { return load_.load(std::memory_order_relaxed); }
  // The idle connection of this shard idle the longest, as published;
  // nullptr when none (not locked: the caller holds slots_mutex_).
  Connection* published_idle(std::int64_t* since, std::uint64_t* seq);
  std::mutex& slots_mutex() { return slots_mutex_; }
  // True when this shard's epoll set has events it has not taken yet;
  // *round is then the round of this shard that serves them.
  bool events_waiting(std::uint64_t* round);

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
  void publish_idle(Connection& c);
  Connection* longest_idle(std::int64_t now, std::int64_t* next_at, bool may_ask, bool* asked);
  int accept_one(std::int64_t now);
  void rest(std::int64_t now, std::int64_t next_at);
  void accept_waiting(std::int64_t now);
  bool adopt(int fd, std::int64_t at, std::uint64_t seq);
  void take_notices(std::int64_t now);
  void evict_asked(std::int64_t now);
  void set_listening(bool on);
  int wait_ms(std::int64_t now) const;
  void let_others_in();
  void end_with(GateEnd why) {
    running_ = false;
    gate_.finish(why);
  }

  Gate& gate_;
  const bool acceptor_;  // the first shard accepts
  int listen_fd_;
  GateHandler handler_;
  void* context_;
  const GateServerOptions& options_;
  const int limit_;
  int epoll_fd_ = -1;
  // Notices (connections handed over, a close asked for, the end) set
  // noticed_ and wake the shard: through notice_fd_, an eventfd in the
  // epoll set, while the set exists; else through notice_cv_, on which a
  // shard without connections waits (the accepting one has none to wait
  // for then: it polls the listener and the stop descriptor).
  std::mutex notice_mutex_;
  std::condition_variable notice_cv_;
  int notice_fd_ = -1;
  std::atomic<bool> noticed_{false};
  // Where the loop is, for a shard that lets this one in: (waits << 1) |
  // 1 while in a wait, the waits begun so far; the rounds whose events
  // were all served; and that this shard is itself letting others in.
  std::atomic<std::uint64_t> wait_state_{0};
  std::atomic<std::uint64_t> rounds_done_{0};
  std::atomic<bool> yielding_{false};
  std::uint64_t waits_ = 0;
  bool served_last_ = false;  // the last round served a connection
  std::vector<std::unique_ptr<Connection>> slots_;  // nullptr: free
  std::mutex slots_mutex_;  // slots_ as the accepting shard looks through it
  std::vector<std::size_t> free_slots_;
  std::size_t count_ = 0;
  std::atomic<std::size_t> load_{0};  // count_ and what waits in the inbox
  std::mutex inbox_mutex_;
  struct Handed {
    int fd;
    std::int64_t at;  // when accepted
    std::uint64_t seq;
  };
  std::vector<Handed> inbox_;  // connections handed over, not yet adopted
  std::vector<Connection*> backlog_;  // complete frames waiting, room for replies
  std::vector<Connection*> next_backlog_;
  std::vector<Connection*> dead_;
  std::uint64_t round_ = 0;
  std::int64_t next_deadline_ = never;
  std::size_t freed_ = 0;    // buffer bytes freed since memory was last handed back
  bool running_ = true;
  bool listening_ = true;
  // Every slot taken and none idle long enough: the listener rests until a
  // connection closes or full_until_ passes.
  bool full_ = false;
  std::int64_t full_until_ = 0;
  // Out of descriptors: waiting connections stay queued a moment rather
  // than the loop spinning on a listener it cannot accept from.
  std::int64_t accept_pause_until_ = 0;
  // Accepted while every slot was taken: it waits here for the slot of the
  // idle connection its shard was asked to close.
  int newcomer_ = -1;
};

void Gate::finish(GateEnd why) {
  {
    std::lock_guard<std::mutex> hold(end_mutex);
    if (ending.load(std::memory_order_relaxed)) return;
    end = why;
    ending.store(true, std::memory_order_relaxed);
  }
  for (auto& shard : shards) shard->notice();
}

void Gate::publish() {
  GateStats* s = options.stats;
  if (s == nullptr) return;
  s->connections.store(count.load(std::memory_order_relaxed), std::memory_order_relaxed);
  s->buffer_bytes.store(buffers.load(std::memory_order_relaxed), std::memory_order_relaxed);
  s->grown_bytes.store(grown.load(std::memory_order_relaxed), std::memory_order_relaxed);
  s->input_grows.store(grows.load(std::memory_order_relaxed), std::memory_order_relaxed);
  s->evicted.store(evicted.load(std::memory_order_relaxed), std::memory_order_relaxed);
  s->sends.store(sends.load(std::memory_order_relaxed), std::memory_order_relaxed);
  s->blocked_sends.store(blocked_sends.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void GateServer::notice() {
  std::lock_guard<std::mutex> hold(notice_mutex_);
  noticed_.store(true, std::memory_order_relaxed);
  if (notice_fd_ >= 0) {
    std::uint64_t one = 1;
    // Only a full counter refuses the write, and then a notice is pending.
    ssize_t n = write(notice_fd_, &one, sizeof one);
    (void)n;
  } else {
    notice_cv_.notify_one();
  }
}

void GateServer::hand(int fd, std::int64_t at, std::uint64_t seq) {
  load_.fetch_add(1, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> hold(inbox_mutex_);
    inbox_.push_back({fd, at, seq});
  }
  notice();
}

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
  if (size < c.in.size()) {
    const std::size_t less = c.in.size() - size;
    gate_.grown.fetch_sub(less, std::memory_order_relaxed);
    gate_.buffers.fetch_sub(less, std::memory_order_relaxed);
    freed_ += less;
    std::vector<std::uint8_t> smaller(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(c.in_len));
    smaller.resize(size);
    c.in.swap(smaller);
  } else {
    const std::size_t more = size - c.in.size();
    gate_.grown.fetch_add(more, std::memory_order_relaxed);
    gate_.buffers.fetch_add(more, std::memory_order_relaxed);
    c.in.resize(size);
    gate_.grows.fetch_add(1, std::memory_order_relaxed);
  }
}

// Room for one more reply of the longest length: a connection that has
// never been answered (one only connected, or idle) holds no reply buffer.
void GateServer::reserve_reply(Connection& c) {
  if (c.out_len + gate_max_reply <= c.out.size()) return;
  std::size_t size = out_capacity;
  gate_.buffers.fetch_add(size - c.out.size(), std::memory_order_relaxed);
  c.out.resize(size);
}

// Writes what the connection has pending without blocking, in one send
// when the socket takes it all; what the socket does not take moves to the
// front of the buffer.
void GateServer::write_pending(Connection& c, std::int64_t now) {
  while (!c.dead && c.out_pos < c.out_len) {
    gate_.sends.fetch_add(1, std::memory_order_relaxed);
    ssize_t n = send(c.fd, c.out.data() + c.out_pos, c.out_len - c.out_pos,
                     MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      gate_.blocked_sends.fetch_add(1, std::memory_order_relaxed);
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
    if (size < gate_input_max && c.pending() == 0 &&
        gate_.grown.load(std::memory_order_relaxed) + size <= gate_input_budget)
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
// replies have room; the replies go out in one send. The handler's turn is
// taken at the first call of the slice and kept to its end.
void GateServer::serve_slice(Connection& c, std::int64_t now) {
  std::size_t pos = c.in_pos;
  bool served = false;
  bool my_turn = false;
  for (int n = 0; n < gate_slice_frames; ++n) {
    if (!c.room()) {
      // The hold is full: what the socket takes now makes room again.
      write_pending(c, now);
      if (c.dead || !c.room()) break;
    }
    if (termination_requested()) {
      end_with(GateEnd::terminated);
      break;
    }
    if (gate_.ending.load(std::memory_order_relaxed)) {
      running_ = false;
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
      if (!my_turn) {
        // A backlog goes on only after the calls that came meanwhile on
        // the other shards' connections have asked for their turn.
        if (c.frames_left && gate_.shards.size() > 1) let_others_in();
        gate_.take_turn();
        my_turn = true;
        if (options_.wake_pending != nullptr && options_.on_wake != nullptr && options_.wake_pending())
          options_.on_wake(context_);
        // Whatever ended serving while this shard waited for its turn
        // comes before this call.
        if (termination_requested()) {
          end_with(GateEnd::terminated);
          break;
        }
        if (gate_.ending.load(std::memory_order_relaxed)) {
          running_ = false;
          break;
        }
      }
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
        // No other shard calls the handler after this one.
        end_with(GateEnd::stopped);
        gate_.end_turn();
        my_turn = false;
        write_all_pending(c, 2000);
      }
    }
    pos += len;
    served = true;
    if (!running_) break;
  }
  if (my_turn) gate_.end_turn();
  c.in_pos = pos;
  if (c.in_pos == c.in_len) c.in_pos = c.in_len = 0;
  bool more = false;  // complete frames wait for the next turn
  c.frames_left = false;
  if (c.unread_len() == 0) {
    c.partial_since = -1;
  } else {
    std::size_t len = 0;
    Parse next = frame_at(c.unread(), c.unread_len(), &len);
    more = next == Parse::complete;
    c.frames_left = more;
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

bool GateServer::events_waiting(std::uint64_t* round) {
  std::lock_guard<std::mutex> hold(notice_mutex_);
  if (epoll_fd_ < 0) return false;
  pollfd p{epoll_fd_, POLLIN, 0};
  if (poll(&p, 1, 0) != 1) return false;
  std::uint64_t state = wait_state_.load();
  // In a wait: that wait brings them; else the next one.
  *round = (state >> 1) + ((state & 1) != 0 ? 0 : 1);
  return true;
}

// Waits until every other shard whose epoll set holds events has served a
// round with them (so that a call come there meanwhile has asked for its
// turn before this shard's next slice of a backlog), unless that shard is
// letting others in itself. A shard whose events went away without such a
// round (its round before took them) is looked at again each millisecond.
void GateServer::let_others_in() {
  yielding_.store(true);
  gate_.passed();
  for (auto& shard : gate_.shards) {
    GateServer& other = *shard;
    if (&other == this || other.yielding_.load()) continue;
    std::uint64_t round = 0;
    if (!other.events_waiting(&round)) continue;
    std::unique_lock<std::mutex> hold(gate_.pass_mutex);
    gate_.pass_waiters.fetch_add(1);
    while (other.rounds_done_.load() < round && !other.yielding_.load() &&
           !gate_.ending.load(std::memory_order_relaxed)) {
      if (gate_.pass_cv.wait_for(hold, std::chrono::milliseconds(1)) == std::cv_status::timeout) {
        hold.unlock();
        std::uint64_t again = 0;
        bool waiting = other.events_waiting(&again);
        hold.lock();
        if (!waiting) break;
      }
    }
    gate_.pass_waiters.fetch_sub(1);
  }
  yielding_.store(false);
}

// What the accepting shard reads of a connection: since when it is idle.
void GateServer::publish_idle(Connection& c) {
  std::int64_t since = c.idle() ? c.last_active : -1;
  if (c.idle_since.load(std::memory_order_relaxed) != since)
    c.idle_since.store(since, std::memory_order_relaxed);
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
  publish_idle(c);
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
      publish_idle(c);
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
  gate_.grown.fetch_sub(c.in.size() - gate_input_base, std::memory_order_relaxed);
  gate_.buffers.fetch_sub(c.in.size() + c.out.size(), std::memory_order_relaxed);
  freed_ += c.in.capacity() + c.out.capacity();
  const bool asked = c.evict_asked.load(std::memory_order_relaxed);
  std::size_t slot = c.slot;
  {
    std::lock_guard<std::mutex> hold(slots_mutex_);
    slots_[slot].reset();
  }
  free_slots_.push_back(slot);
  --count_;
  load_.fetch_sub(1, std::memory_order_relaxed);
  const bool last = gate_.count.fetch_sub(1, std::memory_order_relaxed) == 1;
  if (asked) gate_.evictions_asked.fetch_sub(1, std::memory_order_relaxed);
  // A slot is free.
  if (acceptor_) {
    full_ = false;
    gate_.acceptor_full.store(false, std::memory_order_relaxed);
  } else if (asked || last || gate_.acceptor_full.exchange(false, std::memory_order_relaxed)) {
    gate_.shards[0]->notice();
  }
}

void GateServer::drop_dead() {
  if (dead_.empty()) return;
  for (Connection* c : dead_) drop(*c);
  dead_.clear();
  const bool none = gate_.count.load(std::memory_order_relaxed) == 0;
  if (count_ == 0 || none || freed_ >= trim_after) {
    if (count_ == 0) {
      if (!acceptor_ || none) close_epoll();
      backlog_.shrink_to_fit();
      next_backlog_.shrink_to_fit();
    }
    if (none || freed_ >= trim_after) {
      hand_back_memory();
      freed_ = 0;
    }
  }
}

Connection* GateServer::published_idle(std::int64_t* since, std::uint64_t* seq) {
  Connection* best = nullptr;
  std::int64_t best_since = never;
  for (auto& slot : slots_) {
    if (!slot || slot->evict_asked.load(std::memory_order_relaxed)) continue;
    std::int64_t at = slot->idle_since.load(std::memory_order_relaxed);
    if (at >= 0 && (at < best_since || (at == best_since && slot->seq < best->seq))) {
      best = slot.get();
      best_since = at;
    }
  }
  *since = best_since;
  *seq = best != nullptr ? best->seq : 0;
  return best;
}

// The connection idle the longest of all shards, once that is at least
// gate_evict_idle_ms; else nullptr, and *next_at says when the longest-idle
// one will be. One of this shard whose socket holds bytes not read yet is
// not idle: its call has come. One of another shard is returned unchecked
// with *asked set; when may_ask, it is marked as asked to close (its shard
// checks it, closes it and wakes this one), else the result says only that
// there is one.
Connection* GateServer::longest_idle(std::int64_t now, std::int64_t* next_at, bool may_ask,
                                     bool* asked) {
  *next_at = never;
  *asked = false;
  // Every shard's slots held still (always taken in shard order, and only
  // here more than one).
  std::vector<std::unique_lock<std::mutex>> holds;
  holds.reserve(gate_.shards.size());
  for (auto& shard : gate_.shards) holds.emplace_back(shard->slots_mutex());
  for (;;) {
    Connection* best = nullptr;
    std::int64_t best_since = never;
    GateServer* owner = nullptr;
    std::uint64_t best_seq = 0;
    for (auto& shard : gate_.shards) {
      std::int64_t since = never;
      std::uint64_t seq = 0;
      Connection* c = shard->published_idle(&since, &seq);
      if (c != nullptr && (since < best_since || (since == best_since && seq < best_seq))) {
        best_seq = seq;
        best = c;
        best_since = since;
        owner = shard.get();
      }
    }
    if (best == nullptr) return nullptr;
    if (now - best_since < gate_evict_idle_ms) {
      *next_at = best_since + gate_evict_idle_ms;
      return nullptr;
    }
    if (owner != this) {
      *asked = true;
      if (may_ask) {
        gate_.evictions_asked.fetch_add(1, std::memory_order_relaxed);
        best->evict_asked.store(true, std::memory_order_relaxed);
        owner->notice();
      }
      return best;
    }
    std::uint8_t byte = 0;
    ssize_t got = recv(best->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return best;
    // Bytes (or its end, or an error) wait for its next turn.
    best->last_active = now;
    publish_idle(*best);
  }
}

// Asked by the accepting shard: closes the connections asked for that are
// still idle, with no byte come since.
void GateServer::evict_asked(std::int64_t now) {
  bool kept = false;
  for (auto& slot : slots_) {
    if (!slot || !slot->evict_asked.load(std::memory_order_relaxed)) continue;
    Connection& c = *slot;
    std::uint8_t byte = 0;
    ssize_t got = c.idle() ? recv(c.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) : 0;
    if (c.idle() && got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      c.dead = true;
      dead_.push_back(&c);
      gate_.evicted.fetch_add(1, std::memory_order_relaxed);
    } else {
      // Its call has come (or it is closing anyway): it keeps its slot.
      if (!c.dead) c.last_active = now;
      publish_idle(c);
      c.evict_asked.store(false, std::memory_order_relaxed);
      gate_.evictions_asked.fetch_sub(1, std::memory_order_relaxed);
      kept = true;
    }
  }
  drop_dead();
  if (kept) gate_.shards[0]->notice();
}

// Makes a connection of an accepted descriptor; false when it cannot be
// watched (then it is closed).
bool GateServer::adopt(int fd, std::int64_t at, std::uint64_t seq) {
  std::size_t slot;
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
  } else {
    slot = slots_.size();
    std::lock_guard<std::mutex> hold(slots_mutex_);
    slots_.emplace_back();
  }
  auto c = std::make_unique<Connection>();
  c->fd = fd;
  c->slot = slot;
  c->in.resize(gate_input_base);
  c->last_active = at;
  c->seq = seq;
  c->events = EPOLLIN;
  if (!open_epoll() || !watch(fd, slot + first_slot, EPOLLIN)) {
    close(fd);
    free_slots_.push_back(slot);
    load_.fetch_sub(1, std::memory_order_relaxed);
    gate_.count.fetch_sub(1, std::memory_order_relaxed);
    if (count_ == 0 && !acceptor_) close_epoll();
    return false;
  }
  gate_.buffers.fetch_add(c->in.size(), std::memory_order_relaxed);
  publish_idle(*c);
  {
    std::lock_guard<std::mutex> hold(slots_mutex_);
    slots_[slot] = std::move(c);
  }
  ++count_;
  return true;
}

// The shard's notice: connections handed over, closes asked for, the end.
void GateServer::take_notices(std::int64_t now) {
  {
    std::lock_guard<std::mutex> hold(notice_mutex_);
    noticed_.store(false, std::memory_order_relaxed);
    std::uint64_t value = 0;
    if (notice_fd_ >= 0) {
      ssize_t n = read(notice_fd_, &value, sizeof value);
      (void)n;
    }
  }
  std::vector<Handed> fds;
  {
    std::lock_guard<std::mutex> hold(inbox_mutex_);
    fds.swap(inbox_);
  }
  for (const Handed& h : fds) adopt(h.fd, h.at, h.seq);
  if (gate_.evictions_asked.load(std::memory_order_relaxed) > 0) evict_asked(now);
  if (acceptor_) full_ = false;  // a slot may be free: look again
}

// An accepted descriptor of a peer that may be served; -1 when none is
// waiting (or none can be accepted now).
int GateServer::accept_one(std::int64_t now) {
  for (;;) {
    if (!open_epoll()) {
      accept_pause_until_ = now + 100;
      return -1;
    }
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        accept_pause_until_ = now + 100;
      return -1;
    }
    if (peer_allowed(fd, options_.peer_uid)) return fd;
    close(fd);
  }
}

// The listener rests until a slot is free or may be made free.
void GateServer::rest(std::int64_t now, std::int64_t next_at) {
  full_ = true;
  full_until_ = std::min(next_at, now + full_recheck_ms);
  gate_.acceptor_full.store(true, std::memory_order_relaxed);
}

void GateServer::accept_waiting(std::int64_t now) {
  for (;;) {
    int fd = -1;
    if (static_cast<int>(gate_.count.load(std::memory_order_relaxed)) >= limit_) {
      std::int64_t next_at = never;
      bool asked = false;
      if (newcomer_ < 0) {
        // Someone to make room for first; the room after.
        if (longest_idle(now, &next_at, false, &asked) == nullptr) return rest(now, next_at);
        newcomer_ = accept_one(now);
        if (newcomer_ < 0) return;
      }
      if (gate_.evictions_asked.load(std::memory_order_relaxed) > 0) return rest(now, never);
      Connection* room_from = longest_idle(now, &next_at, true, &asked);
      // Another shard closes the one asked for and wakes this one.
      if (room_from == nullptr || asked) return rest(now, next_at);
      // Idle: nothing of it is lost. Its slot is the newcomer's.
      room_from->dead = true;
      dead_.push_back(room_from);
      gate_.evicted.fetch_add(1, std::memory_order_relaxed);
      drop_dead();
    }
    if (newcomer_ >= 0) {
      fd = newcomer_;
      newcomer_ = -1;
    } else {
      fd = accept_one(now);
      if (fd < 0) return;
    }
    gate_.count.fetch_add(1, std::memory_order_relaxed);
    const std::uint64_t seq = gate_.accepted++;
    GateServer* to = this;
    for (auto& shard : gate_.shards)
      if (shard->load() < to->load()) to = shard.get();
    if (to == this) {
      load_.fetch_add(1, std::memory_order_relaxed);
      if (!adopt(fd, now, seq)) return;
    } else {
      to->hand(fd, now, seq);
    }
  }
}

// The epoll set exists while there are connections; without any, the
// listener, the stop, wake and notice descriptors are polled, so that a
// service nobody talks to holds no descriptor beyond them.
bool GateServer::open_epoll() {
  if (epoll_fd_ >= 0) return true;
  {
    // Made and closed under the notice lock: other shards look at both.
    std::lock_guard<std::mutex> hold(notice_mutex_);
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd_ < 0) return false;
    notice_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  if (notice_fd_ < 0 || (acceptor_ &&
       !watch(listen_fd_, listener_tag, listening_ ? static_cast<std::uint32_t>(EPOLLIN) : 0u)) ||
      (options_.stop_fd >= 0 && !watch(options_.stop_fd, stop_tag, EPOLLIN)) ||
      (acceptor_ && options_.wake_fd >= 0 && !watch(options_.wake_fd, wake_tag, EPOLLIN)) ||
      !watch(notice_fd_, notice_tag, EPOLLIN)) {
    close_epoll();
    return false;
  }
  return true;
}

void GateServer::close_epoll() {
  if (epoll_fd_ < 0) return;
  std::lock_guard<std::mutex> hold(notice_mutex_);
  close(epoll_fd_);
  epoll_fd_ = -1;
  if (notice_fd_ >= 0) close(notice_fd_);
  notice_fd_ = -1;
}

int GateServer::wait_events(std::vector<epoll_event>& events, int timeout_ms) {
  if (noticed_.load(std::memory_order_relaxed)) timeout_ms = 0;
  if (epoll_fd_ >= 0)
    return epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), timeout_ms);
  if (!acceptor_) {
    std::unique_lock<std::mutex> hold(notice_mutex_);
    auto noticed = [&] { return noticed_.load(std::memory_order_relaxed); };
    if (timeout_ms < 0) notice_cv_.wait(hold, noticed);
    else notice_cv_.wait_for(hold, std::chrono::milliseconds(timeout_ms), noticed);
    return 0;
  }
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

GateEnd GateServer::run() {
  std::vector<epoll_event> events(static_cast<std::size_t>(std::min(limit_, 1024)) + 3);
  while (running_) {
    if (termination_requested()) {
      end_with(GateEnd::terminated);
      break;
    }
    if (gate_.ending.load(std::memory_order_relaxed)) break;
    std::int64_t now = now_ms();
    if (acceptor_) {
      if (full_ && now >= full_until_) full_ = false;
      set_listening(!full_ && now >= accept_pause_until_);
    }
    gate_.publish();
    ++waits_;
    wait_state_.store((waits_ << 1) | 1);
    int timeout = wait_ms(now);
    int n = 0;
    if (timeout != 0 && served_last_ && epoll_fd_ >= 0) {
      // Busy a moment ago: the next call is likely to come within
      // microseconds; looking again for that long costs less than sleeping
      // and being woken for it.
      auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(busy_poll_us);
      do {
        n = epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), 0);
      } while (n == 0 && std::chrono::steady_clock::now() < until);
    }
    if (n == 0) n = wait_events(events, timeout);
    wait_state_.store(waits_ << 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      end_with(GateEnd::failed);
      break;
    }
    now = now_ms();
    ++round_;
    bool stop = false, incoming = false, woken = false, noticed = false;
    for (int i = 0; i < n; ++i) {
      std::uint64_t tag = events[static_cast<std::size_t>(i)].data.u64;
      stop = stop || tag == stop_tag;
      incoming = incoming || tag == listener_tag;
      woken = woken || tag == wake_tag;
      noticed = noticed || tag == notice_tag;
    }
    noticed = noticed || noticed_.load(std::memory_order_relaxed);
    served_last_ = false;
    for (int i = 0; i < n && !served_last_; ++i)
      served_last_ = events[static_cast<std::size_t>(i)].data.u64 >= first_slot;
    if (stop) {
      end_with(termination_requested() ? GateEnd::terminated : GateEnd::stop_fd);
      break;
    }
    if (gate_.ending.load(std::memory_order_relaxed)) break;
    // Between two calls: every call answered so far was answered whole.
    if (woken && options_.on_wake != nullptr) {
      gate_.take_turn();
      options_.on_wake(context_);
      gate_.end_turn();
    }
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
    if (noticed) {
      take_notices(now);
      backlog_.erase(std::remove_if(backlog_.begin(), backlog_.end(),
                                    [](Connection* c) { return c->dead; }),
                     backlog_.end());
    }
    if (incoming || (newcomer_ >= 0 && !full_)) accept_waiting(now);
    rounds_done_.store(waits_);
    gate_.passed();
    // The accepting shard's notices matter while there are connections in
    // any shard (the last to close tells it).
    if (acceptor_ && gate_.count.load(std::memory_order_relaxed) == 0) close_epoll();
  }
  gate_.publish();
  std::lock_guard<std::mutex> hold(gate_.end_mutex);
  return gate_.end;
}

void GateServer::close_all() {
  // Replies already answered go out if the sockets take them now.
  std::int64_t now = now_ms();
  for (auto& slot : slots_) {
    if (!slot) continue;
    if (!slot->dead) write_pending(*slot, now);
    close(slot->fd);
    gate_.count.fetch_sub(1, std::memory_order_relaxed);
    slot.reset();
  }
  if (newcomer_ >= 0) close(newcomer_);
  newcomer_ = -1;
  std::lock_guard<std::mutex> hold(inbox_mutex_);
  for (const Handed& h : inbox_) {
    close(h.fd);
    gate_.count.fetch_sub(1, std::memory_order_relaxed);
  }
  inbox_.clear();
  count_ = 0;
}

// The processors this process may run on (read without opening a file, so
// that starting to serve opens no descriptor, even for a moment).
int usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

int serving_threads(int asked) {
  int n = asked > 0 ? asked : gate_default_threads;
  n = std::min(n, usable_processors());
  return std::max(1, std::min(n, gate_max_threads));
}

}  // namespace

GateEnd serve_gate(int listen_fd, GateHandler handler, void* context,
                   const GateServerOptions& options) {
  Gate gate(listen_fd, handler, context, options);
  // Blocked from here in this thread and in the serving threads it starts
  // (they inherit it); this thread's mask is as it was once serving ends.
  sigset_t old_mask;
  pthread_sigmask(SIG_BLOCK, &gate.turn_set, &old_mask);
  const int threads = serving_threads(options.threads);
  // Every shard exists before any serves: the accepting one hands out to
  // those whose threads started.
  for (int i = 0; i < threads; ++i) {
    gate.shards.push_back(std::make_unique<GateServer>(gate, gate.shards.size()));
  }
  // The other shards start serving once it is known which of them run.
  std::mutex start_mutex;
  std::condition_variable start_cv;
  bool started = false;
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < gate.shards.size(); ++i) {
    try {
      others.emplace_back([&, i] {
        {
          std::unique_lock<std::mutex> hold(start_mutex);
          start_cv.wait(hold, [&] { return started; });
        }
        gate.shards[i]->run();
      });
    } catch (const std::system_error&) {
      gate.shards.resize(i);  // served by those that run
      break;
    }
  }
  {
    std::lock_guard<std::mutex> hold(start_mutex);
    started = true;
  }
  start_cv.notify_all();
  GateEnd end = gate.shards[0]->run();
  gate.finish(end);
  for (std::thread& t : others) t.join();
  {
    std::lock_guard<std::mutex> hold(gate.end_mutex);
    end = gate.end;
  }
  if (options.on_end != nullptr) options.on_end(context);
  for (auto& shard : gate.shards) shard->close_all();
  gate.buffers.store(0, std::memory_order_relaxed);
  gate.grown.store(0, std::memory_order_relaxed);
  gate.publish();
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  return end;
}

}  // namespace tev::platform
