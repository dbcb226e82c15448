// LEAVEMEM.COM N: leaves N paragraphs of DOS memory free for the programs
// that run after it and stays resident holding the rest: it takes the
// largest free block (INT 21h 48h), cuts it (4Ah) so that N paragraphs
// follow it as a free block of their own (its memory control block takes
// one more), and ends with function 31h, keeping the block. Prints
// "free N paragraphs" as MEMFREE would then see it, or a message and exit
// code 1 when there is not that much memory.
#include <cstdio>

#include "dos/rt/runtime.h"
#include "platform/dos/dos_calls.h"

const char tev::dos::program_name[] = "LEAVEMEM";

int dos_main(int argc, char** argv) {
  using namespace tev::dos;
  unsigned long want = 0;
  if (argc != 2) {
    std::fputs("usage: LEAVEMEM PARAGRAPHS\n", stderr);
    return 1;
  }
  for (const char* p = argv[1]; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || want > 65535) {
      std::fputs("usage: LEAVEMEM PARAGRAPHS\n", stderr);
      return 1;
    }
    want = want * 10 + static_cast<unsigned long>(*p - '0');
  }
  std::uint16_t largest = 0;
  allocate_block(0xFFFF, &largest);
  if (largest < want + 2) {
    std::printf("only %u paragraphs free\n", static_cast<unsigned>(largest));
    return 1;
  }
  std::uint16_t block = allocate_block(largest, nullptr);
  if (block == 0 || !resize_block(block, static_cast<std::uint16_t>(largest - want - 1))) {
    std::fputs("LEAVEMEM: the block cannot be had\n", stderr);
    return 1;
  }
  std::uint16_t now = 0;
  allocate_block(0xFFFF, &now);
  std::printf("free %u paragraphs\n", static_cast<unsigned>(now));
  std::fflush(stdout);
  for (int handle = 0; handle < 5; ++handle) close_file(handle);
  std::uint16_t dx = program_paragraphs();
  std::uint16_t ax = 0x3100;
  asm volatile("int $0x21" : : "a"(ax), "d"(dx));
  return 0;
}
