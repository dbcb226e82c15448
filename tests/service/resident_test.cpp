// The resident TEVAPI as a process: raw frames over its socket, removal and
// its refusal, SIGTERM, damaged data files, hostile and broken clients.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/call_gate.h"
#include "tests/service/proc_fixture.h"
#include "tests/support/files.h"

namespace proc_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class ResidentTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    write_set(town_set(), data_.path);
    install({data_.path});
    pid_ = service_pid(runtime_.path);
    ASSERT_GT(pid_, 0);
    fd_ = connect_raw(runtime_.path);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
    ProcessTest::TearDown();
  }
  // One call over the test's own connection; the reply starts as fill.
  Bytes call(const Bytes& request, int lr, std::uint8_t fill = 0, std::uint8_t al = 1) {
    return call_on(fd_, request, lr, fill, al);
  }
  static Bytes call_on(int fd, const Bytes& request, int lr, std::uint8_t fill = 0,
                       std::uint8_t al = 1) {
    Bytes f = frame(request, lr, fill, al);
    Bytes r(static_cast<std::size_t>(lr));
    if (!write_all(fd, f.data(), f.size()) || !read_exact(fd, r.data(), r.size())) return {};
    return r;
  }
  static Bytes getrecord(std::uint32_t n, std::uint16_t mask = 0) {
    return {5, 0, 0, 0, static_cast<std::uint8_t>(mask), static_cast<std::uint8_t>(mask >> 8),
            static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
  }
  static Bytes findcall(const std::string& c) {
    Bytes r{4, 0, 0, 0, 0, 0};
    for (int i = 0; i < 7; ++i) r.push_back(i < static_cast<int>(c.size()) ? c[i] : 0);
    return r;
  }
  static std::uint32_t u32(const Bytes& b, int off) {
    return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | static_cast<std::uint32_t>(b[off + 3]) << 24;
  }
  // The service's descriptor count once it no longer changes (connections
  // close asynchronously).
  int steady_descriptors() {
    int count = open_descriptors(pid_);
    for (int i = 0; i < 50; ++i) {
      usleep(20000);
      int now = open_descriptors(pid_);
      if (now == count) break;
      count = now;
    }
    return count;
  }
  // Waits until the service holds `count` descriptors again; its count.
  int descriptors_back_to(int count) {
    int now = -1;
    for (int i = 0; i < 1000; ++i) {
      now = open_descriptors(pid_);
      if (now == count) break;
      usleep(10000);
    }
    return now;
  }
  bool service_answers() {
    int fd = connect_raw(runtime_.path);
    if (fd < 0) return false;
    Bytes r = call_on(fd, {0, 0, 0, 0}, 8);
    close(fd);
    return r.size() == 8 && r[0] == 0 && r[4] == 2 && r[6] == 1;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
};

TEST_F(ResidentTest, RawFramesKeepTheBlockRules) {
  // Unknown functions: status 3, bytes 2 and 3 cleared, byte 1 and the rest
  // as the caller left them.
  for (int fn : {9, 19, 25, 255}) {
    Bytes r = call({static_cast<std::uint8_t>(fn), 0, 0, 0}, 12, 0xAB);
    ASSERT_EQ(r.size(), 12u);
    EXPECT_EQ(r[0], 3) << fn;
    EXPECT_EQ(r[1], 0xAB) << fn;
    EXPECT_EQ(r[2], 0) << fn;
    EXPECT_EQ(r[3], 0) << fn;
    EXPECT_EQ(r[8], 0xAB) << fn;
  }
  // getversion, also under AL 2, and with a short request block.
  for (std::uint8_t al : {1, 2, 200}) {
    Bytes r = call({0, 0, 0, 0}, 8, 0xAB, al);
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0xAB);
    EXPECT_EQ(r[4] | r[5] << 8, 2);
    EXPECT_EQ(r[6] | r[7] << 8, 1);
  }
  // setflag out of range.
  EXPECT_EQ(call({1, 0, 0, 0, 2, 0}, 4)[0], 2);
  EXPECT_EQ(call({1, 0, 0, 0, 0xFF, 0xFF}, 4)[0], 2);
  EXPECT_EQ(call({1, 0, 0, 0, 1, 0}, 4)[0], 0);
  // getxref of an unknown call sign leaves everything behind the header.
  Bytes x = call({23, 0, 0, 0, 'W', '9', 'Q', 'Q', 'Q', 0, 0}, 11, 0x5A);
  ASSERT_EQ(x.size(), 11u);
  EXPECT_EQ(x[0], 1);
  for (int i = 4; i < 11; ++i) EXPECT_EQ(x[i], 0x5A) << i;
  // A reply shorter than the function's: exactly Lr bytes come back.
  Bytes s = call(findcall("W1AW"), 8, 0);
  ASSERT_EQ(s.size(), 8u);
  EXPECT_EQ(s[0], 0);
  // The full record.
  Bytes w = call(findcall("W1AW"), 164);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.data()) + 40), " W1AW ");
  // Nothing more is waiting on the connection.
  std::uint8_t extra;
  EXPECT_FALSE(read_exact(fd_, &extra, 1, 100));

  // Frames written ahead are answered in order, each with its own length.
  Bytes ahead;
  for (std::uint32_t n = 0; n < 40; ++n) {
    Bytes f = frame(getrecord(n % 8, 127), n % 2 ? 164 : 32);
    ahead.insert(ahead.end(), f.begin(), f.end());
  }
  ASSERT_TRUE(write_all(fd_, ahead.data(), ahead.size()));
  for (std::uint32_t n = 0; n < 40; ++n) {
    Bytes r(n % 2 ? 164 : 32);
    ASSERT_TRUE(read_exact(fd_, r.data(), r.size())) << n;
    EXPECT_EQ(r[0], 0) << n;
    EXPECT_EQ(u32(r, 4), n % 8) << n;
  }
  EXPECT_FALSE(read_exact(fd_, &extra, 1, 100));
}

