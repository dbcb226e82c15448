// The call gate between TEVAPI and its clients: a Unix stream socket per
// multiplex number N, "tevapi-N.sock" in the runtime directory.
//
// Runtime directory: $XDG_RUNTIME_DIR when set, else /tmp/tevapi-UID. It is
// created with mode 0700 when missing and refused when it is not a directory
// owned by the user or when others can write to it.
//
// Frames, client to service (one per interrupt):
//   byte AL                 0 = install check, anything else = a call
//   for a call:
//   byte Lq (4..64), Lq bytes of the request block,
//   byte Lr (4..164), Lr bytes of the reply block as the caller holds it.
// Service to client:
//   install check: one byte, 1.
//   call: exactly Lr bytes, the reply block after the call.
// A connection carries any number of frames; several may be in flight and
// are answered strictly in order. The service closes a connection of another
// user unanswered, and one whose frame has a length out of range or stays
// incomplete for longer than the frame timeout (10 s).
//
// Both sides see the transport only through GateClient and serve_gate, so a
// faster one can replace it without touching the service or the clients.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/multiplex_text.h"

namespace tev::platform {

constexpr int gate_min_request = 4;
constexpr int gate_max_request = 64;
constexpr int gate_min_reply = 4;
constexpr int gate_max_reply = 164;
constexpr int gate_frame_timeout_ms = 10000;
constexpr int gate_install_check_ms = 3000;
// The status a client's call returns when the service went away mid-call;
// the service itself never answers it.
constexpr std::uint8_t gate_lost_status = 255;

// The TEVAPI variable's text, or nullptr when it is not set.
const char* multiplex_variable();

struct RuntimeDir {
  bool ok = false;
  std::string path;
  std::string message;  // why it was refused, when !ok
};

// Finds the runtime directory and checks it; creates it (0700) when create is
// set and it does not exist.
RuntimeDir runtime_dir(bool create);

// Checks an existing directory path as runtime_dir does.
RuntimeDir check_runtime_dir(const std::string& path);

std::string gate_socket_name(int multiplex_id);  // "tevapi-N.sock"
std::string gate_lock_name(int multiplex_id);    // "tevapi-N.lock"

// ---- Client side ----------------------------------------------------------

class GateClient {
 public:
  virtual ~GateClient() = default;
  // Sends the install check and waits for its answer: true only when the
  // answer is exactly 1. An answer that does not come within
  // gate_install_check_ms counts as absent (something that listens at the
  // address but is not the service).
  virtual bool install_check() = 0;
  // Queues one call frame (al non-zero). Frames go out when the client
  // receives or flushes; lengths are clamped to the ranges above.
  virtual void send_call(std::uint8_t al, const std::uint8_t* request, int lq,
                         const std::uint8_t* reply, int lr) = 0;
  // Sends what is queued; replies that arrive meanwhile are kept for
  // receive_reply, so a window of any size never stalls against the
  // service's bound on unread replies.
  virtual bool flush() = 0;
  // Waits up to limit_ms for the service to close the connection (after a
  // removal); true when it did.
  virtual bool wait_closed(int limit_ms) = 0;
  // Waits for the reply of the oldest call in flight and stores its lr
  // bytes. false when the service went away (reply untouched).
  virtual bool receive_reply(std::uint8_t* reply, int lr) = 0;
  // The longest flush and receive_reply wait for the service to take or
  // answer anything (0: no limit). When it passes, the connection counts
  // as gone and timed_out() tells why.
  virtual void set_time_limit(int limit_ms) { (void)limit_ms; }
  virtual bool timed_out() const { return false; }
  // For a client that waits in an event loop of its own: the socket to
  // wait on (-1 when there is none), and a read of whatever has arrived,
  // without waiting. take_arrived returns the bytes of replies held for
  // receive_reply; lost is set when the service went away.
  virtual int descriptor() const { return -1; }
  virtual std::size_t take_arrived(bool* lost) {
    *lost = false;
    return 0;
  }
};

// Connects to the service under the number. nullptr when there is no socket
// or nobody accepts; when the runtime directory is refused, message says why.
std::unique_ptr<GateClient> connect_gate(int multiplex_id, std::string* message);

// ---- Service side ---------------------------------------------------------

struct GateCall {
  std::uint8_t al = 0;
  const std::uint8_t* request = nullptr;  // lq bytes
  int lq = 0;
  std::uint8_t* reply = nullptr;  // lr bytes, as the caller sent them
  int lr = 0;
};

enum class GateVerdict { serve_on, stop_after_reply };
using GateHandler = GateVerdict (*)(GateCall& call, void* context);
// Reads the user id of a connected peer; false when it cannot be read.
using PeerUid = bool (*)(int fd, uid_t* uid);

// What one client may cost the service, whatever it does:
//   - at most gate_max_connections connections are served at once; more
//     wait in the listener's queue until one closes, or until one of them
//     has been idle (nothing unanswered, no reply unwritten) for
//     gate_evict_idle_ms: then the longest-idle connection is closed to
//     make room. So idle connections held open never lock others out, a
//     connection that has calls in flight is never cut for room, and a
//     client just let in has that long for its install check and calls;
//   - a connection's replies that its client has not read yet are held up
//     to gate_reply_hold bytes (beyond what the socket itself holds); past
//     that the service stops reading and serving it, and goes on as the
//     client reads;
//   - a connection's input buffer starts at gate_input_base bytes and grows
//     (for a client that keeps many calls in flight and reads its replies)
//     up to gate_input_max, while all grown buffers together stay within
//     gate_input_budget; it shrinks back once the client's bursts end;
//   - one connection is served at most gate_slice_frames frames before the
//     next connection's turn, so a long scan does not hold back another
//     client's single call;
//   - a wake-up serves only the connections whose socket reported
//     something or that have complete frames left: idle connections and
//     ones whose clients do not read cost nothing per call;
//   - the connections are shared out among the serving threads as they
//     come (each to the thread serving the fewest); a thread reads and
//     writes its own, and calls the handler for at most a slice of one
//     connection's frames per turn of the handler, which the threads take
//     first come first served: a call waits for at most one slice of each
//     other thread's.
// Memory freed by closed connections is handed back to the system.
constexpr int gate_max_connections = 256;
constexpr std::size_t gate_reply_hold = 16384;
constexpr std::size_t gate_input_base = 8192;
constexpr std::size_t gate_input_max = 131072;
constexpr std::size_t gate_input_budget = 2u << 20;
constexpr int gate_slice_frames = 256;
constexpr int gate_evict_idle_ms = 1000;
// Serving threads by default, and the most a server starts.
constexpr int gate_default_threads = 4;
constexpr int gate_max_threads = 16;

// Counters of a serving loop, for tests and benchmarks; the loop writes
// them, anyone may read them while it runs.
struct GateStats {
  std::atomic<std::size_t> connections{0};   // served now
  std::atomic<std::size_t> buffer_bytes{0};  // input and reply buffers, all connections
  std::atomic<std::size_t> grown_bytes{0};   // input bytes above gate_input_base, all
  std::atomic<std::uint64_t> input_grows{0};  // times an input buffer grew
  std::atomic<std::uint64_t> evicted{0};      // idle connections closed for room
  std::atomic<std::uint64_t> sends{0};          // send() of replies
  std::atomic<std::uint64_t> blocked_sends{0};  // of them, ones the socket took nothing of
};

struct GateServerOptions {
  int frame_timeout_ms = gate_frame_timeout_ms;
  // How the peer's user id is read; nullptr: SO_PEERCRED. Only a peer of
  // the service's own effective user is served. Tests give a reader of
  // their own to play a client of another user.
  PeerUid peer_uid = nullptr;
  int max_connections = 0;  // 0: gate_max_connections (less when few descriptors)
  // Descriptor that makes serve_gate return when readable (a stop pipe for
  // tests, the termination pipe of residency.h for the service); -1 for
  // none.
  int stop_fd = -1;
  // Descriptor whose readability calls on_wake between two calls (the
  // reload pipe of residency.h for the service); on_wake reads it empty.
  // -1 for none.
  int wake_fd = -1;
  void (*on_wake)(void* context) = nullptr;
  // Whether wake_fd has something, known without a system call (nullptr:
  // not known). When it does, a shard that takes the handler's turn for a
  // call calls on_wake first, so a wake-up that came before a call is
  // handled before it, whichever shard serves the call.
  bool (*wake_pending)() = nullptr;
  // Called when serving ends, before the connections are closed (so that a
  // removing client sees its connection close only after the address is
  // free).
  void (*on_end)(void* context) = nullptr;
  GateStats* stats = nullptr;  // kept up to date when given
  // Serving threads, each reading and writing its own share of the
  // connections; 0: gate_default_threads, at most as many as there are
  // processors. The handler and on_wake are called by one thread at a
  // time, in the order the threads came for their turn, so they need no
  // locking of their own.
  int threads = 0;
  // A signal (0: none) that only the thread whose turn it is takes: every
  // serving thread keeps it blocked outside its turn, so that one raised
  // before a call came (the change notice of a file) is handled before
  // that call, whichever thread serves it.
  int turn_signal = 0;
};

enum class GateEnd { stopped, terminated, stop_fd, failed };

// Serves calls on a listening socket until the handler asks to stop (after
// that reply has been written), termination is requested (checked between
// any two calls; the calls answered so far get their replies) or stop_fd
// becomes readable. Closes every connection it accepted, not the listener.
GateEnd serve_gate(int listen_fd, GateHandler handler, void* context,
                   const GateServerOptions& options);

// A listening socket bound to a path (for the service and for tests); -1 on
// failure with errno set.
int gate_listen(const std::string& socket_path);

// A connected socket to a path; -1 on failure.
int gate_connect_path(const std::string& socket_path);

// Termination asked for (by residency's SIGTERM handler); serve_gate ends
// at the next call boundary. reset_termination is for a process that
// serves again after an ended serve_gate (tests).
bool termination_requested();
void request_termination();
void reset_termination();

}  // namespace tev::platform
