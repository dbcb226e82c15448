// Frames through the gate's reader: the input is sent as it is on one
// connection to serve_gate on a socket in a scratch directory; the client
// then ends its side and reads until the service closes. What comes back
// must be exactly the answers of the complete, well-formed frames at the
// start of the input, in order (the handler's answer is a function of the
// frame alone), and the service must close the connection.
//
// Frames: AL; for a call (AL not 0) Lq (4..64), Lq bytes, Lr (4..164), Lr
// bytes. An install check (AL 0) is answered with the one byte 1.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/fuzz_set.h"
#include "platform/call_gate.h"

namespace {

using namespace tev::platform;

// The handler's answer: each reply byte mixed with a request byte and AL.
GateVerdict answer(GateCall& call, void*) {
  for (int k = 0; k < call.lr; ++k)
    call.reply[k] = static_cast<std::uint8_t>(call.reply[k] ^ call.request[k % call.lq] ^ call.al ^ k);
  return GateVerdict::serve_on;
}

// What the service must send back for the input.
std::vector<std::uint8_t> expected(const std::uint8_t* d, std::size_t n) {
  std::vector<std::uint8_t> out;
  std::size_t at = 0;
  while (at < n) {
    if (d[at] == 0) {
      out.push_back(1);
      at += 1;
      continue;
    }
    if (at + 1 >= n) break;
    const int lq = d[at + 1];
    if (lq < gate_min_request || lq > gate_max_request) break;
    if (at + 2 + lq >= n) break;
    const int lr = d[at + 2 + lq];
    if (lr < gate_min_reply || lr > gate_max_reply) break;
    if (at + 3 + lq + lr > n) break;
    const std::uint8_t al = d[at];
    const std::uint8_t* q = d + at + 2;
    const std::uint8_t* r = d + at + 3 + lq;
    for (int k = 0; k < lr; ++k) out.push_back(static_cast<std::uint8_t>(r[k] ^ q[k % lq] ^ al ^ k));
    at += 3 + lq + lr;
  }
  return out;
}

const std::string& socket_path() {
  static const std::string path = [] {
    std::string p = tev::fuzz::scratch_dir("tev-fuzz-gate") + "/gate.sock";
    int fd = gate_listen(p);
    if (fd < 0) {
      std::perror("gate_listen");
      std::abort();
    }
    // The service runs for the life of the process.
    std::thread([fd] {
      GateServerOptions options;
      options.frame_timeout_ms = 2000;
      GateEnd end = serve_gate(fd, answer, nullptr, options);
      // Nothing here asks it to stop.
      std::fprintf(stderr, "serve_gate ended (%d, errno %d)\n", static_cast<int>(end), errno);
      std::abort();
    }).detach();
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return -1;  // stays within the socket buffers both ways
  int fd = gate_connect_path(socket_path());
  if (fd < 0) {
    std::perror("gate_connect_path");
    std::abort();
  }
  std::size_t sent = 0;
  while (sent < size) {
    ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0) break;  // closed early after a bad frame
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::vector<std::uint8_t> got;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) {
      std::fprintf(stderr, "the service neither answered nor closed within 10 s\n");
      std::abort();
    }
    std::uint8_t buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  ::close(fd);
  if (got != expected(data, size)) {
    std::fprintf(stderr, "answers differ: %zu bytes back, %zu expected\n", got.size(), expected(data, size).size());
    std::abort();
  }
  return 0;
}
