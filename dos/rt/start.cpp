// Start-up of a DOS program. The entry of its kind (entry_com.cpp for a
// .COM, entry_exe.cpp for an .EXE) sets the data segment registers and the
// stack to the runtime's own (inside the image, so that the block can
// shrink), zeroes the bss, notes the PSP and calls runtime_start, which
// checks that the block is large enough, shrinks it to the program (INT 21h
// 4Ah, to the paragraphs the linker script counts), runs the static
// constructors, splits the command tail (PSP 80h: length byte, text, CR)
// into arguments and runs dos_main.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/rt/env_scan.h"
#include "dos/rt/runtime.h"
#include "platform/dos/dos_calls.h"

extern "C" {
// Paragraphs of the program's memory from its PSP on: code, data, bss and
// stack (an absolute symbol of the linker script).
extern char __program_paragraphs[];
// The PSP's segment, noted by the entry.
std::uint16_t tev_psp_segment;
// The stack (an entry's), from its lowest byte.
extern char tev_stack[];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
[[noreturn]] void tev_runtime_start();
}




namespace tev::dos {
namespace {

char command_tail[128];
char* arg_list[64];
char env_value[128];
std::uint16_t kept_paragraphs = 0;

int split_arguments(char* text, char** argv, int room) {
  int argc = 0;
  char* in = text;
  while (*in != '\0') {
    while (*in == ' ' || *in == '\t') ++in;
    if (*in == '\0') break;
    char* out = in;
    argv[argc] = out;
    bool quoted = false;
    while (*in != '\0' && (quoted || (*in != ' ' && *in != '\t'))) {
      if (*in == '"') {
        quoted = !quoted;
        ++in;
        continue;
      }
      *out++ = *in++;
    }
    if (*in != '\0') ++in;
    *out = '\0';
    if (argc + 1 < room) ++argc;
  }
  argv[argc] = nullptr;
  return argc;
}

}  // namespace

const char* get_env(const char* name) {
  std::uint16_t env = far_peek16(psp_environment(psp_segment()));
  if (env == 0) return nullptr;
  // The block's size from its memory control block; DOS keeps an
  // environment within 32 KB.
  std::uint32_t size = static_cast<std::uint32_t>(far_peek16(mcb_size(env))) * 16;
  if (size > 0x8000) size = 0x8000;
  auto byte_at = [env](std::uint32_t at) {
    std::uint8_t c = 0;
    far_read({static_cast<std::uint16_t>(at), env}, &c, 1);
    return c;
  };
  return env_scan(byte_at, size, name, env_value, sizeof env_value) ? env_value : nullptr;
}

std::uint16_t program_paragraphs() { return kept_paragraphs; }

std::uint16_t psp_segment() { return tev_psp_segment; }

namespace {
constexpr std::uint8_t kStackFill = 0xA5;
constexpr int kStackGuard = 64;  // the lowest bytes of the stack, never to be reached
}  // namespace

bool stack_overflowed() {
  for (int k = 0; k < kStackGuard; ++k) {
    if (static_cast<std::uint8_t>(tev_stack[k]) != kStackFill) return true;
  }
  return false;
}

}  // namespace tev::dos

extern "C" void tev_runtime_start() {
  using namespace tev::dos;
  // The stack below what start-up uses gets a known fill, so that the end
  // of the program can tell whether it ever reached the stack's bottom.
  std::uintptr_t sp;
  asm volatile("movl %%esp, %0" : "=r"(sp));
  const std::uintptr_t low = reinterpret_cast<std::uintptr_t>(tev_stack);
  if (sp > low + 256) std::memset(tev_stack, kStackFill, sp - 256 - low);
  const std::uint16_t psp = tev_psp_segment;
  kept_paragraphs = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(__program_paragraphs));
  // PSP offset 2: the first segment past the block DOS gave us.
  const std::uint16_t top = far_peek16({2, psp});
  if (static_cast<std::uint16_t>(top - psp) < kept_paragraphs) {
    static const char text[] = "Not enough memory\r\n";
    write_file(2, text, sizeof text - 1);
    terminate(8);
  }
  resize_block(psp, kept_paragraphs);
  for (void (**f)() = __init_array_start; f != __init_array_end; ++f) (*f)();

  std::uint8_t length = 0;
  far_read({0x80, psp}, &length, 1);
  if (length > 126) length = 126;
  far_read({0x81, psp}, command_tail, length);
  command_tail[length] = '\0';
  for (std::uint8_t k = 0; k < length; ++k) {
    if (command_tail[k] == '\r') command_tail[k] = '\0';
  }
  arg_list[0] = const_cast<char*>(program_name);
  int argc = 1 + split_arguments(command_tail, arg_list + 1, 63);
  std::exit(dos_main(argc, arg_list));
}
