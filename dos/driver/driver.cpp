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
//
//   DRIVER /regs
//
// checks what a caller gets back in its registers: the install check
// (AL = 0) and a getversion call with AL = 1 and AL = 2, each made with
// every 32-bit register and the carry flag set to a pattern. Prints one line
// per interrupt, "kept" or the registers that changed; with no service
// under the number, one install check that must come back unchanged
// ("passed on"), and exit code 2.
//
//   DRIVER /key N
//
// puts the key with ASCII code N into the BIOS keyboard buffer (INT 16h
// function 5), as if it had been typed, for the program started next.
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

// The registers before and after one INT 2Fh: EAX EBX ECX EDX ESI EDI EBP,
// then the flags.
extern "C" {
std::uint32_t driver_regs_in[8];
std::uint32_t driver_regs_out[8];
}

void interrupt_with_patterns() {
  asm volatile(
      "pushal\n\t"
      "movl driver_regs_in+4, %%ebx\n\t"
      "movl driver_regs_in+8, %%ecx\n\t"
      "movl driver_regs_in+12, %%edx\n\t"
      "movl driver_regs_in+16, %%esi\n\t"
      "movl driver_regs_in+20, %%edi\n\t"
      "movl driver_regs_in+24, %%ebp\n\t"
      "movl driver_regs_in, %%eax\n\t"
      "stc\n\t"
      "int $0x2F\n\t"
      "movl %%eax, driver_regs_out\n\t"
      "movl %%ebx, driver_regs_out+4\n\t"
      "movl %%ecx, driver_regs_out+8\n\t"
      "movl %%edx, driver_regs_out+12\n\t"
      "movl %%esi, driver_regs_out+16\n\t"
      "movl %%edi, driver_regs_out+20\n\t"
      "movl %%ebp, driver_regs_out+24\n\t"
      "pushfl\n\t"
      "popl driver_regs_out+28\n\t"
      "popal"
      :
      :
      : "memory", "cc");
}

// One interrupt with AL = al; expected EAX afterwards is given.
void check_registers(const char* what, int id, int al, std::uint32_t eax_after) {
  static const char* const names[7] = {"EAX", "EBX", "ECX", "EDX", "ESI", "EDI", "EBP"};
  driver_regs_in[0] = 0x5AA50000u | static_cast<std::uint32_t>((id & 0xFF) << 8) | static_cast<std::uint32_t>(al);
  driver_regs_in[1] = 0x13572468u;
  driver_regs_in[2] = 0x2468ACE0u;
  driver_regs_in[3] = 0x369CF258u;
  driver_regs_in[4] = 0x7E570000u | static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(request));
  driver_regs_in[5] = 0x7D170000u | static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(reply));
  driver_regs_in[6] = 0x1234FEDCu;
  interrupt_with_patterns();
  std::printf("%s:", what);
  bool kept = true;
  for (int k = 0; k < 7; ++k) {
    std::uint32_t want = k == 0 ? eax_after : driver_regs_in[k];
    if (driver_regs_out[k] != want) {
      std::printf(" %s %x", names[k], static_cast<unsigned>(driver_regs_out[k]));
      kept = false;
    }
  }
  if ((driver_regs_out[7] & 1u) == 0) {
    std::printf(" carry cleared");
    kept = false;
  }
  std::printf("%s\n", kept ? " kept" : "");
}

}  // namespace

int dos_main(int argc, char** argv) {
  using namespace tev;
  if (argc < 2 || (argc < 3 && std::strcmp(argv[1], "/regs") != 0)) {
    std::fputs("usage: DRIVER requests replies\n", stdout);
    return 1;
  }
  if (std::strcmp(argv[1], "/key") == 0 && argc >= 3) {
    int code = 0;
    for (const char* p = argv[2]; *p >= '0' && *p <= '9'; ++p) code = code * 10 + (*p - '0');
    return dos::store_key(code) ? 0 : 1;
  }
  const int id = platform::client_multiplex_number(dos::get_env("TEVAPI"));
  const bool present = dos::multiplex_present(id);
  if (!present && std::strcmp(argv[1], "/regs") == 0) {
    // No service under the number: the install check goes down the chain
    // and comes back as it went.
    check_registers("passed on", id, 0, 0x5AA50000u | static_cast<std::uint32_t>((id & 0xFF) << 8));
    return 2;
  }
  if (!present) {
    std::fputs("*** TEVAPI not loaded\n", stdout);
    return 2;
  }
  if (std::strcmp(argv[1], "/regs") == 0) {
    check_registers("install check", id, 0, 0x5AA50001u | static_cast<std::uint32_t>((id & 0xFF) << 8));
    std::memset(request, 0, sizeof request);
    std::memset(reply, 0xEE, sizeof reply);
    check_registers("call AL=1", id, 1, 0x5AA50001u | static_cast<std::uint32_t>((id & 0xFF) << 8));
    std::printf("reply %u %u %u\n", reply[0], reply[4], reply[6]);
    std::memset(reply, 0xEE, sizeof reply);
    check_registers("call AL=2", id, 2, 0x5AA50002u | static_cast<std::uint32_t>((id & 0xFF) << 8));
    std::printf("reply %u %u %u\n", reply[0], reply[4], reply[6]);
    return 0;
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
