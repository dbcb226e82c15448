// The call gate under load: many connections, each with thousands of frames
// of mixed lengths in flight, busy threads competing for the processors, and
// a slow call at the start of every round so that the clients' frames pile
// up in the sockets and the server's reads come back full. Every byte of
// every reply is checked, round after round. A server that leaves complete
// frames in a connection's buffer while it waits for new bytes stalls here.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "platform/call_gate.h"
#include "tests/service/proc_fixture.h"

namespace proc_test {
namespace {

using tev::platform::GateCall;
using tev::platform::GateVerdict;

constexpr std::uint8_t slow_marker = 0xAA;

// Reply byte 0 = 0, byte 4 = request byte 4 + 1, byte 5 = Lq, byte 6 = AL;
// every other reply byte stays as the client sent it. A request whose byte 1
// is the slow marker takes as many milliseconds as its byte 2 says; every
// other call takes a few microseconds,
// as a real look-up does, so the writing clients stay ahead of the server.
GateVerdict stress_echo(GateCall& c, void* ctx) {
  ++*static_cast<std::atomic<int>*>(ctx);
  if (c.request[1] == slow_marker) std::this_thread::sleep_for(std::chrono::milliseconds(c.request[2]));
  auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(4);
  while (std::chrono::steady_clock::now() < until) {
  }
  c.reply[0] = 0;
  c.reply[4] = static_cast<std::uint8_t>(c.request[4] + 1);
  c.reply[5] = static_cast<std::uint8_t>(c.lq);
  c.reply[6] = c.al;
  return GateVerdict::serve_on;
}

struct Sent {
  int lq;
  int lr;
  std::uint8_t tag;
  std::uint8_t fill;
};

// One client's frames: a slow one of slow_ms first, then `count` of random
// lengths, or of the longest lengths only.
std::vector<Sent> plan_frames(std::uint32_t seed, int count, bool longest, int slow_ms) {
  std::mt19937 rng(seed);
  std::vector<Sent> plan;
  plan.push_back({8, 8, static_cast<std::uint8_t>(slow_ms - 1), 0});
  for (int i = 0; i < count; ++i) {
    Sent s;
    s.lq = longest ? 64 : static_cast<int>(rng() % 60) + 5;    // 5..64: room for byte 4
    s.lr = longest ? 164 : static_cast<int>(rng() % 158) + 7;  // 7..164: room for bytes 4 to 6
    s.tag = static_cast<std::uint8_t>(rng());
    s.fill = static_cast<std::uint8_t>(rng());
    plan.push_back(s);
  }
  return plan;
}

std::vector<std::uint8_t> frame_bytes(const std::vector<Sent>& plan) {
  std::vector<std::uint8_t> all;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const Sent& s = plan[i];
    std::vector<std::uint8_t> req(static_cast<std::size_t>(s.lq), s.fill);
    req[0] = 1;
    req[1] = i == 0 ? slow_marker : 0;
    if (i == 0) req[2] = static_cast<std::uint8_t>(s.tag + 1);
    req[4] = s.tag;
    std::vector<std::uint8_t> f = frame(req, s.lr, s.fill, static_cast<std::uint8_t>(1 + i % 3));
    all.insert(all.end(), f.begin(), f.end());
  }
  return all;
}

// Reads and checks every reply of the plan; returns the number of replies
// read whole before the first missing one, and counts wrong ones.
int read_replies(int fd, const std::vector<Sent>& plan, int* wrong) {
  std::vector<std::uint8_t> r(164);
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const Sent& s = plan[i];
    if (!read_exact(fd, r.data(), static_cast<std::size_t>(s.lr), 5000)) return static_cast<int>(i);
    bool ok = r[0] == 0 && r[1] == s.fill && r[2] == s.fill && r[3] == s.fill &&
              r[4] == static_cast<std::uint8_t>(s.tag + 1) && r[5] == s.lq &&
              r[6] == 1 + i % 3;
    for (int k = 7; k < s.lr; ++k) ok = ok && r[static_cast<std::size_t>(k)] == s.fill;
    if (!ok) ++*wrong;
  }
  return static_cast<int>(plan.size());
}

// The stress handler served on a socket in a scratch directory.
class StressServer {
 public:
  StressServer() {
    path = dir_.path + "/gate.sock";
    listen_fd_ = tev::platform::gate_listen(path);
    if (listen_fd_ < 0 || pipe(stop_) != 0) return;
    tev::platform::GateServerOptions o;
    o.stop_fd = stop_[0];
    server_ = std::thread([this, o] { tev::platform::serve_gate(listen_fd_, stress_echo, &calls, o); });
  }
  ~StressServer() {
    if (server_.joinable()) {
      if (write(stop_[1], "x", 1) != 1) ADD_FAILURE();
      server_.join();
    }
    if (listen_fd_ >= 0) close(listen_fd_);
    close(stop_[0]);
    close(stop_[1]);
  }
  bool ok() const { return server_.joinable(); }

