// MEMFREE.COM: prints the largest memory block DOS can give (INT 21h 48h
// with BX = FFFFh, which fails and returns the largest size) as
// "free N paragraphs".
#include <cstdio>

#include "dos/rt/runtime.h"
#include "platform/dos/dos_calls.h"

const char tev::dos::program_name[] = "MEMFREE";

int dos_main(int, char**) {
  std::uint16_t largest = 0;
  tev::dos::allocate_block(0xFFFF, &largest);
  std::printf("free %u paragraphs\n", static_cast<unsigned>(largest));
  return 0;
}
