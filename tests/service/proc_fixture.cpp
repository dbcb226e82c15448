/*
 * Runs programs as child processes, talks raw call frames to a resident service over its Unix
 * socket, and cleans up after each test. Most of it is free functions; the ProcessTest methods at
 * the end tie them together. Those methods pass settings to the programs through the test's own
 * environment, which run copies at every start, so SetUp has to come before any program is run.
 * TearDown ends the services first, then restores the environment and reads the sanitizer reports
 * left in the runtime directory. Each wait counts down from a deadline taken from now_ms.
 */
#include "tests/service/proc_fixture.h"
#include "tests/support/records.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace proc_test {

// Monotonic, so setting the wall clock cannot stretch or shorten a wait. 2 s and 345678901 ns give
// 2345.
long long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {

}  // namespace

// The full path is needed because run starts programs with execve, which does not search PATH.
std::string bin(const std::string& program) { return std::string(TEV_BIN_DIR) + "/" + program; }

Outcome run(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
        int limit_s, const std::string& cwd) {
  Outcome r;
  int out_pipe[2], err_pipe[2];
  // The pipe descriptors themselves close at exec; the copies dup2 makes on 1 and 2 do not inherit
  // the flag and stay open in the program.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return r;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  for (const std::string& x : extra_env) {
    std::string name = x.substr(0, x.find('='));
    for (auto it = env.begin(); it != env.end();) {
      // Comparing with the '=' included keeps longer names apart: "TEVAPI" removes TEVAPI=153 but
      // would leave TEVAPI_X=1. Old entries go before the new one is added, so the program sees
      // each name given here once, with the last value given.
      if (it->compare(0, name.size() + 1, name + "=") == 0)
        it = env.erase(it);
      else
        ++it;
    }
    if (x.find('=') != std::string::npos) env.push_back(x);
  }
  // These arrays point into the strings of argv and env, so neither may change from here until the
  // fork.
  std::vector<char*> cargv, cenv;
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const std::string& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // Failures before the program runs show up as exit codes: 126 when the directory cannot be
    // entered, 127 when execve returns.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  // While the parent held a write end, its reads would never reach end of file and the loop below
  // would not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  long long deadline = now_ms() + limit_s * 1000LL;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  bool killed = false;
  // Both pipes are drained together, since a program blocked on a full stderr pipe would never
  // finish its stdout. The loop ends at end of file on both, and only then is the exit status
  // collected.
  while (open_count > 0) {
    int left = static_cast<int>(deadline - now_ms());
    if (left <= 0) {
      if (!killed) kill(pid, SIGKILL);
      killed = true;
      // After the kill the pipes still have to be read to their end, so poll gets a fresh second
      // each round.
      left = 1000;
    }
    int rc = poll(fds, 2, left);
    if (rc < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips a negative descriptor and reports no events for it, so the finished pipe
        // stays in the array while the other goes on.
        fds[i].fd = -1;
        --open_count;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
  // A program killed at the time limit ends by SIGKILL, signal 9, and gives 137.
  if (WIFSIGNALED(status)) r.code = 128 + WTERMSIG(status);
  return r;
}

Record rec(const std::string& call, char cls, const std::string& surname,
           const std::string& given, const std::string& initial, const std::string& street,
           const std::string& city, const std::string& state, const std::string& postal,
           int birth_year) {
  return tev::test::record(call, cls, surname, given, initial, street, city, state, postal, birth_year);
}

// Tests depend on the number and order of these rows: resident_test asks for records 0 to 7 by
// number and expects "Searching 8 records". SALEM appears in two states and SMITH, JOHN twice.
DataSet town_set() {
  DataSet s;
  s.label = "TEV000777";
  s.description = "Service test set";
  // clang-format off
  s.main = {
    //  call      class surname   given    init street          city        state zip     year
    rec("W1AW",   'E', "MAXIM",  "HIRAM", "P", "225 MAIN ST",  "NEWINGTON", "CT", "06111", 69),
    rec("K1ABC",  'G', "SMITH",  "JOHN",  "J", "1 ELM ST",     "BOSTON",    "MA", "02101", 45),
    rec("KA1ABC", 'T', "SMITH",  "JOHN",  "",  "2 ELM ST",     "BOSTON",    "MA", "02101", 50),
    rec("N1XYZ",  'A', "JONES",  "PAUL",  "",  "3 OAK ST",     "SALEM",     "MA", "01970", 51),
    rec("WA2AAA", 'G', "BROWN",  "ANN",   "",  "4 PINE RD",    "NEW YORK",  "NY", "10001", 70),
    rec("K2ZZ",   'N', "GREEN",  "BOB",   "",  "5 PINE RD",    "ALBANY",    "NY", "12201", 72),
    rec("N2QQ",   'G', "WHITE",  "CAROL", "",  "6 PARK AVE",   "NEW YORK",  "NY", "10001", 64),
    rec("K7ORE",  'E', "DOUGLAS","FIR",   "",  "7 MILL ST",    "SALEM",     "OR", "97301", 48),
  };
  s.with_canada = true;
  s.canada = {
    rec("VE3ABC", 'N', "TREMBLAY","JEAN", "",  "1 RUE PRINCIPALE", "MONTREAL", "QC", "H2X1Y4", 0),
    rec("VA7XY",  'N', "WONG",    "LI",   "",  "2 ROBSON ST",  "VANCOUVER", "BC", "V6B3K9", 0),
  };
  s.with_zip = true;
  s.zips = {{"06111", "NEWINGTON CT", ""}, {"02101", "BOSTON MA", ""}, {"10001", "NEW YORK NY", ""}};
  s.with_userdb = true;
  // N1XYZ is also in the main table and is the only call sign with a user entry, so a test can
  // remove USERDB.DAT and see N1XYZ fail while K1ABC still works.
  s.users = {{"N1XYZ", "JONES", "PAUL", "Q", "99 USER LANE", "SALEM", "MA", "01970", ""}};
  // clang-format on
  return s;
}

void write_set(const DataSet& set, const std::string& dir) {
  tev::writer::WriteResult w = tev::writer::write_data_set(set, dir);
  ASSERT_TRUE(w.ok) << w.message;
}

int connect_raw(const std::string& runtime_dir, int multiplex_id) {
  std::string path = runtime_dir + "/tevapi-" + std::to_string(multiplex_id) + ".sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr starts zeroed and the last byte is never written, so the path stays terminated; a longer
  // one is cut.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool write_all(int fd, const void* p, std::size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into a false return instead of a SIGPIPE that
    // would end the test program. send may take only part, so the loop goes on with the rest.
    ssize_t w = send(fd, c, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    c += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool read_exact(int fd, void* p, std::size_t n, int limit_ms) {
  char* c = static_cast<char*>(p);
  long long deadline = now_ms() + limit_ms;
  while (n > 0) {
    int left = static_cast<int>(deadline - now_ms());
    if (left <= 0) return false;
    pollfd pf{fd, POLLIN, 0};
    if (poll(&pf, 1, left) <= 0) continue;
    // Asks for no more than is still missing, so bytes of a following reply stay in the socket for
    // the next call. Plain read also lets this serve pipes.
    ssize_t r = read(fd, c, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    c += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

namespace {

// The bytes the peer sent before it closed the connection, -1 when it did
// not close within limit_ms.
long bytes_before_close(int fd, int limit_ms) {
  long long deadline = now_ms() + limit_ms;
  long bytes = 0;
  for (;;) {
    int left = static_cast<int>(deadline - now_ms());
    if (left <= 0) return -1;
    pollfd pf{fd, POLLIN, 0};
    if (poll(&pf, 1, left) <= 0) continue;
    char buf[256];
    ssize_t r = read(fd, buf, sizeof buf);
    if (r > 0) bytes += r;
    // An error such as ECONNRESET counts as a close too: a Unix socket closed with unread bytes in
    // it can give its peer that instead of end of file.
    if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) return bytes;
  }
}

}  // namespace

bool closed_by_peer(int fd, int limit_ms) { return bytes_before_close(fd, limit_ms) >= 0; }

// A timeout gives -1 and so fails here as well as in closed_by_peer, which accepts any count of
// bytes before the close.
bool closed_unanswered(int fd, int limit_ms) { return bytes_before_close(fd, limit_ms) == 0; }

std::vector<std::uint8_t> frame(const std::vector<std::uint8_t>& request, int lr,
                                std::uint8_t reply_fill, std::uint8_t al) {
  // The fill goes everywhere first and the header and request overwrite it, so it remains only in
  // the reply area. Five request bytes and lr 8 make 16 bytes: al at 0, length 5 at 1, request at
  // 2 to 6, lr at 7, reply at 8 to 15. Both lengths must fit in one byte.
  std::vector<std::uint8_t> f(3 + request.size() + static_cast<std::size_t>(lr), reply_fill);
  f[0] = al;
  f[1] = static_cast<std::uint8_t>(request.size());
  std::copy(request.begin(), request.end(), f.begin() + 2);
  f[2 + request.size()] = static_cast<std::uint8_t>(lr);
  return f;
}

pid_t service_pid(const std::string& runtime_dir, int multiplex_id) {
  // The resident process notes its id in the lock file; count it only while
  // the socket answers.
  int fd = connect_raw(runtime_dir, multiplex_id);
  // A copy killed outright leaves its lock file behind, and the id in it would be stale.
  // Connecting needs only the listen queue, so a stopped copy still has its id returned.
  if (fd < 0) return -1;
  close(fd);
  std::string lock = runtime_dir + "/tevapi-" + std::to_string(multiplex_id) + ".lock";
  FILE* f = std::fopen(lock.c_str(), "r");
  if (f == nullptr) return -1;
  long pid = -1;
  if (std::fscanf(f, "%ld", &pid) != 1) pid = -1;
  std::fclose(f);
  return static_cast<pid_t>(pid);
}

int open_descriptors(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(path.c_str());
  if (d == nullptr) return -1;
  int n = 0;
  // Skips "." and "..". The descriptor opendir uses belongs to the test process, so it does not
  // add to another process's count.
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

bool process_gone(pid_t pid, int limit_ms) {
  long long deadline = now_ms() + limit_ms;
  for (;;) {
    // A zombie counts as gone: its parent (the test's child) has exited.
    std::string stat_path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(stat_path.c_str(), "r");
    if (f == nullptr) return true;
    char state = '?';
    int got = std::fscanf(f, "%*d %*s %c", &state);
    std::fclose(f);
    if (got == 1 && state == 'Z') return true;
    // Tested after the look at the process, so even a limit of 0 checks once.
    if (now_ms() >= deadline) return false;
    usleep(10000);
  }
}

std::string sanitizer_reports(const std::string& dir) {
  std::string all;
  for (const std::string& name : tev::test::list_dir(dir)) {
    if (name.rfind("sanitizer-report", 0) != 0) continue;
    all += "== " + name + "\n" + tev::test::read_file(dir + "/" + name);
  }
  return all;
}

void ProcessTest::SetUp() {
  setenv("XDG_RUNTIME_DIR", runtime_.path.c_str(), 1);
  unsetenv("TEVAPI");
  // Only the programs started from here on read these.
  saved_env_.clear();
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const char* old = std::getenv(name);
    std::string value = old != nullptr ? std::string(old) + ":" : std::string();
    value += "log_path=" + runtime_.path + "/sanitizer-report";
    // The old value is copied before setenv, which may invalidate the pointer from getenv. nullopt
    // records that the variable was not set, which TearDown must tell apart from an empty value.
    saved_env_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value.c_str(), 1);
  }
}

void ProcessTest::TearDown() {
  // Services must end before the reports are read, since a resident copy may write one as late as
  // its exit.
  remove_all();
  unsetenv("TEVAPI");
  for (const auto& [name, old] : saved_env_) {
    if (old)
      setenv(name.c_str(), old->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::string reports = sanitizer_reports(runtime_.path);
  EXPECT_EQ(reports, "") << "a program of this test reported a fault";
}

void ProcessTest::remove_all() {
  for (int n : numbers_) {
    int fd = connect_raw(runtime_.path, n);
    if (fd < 0) continue;
    close(fd);
    // Taken before the removal, because the lock file holding the id goes away with the service.
    pid_t pid = service_pid(runtime_.path, n);
    run({bin("TEVAPI"), "/r"}, {"TEVAPI=" + std::to_string(n)}, 20);
    // The test for a positive id matters: kill with -1 would signal every process the user may
    // signal. Each step waits up to 3 seconds before the next, harsher one.
    if (pid > 0 && !process_gone(pid, 3000)) {
      kill(pid, SIGTERM);
      if (!process_gone(pid, 3000)) kill(pid, SIGKILL);
    }
  }
}

void ProcessTest::install(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  Outcome r = tevapi(args, env);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // Silence is part of success: a start that finds a copy in place prints "TEVAPI already
  // installed". A failed assertion leaves only install, and the calling test goes on unless it
  // checks.
  ASSERT_EQ(r.out, "");
}

Outcome ProcessTest::tevapi(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> argv{bin("TEVAPI")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, env);
}

Outcome ProcessTest::townscan(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> argv{bin("TOWNSCAN")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, env);
}

Outcome ProcessTest::calldump(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> argv{bin("CALLDUMP")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, env);
}

}  // namespace proc_test
