// INSTALL: unpacks the TEV distribution from its floppies (directories) to
// the hard disk. The program is the library's run_installer on the real
// terminal, keyboard, speaker and file system.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "install/installer.h"
#include "install/installer_state.h"
#include "platform/console.h"
#include "platform/dos_io.h"
#include "platform/dos_path.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"
#include "platform/terminal.h"

namespace {

using namespace tev;

// Connects the installer to the real terminal and process. main resets the shared state with this
// host, the screen and the keyboard, works out the program's DOS path and passes two callbacks to
// run_installer. One of them, open_screen, takes over the terminal and supplies the speaker, so
// state.speaker is null until it has succeeded. The host later shows the screen, gives the
// terminal back and exits.
class TerminalHost : public install::InstallerHost {
 public:
  void present(const platform::Console& screen) override { platform::terminal_present(screen); }
  void restore_screen() override { platform::terminal_stop(); }
  void write_stdout(const std::string& text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  [[noreturn]] void end(int status) override { std::exit(status); }
};

platform::Console g_screen;
platform::TerminalKeyboard g_keyboard(0);
platform::BellSpeaker* g_speaker = nullptr;
TerminalHost g_host;
// Kept at file level because open_screen is passed as a plain function pointer and cannot capture
// it.
bool g_colour = true;

void write_stderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string open_screen() {
  // The tests that need no change to the terminal come first, so their messages appear on an
  // untouched screen.
  if (!platform::stdin_is_terminal()) {
    return "INSTALL needs a terminal: its standard input is not one";
  }
  int columns = 0, rows = 0;
  if (!platform::terminal_size(&columns, &rows)) {
    return "INSTALL cannot tell the size of its terminal";
  }
  if (columns < platform::kScreenColumns || rows < platform::kScreenRows) {
    return "INSTALL needs a terminal of at least 80 x 25 characters; this one has " +
           std::to_string(columns) + " x " + std::to_string(rows);
  }
  std::string error;
  if (!platform::terminal_start(g_colour, &error)) return "INSTALL cannot use its terminal: " + error;
  // Static, so that the pointer in state stays valid after the return; it is built only once the
  // terminal has started.
  static platform::BellSpeaker speaker(platform::terminal_output_fd());
  g_speaker = &speaker;
  install::state.speaker = g_speaker;
  return std::string();
}

}  // namespace

int main(int argc, char** argv) {
  g_colour = platform::terminal_has_colour();
  // Has to precede run_installer, which saves the screen's attribute as the one to restore at the
  // end.
  platform::console_reset(g_screen, g_colour ? platform::kColourMode : platform::kMonoMode);
  install::reset_installer_state(&g_screen, &g_keyboard, nullptr, &g_host);
  install::StartUp start;
  for (int i = 1; i < argc; ++i) start.args.emplace_back(argv[i]);
  // The directory INSTALL was started from is the distribution's disk
  // drive, A: (and B:), so its own path is A:\INSTALL wherever it lies.
  std::string start_dir = platform::start_directory(argc > 0 ? argv[0] : "");
  if (!start_dir.empty()) {
    platform::set_disk_drive_dir(start_dir);
    std::string name = argv[0];
    // Without a slash find_last_of gives npos, and npos + 1 is 0, so the whole name is kept.
    // "./install" becomes "A:\INSTALL".
    name = name.substr(name.find_last_of('/') + 1);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    start.own_path = "A:\\" + name;
  } else {
    start.own_path = platform::program_dos_path();
  }
  start.colour_mode = g_colour;
  start.write_stderr = write_stderr;
  start.open_screen = open_screen;
  return install::run_installer(start);
}
