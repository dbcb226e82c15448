// The call gate's connection slots and buffers, in-process with the
// default cap: who waits and who is closed for room when all 256 slots are
// taken, that connections whose clients do not read cost no send per call,
// and that the input buffers' budget is given back when grown buffers close.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/call_gate.h"
#include "tests/service/proc_fixture.h"

namespace proc_test {
namespace {

using tev::platform::GateCall;
using tev::platform::GateVerdict;

// Reply byte 4 = request byte 4 + 1. A call whose request byte 1 is 'W'
// waits until the test lets it go.
struct Hold {
  std::mutex m;
  std::condition_variable cv;
  bool waiting = false;
  bool released = true;
};

GateVerdict answer(GateCall& c, void* ctx) {
  Hold& h = *static_cast<Hold*>(ctx);
  if (c.request[1] == 'W') {
    std::unique_lock<std::mutex> lock(h.m);
    h.waiting = true;
    h.cv.notify_all();
    h.cv.wait(lock, [&] { return h.released; });
    h.waiting = false;
  }
  c.reply[0] = 0;
  if (c.lq > 4 && c.lr > 4) c.reply[4] = static_cast<std::uint8_t>(c.request[4] + 1);
  return GateVerdict::serve_on;
}

// Enough descriptors for both ends of every slot; false when they cannot
// be had.
bool descriptors_for_all_slots() {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return false;
  const rlim_t need = 2 * tev::platform::gate_max_connections + 100;
  if (rl.rlim_cur >= need) return true;
  if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < need) return false;
  rl.rlim_cur = need;
  return setrlimit(RLIMIT_NOFILE, &rl) == 0;
}

class GateSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!descriptors_for_all_slots()) GTEST_SKIP() << "not enough descriptors for 256 connections";
    path_ = dir_.path + "/gate.sock";
    listen_fd_ = tev::platform::gate_listen(path_);
    ASSERT_GE(listen_fd_, 0);
    ASSERT_EQ(pipe(stop_), 0);
    tev::platform::GateServerOptions o;
    o.frame_timeout_ms = 60000;  // half frames stay in flight for the whole test
    o.stop_fd = stop_[0];
    o.stats = &stats_;
    server_ = std::thread([this, o] { tev::platform::serve_gate(listen_fd_, answer, &hold_, o); });
  }
  void TearDown() override {
    release();
    for (int fd : fds_)
      if (fd >= 0) close(fd);
    if (server_.joinable()) {
      if (write(stop_[1], "x", 1) != 1) ADD_FAILURE();
      server_.join();
    }
    if (listen_fd_ >= 0) close(listen_fd_);
    if (stop_[0] >= 0) close(stop_[0]);
    if (stop_[1] >= 0) close(stop_[1]);
  }

  int client() {
    int fd = tev::platform::gate_connect_path(path_);
    fds_.push_back(fd);
    return fd;
  }
  void close_client(int& fd) {
    close(fd);
    fd = -1;
  }
  // One call; reply byte 4 or -1 when none comes within limit_ms.
  static int call(int fd, int tag, int limit_ms = 3000) {
    std::vector<std::uint8_t> f = frame({1, 0, 0, 0, static_cast<std::uint8_t>(tag)}, 8);
    if (!write_all(fd, f.data(), f.size())) return -1;
    std::uint8_t r[8];
    if (!read_exact(fd, r, sizeof r, limit_ms)) return -1;
    return r[4];
  }
  // Calls of the longest lengths written without reading a reply until the
  // service holds replies it cannot send on every one of the connections
  // (each such connection finds its socket full once, then waits for room)
  // and their sockets take no more.
  void fill_without_reading(const std::vector<int>& fds) {
    std::vector<std::uint8_t> burst;
    while (burst.size() < 64 * 1024) {
      std::vector<std::uint8_t> q(64, 0);
      q[0] = 1;
      std::vector<std::uint8_t> f = frame(q, 164);
      burst.insert(burst.end(), f.begin(), f.end());
    }
    const std::uint64_t target = stats_.blocked_sends.load() + fds.size();
    for (int fd : fds) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::vector<std::size_t> at(fds.size(), 0);  // where each stream is in the burst
    long long end = now_ms() + 30000;
    for (int quiet = 0; quiet < 5 || stats_.blocked_sends.load() < target;) {
      if (now_ms() >= end) {
        ADD_FAILURE() << "the service did not come to hold replies on every connection";
        return;
      }
      std::size_t moved = 0;
      for (std::size_t i = 0; i < fds.size(); ++i) {
        for (;;) {
          ssize_t n = send(fds[i], burst.data() + at[i], burst.size() - at[i], MSG_NOSIGNAL);
          if (n <= 0) break;
          moved += static_cast<std::size_t>(n);
          at[i] = (at[i] + static_cast<std::size_t>(n)) % burst.size();
        }
      }
      quiet = moved == 0 ? quiet + 1 : 0;
      usleep(20000);
    }
  }
  bool wait_connections(std::size_t n, int limit_ms = 5000) {
    long long end = now_ms() + limit_ms;
    while (stats_.connections.load() != n) {
      if (now_ms() >= end) return false;
      usleep(5000);
    }
    return true;
  }
  void release() {
    std::lock_guard<std::mutex> lock(hold_.m);
    hold_.released = true;
    hold_.cv.notify_all();
  }

  TempDir dir_;
  std::string path_;
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  std::thread server_;
  Hold hold_;
  tev::platform::GateStats stats_;
  std::vector<int> fds_;
};

