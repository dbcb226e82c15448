// TEV.EXE of a DOS distribution. The tev command is a Linux program; a DOS
// disk carries this small program in its place: INSTALL looks for TEV.EXE
// on the first disk and installs it with the rest, and run on DOS it says
// which programs do the work there. It answers /? (also --help, -h) and
// --version like every TEV program; anything else prints the same text
// and ends with exit code 1, since it looks nothing up itself.
#include <cstdio>

#include "dos/rt/runtime.h"
#include "platform/program_flags.h"

const char tev::dos::program_name[] = "TEV";

namespace {

const char kText[] =
    "TEV - The Amateur Radio Call Sign Data Base, for DOS\n"
    "\n"
    "The tev command runs on Linux only. On DOS the data base is answered by:\n"
    "  TEVAPI directory       loads the data set there and stays resident\n"
    "  CALLDUMP /c CALLSIGN   one call sign's record\n"
    "  TOWNSCAN TOWN STATE    every licence holder of a town\n"
    "  TEVAPI /r              removes the resident service\n";

}  // namespace

int dos_main(int argc, char** argv) {
  switch (tev::platform::program_flag(argc, argv)) {
    case tev::platform::ProgramFlag::version:
      std::fputs("TEV " TEV_VERSION_STRING "\n", stdout);
      return 0;
    case tev::platform::ProgramFlag::help:
      std::fputs(kText, stdout);
      return 0;
    case tev::platform::ProgramFlag::none:
      break;
  }
  std::fputs(kText, stdout);
  return 1;
}
