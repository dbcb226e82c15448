// The copying and completion screens, the file name row and the percentage.
#include <cstdio>

#include "install/installer_state.h"
#include "install/screens.h"
#include "platform/console.h"

namespace tev::install {

namespace {

// A cleared screen in the screen colours.
platform::Console& blank_screen() {
  platform::Console& con = *state.screen;
  platform::console_text_colour(con, state.colours.screen_text);
  platform::console_back_colour(con, state.colours.screen_back);
  platform::console_clear(con);
  return con;
}

}  // namespace

void show_copying() {
  platform::Console& con = blank_screen();
  platform::console_goto(con, 34, 2);
  platform::console_write(con, "COPYING FILES");
  platform::console_goto(con, 34, 4);
  platform::console_printf(con, "00%% Completed");
  platform::console_goto(con, 2, 25);
  platform::console_write(con, "F3 = Exit");
  platform::console_goto(con, 1, 1);
}

void show_file_name(const std::string& text) {
  platform::Console& con = *state.screen;
  platform::console_goto(con, 1, 6);
  platform::console_clear_eol(con);
  if (!text.empty()) {
    // Row 6 alone is cleared between files, so a name stays within it.
    std::string shown = text.substr(0, 80);
    int column = 40 - static_cast<int>(shown.size() / 2);
    platform::console_goto(con, column < 1 ? 1 : column, 6);
    platform::console_write(con, shown);
  }
  platform::console_goto(con, 1, 1);
}

void add_progress(std::uint32_t bytes) {
  state.byte_remainder += bytes;
  state.done_clusters += state.byte_remainder / state.cluster_bytes;
  state.byte_remainder %= state.cluster_bytes;
  // Nothing to install counts as all of it done.
  std::uint64_t percent = 99;
  if (state.needed_clusters != 0) {
    percent = (state.done_clusters * 1000 / state.needed_clusters + 5) / 10;
    if (percent >= 100) percent = 99;
  }
  platform::Console& con = *state.screen;
  if (percent != state.shown_percent) {
    state.shown_percent = static_cast<std::uint16_t>(percent);
    platform::console_goto(con, 34, 4);
    platform::console_printf(con, "%02d", static_cast<int>(percent));
  }
  platform::console_goto(con, 1, 1);
}

void show_completion() {
  platform::Console& con = blank_screen();
  platform::console_goto(con, 30, 2);
  platform::console_write(con, "Installation Complete");
  platform::console_goto(con, 30, 4);
  platform::console_write(con, "Press any key to exit");
  read_key();
}

}  // namespace tev::install
