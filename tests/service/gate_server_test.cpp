// The call gate's serving loop in-process, with a stub handler: framing,
// pipelining, the peer check, bad lengths, stalled frames, many clients and
// descriptors, calls of many threads' connections answered one at a time. The
// real TEVAPI is exercised in resident_test.cpp.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/call_gate.h"
#include "tests/service/proc_fixture.h"

namespace proc_test {
namespace {

using tev::platform::GateCall;
using tev::platform::GateVerdict;

// Echo service: reply byte 0 = 0, byte 4 = request byte 4 + 1, byte 5 = the
// request length, byte 6 = AL; function 99 asks to stop after its reply.
GateVerdict echo(GateCall& c, void* ctx) {
  ++*static_cast<std::atomic<int>*>(ctx);
  c.reply[0] = 0;
  if (c.lr > 6) {
    c.reply[4] = static_cast<std::uint8_t>(c.request[4] + 1);
    c.reply[5] = static_cast<std::uint8_t>(c.lq);
    c.reply[6] = c.al;
  }
  return c.request[0] == 99 ? GateVerdict::stop_after_reply : GateVerdict::serve_on;
}

// Echo that also notes whether another call was in the handler at the same
// time (the handler is called by one serving thread at a time), staying a
// few microseconds so that an overlap would be seen; calls are counted in
// g_calls_alone.
std::atomic<int> g_in_handler{0};
std::atomic<int> g_overlaps{0};
GateVerdict echo_alone(GateCall& c, void* ctx) {
  if (g_in_handler.fetch_add(1) != 0) ++g_overlaps;
  auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(3);
  while (std::chrono::steady_clock::now() < until) {
  }
  GateVerdict v = echo(c, ctx);
  g_in_handler.fetch_sub(1);
  return v;
}

// The peer's user id as the kernel would give it, played by the test.
std::atomic<int> g_peer_uid{0};
bool played_peer_uid(int, uid_t* uid) {
  if (g_peer_uid < 0) return false;  // the credentials cannot be read
  *uid = static_cast<uid_t>(g_peer_uid);
  return true;
}

class GateServerTest : public ::testing::Test {
 protected:
  void start(int timeout_ms = 300, tev::platform::PeerUid peer_uid = nullptr, int max_conns = 0,
             tev::platform::GateHandler handler = echo) {
    path_ = dir_.path + "/gate.sock";
    listen_fd_ = tev::platform::gate_listen(path_);
    ASSERT_GE(listen_fd_, 0);
    ASSERT_EQ(pipe(stop_), 0);
    tev::platform::GateServerOptions o;
    o.frame_timeout_ms = timeout_ms;
    o.peer_uid = peer_uid;
    o.stop_fd = stop_[0];
    o.max_connections = max_conns;
    server_ = std::thread([this, o, handler] {
      end_ = tev::platform::serve_gate(listen_fd_, handler, &calls_, o);
    });
  }
  void TearDown() override {
    if (server_.joinable()) {
      if (write(stop_[1], "x", 1) != 1) ADD_FAILURE();
      server_.join();
    }
    if (listen_fd_ >= 0) close(listen_fd_);
    close(stop_[0]);
    close(stop_[1]);
  }
  int client() { return tev::platform::gate_connect_path(path_); }
  // One call with request byte 4 = tag; returns reply byte 4 or -1.
  int call(int fd, int tag, int lr = 8) {
    std::vector<std::uint8_t> req{1, 0, 0, 0, static_cast<std::uint8_t>(tag)};
    std::vector<std::uint8_t> f = frame(req, lr, 0xEE);
    if (!write_all(fd, f.data(), f.size())) return -1;
    std::vector<std::uint8_t> reply(static_cast<std::size_t>(lr));
    if (!read_exact(fd, reply.data(), reply.size(), 3000)) return -1;
    return reply[4];
  }
  int self_fds() { return open_descriptors(getpid()); }

