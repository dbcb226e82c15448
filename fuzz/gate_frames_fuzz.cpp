// Frames through the gate's reader: the input (after byte 0, a repeat
// count) is sent on one connection to serve_gate on a socket in a scratch
// directory; the client reads the answers as they come, then ends its side
// and reads until the service closes. What comes back must be exactly the
// answers of the complete, well-formed frames at the start of the stream,
// in order (the handler's answer is a function of the frame alone), and the
// service must close the connection. The seed in_flight keeps 1,472 calls
// in flight: the gate that left complete frames waiting in its buffer
// stalls on it.
//
// Frames: AL; for a call (AL not 0) Lq (4..64), Lq bytes, Lr (4..164), Lr
// bytes. An install check (AL 0) is answered with the one byte 1.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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
      GateServerOptions options;  // the frame timeout of the service (10 s)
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
  if (size < 1 || size > 4096) return -1;
  // Byte 0 says how many times the rest is sent in a row (1 to 64), so that
  // a run can keep many frames in flight.
  std::vector<std::uint8_t> stream;
  for (int k = 0; k <= data[0] % 64; ++k) stream.insert(stream.end(), data + 1, data + size);
  const std::vector<std::uint8_t> want = expected(stream.data(), stream.size());

  int fd = gate_connect_path(socket_path());
  if (fd < 0) {
    std::perror("gate_connect_path");
    std::abort();
  }
  // A client as the real ones are: it reads answers while it sends, and
  // ends its side only once every answer is in; after that the service must
  // close the connection.
  std::vector<std::uint8_t> got;
  std::size_t sent = 0;
  bool shut = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    if (!shut && got.size() >= want.size()) {
      ::shutdown(fd, SHUT_WR);
      shut = true;
    }
    const bool sending = !shut && sent < stream.size();
    pollfd p{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    int ready;
    do {  // libFuzzer's timer signal interrupts the wait now and then
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      ready = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
      std::fprintf(stderr, "%zu of %zu bytes sent, %zu of %zu answer bytes back: the service neither answered nor closed within 10 s\n",
                   sent, stream.size(), got.size(), want.size());
      std::abort();
    }
    if (sending && (p.revents & POLLOUT)) {
      ssize_t n = ::send(fd, stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (n < 0 && errno != EINTR && errno != EAGAIN) sent = stream.size();  // closed after a bad frame
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      std::uint8_t buf[4096];
      ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
  }
  ::close(fd);
  if (got != want) {
    std::fprintf(stderr, "answers differ: %zu bytes back, %zu expected\n", got.size(), want.size());
    std::abort();
  }
  return 0;
}
