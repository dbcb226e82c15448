// The service stopped under a running tevhttpd: every look-up answers 503
// with the no_service error (the page itself still loads), and the server
// answers again as soon as a TEVAPI is back, without a restart.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "tests/httpd/httpd_fixture.h"

namespace httpd_test {
namespace {

using json = nlohmann::json;

class ServiceGone : public HttpdTest {};

const char* const lookups[] = {
    "/v1/W1AW/json/x",  "/v1/W1AW/xml/x",      "/api/v1/call/W1AW",
    "/api/v1/name?surname=SMITH", "/api/v1/town?city=BOSTON&state=MA", "/api/v1/xref/K1ABC",
    "/api/v1/zip/06111", "/api/v1/info"};

TEST_F(ServiceGone, ServiceUnavailableThenBack) {
  for (const char* t : lookups) {
    HttpAnswer a = get(t);
    ASSERT_EQ(a.status, 200) << t << ": " << a.body;
  }
  remove_all();
  for (int round = 0; round < 2; ++round) {  // every pooled connection finds it gone
    for (const char* t : lookups) {
      HttpAnswer a = get(t);
      EXPECT_EQ(a.status, 503) << t;
      EXPECT_EQ(a.type, "application/json") << t;
      json e = json::parse(a.body);
      EXPECT_EQ(e["status"], "no_service") << t;
      EXPECT_TRUE(e["code"].is_null());
    }
  }
  EXPECT_EQ(get("/").status, 200);
  ASSERT_NO_FATAL_FAILURE(install({data_.path}));
  for (int round = 0; round < 2; ++round)
    for (const char* t : lookups) EXPECT_EQ(get(t).status, 200) << t;
  EXPECT_EQ(json::parse(get("/v1/W1AW/json/x").body)["hamdb"]["callsign"]["call"], "W1AW");
}

// Clock ticks of CPU time the process has used, -1 when it is gone.
long cpu_ticks(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (f == nullptr) return -1;
  char buf[1024];
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* p = std::strrchr(buf, ')');  // after the program's name
  long utime = 0, stime = 0;
  if (p == nullptr || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime) != 2)
    return -1;
  return utime + stime;
}

TEST_F(ServiceGone, IdleWhileTheServiceIsGone) {
  // Every worker's service connection used, then closed by the service.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(get("/v1/W1AW/json/x").status, 200);
  remove_all();
  usleep(200000);
  long before = cpu_ticks(server_.pid());
  ASSERT_GE(before, 0);
  usleep(1000000);
  long used = cpu_ticks(server_.pid()) - before;
  long hz = sysconf(_SC_CLK_TCK);
  // A server with nothing to do waits: far below a core's worth.
  EXPECT_LT(used, hz / 4) << "ticks of CPU time in one idle second";
  EXPECT_EQ(get("/v1/W1AW/json/x").status, 503);
}

TEST_F(ServiceGone, FirstRequestAfterARestartIsAnswered) {
  // One worker: the pool holds two connections, one for the look-ups of
  // the API and one for the batched HamDB look-ups; both are used once.
  server_.stop();
  ASSERT_TRUE(server_.start({"--threads", "1"}));
  for (const char* t : lookups) ASSERT_EQ(get(t).status, 200) << t;
  for (int round = 0; round < 2; ++round) {
    // The service killed and started again while the server holds its
    // connections to the one gone: each is found dead on its next call
    // and made again at once.
    pid_t pid = proc_test::service_pid(runtime_.path);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(proc_test::process_gone(pid, 5000));
    ASSERT_NO_FATAL_FAILURE(install({data_.path}));
    for (const char* t : lookups) {
      HttpAnswer a = get(t);
      EXPECT_EQ(a.status, 200) << "round " << round << " " << t << ": " << a.body;
    }
    EXPECT_EQ(json::parse(get("/v1/W1AW/json/x").body)["hamdb"]["callsign"]["call"], "W1AW");
  }
}

// The service stopped for the scope (SIGSTOP); running again at its end.
class Stopped {
 public:
  explicit Stopped(pid_t pid) : pid_(pid) { kill(pid_, SIGSTOP); }
  ~Stopped() { resume(); }
  void resume() {
    if (pid_ > 0) kill(pid_, SIGCONT);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

TEST_F(ServiceGone, StoppedServiceAnswers504AtTheLimit) {
  // One worker, so that both connections of the pool are made before
  // the service stops (one made afterwards finds no service: 503).
  server_.stop();
  ASSERT_TRUE(server_.start({"--service-timeout", "1", "--threads", "1"}));
  for (const char* t : lookups) ASSERT_EQ(get(t).status, 200) << t;
  pid_t pid = proc_test::service_pid(runtime_.path);
  ASSERT_GT(pid, 0);
  {
    Stopped stopped(pid);
    // Each on a connection made before: 504 at the limit.
    for (const char* t : {"/v1/W1AW/json/x", "/api/v1/call/W1AW"}) {
      HttpAnswer a = get(t);  // curl's own bound: 20 s
      EXPECT_TRUE(a.done) << t;
      EXPECT_EQ(a.status, 504) << t;
      if (a.status == 504) {
        EXPECT_EQ(json::parse(a.body)["status"], "no_service") << t;
      }
    }
    // That connection was dropped; the one made again finds no service
    // answering its install check.
    HttpAnswer a = get("/api/v1/info");
    EXPECT_TRUE(a.done);
    EXPECT_EQ(a.status, 503);
  }
  // Running again: answered at once.
  for (const char* t : lookups) EXPECT_EQ(get(t).status, 200) << t;
}

// The server's connections on the port whose requests it has read: none
// of its sockets on that port holds unread bytes.
bool requests_read(std::uint16_t port, std::size_t connections) {
  FILE* f = std::fopen("/proc/net/tcp", "r");
  if (f == nullptr) return false;
  char line[512];
  std::size_t seen = 0;
  bool unread = false;
  char want[16];
  std::snprintf(want, sizeof want, ":%04X ", port);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned sl = 0, state = 0, tx = 0, rx = 0;
    char local[64], remote[64];
    if (std::sscanf(line, " %u: %63s %63s %x %x:%x", &sl, local, remote, &state, &tx, &rx) != 6) continue;
    std::string l = std::string(local) + " ";
    if (state != 1 || l.find(want) == std::string::npos) continue;
    ++seen;
    if (rx != 0) unread = true;
  }
  std::fclose(f);
  return seen >= connections && !unread;
}

TEST_F(ServiceGone, SigtermAnswersTheQueuedLookups) {
  for (const char* t : lookups) ASSERT_EQ(get(t).status, 200) << t;
  pid_t pid = proc_test::service_pid(runtime_.path);
  ASSERT_GT(pid, 0);
  const char* calls[] = {"W1AW", "K1ABC", "N1XYZ", "VE3ABC", "KA1ABC", "W1HA", "W1HB", "W1HC"};
  constexpr int rounds = 4;
  std::vector<int> fds;
  std::vector<std::string> asked;
  {
    Stopped stopped(pid);
    for (int r = 0; r < rounds; ++r) {
      for (const char* c : calls) {
        int fd = connect_tcp(server_.port());
        ASSERT_GE(fd, 0);
        std::string req = std::string("GET /v1/") + c + "/json/x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        ASSERT_TRUE(proc_test::write_all(fd, req.data(), req.size()));
        fds.push_back(fd);
        asked.push_back(c);
      }
    }
    // Every request read by the server, so each waits in a batch for the
    // stopped service when SIGTERM comes.
    long long deadline = proc_test::now_ms() + 5000;
    while (!requests_read(server_.port(), fds.size()) && proc_test::now_ms() < deadline) usleep(10000);
    ASSERT_TRUE(requests_read(server_.port(), fds.size()));
    ASSERT_EQ(kill(server_.pid(), SIGTERM), 0);
    usleep(300000);
  }
  // The service runs again: each look-up is answered, then the server ends.
  for (std::size_t i = 0; i < fds.size(); ++i) {
    std::string reply;
    long long deadline = proc_test::now_ms() + 10000;
    char buf[4096];
    for (;;) {
      int left = static_cast<int>(deadline - proc_test::now_ms());
      if (left <= 0) break;
      pollfd p{fds[i], POLLIN, 0};
      if (poll(&p, 1, left) <= 0) continue;
      ssize_t n = read(fds[i], buf, sizeof buf);
      if (n <= 0) break;
      reply.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[i]);
    EXPECT_EQ(raw_status(reply), 200) << asked[i];
    std::size_t body = reply.find("\r\n\r\n");
    if (body == std::string::npos) continue;
    json j = json::parse(reply.substr(body + 4), nullptr, false);
    EXPECT_EQ(j["hamdb"]["callsign"]["call"], asked[i]) << reply;
  }
  EXPECT_EQ(server_.stop(), 0);
  EXPECT_NE(server_.log().find("tevhttpd: stopped (SIGTERM)"), std::string::npos) << server_.log();
  ASSERT_TRUE(server_.start());  // for the fixture's own stop
}

TEST_F(ServiceGone, AnotherMultiplexNumber) {
  // A server asking under a number no service answers.
  HttpdProcess other;
  ASSERT_TRUE(other.start({"--service", "200"}));
  EXPECT_EQ(http_get(other.port(), "/api/v1/info").status, 503);
  EXPECT_EQ(other.stop(), 0);
}

}  // namespace
}  // namespace httpd_test
