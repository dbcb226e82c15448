// Hostile and careless clients against a real tevhttpd: oversized heads,
// slow senders, more connections than the limit, paths with "..", percent
// escapes, markup in a call sign; and SIGTERM with connections open.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <unistd.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "tests/httpd/httpd_fixture.h"

namespace httpd_test {
namespace {

using json = nlohmann::json;

class Bounds : public HttpdTest {};

std::string request(const std::string& target, const std::string& extra_headers = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" + extra_headers + "\r\n";
}

TEST_F(Bounds, HeadOverEightKilobytes) {
  // The head is the request line and the header lines: fill it up to the
  // limit and one byte past it.
  std::string base = request("/tev.css", "X-Fill: \r\n");
  std::size_t room = 8192 - base.size();
  struct Case {
    std::size_t fill;
    int status;
  } cases[] = {{room, 200}, {room + 1, 431}, {100000, 431}};
  for (const Case& c : cases) {
    std::string reply = exchange_raw(server_.port(), request("/tev.css", "X-Fill: " + std::string(c.fill, 'a') + "\r\n"));
    EXPECT_EQ(raw_status(reply), c.status) << c.fill;
  }
  // A request line alone over the limit.
  std::string reply = exchange_raw(server_.port(), request("/tev.css?pad=" + std::string(9000, 'p')));
  EXPECT_EQ(raw_status(reply), 431);
  std::size_t body = reply.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(json::parse(reply.substr(body + 4))["status"], "bad_parameter");
  EXPECT_NE(reply.find("Content-Type: application/json"), std::string::npos);
  EXPECT_EQ(get("/tev.css").status, 200);  // still serving
}

TEST_F(Bounds, PathsAndEscapes) {
  struct Case {
    const char* target;
    int status;
  } cases[] = {
      {"/../../../../etc/passwd", 404},
      {"/api/v1/call/../../../etc/passwd", 404},
      {"/api/v1/call/..", 400},
      {"/api/v1/call/%2e%2e%2fetc", 400},
      {"/api/v1/call/W1%41W", 200},
      {"/api/v1/call/%57%31%41%57", 200},
      {"/api/v1/call/W1%2FAW", 400},
      {"/api/v1/call/W1%", 400},
      {"/api/v1/call/W1%00AW", 400},
      {"/api/v1/town?city=NEW%20YORK&state=NY", 200},
      {"/api/v1/town?city=NEW+YORK&state=NY", 200},
      {"/api/v1/town?city=BOS%00TON&state=MA", 400},
  };
  for (const Case& c : cases) {
    std::string reply = exchange_raw(server_.port(), request(c.target));
    EXPECT_EQ(raw_status(reply), c.status) << c.target;
    EXPECT_EQ(reply.find("root:"), std::string::npos) << c.target;
  }
}

TEST_F(Bounds, MarkupInACallSignIsNeverEchoed) {
  for (const char* t : {"/v1/%3Cscript%3Ealert(1)%3C%2Fscript%3E/json/x", "/v1/%3Cscript%3E/xml/x",
                        "/api/v1/call/%3Cscript%3E", "/api/v1/xref/%3Cimg%20src=x%3E",
                        "/api/v1/name?surname=%3Cscript%3E", "/api/v1/town?city=%3Cscript%3E&state=MA"}) {
    HttpAnswer a = get(t);
    EXPECT_TRUE(a.done) << t;
    if (a.type == "application/json") {
      EXPECT_EQ(a.body.find('<'), std::string::npos) << t;
    }
    EXPECT_EQ(a.body.find("script"), std::string::npos) << t << ": " << a.body;
    EXPECT_EQ(a.body.find("img"), std::string::npos) << t;
    EXPECT_TRUE(a.type == "application/json" || a.type == "application/xml; charset=utf-8") << t;
  }
  // The log writes what was sent, with control bytes escaped.
  exchange_raw(server_.port(), "GET /a\x1b[2Jb HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(server_.log_with("GET /a\\x1B[2Jb 404").find('\x1b'), std::string::npos);
}

TEST_F(Bounds, MoreConnectionsThanTheLimit) {
  server_.stop();
  ASSERT_TRUE(server_.start({"--max-connections", "256"}));
  std::vector<int> fds;
  for (int i = 0; i < 300; ++i) {
    int fd = connect_tcp(server_.port());
    ASSERT_GE(fd, 0) << i;
    fds.push_back(fd);
  }
  // Every connection asks; the server holds at most 256 open at once.
  std::string req = "GET /tev.css HTTP/1.1\r\nHost: x\r\n\r\n";
  for (int fd : fds) proc_test::write_all(fd, req.data(), req.size());
  int answered = 0;
  // Until nothing more arrives for half a second: the connections over
  // the limit wait unanswered while the test holds every other one open.
  std::vector<bool> done(fds.size(), false);
  for (;;) {
    std::vector<pollfd> p;
    for (std::size_t i = 0; i < fds.size(); ++i)
      if (!done[i]) p.push_back({fds[i], POLLIN, 0});
    if (p.empty() || poll(p.data(), p.size(), 500) <= 0) break;
    for (const pollfd& q : p) {
      if (!(q.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      std::size_t i = static_cast<std::size_t>(std::find(fds.begin(), fds.end(), q.fd) - fds.begin());
      char buf[2048];
      ssize_t n = read(q.fd, buf, sizeof buf);
      done[i] = true;
      if (n > 0 && raw_status(std::string(buf, static_cast<std::size_t>(n))) == 200) ++answered;
    }
  }
  EXPECT_GE(answered, 1);
  EXPECT_LE(answered, 256);
  int open_fds = proc_test::open_descriptors(server_.pid());
  EXPECT_LE(open_fds, 256 + 40) << "descriptors of tevhttpd";
  for (int fd : fds) close(fd);
  // Once they are gone, new clients are served again.
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    HttpAnswer a;
    while (!(a = get("/tev.css")).done && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(3)) {
    }
    EXPECT_EQ(a.status, 200);
  }
}

TEST_F(Bounds, SlowSenderIsCutOff) {
  // With a 2 s limit instead of 10 (the same code path; keeps the test short).
  server_.stop();
  ASSERT_TRUE(server_.start({"--request-timeout", "2"}));
  auto t0 = std::chrono::steady_clock::now();
  int fd = connect_tcp(server_.port());
  ASSERT_GE(fd, 0);
  // One byte every 200 ms: never idle long, but never done either.
  std::string req = request("/tev.css", "X-Slow: " + std::string(100, 's') + "\r\n");
  bool cut = false;
  for (char c : req) {
    if (!proc_test::write_all(fd, &c, 1)) {
      cut = true;
      break;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) > 0) {
      char buf[256];
      if (read(fd, buf, sizeof buf) <= 0) {
        cut = true;
        break;
      }
    }
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  close(fd);
  EXPECT_TRUE(cut);
  EXPECT_GE(s, 1.9);
  EXPECT_LT(s, 4.0);

  // A client that sent half a request and stopped.
  fd = connect_tcp(server_.port());
  std::string half = "GET /tev.css HTTP/1.1\r\nHost: x\r\n";
  proc_test::write_all(fd, half.data(), half.size());
  t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(proc_test::closed_by_peer(fd, 5000));
  s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(s, 1.5);
  close(fd);
  // And one that asks in time is served.
  EXPECT_EQ(get("/tev.css").status, 200);
}

TEST_F(Bounds, HeadCarriesNoBodyOnAKeptConnection) {
  // HEAD, then GET on the same connection: the second answer's status
  // line follows the first answer's head at once, whatever the GET of the
  // first would have sent (a streamed listing, a whole body).
  for (const char* target : {"/api/v1/town?city=BOSTON&state=MA", "/api/v1/town?city=*&state=CT&limit=5",
                             "/api/v1/info", "/v1/W1AW/json/x", "/"}) {
    std::string reply = exchange_raw(server_.port(), std::string("HEAD ") + target +
                                                         " HTTP/1.1\r\nHost: x\r\n\r\n" +
                                                         request("/tev.css"));
    EXPECT_EQ(raw_status(reply), 200) << target;
    std::size_t end = reply.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << target;
    EXPECT_EQ(reply.compare(end + 4, 13, "HTTP/1.1 200 "), 0) << target << ":\n" << reply.substr(0, end + 40);
  }
}

TEST_F(Bounds, KeptConnectionWhoseSecondRequestTrickles) {
  server_.stop();
  ASSERT_TRUE(server_.start({"--request-timeout", "2"}));
  int fd = connect_tcp(server_.port());
  ASSERT_GE(fd, 0);
  std::string first = "GET /tev.css HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_TRUE(proc_test::write_all(fd, first.data(), first.size()));
  // The first answer, whole (its length from the header).
  std::string got;
  char buf[8192];
  long long deadline = proc_test::now_ms() + 5000;
  while (proc_test::now_ms() < deadline) {
    std::size_t end = got.find("\r\n\r\n");
    std::size_t len_at = got.find("Content-Length: ");
    if (end != std::string::npos && len_at != std::string::npos &&
        got.size() >= end + 4 + std::stoul(got.substr(len_at + 16)))
      break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<std::size_t>(n));
  }
  ASSERT_EQ(raw_status(got), 200);
  // The second, one byte every 200 ms: cut at the request timeout
  // counted from the first answer, never served.
  auto t0 = std::chrono::steady_clock::now();
  std::string second = "GET /tev.css HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(60, 's') + "\r\n\r\n";
  bool cut = false;
  std::string after;
  for (char c : second) {
    if (!proc_test::write_all(fd, &c, 1)) {
      cut = true;
      break;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) > 0) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) {
        cut = true;
        break;
      }
      after.append(buf, static_cast<std::size_t>(n));
    }
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  close(fd);
  EXPECT_TRUE(cut);
  EXPECT_EQ(after, "");
  EXPECT_LT(s, 4.0);
  EXPECT_EQ(get("/tev.css").status, 200);
}

// Clients of one address that each send one header line a second and
// connect again when cut, as many as asked, until stopped.
class Slowloris {
 public:
  Slowloris(std::uint16_t port, int clients, int from) : port_(port), from_(from), fds_(clients, -1) {
    thread_ = std::thread([this] { run(); });
  }
  ~Slowloris() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  int open_now() const { return open_.load(); }

