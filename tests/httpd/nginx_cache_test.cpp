// Debian's nginx as a caching load balancer in front of two tevhttpd +
// TEVAPI pairs, run as the user with the configuration docs/tevhttpd.md
// gives ("Several behind a load balancer"), only its paths and ports made
// the test's own: a look-up asked twice is a cache hit, both pairs serve,
// and a reload of one pair's TEVAPI gives that pair's answers another tag.
// Skipped when nginx is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/httpd/httpd_fixture.h"

namespace httpd_test {
namespace {

const char* const kNginx = "/usr/sbin/nginx";

// A loopback port free a moment ago (nginx names none it bound).
std::uint16_t free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  std::uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// The documented configuration; {DIR}, {A}, {B} and {PORT} are the test's.
// Only what nginx needs to run as the user around it: its own pid file,
// error log and temporary paths, and (when the test runs as root) workers
// of the same user, who can write the test's directory.
const char* const kConf = R"(pid {DIR}/nginx.pid;
error_log {DIR}/error.log;
daemon off;
worker_processes 2;
{USER}
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path {DIR}/body;
  proxy_temp_path {DIR}/proxy;
  fastcgi_temp_path {DIR}/fastcgi;
  uwsgi_temp_path {DIR}/uwsgi;
  scgi_temp_path {DIR}/scgi;

