/*
 * Runs the server under test as a child process and talks to it over loopback, through libcurl for
 * ordinary requests and through plain sockets for raw bytes. Starting the child reads its stderr
 * until the bound port is named; from then on a thread collects the rest into a log shared under a
 * mutex. Stopping reaps the child first, then joins that thread, then closes the pipe. The data
 * sets built here are written and installed by the test fixture before it starts the server, since
 * the server needs the service behind it.
 */
#include "tests/httpd/httpd_fixture.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace httpd_test {

namespace {

using proc_test::now_ms;

// libcurl may deliver a body in several pieces, hence the append. Any return value other than the
// size handed in would abort the transfer.
std::size_t on_body(char* p, std::size_t size, std::size_t n, void* cls) {
  static_cast<std::string*>(cls)->append(p, size * n);
  return size * n;
}

// libcurl calls this once per header line. The status line and the closing blank line have no
// colon and are passed over; a name sent twice keeps its last value.
std::size_t on_header(char* p, std::size_t size, std::size_t n, void* cls) {
  std::string line(p, size * n);
  std::size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    // Without the cast a byte above 127 could reach tolower as a negative number, which is
    // undefined.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    (*static_cast<std::map<std::string, std::string>*>(cls))[name] = value;
  }
  return size * n;
}

// Used as a function-local static, so the set-up runs once per function even when several threads
// make their first request together.
struct CurlInit {
  CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

HttpAnswer http_get(std::uint16_t port, const std::string& target, const std::string& method,
                    const std::vector<std::string>& headers, long limit_s) {
  static CurlInit init;
  HttpAnswer a;
  CURL* c = curl_easy_init();
  if (c == nullptr) return a;
  std::string url = "http://127.0.0.1:" + std::to_string(port) + target;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  // Keeps libcurl from using signals for its timeouts, as tests call this from many threads at
  // once.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, limit_s);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &a.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &a.headers);
  // NOBODY also tells libcurl to expect no body; HEAD sent as a custom method would leave it
  // waiting for the bytes that Content-Length announces.
  if (method == "HEAD")
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  else if (method != "GET")
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_slist* list = nullptr;
  for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
  if (list != nullptr) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  // A failed transfer still returns the status, headers and part of the body that came in, so
  // callers check done first.
  a.done = curl_easy_perform(c) == CURLE_OK;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
  auto t = a.headers.find("content-type");
  if (t != a.headers.end()) a.type = t->second;
  curl_slist_free_all(list);
  curl_easy_cleanup(c);
  return a;
}

HttpAnswer http_post(std::uint16_t port, const std::string& target, const std::string& body, long limit_s) {
  static CurlInit init;
  HttpAnswer a;
  CURL* c = curl_easy_init();
  if (c == nullptr) return a;
  std::string url = "http://127.0.0.1:" + std::to_string(port) + target;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, limit_s);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &a.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &a.headers);
  // libcurl keeps only the pointer, so body has to live until the transfer ends. The explicit size
  // below lets a body with zero bytes go out whole.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  a.done = curl_easy_perform(c) == CURLE_OK;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
  auto t = a.headers.find("content-type");
  if (t != a.headers.end()) a.type = t->second;
  curl_easy_cleanup(c);
  return a;
}

// The caller owns the descriptor. SOCK_CLOEXEC keeps it out of a server started later, which would
// otherwise hold the connection open.
int connect_tcp(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  // Small writes go out at once instead of waiting for earlier ones to be acknowledged.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

int connect_tcp_from(std::uint16_t port, int from) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(0x7F000000u | static_cast<std::uint32_t>(from));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On a non-blocking socket EINPROGRESS means the connect is under way and counts as success. The
  // descriptor stays non-blocking for the caller.
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)) {
    close(fd);
    return -1;
  }
  return fd;
}