TEST_F(ResidentTest, InternalErrorThenNormalRequests) {
  // Cut the record file to its header: reading a record is an internal error.
  ASSERT_EQ(truncate((data_.path + "/TEVDB1.DAT").c_str(), 168), 0);
  Bytes r = call(getrecord(3), 164, 0x77);
  ASSERT_EQ(r.size(), 164u);
  EXPECT_EQ(r[0], 4);
  EXPECT_TRUE(r[1] == 2 || r[1] == 3) << int(r[1]);
  EXPECT_EQ(r[40], 0x77);  // nothing written behind the header
  Bytes v = call({0, 0, 0, 0}, 8);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[4], 2);
  Outcome c = calldump({"W1AW"});
  EXPECT_EQ(c.code, 2);
  EXPECT_EQ(c.out, "*** TEVAPI error 4\n");
  Outcome t = townscan({"BOSTON", "MA"});
  EXPECT_EQ(t.code, 1);
  EXPECT_EQ(t.out,
            "Searching 8 records for BOSTON, MA, please wait\nEsc quits\n"
            "*** Unexpected TEVAPI error 4\n");
}

TEST_F(ResidentTest, RemovedUserDataBaseIsAnInternalErrorOnAHit) {
  ASSERT_EQ(unlink((data_.path + "/USERDB.DAT").c_str()), 0);
  Bytes r = call(findcall("N1XYZ"), 164);
  EXPECT_EQ(r[0], 4);
  EXPECT_EQ(r[1], 19);
  Outcome c = calldump({"N1XYZ"});
  EXPECT_EQ(c.code, 2);
  EXPECT_EQ(c.out, "*** TEVAPI error 4\n");
  EXPECT_EQ(calldump({"K1ABC"}).code, 0);  // a call sign without a user entry
  EXPECT_TRUE(service_answers());
}

TEST_F(ResidentTest, RemovedDataFileStaysReadableThroughItsOpenHandle) {
  // The set's files stay open for the resident life: a file removed from the
  // directory is still read through its handle (a truncated one is not, see
  // above).
  for (const char* name : {"TEVDB1.DAT", "TEVDB2.DAT", "TEVDB3.DAT", "TEVDB4.DAT"})
    ASSERT_EQ(unlink((data_.path + "/" + name).c_str()), 0);
  Outcome c = calldump({"/c", "K1ABC"});
  EXPECT_EQ(c.code, 0);
  EXPECT_EQ(c.out, "K1ABC,G,JOHN J,SMITH,1 ELM ST,BOSTON,MA,02101,45,BOSTON MA\n");
  EXPECT_EQ(townscan({"SALEM", "MA"}).code, 0);
}

TEST_F(ResidentTest, DamagedDictionaryFailsTheCodeLookUp) {
  // Before anything has read the dictionaries (the engine may keep what it
  // has read).
  ASSERT_EQ(truncate((data_.path + "/TEVDB2.DAT").c_str(), 184), 0);
  Outcome t = townscan({"BOSTON", "MA"});
  EXPECT_EQ(t.code, 1);
  EXPECT_EQ(t.out, "Unexpected error 4 in getdictcode\n");
  EXPECT_TRUE(service_answers());
}