// All 256 slots taken, each connection in one of three states; then one
// more client. Idle ones (nothing unanswered, nothing unwritten) make room,
// the longest idle first; connections with a call on its way in or replies
// their client has not read are never cut, and the newcomer waits until one
// of them closes.
TEST_F(GateSlotsTest, TheDefaultCapOf256AndWhoMakesRoomForThe257th) {
  struct Case {
    const char* name;
    char kind;       // of every slot: 'i' idle, 'h' half a frame sent, 'u' replies unread
    int idle_at;     // the one idle slot among the others, or -1
    int evicted;     // the slot closed for the newcomer, or -1: it waits
  } cases[] = {
      {"all idle: the longest idle goes", 'i', -1, 0},
      {"one idle among calls on their way in", 'h', 100, 100},
      {"every slot with half a frame in", 'h', -1, -1},
      {"every slot with replies its client does not read", 'u', -1, -1},
  };
  const int cap = tev::platform::gate_max_connections;
  ASSERT_EQ(cap, 256);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t evicted_before = stats_.evicted.load();
    std::vector<int> slots;
    for (int i = 0; i < cap; ++i) {
      int fd = client();
      ASSERT_GE(fd, 0);
      slots.push_back(fd);
      ASSERT_EQ(call(fd, i & 0x7F), (i & 0x7F) + 1) << "slot " << i;  // all 256 answered
    }
    ASSERT_TRUE(wait_connections(static_cast<std::size_t>(cap)));
    std::vector<int> unread;
    for (int i = 0; i < cap; ++i) {
      if (i == c.idle_at || c.kind == 'i') continue;
      if (c.kind == 'h') {
        std::uint8_t half[5] = {1, 10, 1, 0, 0};
        ASSERT_TRUE(write_all(slots[static_cast<std::size_t>(i)], half, sizeof half));
      } else {
        unread.push_back(slots[static_cast<std::size_t>(i)]);
      }
    }
    fill_without_reading(unread);
    // Whatever the clients do, the buffers stay within their bounds.
    const std::size_t most = static_cast<std::size_t>(cap) *
                                 (tev::platform::gate_input_base + tev::platform::gate_reply_hold +
                                  tev::platform::gate_max_reply) +
                             tev::platform::gate_input_budget;
    EXPECT_LE(stats_.buffer_bytes.load(), most);
    if (c.idle_at >= 0) {
      ASSERT_EQ(call(slots[static_cast<std::size_t>(c.idle_at)], 9), 10);
    }

    int late = client();
    ASSERT_GE(late, 0);
    if (c.evicted >= 0) {
      EXPECT_EQ(call(late, 40, 5000), 41);
      EXPECT_TRUE(closed_by_peer(slots[static_cast<std::size_t>(c.evicted)], 2000));
      EXPECT_EQ(stats_.evicted.load(), evicted_before + 1);
      // The others are still there and served.
      int other = c.evicted == 0 ? cap - 1 : 0;
      if (c.kind == 'i') {
        EXPECT_EQ(call(slots[static_cast<std::size_t>(other)], 7), 8);
      }
    } else {
      // Longer than an idle connection would have had to wait.
      EXPECT_EQ(call(late, 40, 2 * tev::platform::gate_evict_idle_ms + 500), -1);
      EXPECT_EQ(stats_.evicted.load(), evicted_before);
      EXPECT_EQ(stats_.connections.load(), static_cast<std::size_t>(cap));
      close_client(fds_[5]);  // slot 5
      std::uint8_t r[8];
      ASSERT_TRUE(read_exact(late, r, sizeof r, 3000));
      EXPECT_EQ(r[4], 41);
    }
    for (int& fd : fds_) {
      if (fd >= 0) close_client(fd);
    }
    fds_.clear();
    ASSERT_TRUE(wait_connections(0));
    EXPECT_EQ(stats_.buffer_bytes.load(), 0u);
  }
}

