// A real tevhttpd for tests: started as a process on a free loopback port
// (it names the port it bound on its first line), its log collected, and
// ended with SIGTERM at the end of the test, passed or failed. HTTP through
// libcurl, and raw sockets for what no well-behaved client sends.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/service/proc_fixture.h"

namespace httpd_test {

// A small country file for the tests, in the file's own form (longitude and
// offset positive to the west).
inline constexpr char test_countries[] =
    "K,United States,291,NA,5,8,37.60,91.87,5.0,AA K N W;\n"
    "VE,Canada,1,NA,5,9,44.35,78.75,5.0,VA VE VE3(4)[4];\n"
    "DL,Fed. Rep. of Germany,230,EU,14,28,51.00,-10.00,-1.0,DA DL;\n";

struct HttpAnswer {
  bool done = false;  // the transfer completed
  long status = 0;
  std::string type;   // Content-Type
  std::map<std::string, std::string> headers;  // names in small letters
  std::string body;
};

// One request; path_as_is keeps ".." segments as written.
HttpAnswer http_get(std::uint16_t port, const std::string& target, const std::string& method = "GET",
                    const std::vector<std::string>& headers = {}, long limit_s = 20);

// A POST of body (a form, application/x-www-form-urlencoded).
HttpAnswer http_post(std::uint16_t port, const std::string& target, const std::string& body, long limit_s = 20);

int connect_tcp(std::uint16_t port);  // -1 on failure
// A connection from the loopback address 127.0.0.from (so that a test can
// play clients of several addresses), its connect not waited for; -1 on
// failure.
int connect_tcp_from(std::uint16_t port, int from);
// Sends bytes, then reads until the peer closes or limit_ms pass.
std::string exchange_raw(std::uint16_t port, const std::string& bytes, int limit_ms = 3000);
// The status of the first answer in raw bytes, 0 when none.
int raw_status(const std::string& reply);

class HttpdProcess {
 public:
  ~HttpdProcess();
  // Starts tevhttpd with the arguments (after --listen 127.0.0.1:0).
  bool start(const std::vector<std::string>& args = {});
  // The descriptor limit (RLIMIT_NOFILE) the next start gives the server;
  // 0 leaves it as the test's own.
  void set_descriptor_limit(unsigned limit) { nofile_ = limit; }
  // SIGTERM; the exit code (128 + signal when it had to be killed).
  int stop();
  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string log();
  // The log once it holds text; the line of a request is written after
  // its answer went out, so a client sees the answer first.
  std::string log_with(const std::string& text, int limit_ms = 5000);

 private:
  pid_t pid_ = -1;
  int err_fd_ = -1;
  std::uint16_t port_ = 0;
  unsigned nofile_ = 0;
  std::mutex mutex_;
  std::string log_;
  std::thread reader_;
};

// The shared small data set (proc_test::town_set), with expiration and
// first-licensed dates, a cross-reference pair, and twelve licence holders
// in HARTFORD, CT (more than one page of the town listing).
tev::writer::DataSet http_set();
// http_set(), N1XYZ's licence expired in 2020, positions for two ZIP codes
// (W1AW's 06111, K1ABC's 02101); K2ZZ's 12201 has none. W1AW is a club with a
// trustee.
tev::writer::DataSet http_positions_set();

// A resident TEVAPI on http_set() and a tevhttpd in front of it.
class HttpdTest : public proc_test::ProcessTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  HttpAnswer get(const std::string& target) { return http_get(server_.port(), target); }

  HttpdProcess server_;
};

}  // namespace httpd_test