 private:
  void run() {
    long long next_line = 0;
    while (!stop_) {
      int open = 0;
      for (int& fd : fds_) {
        if (fd < 0) {
          fd = connect_tcp_from(port_, from_);
          if (fd >= 0) {
            std::string line = "GET /tev.css HTTP/1.1\r\n";
            send(fd, line.data(), line.size(), MSG_NOSIGNAL);
          }
        }
        if (fd >= 0) ++open;
      }
      open_ = open;
      bool tick = proc_test::now_ms() >= next_line;
      if (tick) next_line = proc_test::now_ms() + 1000;
      std::vector<pollfd> p;
      for (int fd : fds_) p.push_back({fd, POLLIN, 0});
      poll(p.data(), p.size(), 50);
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        bool gone = (p[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        if (!gone && tick) gone = send(fds_[i], "X-a: b\r\n", 8, MSG_NOSIGNAL) < 0 && errno != EAGAIN;
        if (gone) {
          close(fds_[i]);
          fds_[i] = -1;
        }
      }
    }
  }

  std::uint16_t port_;
  int from_;
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::atomic<int> open_{0};
  std::thread thread_;
};

TEST_F(Bounds, NormalClientServedDuringASlowloris) {
  // The default limits: 256 connections, a request timeout of 10 s.
  Slowloris attack(server_.port(), 400, 2);
  long long deadline = proc_test::now_ms() + 5000;
  while (attack.open_now() < 400 && proc_test::now_ms() < deadline) usleep(10000);
  ASSERT_EQ(attack.open_now(), 400);
  usleep(500000);  // the attack under way, heads arriving line by line
  // For a few seconds, a look-up now and then from another address: each
  // answered, well within the attack's own pace.
  for (int i = 0; i < 8; ++i) {
    HttpAnswer a = http_get(server_.port(), "/v1/W1AW/json/x", "GET", {}, 2);
    EXPECT_TRUE(a.done) << i;
    EXPECT_EQ(a.status, 200) << i;
    usleep(400000);
  }
}

// Lines of the log that tell of a refused or failed accept.
int accept_lines(const std::string& log) {
  int n = 0;
  std::size_t at = 0;
  while ((at = log.find('\n', at)) != std::string::npos) {
    std::size_t start = log.rfind('\n', at - 1);
    std::size_t from = start == std::string::npos ? 0 : start + 1;
    std::string line = log.substr(from, at - from);
    if (line.find("ccept") != std::string::npos || line.find("open files") != std::string::npos ||
        line.find("limit") != std::string::npos)
      ++n;
    ++at;
  }
  return n;
}

TEST_F(Bounds, ConnectionsFitTheDescriptorLimit) {
  server_.stop();
  server_.set_descriptor_limit(128);
  ASSERT_TRUE(server_.start());
  // 600 clients of ten addresses, each asking for a look-up and holding
  // its connection: far more than 128 descriptors.
  std::vector<int> fds;
  for (int i = 0; i < 600; ++i) {
    int fd = connect_tcp_from(server_.port(), 2 + i % 10);
    ASSERT_GE(fd, 0) << i;
    fds.push_back(fd);
  }
  std::string req = "GET /v1/W1AW/json/x HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<bool> sent(fds.size(), false), done(fds.size(), false);
  int answered = 0, unavailable = 0;
  long long deadline = proc_test::now_ms() + 3000;
  while (proc_test::now_ms() < deadline) {
    std::vector<pollfd> p;
    for (std::size_t i = 0; i < fds.size(); ++i)
      if (!done[i]) p.push_back({fds[i], static_cast<short>(sent[i] ? POLLIN : POLLOUT), 0});
    if (p.empty() || poll(p.data(), p.size(), 200) < 0) break;
    for (const pollfd& q : p) {
      std::size_t i = static_cast<std::size_t>(std::find(fds.begin(), fds.end(), q.fd) - fds.begin());
      if (!sent[i] && (q.revents & POLLOUT)) {
        sent[i] = send(q.fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size());
      } else if (sent[i] && (q.revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[2048];
        ssize_t n = read(q.fd, buf, sizeof buf);
        done[i] = true;
        int status = n > 0 ? raw_status(std::string(buf, static_cast<std::size_t>(n))) : 0;
        answered += status == 200;
        unavailable += status == 503;
      }
    }
  }
  // Those let in are answered from the service, which is up.
  EXPECT_GE(answered, 50);
  EXPECT_EQ(unavailable, 0);
  for (int fd : fds) close(fd);
  // Once they are gone, new clients are served again.
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    HttpAnswer a;
    while (!(a = get("/v1/W1AW/json/x")).done && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(3)) {
    }
    EXPECT_EQ(a.status, 200);
  }
  // A refused accept is logged now and then, not once per attempt.
  std::string log = server_.log();
  EXPECT_LE(accept_lines(log), 5) << log.substr(0, 2000);
  server_.stop();
  server_.set_descriptor_limit(0);
  ASSERT_TRUE(server_.start());
}

TEST_F(Bounds, SigtermWithConnectionsOpen) {
  int idle = connect_tcp(server_.port());
  int half = connect_tcp(server_.port());
  ASSERT_GE(idle, 0);
  proc_test::write_all(half, "GET / HT", 8);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(server_.stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  EXPECT_TRUE(proc_test::closed_by_peer(idle, 1000));
  close(idle);
  close(half);
  ASSERT_TRUE(server_.start());  // for the fixture's own stop
}

}  // namespace
}  // namespace httpd_test