// A failed connect gives the same empty text as a peer that sends nothing. The limit covers the
// whole reading, not each read.
std::string exchange_raw(std::uint16_t port, const std::string& bytes, int limit_ms) {
  int fd = connect_tcp(port);
  if (fd < 0) return "";
  proc_test::write_all(fd, bytes.data(), bytes.size());
  std::string out;
  long long deadline = now_ms() + limit_ms;
  for (;;) {
    int left = static_cast<int>(deadline - now_ms());
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return out;
}

// The prefix is nine characters long, so the number starts at index 9: "HTTP/1.1 404 Not Found"
// gives 404.
int raw_status(const std::string& reply) {
  if (reply.compare(0, 9, "HTTP/1.1 ") != 0 && reply.compare(0, 9, "HTTP/1.0 ") != 0) return 0;
  return std::atoi(reply.c_str() + 9);
}

// Does nothing after an explicit stop. Otherwise it also joins the reader, as destroying a running
// std::thread would end the test program.
HttpdProcess::~HttpdProcess() { stop(); }

bool HttpdProcess::start(const std::vector<std::string>& args) {
  int err_pipe[2];
  // Both ends close at exec, while the copy that dup2 puts on descriptor 2 stays open. The server
  // thus holds the pipe's write end only as its stderr.
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return false;
  std::vector<std::string> argv{proc_test::bin("tevhttpd"), "--listen", "127.0.0.1:0"};
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers lead into the strings of argv, which must not grow from here on. Building them
  // before the fork also spares the child any allocation.
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(err_pipe[1], 2);
    if (nofile_ > 0) {
      rlimit rl{nofile_, nofile_};
      setrlimit(RLIMIT_NOFILE, &rl);
    }
    execv(cargv[0], cargv.data());
    // Reached only when exec failed; _exit leaves without running the test program's own exit
    // handlers in the child.
    _exit(127);
  }
  // With this copy left open, reads would never see the end of the pipe after the server is gone.
  close(err_pipe[1]);
  err_fd_ = err_pipe[0];
  // The first lines, up to the one naming the port.
  const std::string mark = "listening on http://127.0.0.1:";
  long long deadline = now_ms() + 10000;
  std::string head;
  // The newline is required too, because a read may end in the middle of the port number and a
  // shorter, wrong port would be taken.
  while (head.find(mark) == std::string::npos || head.find('\n', head.find(mark)) == std::string::npos) {
    int left = static_cast<int>(deadline - now_ms());
    if (left <= 0) break;
    pollfd p{err_fd_, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buf[512];
    ssize_t n = read(err_fd_, buf, sizeof buf);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  // No lock is needed yet, as the reader thread starts only below.
  log_ = head;
  std::size_t at = head.find(mark);
  if (at != std::string::npos) port_ = static_cast<std::uint16_t>(std::atoi(head.c_str() + at + mark.size()));
  // Reading goes on for the server's whole life; otherwise a full pipe would block it in the
  // middle of a log write.
  reader_ = std::thread([this] {
    char buf[4096];
    for (;;) {
      ssize_t n = read(err_fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::lock_guard<std::mutex> lock(mutex_);
      log_.append(buf, static_cast<std::size_t>(n));
    }
  });
  return port_ != 0;
}

// Gives the server ten seconds after SIGTERM before SIGKILL, and returns -1 when none is running.
// A forced kill gives 128 + 9 = 137, which a test can tell from a normal exit.
int HttpdProcess::stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  long long deadline = now_ms() + 10000;
  pid_t got = 0;
  while ((got = waitpid(pid_, &status, WNOHANG)) == 0 && now_ms() < deadline) usleep(10000);
  if (got == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  // The reader ends once the server's end of the pipe is closed, so the join follows the reaping.
  // The descriptor is closed last because the reader uses it until then.
  if (reader_.joinable()) reader_.join();
  if (err_fd_ >= 0) close(err_fd_);
  err_fd_ = -1;
  if (got == 0) return 128 + SIGKILL;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

std::string HttpdProcess::log() {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

// Returns the log as it stands when the time runs out, so the caller still has to look for text in
// it.
std::string HttpdProcess::log_with(const std::string& text, int limit_ms) {
  long long deadline = now_ms() + limit_ms;
  std::string l;
  while ((l = log()).find(text) == std::string::npos && now_ms() < deadline) usleep(5000);
  return l;
}

tev::writer::DataSet http_set() {
  tev::writer::DataSet s = proc_test::town_set();
  s.with_expiration = true;
  s.with_first_licensed = true;
  for (auto& r : s.main) {
    // Days count from 1 January: 31 + 28 + 9 = 68.
    r.expiration_day = 68;  // 9 March
    r.expiration_year = 31;
    r.first_licensed_day = 32;  // 1 February
    r.first_licensed_year = 95;
  }
  // A town of more records than the page shows at once.
  for (int i = 0; i < 12; ++i) {
    // Runs from W1HA, ANN HART at 1 ASYLUM ST, to W1HL, LNN HART at number 12. They are added
    // after the loop above and so do not get its dates.
    std::string call = std::string("W1H") + static_cast<char>('A' + i);
    s.main.push_back(proc_test::rec(call, 'T', "HART", std::string(1, static_cast<char>('A' + i)) + "NN", "",
                                    std::to_string(i + 1) + " ASYLUM ST", "HARTFORD", "CT", "06103"));
  }
  s.with_xref = true;
  s.xrefs = {{"K1ABC", "KA1ABC", ""}};
  return s;
}

tev::writer::DataSet http_positions_set() {
  tev::writer::DataSet s = http_set();
  for (auto& r : s.main)
    if (r.call_sign == "N1XYZ") r.expiration_year = 20;
  s.with_positions = true;
  s.positions = {{"02101", 42358894, -71056742, ""}, {"06111", 41684364, -72731012, ""}};
  s.with_trustees = true;  // W1AW a club with a trustee
  s.trustees = {{"W1AW", "K1TRU", ""}};
  return s;
}

void HttpdTest::SetUp() {
  ProcessTest::SetUp();
  // An ASSERT that fails inside a helper only leaves that helper; the macro makes it end this
  // set-up too, before a server is started on incomplete data.
  ASSERT_NO_FATAL_FAILURE(proc_test::write_set(http_set(), data_.path));
  ASSERT_NO_FATAL_FAILURE(install({data_.path}));
  ASSERT_TRUE(server_.start()) << server_.log();
}

void HttpdTest::TearDown() {
  // The server is stopped before the base class takes down what it runs on. The exit code is part
  // of every test: one that had to be killed gives 137 and fails here.
  int code = server_.stop();
  EXPECT_EQ(code, 0) << "tevhttpd did not end cleanly on SIGTERM";
  ProcessTest::TearDown();
}

}  // namespace httpd_test
