// Request blocks through the dispatcher on the fuzz set: the input is cut
// into 64-byte request blocks (the last one filled with zeros), served one
// after another on a freshly loaded set, so that every run starts alike and
// the blocks of one run meet each other's cached state.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_set.h"
#include "service/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16 * tev::request_block_size) return -1;  // keeps runs short; not added to the corpus
  if (!tev::fuzz::load_set(tev::fuzz::fuzz_set_dir())) std::abort();
  for (std::size_t at = 0; at < size; at += tev::request_block_size) {
    std::uint8_t request[tev::request_block_size] = {};
    std::size_t n = size - at < sizeof request ? size - at : sizeof request;
    std::memcpy(request, data + at, n);
    std::uint8_t reply[tev::reply_block_size];
    std::memset(reply, 0xEE, sizeof reply);
    tev::service_pass(request, reply);
    // Status 0 to 4 only; the reserved word is always 0.
    if (reply[0] > 4 || reply[2] != 0 || reply[3] != 0) {
      std::fprintf(stderr, "function %d: status %d, reserved %d %d\n", request[0], reply[0], reply[2], reply[3]);
      std::abort();
    }
  }
  return 0;
}