  proxy_cache_path {DIR}/cache levels=1:2 keys_zone=tev:10m max_size=200m inactive=10m;
  upstream tev { server 127.0.0.1:{A}; server 127.0.0.1:{B}; keepalive 32; }
  server {
    listen 127.0.0.1:{PORT};
    location / {
      proxy_pass http://tev;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_buffering off;
    }
    location ~ ^/(v1|api/v1)/ {
      proxy_pass http://tev;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_cache tev;
      proxy_cache_revalidate on;
      proxy_cache_lock on;
      add_header X-Cache-Status $upstream_cache_status;
    }
  }
}
)";

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class NginxCacheTest : public proc_test::ProcessTest {
 protected:
  void SetUp() override {
    if (access(kNginx, X_OK) != 0) GTEST_SKIP() << kNginx << " is not installed";
    ProcessTest::SetUp();
    numbers_ = {160};
    ASSERT_NO_FATAL_FAILURE(proc_test::write_set(http_set(), data_.path));
    // Pair A in the test's runtime directory under 160, pair B in one of
    // its own under 161.
    ASSERT_NO_FATAL_FAILURE(install({data_.path}, {"TEVAPI=160"}));
    ASSERT_NO_FATAL_FAILURE(install({data_.path}, {"TEVAPI=161", "XDG_RUNTIME_DIR=" + runtime_b_.path}));
    b_installed_ = true;
    ASSERT_TRUE(a_.start({"--service", "160", "--load-check-ms", "50"})) << a_.log();
    setenv("XDG_RUNTIME_DIR", runtime_b_.path.c_str(), 1);
    const bool b_started = b_.start({"--service", "161", "--load-check-ms", "50"});
    setenv("XDG_RUNTIME_DIR", runtime_.path.c_str(), 1);
    ASSERT_TRUE(b_started) << b_.log();
    // Both pairs tag their answers before nginx asks them.
    ASSERT_FALSE(tag_of(a_.port(), "/api/v1/call/K1ABC").empty()) << a_.log();
    ASSERT_FALSE(tag_of(b_.port(), "/api/v1/call/K1ABC").empty()) << b_.log();
    ASSERT_NO_FATAL_FAILURE(start_nginx());
  }

  void TearDown() override {
    if (nginx_pid_ > 0) {
      kill(nginx_pid_, SIGTERM);
      int status = 0;
      const long long end = proc_test::now_ms() + 5000;
      while (waitpid(nginx_pid_, &status, WNOHANG) == 0) {
        if (proc_test::now_ms() > end) {
          kill(nginx_pid_, SIGKILL);
          waitpid(nginx_pid_, &status, 0);
          break;
        }
        usleep(10000);
      }
    }
    if (a_.pid() > 0) {
      EXPECT_EQ(a_.stop(), 0);
    }
    if (b_.pid() > 0) {
      EXPECT_EQ(b_.stop(), 0);
    }
    if (b_installed_) {
      pid_t pid = proc_test::service_pid(runtime_b_.path, 161);
      proc_test::run({proc_test::bin("TEVAPI"), "/r"}, {"TEVAPI=161", "XDG_RUNTIME_DIR=" + runtime_b_.path}, 20);
      if (pid > 0 && !proc_test::process_gone(pid, 3000)) {
        kill(pid, SIGTERM);
        if (!proc_test::process_gone(pid, 3000)) kill(pid, SIGKILL);
      }
      EXPECT_EQ(proc_test::sanitizer_reports(runtime_b_.path), "");
    }
    if (!IsSkipped()) ProcessTest::TearDown();
  }

  void start_nginx() {
    // Workers started by root run as another user unless told otherwise.
    ASSERT_EQ(chmod(nginx_dir_.path.c_str(), 0755), 0);
    std::string conf = kConf;
    std::string user;
    if (geteuid() == 0) {
      const passwd* pw = getpwuid(geteuid());
      ASSERT_NE(pw, nullptr);
      user = std::string("user ") + pw->pw_name + ";";
    }
    port_ = free_port();
    ASSERT_NE(port_, 0);
    replace_all(conf, "{USER}", user);
    replace_all(conf, "{DIR}", nginx_dir_.path);
    replace_all(conf, "{A}", std::to_string(a_.port()));
    replace_all(conf, "{B}", std::to_string(b_.port()));
    replace_all(conf, "{PORT}", std::to_string(port_));
    const std::string conf_path = nginx_dir_.path + "/nginx.conf";
    {
      std::ofstream out(conf_path);
      out << conf;
      ASSERT_TRUE(out.good());
    }
    const std::string err_path = nginx_dir_.path + "/stderr";
    const std::string early_log = nginx_dir_.path + "/error.log";
    nginx_pid_ = fork();
    if (nginx_pid_ == 0) {
      int null_fd = open("/dev/null", O_RDWR);
      int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(err_fd, 2);
      execl(kNginx, kNginx, "-p", nginx_dir_.path.c_str(), "-e", early_log.c_str(), "-c", conf_path.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(nginx_pid_, 0);
    // Up once it answers (its health check passes through to a pair).
    const long long end = proc_test::now_ms() + 10000;
    for (;;) {
      HttpAnswer a = http_get(port_, "/api/v1/info", "GET", {}, 2);
      if (a.done && a.status == 200) break;
      int status = 0;
      ASSERT_EQ(waitpid(nginx_pid_, &status, WNOHANG), 0)
          << "nginx ended: " << read_file(err_path) << read_file(early_log);
      ASSERT_LT(proc_test::now_ms(), end) << "nginx never answered: " << read_file(early_log);
      usleep(20000);
    }
  }

  static std::string tag_of(std::uint16_t port, const std::string& target) {
    const long long end = proc_test::now_ms() + 10000;
    for (;;) {
      HttpAnswer a = http_get(port, target);
      if (a.headers.count("etag") > 0 || proc_test::now_ms() > end) return a.headers["etag"];
      usleep(20000);
    }
  }

  HttpAnswer get(const std::string& target) { return http_get(port_, target); }

  // The entries nginx has put into its cache directory. nginx stores an
  // answer once its request with the upstream is finished, which may come
  // just after the client has the whole answer; a test that asks again
  // waits (bounded) until the entry is there.
  std::size_t cached_entries() const {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(nginx_dir_.path + "/cache", ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file(ec)) ++n;
    return n;
  }
  bool wait_for_entries(std::size_t n) const {
    const long long end = proc_test::now_ms() + 10000;
    while (cached_entries() < n) {
      if (proc_test::now_ms() > end) return false;
      usleep(5000);
    }
    return true;
  }

  proc_test::TempDir runtime_b_;
  proc_test::TempDir nginx_dir_;
  bool b_installed_ = false;
  HttpdProcess a_, b_;
  pid_t nginx_pid_ = -1;
  std::uint16_t port_ = 0;
};

// The second request of a look-up comes from the cache, the same answer
// as the first; the page and the callbook endpoints pass through uncached.
TEST_F(NginxCacheTest, ASecondLookupIsACacheHit) {
  for (const char* target : {"/api/v1/call/K1ABC", "/v1/W1AW/json/x", "/v1/K1ABC/xml/x", "/api/v1/xref/KA1ABC"}) {
    const std::size_t before = cached_entries();
    HttpAnswer first = get(target);
    ASSERT_EQ(first.status, 200) << target;
    EXPECT_EQ(first.headers["x-cache-status"], "MISS") << target;
    ASSERT_TRUE(wait_for_entries(before + 1)) << target << ": nginx stored no entry";
    HttpAnswer second = get(target);
    EXPECT_EQ(second.status, 200) << target;
    EXPECT_EQ(second.headers["x-cache-status"], "HIT") << target;
    EXPECT_EQ(second.body, first.body) << target;
    EXPECT_EQ(second.headers["etag"], first.headers["etag"]) << target;
  }
  // A call not held is an error answer (no-store): asked anew each time.
  for (int i = 0; i < 2; ++i) {
    HttpAnswer a = get("/api/v1/call/K9ZZZ");
    EXPECT_EQ(a.status, 404);
    EXPECT_NE(a.headers["x-cache-status"], "HIT");
  }
  for (const char* target : {"/", "/xml.php?u=a&p=b"}) {
    HttpAnswer a = get(target);
    EXPECT_EQ(a.status, 200) << target;
    EXPECT_EQ(a.headers.count("x-cache-status"), 0u) << target;
  }
}

// Look-ups not yet cached are shared out between the pairs: each pair's
// tevhttpd logs some of them.
TEST_F(NginxCacheTest, BothPairsServe) {
  // None of these asked of a pair before (the set-up asked each for
  // /api/v1/call/K1ABC).
  const char* const targets[] = {"/api/v1/call/W1AW", "/v1/K1ABC/json/x", "/v1/W1AW/json/x",
                                 "/v1/K1ABC/xml/x",   "/v1/W1AW/xml/x",   "/api/v1/xref/KA1ABC"};
  for (const char* target : targets) {
    HttpAnswer a = get(target);
    EXPECT_EQ(a.status, 200) << target;
    EXPECT_EQ(a.headers["x-cache-status"], "MISS") << target;
  }
  // Every one of them in one pair's log or the other's (a request's line
  // is written after its answer went out, so wait for it, bounded), and
  // each pair with at least one.
  int in_a = 0, in_b = 0;
  for (const char* target : targets) {
    const std::string line = std::string("GET ") + target + " 200";
    const long long end = proc_test::now_ms() + 5000;
    bool a = false, b = false;
    while (!a && !b && proc_test::now_ms() < end) {
      a = a_.log().find(line) != std::string::npos;
      b = b_.log().find(line) != std::string::npos;
      if (!a && !b) usleep(10000);
    }
    EXPECT_TRUE(a || b) << target << " in neither log";
    in_a += a;
    in_b += b;
  }
  EXPECT_GT(in_a, 0) << a_.log();
  EXPECT_GT(in_b, 0) << b_.log();
}

// A reload of pair A's TEVAPI (SIGHUP) gives A's answers another tag;
// pair B, not reloaded, keeps its own.
TEST_F(NginxCacheTest, AReloadOfOnePairChangesItsTag) {
  const std::string a_before = tag_of(a_.port(), "/api/v1/call/K1ABC");
  const std::string b_before = tag_of(b_.port(), "/api/v1/call/K1ABC");
  ASSERT_FALSE(a_before.empty());
  ASSERT_FALSE(b_before.empty());
  // Each pair's tag names its own load.
  EXPECT_NE(a_before, b_before);
  const pid_t pid = proc_test::service_pid(runtime_.path, 160);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  std::string a_after = a_before;
  const long long end = proc_test::now_ms() + 10000;
  while (a_after == a_before && proc_test::now_ms() < end) {
    usleep(20000);
    a_after = http_get(a_.port(), "/api/v1/call/K1ABC").headers["etag"];
  }
  EXPECT_NE(a_after, a_before);
  EXPECT_FALSE(a_after.empty());
  EXPECT_EQ(http_get(b_.port(), "/api/v1/call/K1ABC").headers["etag"], b_before);
  // A client holding A's old tag gets the whole answer again from A.
  HttpAnswer again = http_get(a_.port(), "/api/v1/call/K1ABC", "GET", {"If-None-Match: " + a_before});
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.headers["etag"], a_after);
}

}  // namespace
}  // namespace httpd_test
