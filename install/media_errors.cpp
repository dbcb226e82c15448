// The critical-error handler and the error boxes; see media_errors.h.
#include "install/media_errors.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "install/installer_state.h"
#include "install/screens.h"
#include "platform/console.h"
#include "platform/keys.h"

namespace tev::install {
namespace {

// What a box covers or changes on the screen, taken before the first drawing call so that
// report_retry can put it back. report_fatal drops it, as it never returns.
struct ErrorBox {
  platform::SavedRect rows;
  std::uint8_t attr;
  int column, row;
};

ErrorBox draw_error_box(const char* format, va_list args) {
  platform::Console& con = *state.screen;
  ErrorBox box{platform::console_save(con, 1, 16, 80, 19), con.attr, con.column, con.row};
  platform::console_text_colour(con, state.colours.alert_text);
  platform::console_back_colour(con, state.colours.alert_back);
  // 76 blanks and the two borders make the frame's 78 columns, so both inner rows are cleared of
  // old text.
  std::string blanks(76, ' ');
  draw_frame(2, 16, 78, blanks.c_str(), blanks.c_str());
  char message[81];
  std::vsnprintf(message, sizeof message, format, args);
  platform::console_goto(con, 4, 17);
  platform::console_printf(con, "ERROR: %s", message);
  return box;
}

// Clearing the count makes several critical errors in one failed step give a single label, and
// keeps it out of the next box unless new ones occur.
void show_media_label() {
  if (state.media_error_count == 0) return;
  platform::Console& con = *state.screen;
  platform::console_text_colour(con, state.colours.box_text);
  platform::console_back_colour(con, state.colours.box_back);
  state.media_error_count = 0;
  // The 13 characters fill columns 66 to 78, just inside the right border at 79.
  platform::console_goto(con, 66, 18);
  platform::console_write(con, " MEDIA ERROR ");
  // The caller writes its prompt next, in the alert colours.
  platform::console_text_colour(con, state.colours.alert_text);
  platform::console_back_colour(con, state.colours.alert_back);
}

}  // namespace

void on_critical_error(int) { state.media_error_count = state.media_error_count + 1; }

// Repeats nothing itself: the caller's loop, as in read_retrying, tries the operation again after
// the return.
void report_retry(const char* format, ...) {
  play_pattern(". .");
  va_list args;
  va_start(args, format);
  ErrorBox box = draw_error_box(format, args);
  va_end(args);
  show_media_label();
  platform::Console& con = *state.screen;
  platform::console_goto(con, 4, 18);
  platform::console_write(con, "Press R to retry or F3 to exit INSTALL ");
  // Keys typed before the box appeared must not answer it.
  flush_keys();
  for (;;) {
    int key = read_key();
    if (key == 'R' || key == 'r') break;
    if (key == platform::kKeyF3) finish(1, "TEV Installation terminated with error");
  }
  platform::console_restore(con, box.rows);
  platform::console_set_attr(con, box.attr);
  platform::console_goto(con, box.column, box.row);
}

void report_fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  draw_error_box(format, args);
  va_end(args);
  show_media_label();
  platform::Console& con = *state.screen;
  platform::console_goto(con, 4, 18);
  platform::console_write(con, "Press any key to exit INSTALL ");
  flush_keys();
  read_key();
  // Does not return, which keeps the [[noreturn]] promise.
  finish(1, "TEV Installation terminated with fatal error");
}

}  // namespace tev::install
