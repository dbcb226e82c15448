// DRIVER.COM: makes service calls from a file, for the tests that compare
// the DOS service with the Linux one.
//
//   DRIVER requests replies
//
// requests holds records of 228 bytes: a 64-byte request block, then the
// reply block (164 bytes) as the caller holds it before the call. For each,
// the driver makes the install check's number's call (INT 2Fh, AL = 1,
// DS:SI the request, ES:DI the reply) and writes the 164 bytes of the
// reply block after the call to replies, so a test sees also what the
// service must leave alone. The multiplex number is the clients' (the
// TEVAPI variable when it reads as 1 to 254, else 153). Output: "N calls"
// and exit 0; "*** TEVAPI not loaded" and exit 2 when nothing answers; a
// message and exit 1 when a file cannot be read or written.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dos/rt/runtime.h"
#include "platform/dos/dos_calls.h"
#include "platform/dos/multiplex.h"
#include "platform/multiplex_text.h"

const char tev::dos::program_name[] = "DRIVER";

namespace {

constexpr int request_size = 64;
constexpr int reply_size = 164;

std::uint8_t record[request_size + reply_size];
std::uint8_t request[request_size];
std::uint8_t reply[reply_size];

}  // namespace

int dos_main(int argc, char** argv) {
  using namespace tev;
  if (argc < 3) {
    std::fputs("usage: DRIVER requests replies\n", stdout);
    return 1;
  }
  int id = 153;
  if (const char* text = dos::get_env("TEVAPI")) {
    int v = platform::multiplex_text_value(text);
    if (v > 0 && v < 255) id = v;
  }
  if (!dos::multiplex_present(id)) {
    std::fputs("*** TEVAPI not loaded\n", stdout);
    return 2;
  }
  int in = dos::open_file(argv[1], 0);
  if (in < 0) {
    std::printf("Cannot open %s\n", argv[1]);
    return 1;
  }
  int out = dos::create_file(argv[2]);
  if (out < 0) {
    std::printf("Cannot create %s\n", argv[2]);
    return 1;
  }
  long calls = 0;
  for (;;) {
    long got = dos::read_file(in, record, sizeof record);
    if (got == 0) break;
    if (got != static_cast<long>(sizeof record)) {
      std::printf("Short record in %s\n", argv[1]);
      return 1;
    }
    std::memcpy(request, record, request_size);
    std::memcpy(reply, record + request_size, reply_size);
    dos::multiplex_call(id, request, reply);
    if (dos::write_file(out, reply, reply_size) != reply_size) {
      std::printf("Cannot write %s\n", argv[2]);
      return 1;
    }
    ++calls;
  }
  dos::close_file(out);
  dos::close_file(in);
  std::printf("%ld calls\n", calls);
  return 0;
}
