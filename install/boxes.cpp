// The small boxes drawn over a screen: the stop box, the Insert Disk box and
// the earlier-installation box. Each saves what it covers, with the
// attribute and the cursor, and puts it all back when it closes.
#include <cstdio>
#include <string>

#include "install/installer_state.h"
#include "install/screens.h"
#include "platform/console.h"
#include "platform/keys.h"

namespace tev::install {
namespace {

struct Covered {
  platform::SavedRect rect;
  std::uint8_t attr;
  int column, row;
};

Covered cover(int left, int top, int right, int bottom) {
  const platform::Console& con = *state.screen;
  return Covered{platform::console_save(con, left, top, right, bottom), con.attr, con.column, con.row};
}

void uncover(const Covered& c) {
  platform::Console& con = *state.screen;
  platform::console_restore(con, c.rect);
  platform::console_set_attr(con, c.attr);
  platform::console_goto(con, c.column, c.row);
}

void set_colours(std::uint8_t text, std::uint8_t back) {
  platform::console_text_colour(*state.screen, text);
  platform::console_back_colour(*state.screen, back);
}

}  // namespace

void draw_frame(int column, int top, int width, const char* line1, const char* line2) {
  platform::Console& con = *state.screen;
  std::string bar(static_cast<std::size_t>(width - 2), static_cast<char>(0xC4));
  platform::console_goto(con, column, top);
  platform::console_write(con, "\xDA" + bar + "\xBF");
  const char* lines[2] = {line1, line2};
  for (int i = 0; i < 2; ++i) {
    platform::console_goto(con, column, top + 1 + i);
    platform::console_write(con, std::string("\xB3") + lines[i] + "\xB3");
  }
  platform::console_goto(con, column, top + 3);
  platform::console_write(con, "\xC0" + bar + "\xD9");
}

void confirm_stop() {
  Covered saved = cover(27, 18, 54, 21);
  set_colours(state.colours.alert_text, state.colours.alert_back);
  draw_frame(27, 18, 27, " Press Y to stop INSTALL ", " (Any other key resumes) ");
  flush_keys();
  int key = read_key();
  if (key == 'Y' || key == 'y') finish(1, "TEV Installation stopped");
  uncover(saved);
}

void ask_for_disk(int n) {
  Covered saved = cover(27, 9, 54, 12);
  set_colours(state.colours.box_text, state.colours.box_back);
  char line[64];
  std::snprintf(line, sizeof line, "   Insert Disk %d in %c:  %s", n, state.source_dir.empty() ? 'A' : state.source_dir[0],
                n <= 9 ? " " : "");
  draw_frame(27, 9, 27, line, " Press ENTER when ready  ");
  play_pattern("-.-. --.-");
  flush_keys();
  for (;;) {
    int key = read_key();
    if (key == platform::kKeyEnter) break;
    if (key == platform::kKeyF3) confirm_stop();
  }
  uncover(saved);
}

namespace {

// A box in the place of the earlier-installation box that returns on Y; N
// (when `n_stops`) ends the run as stopped, F3 offers the stop box.
void yes_box(const char* line1, const char* line2, bool n_stops) {
  Covered saved = cover(17, 9, 63, 12);
  set_colours(state.colours.box_text, state.colours.box_back);
  draw_frame(17, 9, 47, line1, line2);
  flush_keys();
  for (;;) {
    int key = read_key();
    if (key == 'Y' || key == 'y') break;
    if (n_stops && (key == 'N' || key == 'n')) finish(1, "TEV Installation stopped");
    if (key == platform::kKeyF3) confirm_stop();
  }
  uncover(saved);
}

}  // namespace

void confirm_erase() {
  yes_box("  A previous INSTALL of TEV was detected     ", "  Press Y to erase previous and install new  ", false);
}

bool confirm_erase_for_good() {
  yes_box("  The new files fit only once it is erased   ", "  Press Y to erase it for good, N to stop    ", true);
  return true;
}

}  // namespace tev::install