// Forwards every connection made to `path` to `target`, both ways.
class Proxy {
 public:
  Proxy(const std::string& path, const std::string& target) : target_(target) {
    listen_fd_ = tev::platform::gate_listen(path);
    thread_ = std::thread([this] { loop(); });
  }
  ~Proxy() {
    stop_ = true;
    thread_.join();
    close(listen_fd_);
  }
  bool ok() const { return listen_fd_ >= 0; }

 private:
  void loop() {
    std::vector<std::thread> pumps;
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int in = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (in < 0) continue;
      int out = tev::platform::gate_connect_path(target_);
      if (out < 0) {
        close(in);
        continue;
      }
      pumps.emplace_back([this, in, out] { pump(in, out); });
    }
    for (std::thread& t : pumps) t.join();
  }
  void pump(int a, int b) {
    pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    bool open = true;
    while (open && !stop_) {
      if (poll(p, 2, 50) <= 0) continue;
      for (int i = 0; i < 2 && open; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
        char buf[4096];
        ssize_t n = read(p[i].fd, buf, sizeof buf);
        if (n <= 0 || !write_all(p[1 - i].fd, buf, static_cast<std::size_t>(n))) open = false;
      }
    }
    close(a);
    close(b);
  }
  std::string target_;
  int listen_fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(ResidentTest, RemovalRefusedWhileAnotherProgramHoldsTheAddress) {
  const std::string sock = runtime_.path + "/tevapi-153.sock";
  const std::string moved = runtime_.path + "/moved.sock";
  ASSERT_EQ(rename(sock.c_str(), moved.c_str()), 0);
  {
    Proxy proxy(sock, moved);
    ASSERT_TRUE(proxy.ok());
    Outcome r = tevapi({"/r"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Cannot remove TEVAPI, not last loaded\n");
    // Requests still pass through the program in front of it.
    Outcome c = calldump({"/c", "W1AW"});
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(c.out, "W1AW ,E,HIRAM P,MAXIM,225 MAIN ST,NEWINGTON,CT,06111,69,NEWINGTON CT\n");
    EXPECT_EQ(tevapi({data_.path}).out, "TEVAPI already installed\n");
    EXPECT_FALSE(process_gone(pid_, 100));
    ASSERT_EQ(unlink(sock.c_str()), 0);
  }
  // The other program is gone and the address is the service's again.
  ASSERT_EQ(rename(moved.c_str(), sock.c_str()), 0);
  Outcome r = tevapi({"/r"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "TEVAPI removed\n");
  EXPECT_TRUE(process_gone(pid_, 5000));
  install({data_.path});
}

TEST_F(ResidentTest, SigtermEndsTheServiceCleanly) {
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  EXPECT_TRUE(process_gone(pid_, 5000));
  struct stat st{};
  EXPECT_NE(lstat((runtime_.path + "/tevapi-153.sock").c_str(), &st), 0);
  EXPECT_NE(lstat((runtime_.path + "/tevapi-153.lock").c_str(), &st), 0);
  EXPECT_EQ(calldump({"W1AW"}).out, "*** TEVAPI not loaded\n");
  // SIGHUP and SIGPIPE do not end it.
  install({data_.path});
  pid_t pid = service_pid(runtime_.path);
  kill(pid, SIGHUP);
  int fd = connect_raw(runtime_.path);
  Bytes f = frame(getrecord(0), 164);
  for (int i = 0; i < 200; ++i) write_all(fd, f.data(), f.size());
  close(fd);  // replies to nobody
  EXPECT_TRUE(service_answers());
  EXPECT_FALSE(process_gone(pid, 100));
}

char process_state(pid_t pid) {
  std::string stat = tev::test::read_file("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close_paren = stat.rfind(')');
  return close_paren == std::string::npos || close_paren + 2 >= stat.size() ? '?' : stat[close_paren + 2];
}

bool wait_state(pid_t pid, char state) {
  for (int i = 0; i < 500; ++i) {
    if (process_state(pid) == state) return true;
    usleep(10000);
  }
  return false;
}

// A field of /proc/PID/status in kB ("VmRSS", "VmHWM"); -1 when missing.
long status_kb(pid_t pid, const std::string& field) {
  std::string status = tev::test::read_file("/proc/" + std::to_string(pid) + "/status");
  std::size_t at = status.find("\n" + field + ":");
  if (at == std::string::npos) return -1;
  return std::strtol(status.c_str() + at + field.size() + 2, nullptr, 10);
}

// The resident memory of pid once it is below limit_kb, or after a bounded
// wait: the serving thread that closes the last connection hands the memory
// back, which may end after another thread has answered.
long resident_kb_settled(pid_t pid, long limit_kb) {
  long now = status_kb(pid, "VmRSS");
  for (int i = 0; i < 500 && now >= limit_kb; ++i) {
    usleep(10000);
    now = status_kb(pid, "VmRSS");
  }
  return now;
}

// Waits until the process has used no processor time for a while: it
// waits for its clients.
void wait_idle(pid_t pid) {
  auto ticks = [pid] {
    std::string stat = tev::test::read_file("/proc/" + std::to_string(pid) + "/stat");
    std::size_t at = stat.rfind(')');
    unsigned long utime = 0, stime = 0;
    if (at != std::string::npos)
      std::sscanf(stat.c_str() + at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                  &stime);
    return utime + stime;
  };
  unsigned long last = ticks();
  for (int quiet = 0, i = 0; quiet < 3 && i < 200; ++i) {
    usleep(50000);
    unsigned long now = ticks();
    quiet = now == last ? quiet + 1 : 0;
    last = now;
  }
}

bool address_files_gone(const std::string& runtime) {
  struct stat st{};
  return lstat((runtime + "/tevapi-153.sock").c_str(), &st) != 0 &&
         lstat((runtime + "/tevapi-153.lock").c_str(), &st) != 0;
}

// A copy that holds the address but does not answer (stopped here, as one
// stuck in a call would be) is named by /r, never reported as not
// installed; a SIGTERM sent while it is stopped ends it cleanly once it runs
// again, with calls waiting for it; a copy killed outright leaves files that
// neither /r nor the next start stumble over.
TEST_F(ResidentTest, CopyThatDoesNotAnswerIsNamedAndStillEndsBySigterm) {
  ASSERT_EQ(kill(pid_, SIGSTOP), 0);
  ASSERT_TRUE(wait_state(pid_, 'T'));
  Outcome r = tevapi({"/r"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "TEVAPI not responding (process " + std::to_string(pid_) + ")\n");
  EXPECT_FALSE(process_gone(pid_, 10));

  // Calls queued while it is stopped; SIGTERM waits with them.
  Bytes queued;
  for (std::uint32_t n = 0; n < 500; ++n) {
    Bytes f = frame(getrecord(n % 8, 127), 32);
    queued.insert(queued.end(), f.begin(), f.end());
  }
  ASSERT_TRUE(write_all(fd_, queued.data(), queued.size()));
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  ASSERT_EQ(kill(pid_, SIGCONT), 0);
  EXPECT_TRUE(process_gone(pid_, 5000));
  EXPECT_TRUE(address_files_gone(runtime_.path));
  EXPECT_TRUE(closed_by_peer(fd_, 2000));
  close(fd_);
  fd_ = -1;
  r = tevapi({"/r"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "TEVAPI not installed\n");

  // Killed outright: the socket and lock files stay, nobody holds the lock.
  install({data_.path});
  pid_t killed = service_pid(runtime_.path);
  ASSERT_GT(killed, 0);
  ASSERT_EQ(kill(killed, SIGKILL), 0);
  EXPECT_TRUE(process_gone(killed, 5000));
  r = tevapi({"/r"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "TEVAPI not installed\n");
  EXPECT_EQ(r.err, "");
  install({data_.path});
  EXPECT_TRUE(service_answers());
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool memory_is_measurable = false;  // shadow memory and quarantine
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool memory_is_measurable = false;
#else
constexpr bool memory_is_measurable = true;
#endif
#else
constexpr bool memory_is_measurable = true;
#endif

// More clients than the service takes at once, each sending about 256 KB
// of calls and reading no reply: the service stays small while they hang
// on, and gives its memory back once they are gone.
TEST_F(ResidentTest, ClientsThatNeverReadCannotGrowTheService) {
  const int clients = memory_is_measurable ? 320 : 60;
  constexpr std::size_t per_client = 256 * 1024;
  Bytes burst;
  for (std::uint32_t n = 0; burst.size() < per_client; ++n) {
    Bytes f = frame(getrecord(n % 8, 127), 164);
    burst.insert(burst.end(), f.begin(), f.end());
  }
  long before_kb = status_kb(pid_, "VmRSS");
  ASSERT_GT(before_kb, 0);
  int descriptors_before = steady_descriptors();

  std::vector<int> fds;
  std::vector<std::size_t> sent;
  for (int i = 0; i < clients; ++i) {
    int fd = connect_raw(runtime_.path);
    ASSERT_GE(fd, 0) << i;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fds.push_back(fd);
    sent.push_back(0);
  }
  // Round after round, every client writes what its socket takes, until no
  // client gets another byte in: the service has read, served and held all
  // it will.
  for (int round = 0; round < 400; ++round) {
    std::size_t moved = 0;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      while (sent[i] < burst.size()) {
        ssize_t n = send(fds[i], burst.data() + sent[i], burst.size() - sent[i], MSG_NOSIGNAL);
        if (n <= 0) break;
        sent[i] += static_cast<std::size_t>(n);
        moved += static_cast<std::size_t>(n);
      }
    }
    if (moved == 0 && round > 5) break;
    usleep(20000);
  }
  wait_idle(pid_);
  long peak_kb = status_kb(pid_, "VmHWM");
  for (int fd : fds) close(fd);

  // Once they are gone, the service answers and its descriptors and memory
  // come back.
  EXPECT_EQ(descriptors_back_to(descriptors_before), descriptors_before);
  EXPECT_TRUE(service_answers());
  long after_kb = resident_kb_settled(pid_, 4 * 1024);
  if (!memory_is_measurable) GTEST_SKIP() << "resident memory is not the program's own in the sanitizer build";
  std::printf("resident memory: %ld kB before, %ld kB at the peak, %ld kB after\n", before_kb, peak_kb, after_kb);
  EXPECT_LT(peak_kb, 16 * 1024) << "resident memory before the clients: " << before_kb << " kB";
  EXPECT_LT(after_kb, 4 * 1024) << "resident memory before the clients: " << before_kb << " kB";
}

TEST_F(ResidentTest, HostileClientsDoNotStopTheService) {
  int before = steady_descriptors();
  ASSERT_GT(before, 0);
  std::vector<int> hostile;
  auto open_one = [&](const Bytes& bytes) {
    int fd = connect_raw(runtime_.path);
    if (!bytes.empty()) write_all(fd, bytes.data(), bytes.size());
    hostile.push_back(fd);
    return fd;
  };
  open_one({});                        // says nothing
  open_one({1, 20, 5, 0, 0});          // half a frame
  int bad_q = open_one({1, 200});      // length out of range
  int bad_r = open_one({1, 4, 0, 0, 0, 0, 200});
  int junk = open_one({0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x11});
  Bytes mid = frame(findcall("W1AW"), 164);
  mid.resize(mid.size() / 2);
  close(open_one(mid));                // gone in the middle of a call
  hostile.pop_back();
  EXPECT_TRUE(closed_by_peer(bad_q, 2000));
  EXPECT_TRUE(closed_by_peer(bad_r, 2000));
  EXPECT_TRUE(closed_by_peer(junk, 2000));

  // A hundred well-behaved clients at once, each with its own connection.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 100; ++t) {
    threads.emplace_back([&, t] {
      int fd = connect_raw(runtime_.path);
      for (int i = 0; i < 10; ++i) {
        std::uint32_t n = static_cast<std::uint32_t>((t + i) % 8);
        Bytes r = call_on(fd, getrecord(n, 127), 164);
        if (r.size() != 164 || r[0] != 0 || u32(r, 4) != n) ++wrong;
      }
      close(fd);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(calldump({"K1ABC"}).code, 0);

  for (int fd : hostile) close(fd);
  EXPECT_EQ(descriptors_back_to(before), before);
}

TEST_F(ResidentTest, StalledFrameIsClosedAfterTenSeconds) {
  int fd = connect_raw(runtime_.path);
  std::uint8_t part[4] = {1, 10, 5, 0};
  ASSERT_TRUE(write_all(fd, part, sizeof part));
  EXPECT_FALSE(closed_by_peer(fd, 8500));
  EXPECT_TRUE(service_answers());
  EXPECT_TRUE(closed_by_peer(fd, 3500));
  close(fd);
}

TEST_F(ResidentTest, ClientOfAnotherUserIsClosedUnanswered) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  // Let uid 65534 reach the socket; the service itself must refuse it.
  ASSERT_EQ(chmod(runtime_.path.c_str(), 0711), 0);
  ASSERT_EQ(chmod((runtime_.path + "/tevapi-153.sock").c_str(), 0777), 0);
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    int fd = connect_raw(runtime_.path);
    if (fd < 0) _exit(11);
    std::uint8_t al = 0, answer = 0;
    write_all(fd, &al, 1);
    bool answered = read_exact(fd, &answer, 1, 3000);
    _exit(answered ? 12 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(service_answers());
  chmod(runtime_.path.c_str(), 0700);
}

}  // namespace
}  // namespace proc_test
