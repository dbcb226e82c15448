// ERROUT.COM: runs a program with its standard error going where standard
// output goes (DOSBox's shell redirects only standard output), and ends
// with the program's exit code.
//
//   ERROUT PROGRAM.COM [arguments]
#include <cstdio>
#include <cstring>

#include "dos/rt/runtime.h"
#include "platform/dos/dos_calls.h"

const char tev::dos::program_name[] = "ERROUT";

int dos_main(int argc, char** argv) {
  using namespace tev::dos;
  if (argc < 2) {
    std::fputs("usage: ERROUT PROGRAM.COM [arguments]\n", stdout);
    return 1;
  }
  static char tail[128];
  tail[0] = '\0';
  for (int k = 2; k < argc; ++k) {
    if (std::strlen(tail) + std::strlen(argv[k]) + 2 >= sizeof tail) break;
    std::strcat(tail, " ");
    std::strcat(tail, argv[k]);
  }
  std::fflush(stdout);
  force_duplicate(1, 2);
  int code = run_program(argv[1], tail);
  if (code < 0) {
    std::printf("Cannot run %s\n", argv[1]);
    return 1;
  }
  return code;
}
