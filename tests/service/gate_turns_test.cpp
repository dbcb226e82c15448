// Turns and ends of the call gate's serving loop: one connection's backlog
// does not hold back another's call, a termination asked for during a call
// ends serving at that call's boundary, and a call that outlasts the grace
// period after SIGTERM is cut short without leaving the address's files.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/call_gate.h"
#include "platform/residency.h"
#include "tests/service/proc_fixture.h"

namespace proc_test {
namespace {

using tev::platform::GateCall;
using tev::platform::GateVerdict;

// Request byte 1 says what a call does: 'A' or 'B' names the connection it
// came from, 'W' waits until the test lets it go, 'T' asks for termination
// as a SIGTERM arriving during the call would. The reply's byte 4 is
// request byte 4 + 1.
struct Turns {
  std::mutex m;
  std::condition_variable cv;
  bool waiting = false;
  bool released = false;
  std::vector<char> served;  // request byte 1 of every call, in serving order
};

GateVerdict turns(GateCall& c, void* ctx) {
  Turns& t = *static_cast<Turns*>(ctx);
  std::unique_lock<std::mutex> lock(t.m);
  char kind = static_cast<char>(c.request[1]);
  t.served.push_back(kind);
  if (kind == 'W') {
    t.waiting = true;
    t.cv.notify_all();
    t.cv.wait(lock, [&] { return t.released; });
  }
  if (kind == 'T') tev::platform::request_termination();
  c.reply[0] = 0;
  if (c.lq > 4 && c.lr > 4) c.reply[4] = static_cast<std::uint8_t>(c.request[4] + 1);
  return GateVerdict::serve_on;
}

class GateTurnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tev::platform::reset_termination();
    path_ = dir_.path + "/gate.sock";
    listen_fd_ = tev::platform::gate_listen(path_);
    ASSERT_GE(listen_fd_, 0);
    ASSERT_EQ(pipe(stop_), 0);
    tev::platform::GateServerOptions o;
    o.stop_fd = stop_[0];
    server_ = std::thread([this, o] { end_ = tev::platform::serve_gate(listen_fd_, turns, &t_, o); });
  }
  void TearDown() override {
    release();
    if (server_.joinable()) {
      if (write(stop_[1], "x", 1) != 1) ADD_FAILURE();
      server_.join();
    }
    close(listen_fd_);
    close(stop_[0]);
    close(stop_[1]);
    tev::platform::reset_termination();
  }
  // A connection that the server has accepted (its install check answered).
  int accepted_client() {
    int fd = tev::platform::gate_connect_path(path_);
    std::uint8_t al = 0, answer = 0;
    if (fd < 0 || !write_all(fd, &al, 1) || !read_exact(fd, &answer, 1) || answer != 1) {
      ADD_FAILURE() << "no connection";
    }
    return fd;
  }
  // Frames of 16 bytes, or of 11 (the shortest) when short.
  static std::vector<std::uint8_t> frames(char kind, int count, bool shortest = false) {
    std::vector<std::uint8_t> all;
    for (int i = 0; i < count; ++i) {
      std::vector<std::uint8_t> q{1, static_cast<std::uint8_t>(kind), 0, 0, static_cast<std::uint8_t>(i)};
      if (shortest) q.pop_back();
      std::vector<std::uint8_t> f = frame(q, shortest ? 4 : 8);
      all.insert(all.end(), f.begin(), f.end());
    }
    return all;
  }
  void wait_until_waiting() {
    std::unique_lock<std::mutex> lock(t_.m);
    t_.cv.wait(lock, [&] { return t_.waiting; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(t_.m);
    t_.released = true;
    t_.cv.notify_all();
  }

  TempDir dir_;
  std::string path_;
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  std::thread server_;
  Turns t_;
  tev::platform::GateEnd end_ = tev::platform::GateEnd::failed;
};

TEST_F(GateTurnsTest, OneCallOfAnotherConnectionIsServedAfterAtMostOneSliceOfABacklog) {
  int a = accepted_client();
  int b = accepted_client();
  // While the server waits in a call of a, a writes a long backlog and b
  // one call; both are there when the server looks again.
  std::vector<std::uint8_t> wait = frames('W', 1);
  ASSERT_TRUE(write_all(a, wait.data(), wait.size()));
  wait_until_waiting();
  // The shortest frames, so that one read brings more of them than one
  // slice; 33 KB, which the socket takes while nobody reads.
  constexpr int backlog = 3000;
  std::vector<std::uint8_t> many = frames('A', backlog, true);
  ASSERT_TRUE(write_all(a, many.data(), many.size()));
  std::vector<std::uint8_t> one = frames('B', 1);
  ASSERT_TRUE(write_all(b, one.data(), one.size()));
  release();

  std::uint8_t r[8];
  ASSERT_TRUE(read_exact(b, r, 8));
  EXPECT_EQ(r[4], 1);
  ASSERT_TRUE(read_exact(a, r, 8));
  for (int i = 0; i < backlog; ++i) ASSERT_TRUE(read_exact(a, r, 4)) << i;

  std::lock_guard<std::mutex> lock(t_.m);
  ASSERT_EQ(t_.served.size(), static_cast<std::size_t>(backlog + 2));
  std::size_t at = 0;
  while (at < t_.served.size() && t_.served[at] != 'B') ++at;
  ASSERT_LT(at, t_.served.size());
  // The waiting call, then at most one slice of the backlog (one read
  // brings more than 370 of these frames).
  EXPECT_LE(at, 1u + tev::platform::gate_slice_frames);
  close(a);
  close(b);
}

TEST_F(GateTurnsTest, TerminationDuringACallEndsServingAtThatCallsBoundary) {
  int a = accepted_client();
  int b = accepted_client();
  std::vector<std::uint8_t> bytes = frames('A', 3);
  std::vector<std::uint8_t> term = frames('T', 1);
  std::vector<std::uint8_t> after = frames('A', 5);
  bytes.insert(bytes.end(), term.begin(), term.end());
  bytes.insert(bytes.end(), after.begin(), after.end());
  ASSERT_TRUE(write_all(a, bytes.data(), bytes.size()));
  // The calls up to the one during which termination came are answered,
  // nothing after it; every connection closes.
  std::uint8_t r[8];
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(read_exact(a, r, 8)) << i;
    EXPECT_EQ(r[4], i == 3 ? 1 : i + 1) << i;
  }
  EXPECT_TRUE(closed_unanswered(a, 3000));
  EXPECT_TRUE(closed_unanswered(b, 3000));
  server_.join();
  EXPECT_EQ(end_, tev::platform::GateEnd::terminated);
  std::lock_guard<std::mutex> lock(t_.m);
  EXPECT_EQ(std::string(t_.served.begin(), t_.served.end()), "AAAT");
  close(a);
  close(b);
}

// A call that never ends, in a process of its own that holds an address
// as the resident service does.
int g_entered_fd = -1;
GateVerdict endless(GateCall&, void*) {
  char x = 1;
  if (write(g_entered_fd, &x, 1) != 1) _exit(30);
  for (;;) pause();
}

TEST(GateOverrun, CallThatOutlastsTheGracePeriodAfterSigtermIsCutShortLeavingNoFiles) {
  TempDir dir;
  int entered[2];
  ASSERT_EQ(pipe(entered), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(entered[0]);
    tev::platform::set_service_signals();
    tev::platform::Residency r;
    std::string message;
    if (tev::platform::claim_address(dir.path, 153, &r, &message) != tev::platform::Claim::claimed)
      _exit(20);
    tev::platform::cut_short_on_overrun(r);
    tev::platform::GateServerOptions o;
    o.stop_fd = tev::platform::termination_fd();
    g_entered_fd = entered[1];
    tev::platform::serve_gate(r.listen_fd, endless, nullptr, o);
    _exit(21);
  }
  close(entered[1]);
  const std::string sock = dir.path + "/tevapi-153.sock";
  const std::string lock = dir.path + "/tevapi-153.lock";
  int fd = -1;
  for (int i = 0; i < 500 && fd < 0; ++i) {
    fd = tev::platform::gate_connect_path(sock);
    if (fd < 0) usleep(10000);
  }
  ASSERT_GE(fd, 0);
  std::vector<std::uint8_t> f = frame({1, 0, 0, 0}, 8);
  ASSERT_TRUE(write_all(fd, f.data(), f.size()));
  char x = 0;
  ASSERT_TRUE(read_exact(entered[0], &x, 1, 10000));
  ASSERT_EQ(tev::platform::address_holder(dir.path, 153), 0);  // held, no id noted
  ASSERT_EQ(kill(child, SIGTERM), 0);
  kill(child, SIGTERM);  // a second one does not prolong the grace period

  int status = 0;
  pid_t got = 0;
  for (int i = 0; i < 1000 && got == 0; ++i) {
    got = waitpid(child, &status, WNOHANG);
    if (got == 0) usleep(10000);
  }
  if (got == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the call was not cut short";
  }
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  struct stat st{};
  EXPECT_NE(lstat(sock.c_str(), &st), 0);
  EXPECT_NE(lstat(lock.c_str(), &st), 0);
  EXPECT_TRUE(closed_unanswered(fd, 1000));
  EXPECT_EQ(tev::platform::address_holder(dir.path, 153), -1);
  close(fd);
  close(entered[0]);
}

}  // namespace
}  // namespace proc_test
