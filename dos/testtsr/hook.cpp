// HOOK.COM: a resident program that hooks INT 2Fh and passes every call on
// to the handler before it, unchanged: what another TSR loaded after TEVAPI
// looks like.
#include <cstdio>

#include "dos/rt/runtime.h"
#include "platform/dos/dos_calls.h"

const char tev::dos::program_name[] = "HOOK";

extern "C" {
void hook_int2f();
extern tev::dos::FarPtr hook_old_int2f;
}

asm(R"(
  .pushsection .text.hook,"ax"
  .code16
  .globl hook_int2f, hook_old_int2f
  .balign 2
hook_old_int2f:
  .word 0, 0
hook_int2f:
  ljmp *%cs:hook_old_int2f
  .code16gcc
  .popsection
)");

int dos_main(int, char**) {
  using namespace tev::dos;
  hook_old_int2f = get_vector(0x2F);
  set_vector(0x2F, {static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(&hook_int2f)), own_segment()});
  std::fputs("INT 2Fh hooked\n", stdout);
  std::fflush(stdout);
  for (int handle = 0; handle < 5; ++handle) close_file(handle);
  std::uint16_t dx = program_paragraphs();
  std::uint16_t ax = 0x3100;
  asm volatile("int $0x21" : : "a"(ax), "d"(dx));
  return 0;
}