  TempDir dir_;
  std::string path_;
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  std::thread server_;
  std::atomic<int> calls_{0};
  tev::platform::GateEnd end_ = tev::platform::GateEnd::failed;
};

TEST_F(GateServerTest, InstallCheckCallsAndExactReplyLengths) {
  start();
  int fd = client();
  ASSERT_GE(fd, 0);
  std::uint8_t al = 0, answer = 0;
  ASSERT_TRUE(write_all(fd, &al, 1));
  ASSERT_TRUE(read_exact(fd, &answer, 1));
  EXPECT_EQ(answer, 1);
  // Lr 4: only the header comes back, nothing else follows.
  std::vector<std::uint8_t> f = frame({1, 0, 0, 0}, 4, 0xEE, 2);
  ASSERT_TRUE(write_all(fd, f.data(), f.size()));
  std::uint8_t r4[5] = {0};
  ASSERT_TRUE(read_exact(fd, r4, 4));
  EXPECT_EQ(r4[0], 0);
  EXPECT_EQ(r4[1], 0xEE);  // untouched by the stub
  EXPECT_FALSE(read_exact(fd, r4 + 4, 1, 200));
  // AL 2 is a call like AL 1; the longest frames pass.
  std::vector<std::uint8_t> big(64, 7);
  big[0] = 1;
  f = frame(big, 164, 0, 2);
  ASSERT_TRUE(write_all(fd, f.data(), f.size()));
  std::vector<std::uint8_t> r(164);
  ASSERT_TRUE(read_exact(fd, r.data(), r.size()));
  EXPECT_EQ(r[4], 8);
  EXPECT_EQ(r[5], 64);
  EXPECT_EQ(r[6], 2);
  close(fd);
}

TEST_F(GateServerTest, PipelinedFramesAreAnsweredInOrderAcrossSplitWrites) {
  start();
  int fd = client();
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 200; ++i) {
    std::vector<std::uint8_t> f = frame({1, 0, 0, 0, static_cast<std::uint8_t>(i)}, 8);
    all.insert(all.end(), f.begin(), f.end());
  }
  // Written in odd pieces so that frames straddle the reads.
  for (std::size_t pos = 0; pos < all.size(); pos += 7)
    ASSERT_TRUE(write_all(fd, all.data() + pos, std::min<std::size_t>(7, all.size() - pos)));
  for (int i = 0; i < 200; ++i) {
    std::uint8_t r[8];
    ASSERT_TRUE(read_exact(fd, r, 8));
    ASSERT_EQ(r[4], static_cast<std::uint8_t>(i + 1)) << i;
  }
  close(fd);
}

// Far more frames in flight than the connection's first input buffer holds
// (the buffer grows while the client keeps it full): the longest frames, all
// answered in order, whole, while the client is still writing.
TEST_F(GateServerTest, ThousandsOfLongFramesInFlightAreAnsweredInOrder) {
  start();
  int fd = client();
  ASSERT_GE(fd, 0);
  constexpr int frames = 3000;
  std::vector<std::uint8_t> all;
  for (int i = 0; i < frames; ++i) {
    std::vector<std::uint8_t> req(64, static_cast<std::uint8_t>(i >> 8));
    req[0] = 1;
    req[4] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> f = frame(req, 164, static_cast<std::uint8_t>(i * 7));
    all.insert(all.end(), f.begin(), f.end());
  }
  std::atomic<bool> written{false};
  std::thread writer([&] {
    written = write_all(fd, all.data(), all.size());
  });
  int wrong = 0;
  for (int i = 0; i < frames; ++i) {
    std::uint8_t r[164];
    if (!read_exact(fd, r, sizeof r, 5000)) {
      ADD_FAILURE() << "no reply " << i;
      break;
    }
    if (r[4] != static_cast<std::uint8_t>(i + 1) || r[5] != 64 || r[6] != 1 ||
        r[7] != static_cast<std::uint8_t>(i * 7) || r[163] != static_cast<std::uint8_t>(i * 7))
      ++wrong;
  }
  writer.join();
  EXPECT_TRUE(written.load());
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(calls_.load(), frames);
  close(fd);
}

// Frames sent whole whose lengths are out of range are closed unanswered at
// once; the frame timeout is long here, so a close cannot come from it.
TEST_F(GateServerTest, CompleteFramesWithLengthsOutOfRangeAreClosedUnanswered) {
  start(30000);
  auto whole = [](int lq, int lr) {
    std::vector<std::uint8_t> f(3 + static_cast<std::size_t>(lq) + static_cast<std::size_t>(lr), 0);
    f[0] = 1;
    f[1] = static_cast<std::uint8_t>(lq);
    f[2] = 0;  // getversion
    f[2 + static_cast<std::size_t>(lq)] = static_cast<std::uint8_t>(lr);
    return f;
  };
  struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"Lq 65", whole(65, 8)},   {"Lq 255", whole(255, 8)}, {"Lq 3", whole(3, 8)},
      {"Lq 0", whole(0, 8)},     {"Lr 165", whole(8, 165)}, {"Lr 255", whole(8, 255)},
      {"Lr 3", whole(8, 3)},     {"Lr 0", whole(8, 0)},
  };
  int good = client();
  for (const auto& c : cases) {
    int fd = client();
    ASSERT_TRUE(write_all(fd, c.bytes.data(), c.bytes.size())) << c.name;
    EXPECT_TRUE(closed_unanswered(fd, 3000)) << c.name;
    close(fd);
    EXPECT_EQ(call(good, 5), 6) << c.name;
  }
  EXPECT_EQ(calls_.load(), 8);  // the good client's calls only
  // The limits themselves are served.
  for (auto [lq, lr] : {std::pair{4, 4}, std::pair{64, 164}}) {
    std::vector<std::uint8_t> f = whole(lq, lr);
    ASSERT_TRUE(write_all(good, f.data(), f.size()));
    std::vector<std::uint8_t> r(static_cast<std::size_t>(lr));
    EXPECT_TRUE(read_exact(good, r.data(), r.size())) << lq << " " << lr;
  }
  close(good);
}

