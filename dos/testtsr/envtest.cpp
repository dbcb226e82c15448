// ENVTEST.COM: prints what the runtime's get_env finds for a name
// ("NAME=value" or "NAME not set"). With /break first, the program's own
// environment block is broken before the look-up: "X=" and then "A" up to
// the last byte of its memory block, without any zero byte.
#include <cstdio>
#include <cstring>

#include "dos/rt/runtime.h"
#include "platform/dos/dos_calls.h"

const char tev::dos::program_name[] = "ENVTEST";

int dos_main(int argc, char** argv) {
  using namespace tev::dos;
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "/break") == 0) {
    std::uint16_t env = far_peek16(psp_environment(psp_segment()));
    std::uint16_t bytes = static_cast<std::uint16_t>(far_peek16(mcb_size(env)) * 16);
    for (std::uint16_t at = 0; at < bytes; ++at) {
      char c = at == 0 ? 'X' : at == 1 ? '=' : 'A';
      far_write({at, env}, &c, 1);
    }
    first = 2;
  }
  for (int i = first; i < argc; ++i) {
    const char* value = get_env(argv[i]);
    if (value == nullptr) {
      std::printf("%s not set\n", argv[i]);
    } else {
      std::printf("%s=%s\n", argv[i], value);
    }
  }
  return 0;
}