// Connections whose clients never read their replies wait for room to
// write; while they wait, another client's calls cost no send to them.
TEST_F(GateSlotsTest, ClientsThatDoNotReadCostNoSendPerCall) {
  std::vector<int> slow;
  for (int i = 0; i < 50; ++i) slow.push_back(client());
  fill_without_reading(slow);
  int fd = client();
  ASSERT_EQ(call(fd, 1), 2);
  std::uint64_t sends = stats_.sends.load(), blocked = stats_.blocked_sends.load();
  constexpr int calls = 200;
  for (int i = 0; i < calls; ++i) ASSERT_EQ(call(fd, i & 0x7F), (i & 0x7F) + 1) << i;
  EXPECT_LE(stats_.blocked_sends.load() - blocked, 10u);
  EXPECT_LE(stats_.sends.load() - sends, static_cast<std::uint64_t>(calls + 10));
}

// Connection after connection keeps its input buffer full while reading
// its replies, so the buffer grows; each is closed in turn. Once more than
// the whole budget of grown buffers has been closed, a buffer still grows,
// and with every connection gone nothing counts as grown.
TEST_F(GateSlotsTest, InputBuffersStillGrowAfterTheBudgetsWorthOfGrownBuffersClosed) {
  constexpr int frames = 2000;
  std::vector<std::uint8_t> backlog;
  for (int i = 0; i < frames; ++i) {
    std::vector<std::uint8_t> q(64, 0);
    q[0] = 1;
    q[4] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> f = frame(q, 164);
    backlog.insert(backlog.end(), f.begin(), f.end());
  }
  std::size_t closed_grown = 0;
  int after_budget = 0;
  for (int round = 0; round < 100 && after_budget < 3; ++round) {
    SCOPED_TRACE("connection " + std::to_string(round));
    int fd = client();
    ASSERT_GE(fd, 0);
    {
      std::lock_guard<std::mutex> lock(hold_.m);
      hold_.released = false;
    }
    // The service waits in a call while the socket fills, so its next reads
    // come back full.
    std::vector<std::uint8_t> w = frame({1, 'W', 0, 0, 0}, 8);
    ASSERT_TRUE(write_all(fd, w.data(), w.size()));
    {
      std::unique_lock<std::mutex> lock(hold_.m);
      ASSERT_TRUE(hold_.cv.wait_for(lock, std::chrono::seconds(5), [&] { return hold_.waiting; }));
    }
    std::uint64_t grows = stats_.input_grows.load();
    std::thread writer([&] { write_all(fd, backlog.data(), backlog.size()); });
    // Released once the socket holds more than the largest buffer.
    for (long long end = now_ms() + 5000; now_ms() < end; usleep(1000)) {
      int queued = 0;
      if (ioctl(fd, TIOCOUTQ, &queued) == 0 &&
          static_cast<std::size_t>(queued) > tev::platform::gate_input_max)
        break;
    }
    release();
    std::uint8_t r[164];
    ASSERT_TRUE(read_exact(fd, r, 8));
    int wrong = 0;
    for (int i = 0; i < frames; ++i) {
      if (!read_exact(fd, r, sizeof r)) {
        ADD_FAILURE() << "no reply " << i;
        break;
      }
      if (r[4] != static_cast<std::uint8_t>(i + 1)) ++wrong;
    }
    writer.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(stats_.input_grows.load(), grows) << closed_grown << " bytes of grown buffers closed before";
    if (closed_grown > tev::platform::gate_input_budget) ++after_budget;
    closed_grown += stats_.grown_bytes.load();
    close_client(fds_.back());
    ASSERT_TRUE(wait_connections(0));
    EXPECT_EQ(stats_.grown_bytes.load(), 0u);
    if (HasFailure()) break;
  }
  EXPECT_EQ(after_budget, 3);
  EXPECT_EQ(stats_.buffer_bytes.load(), 0u);
}

}  // namespace
}  // namespace proc_test