  std::string path;
  std::atomic<int> calls{0};

 private:
  TempDir dir_;
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  std::thread server_;
};

// The moment the lost replies came from: the connection's input buffer has
// grown to its largest, the server is busy in a slow call while the client
// writes a few hundred frames in one go and then only reads. The server's
// next read brings them all, more than it answers before its reply buffer is
// full; once those replies are written, the rest are still waiting in the
// buffer although no new byte will ever come.
TEST(GateStress, FramesLeftInTheBufferAfterTheClientsLastWriteAreAnswered) {
  StressServer s;
  ASSERT_TRUE(s.ok());
  int fd = tev::platform::gate_connect_path(s.path);
  ASSERT_GE(fd, 0);
  // A backlog first, so that the server's reads come back full and its
  // input buffer grows to the largest size.
  std::vector<Sent> warm = plan_frames(1, 1000, true, 20);
  std::vector<std::uint8_t> warm_bytes = frame_bytes(warm);
  std::thread writer([&] { write_all(fd, warm_bytes.data(), warm_bytes.size()); });
  int wrong = 0;
  EXPECT_EQ(read_replies(fd, warm, &wrong), 1001);
  writer.join();
  // Then the slow call alone, and the tail written while it runs.
  std::vector<Sent> tail = plan_frames(2, 520, true, 100);
  std::vector<std::uint8_t> tail_bytes = frame_bytes(tail);
  std::size_t first = 3 + static_cast<std::size_t>(tail[0].lq) + static_cast<std::size_t>(tail[0].lr);
  ASSERT_TRUE(write_all(fd, tail_bytes.data(), first));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(write_all(fd, tail_bytes.data() + first, tail_bytes.size() - first));
  EXPECT_EQ(read_replies(fd, tail, &wrong), 521);
  EXPECT_EQ(wrong, 0);
  close(fd);
}

TEST(GateStress, ThousandsOfFramesFromManyConnectionsUnderLoadAreAllAnswered) {
  StressServer s;
  ASSERT_TRUE(s.ok());
  const std::string& path = s.path;

  std::atomic<bool> done{false};
  std::vector<std::thread> busy;
  for (int b = 0; b < 4; ++b)
    busy.emplace_back([&] {
      volatile std::uint64_t x = 0;
      while (!done.load(std::memory_order_relaxed)) x = x + 1;
    });

  constexpr int rounds = 8;
  constexpr int clients = 8;
  // Half the clients send only the longest frames, in counts that leave a
  // few hundred complete frames in a full input buffer once the client has
  // written its last byte; the others send frames of every length.
  auto frames_of = [](int c) { return c % 2 == 0 ? 2900 + 40 * c : 3000; };
  int expected_calls = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::thread> threads;
    std::vector<int> answered(clients, -1), wrong(clients, 0);
    std::vector<std::vector<Sent>> plans(clients);
    for (int c = 0; c < clients; ++c)
      plans[static_cast<std::size_t>(c)] =
          plan_frames(static_cast<std::uint32_t>(round * 100 + c), frames_of(c), c % 2 == 0, 20);
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        const std::vector<Sent>& plan = plans[static_cast<std::size_t>(c)];
        int fd = tev::platform::gate_connect_path(path);
        if (fd < 0) return;
        std::vector<std::uint8_t> bytes = frame_bytes(plan);
        std::thread writer([&] { write_all(fd, bytes.data(), bytes.size()); });
        answered[static_cast<std::size_t>(c)] = read_replies(fd, plan, &wrong[static_cast<std::size_t>(c)]);
        shutdown(fd, SHUT_RDWR);
        writer.join();
        close(fd);
      });
    }
    for (std::thread& t : threads) t.join();
    for (int c = 0; c < clients; ++c) {
      EXPECT_EQ(answered[static_cast<std::size_t>(c)], frames_of(c) + 1) << "round " << round << " client " << c;
      EXPECT_EQ(wrong[static_cast<std::size_t>(c)], 0) << "round " << round << " client " << c;
    }
    for (int c = 0; c < clients; ++c) expected_calls += frames_of(c) + 1;
    if (HasFailure()) break;
  }
  done = true;
  for (std::thread& t : busy) t.join();
  EXPECT_EQ(s.calls.load(), expected_calls);
}

}  // namespace
}  // namespace proc_test
