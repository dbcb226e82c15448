// INSTALL.COM: the installer of the DOS build. The library's run_installer
// (install/) on the DOS text screen, BIOS keyboard, PC speaker and INT 21h
// file layer of platform/dos.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dos/rt/runtime.h"
#include "install/installer.h"
#include "install/installer_state.h"
#include "platform/console.h"
#include "platform/dos/dos_calls.h"
#include "platform/dos/text_screen.h"
#include "platform/dos_io.h"

const char tev::dos::program_name[] = "INSTALL";

namespace {

using namespace tev;

std::uint8_t g_start_mode = platform::kColourMode;

class ScreenHost : public install::InstallerHost {
 public:
  void present(const platform::Console& screen) override { platform::video_show(screen); }
  void restore_screen() override { platform::video_set_mode(g_start_mode); }
  void write_stdout(const std::string& text) override {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }
  [[noreturn]] void end(int status) override { std::exit(status); }
};

platform::Console g_screen;
platform::BiosKeyboard g_keyboard;
platform::PcSpeaker g_speaker;
ScreenHost g_host;

void write_stderr(const std::string& text) { std::fputs(text.c_str(), stderr); }

// What the input buffer may take: the largest free block, once the output
// buffer has its own, rounded down to 1 KB; more than 62,464 bytes less
// 1 KB, else 61,440. A segment holds at most 64,512 of them.
std::uint32_t input_capacity() {
  std::uint16_t largest = 0;
  tev::dos::allocate_block(0xFFFF, &largest);
  std::uint32_t free_bytes = static_cast<std::uint32_t>(largest) * 16;
  std::uint32_t output = install::kOutputBytes + 16;
  free_bytes = free_bytes > output ? free_bytes - output : 0;
  free_bytes = free_bytes / 1024 * 1024;
  std::uint32_t capacity = free_bytes > 62464 ? free_bytes - 1024 : install::kOutputBytes;
  return capacity > 64512 ? 64512 : capacity;
}

}  // namespace

int dos_main(int argc, char** argv) {
  g_start_mode = platform::video_mode();
  const bool colour = g_start_mode == platform::kColourMode;
  platform::console_reset(g_screen, g_start_mode == platform::kMonoMode ? platform::kMonoMode : platform::kColourMode);
  g_screen.attr = platform::video_attribute();
  install::reset_installer_state(&g_screen, &g_keyboard, &g_speaker, &g_host);
  // Not on the stack: its list of arguments alone is 4 KB here.
  static install::StartUp start;
  for (int i = 1; i < argc; ++i) start.args.push_back(argv[i]);
  start.own_path = platform::program_dos_path();
  start.colour_mode = colour;
  start.input_capacity = input_capacity();
  start.write_stderr = write_stderr;
  return install::run_installer(start);
}