TEST_F(GateServerTest, BrokenFramesCloseOnlyTheirConnection) {
  start(300);
  int good = client();
  ASSERT_EQ(call(good, 1), 2);
  struct Bad {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Bad> bad = {
      {"Lq 3", {1, 3, 1, 0, 0, 8}},
      {"Lq 65", {1, 65}},
      {"Lq 0", {1, 0}},
      {"Lr 3", {1, 4, 1, 0, 0, 0, 3, 0, 0, 0}},
      {"Lr 165", {1, 4, 1, 0, 0, 0, 165}},
      {"garbage", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Bad& b : bad) {
    int fd = client();
    ASSERT_TRUE(write_all(fd, b.bytes.data(), b.bytes.size()));
    EXPECT_TRUE(closed_by_peer(fd, 2000)) << b.name;
    close(fd);
    EXPECT_EQ(call(good, 5), 6) << b.name;
  }
  // Frames before a bad one are answered in order, then the connection
  // closes.
  {
    int fd = client();
    std::vector<std::uint8_t> bytes = frame({1, 0, 0, 0, 40}, 8);
    std::vector<std::uint8_t> second = frame({1, 0, 0, 0, 41}, 8);
    bytes.insert(bytes.end(), second.begin(), second.end());
    for (std::uint8_t b : {1, 3, 1, 0, 0, 8}) bytes.push_back(b);
    second = frame({1, 0, 0, 0, 42}, 8);  // never read
    bytes.insert(bytes.end(), second.begin(), second.end());
    int before = calls_.load();
    ASSERT_TRUE(write_all(fd, bytes.data(), bytes.size()));
    std::uint8_t r[16];
    ASSERT_TRUE(read_exact(fd, r, 16));
    EXPECT_EQ(r[4], 41);
    EXPECT_EQ(r[12], 42);
    EXPECT_TRUE(closed_by_peer(fd, 2000));
    EXPECT_EQ(calls_.load(), before + 2);
    close(fd);
  }
  // A client that half-closes after its frames still gets their replies.
  {
    int fd = client();
    std::vector<std::uint8_t> f = frame({1, 0, 0, 0, 50}, 8);
    ASSERT_TRUE(write_all(fd, f.data(), f.size()));
    shutdown(fd, SHUT_WR);
    std::uint8_t r[8];
    ASSERT_TRUE(read_exact(fd, r, 8));
    EXPECT_EQ(r[4], 51);
    EXPECT_TRUE(closed_by_peer(fd, 2000));
    close(fd);
  }
  // A half frame is closed after the frame timeout; the idle connection
  // (nothing sent) stays and is served later.
  int idle = client();
  int half = client();
  std::uint8_t part[5] = {1, 10, 1, 0, 0};
  ASSERT_TRUE(write_all(half, part, sizeof part));
  EXPECT_EQ(call(good, 9), 10);
  EXPECT_TRUE(closed_by_peer(half, 3000));
  EXPECT_EQ(call(idle, 20), 21);
  // A client that sends a frame and goes away without reading.
  int gone = client();
  std::vector<std::uint8_t> f = frame({1, 0, 0, 0, 1}, 164);
  ASSERT_TRUE(write_all(gone, f.data(), f.size() - 50));
  close(gone);
  gone = client();
  ASSERT_TRUE(write_all(gone, f.data(), f.size()));
  close(gone);
  EXPECT_EQ(call(good, 30), 31);
  close(half);
  close(idle);
  close(good);
}

// The service's own check of the peer's user id, with the id the kernel
// reports played by the test.
TEST_F(GateServerTest, OnlyPeersOfTheSameUserAreServed) {
  start(300, played_peer_uid);
  const int self = static_cast<int>(geteuid());
  struct {
    const char* name;
    int uid;
    bool served;
  } cases[] = {
      {"same user", self, true},
      {"next user id", self + 1, false},
      {"root, or user 1 when the tests run as root", self == 0 ? 1 : 0, false},
      {"nobody", 65534 == self ? 65533 : 65534, false},
      {"credentials unreadable", -1, false},
  };
  for (const auto& c : cases) {
    g_peer_uid = c.uid;
    int before = calls_.load();
    int fd = client();
    ASSERT_GE(fd, 0);
    std::vector<std::uint8_t> f = frame({1, 0, 0, 0, 7}, 8);
    // A refused peer may find its connection closed before it writes.
    std::uint8_t al = 0;
    bool written = write_all(fd, &al, 1) && write_all(fd, f.data(), f.size());
    if (c.served) {
      ASSERT_TRUE(written) << c.name;
      std::uint8_t r[9];
      ASSERT_TRUE(read_exact(fd, r, 9)) << c.name;
      EXPECT_EQ(r[0], 1) << c.name;
      EXPECT_EQ(r[5], 8) << c.name;
      EXPECT_EQ(calls_.load(), before + 1) << c.name;
    } else {
      EXPECT_TRUE(closed_unanswered(fd, 2000)) << c.name;
      EXPECT_EQ(calls_.load(), before) << c.name;
    }
    close(fd);
  }
}

TEST_F(GateServerTest, HundredClientsAtOnceLoseNothingAndLeakNothing) {
  start();
  int before = self_fds();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 100; ++t) {
    threads.emplace_back([&, t] {
      int fd = client();
      if (fd < 0) {
        ++wrong;
        return;
      }
      for (int i = 0; i < 20; ++i)
        if (call(fd, (t + i) & 0x7F) != ((t + i) & 0x7F) + 1) ++wrong;
      close(fd);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(calls_.load(), 2000);
  // The server closes its side of each connection when it sees the end.
  for (int i = 0; i < 100 && self_fds() != before; ++i) usleep(10000);
  EXPECT_EQ(self_fds(), before);
}

TEST_F(GateServerTest, ClientsOnEveryServingThreadAreAnsweredOneCallAtATime) {
  g_overlaps = 0;
  start(300, nullptr, 0, echo_alone);
  // More clients than serving threads, each with calls in flight, so that
  // every thread has connections with calls at once.
  constexpr int clients = 16, calls = 300;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < clients; ++t) {
    threads.emplace_back([&, t] {
      int fd = client();
      if (fd < 0) {
        ++wrong;
        return;
      }
      std::vector<std::uint8_t> burst;
      for (int i = 0; i < calls; ++i) {
        std::vector<std::uint8_t> f = frame({1, 0, 0, 0, static_cast<std::uint8_t>((t + i) & 0x7F)}, 8);
        burst.insert(burst.end(), f.begin(), f.end());
      }
      if (!write_all(fd, burst.data(), burst.size())) ++wrong;
      for (int i = 0; i < calls; ++i) {
        std::uint8_t r[8];
        if (!read_exact(fd, r, sizeof r, 5000) || r[4] != (((t + i) & 0x7F) + 1)) {
          ++wrong;
          break;
        }
      }
      close(fd);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(calls_.load(), clients * calls);
  EXPECT_EQ(g_overlaps.load(), 0);
}

TEST_F(GateServerTest, ConnectionsPastTheLimitWaitTheirTurn) {
  start(300, nullptr, 2);
  int a = client(), b = client();
  ASSERT_EQ(call(a, 1), 2);
  ASSERT_EQ(call(b, 2), 3);
  int c = client();  // queued by the kernel, not accepted yet
  ASSERT_GE(c, 0);
  std::vector<std::uint8_t> f = frame({1, 0, 0, 0, 3}, 8);
  ASSERT_TRUE(write_all(c, f.data(), f.size()));
  std::uint8_t r[8];
  EXPECT_FALSE(read_exact(c, r, 8, 300));
  close(a);
  ASSERT_TRUE(read_exact(c, r, 8, 3000));
  EXPECT_EQ(r[4], 4);
  close(b);
  close(c);
}

TEST_F(GateServerTest, StopAfterReplyWritesThatReplyFirst) {
  start();
  int fd = client();
  std::vector<std::uint8_t> f = frame({99, 0, 0, 0, 41}, 8);
  std::vector<std::uint8_t> after = frame({1, 0, 0, 0, 1}, 8);
  f.insert(f.end(), after.begin(), after.end());
  ASSERT_TRUE(write_all(fd, f.data(), f.size()));
  std::uint8_t r[8];
  ASSERT_TRUE(read_exact(fd, r, 8));
  EXPECT_EQ(r[4], 42);
  EXPECT_TRUE(closed_by_peer(fd, 2000));  // the frame behind it is not served
  server_.join();
  EXPECT_EQ(end_, tev::platform::GateEnd::stopped);
  close(fd);
}

TEST(GateText, MultiplexNumberText) {
  struct {
    const char* text;
    int value;
  } cases[] = {{"153", 153}, {"  200", 200}, {"+64", 64}, {"-5", -5}, {"abc", 0}, {"", 0},
               {"12x3", 12}, {"65536", 0}, {"65535", -1}, {"32768", -32768}, {"\t99", 99}};
  for (const auto& c : cases) EXPECT_EQ(tev::platform::multiplex_text_value(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace proc_test
