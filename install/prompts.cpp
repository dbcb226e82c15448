// The directory prompts: FROM (with /S) and TO, each repeated until the
// entered text names a drive, then completed to end in a backslash.
#include "install/installer_state.h"
#include "install/screens.h"
#include "platform/console.h"

namespace tev::install {

bool directory_text_valid(const std::string& text) {
  if (text.empty() || text[0] < 'A' || text[0] > 'Z') return false;
  return text.size() == 1 || text[1] == ':';
}

// The backslash matters because unpack_entries appends the installed name straight to dest_dir.
// "C" becomes "C:" and then "C:\", while "C:\TEV" becomes "C:\TEV\". A text already ending in a
// backslash is returned unchanged.
std::string complete_directory(const std::string& text) {
  std::string out = text;
  if (out.size() == 1) out += ":";
  if (out.empty() || out.back() != '\\') out += "\\";
  return out;
}

namespace {

void ask_one(std::string& dir, int label_row, const char* label, int field_row) {
  platform::Console& con = *state.screen;
  platform::console_goto(con, 18, label_row);
  platform::console_write(con, label);
  // The field edits dir itself, so a refused text is still there to correct on the next pass.
  // Completion waits until the text has passed the check.
  do {
    edit_field(dir, 19, field_row, 40, true, confirm_stop);
  } while (!directory_text_valid(dir));
  dir = complete_directory(dir);
}

}  // namespace

void ask_directories() {
  platform::Console& con = *state.screen;
  // The rows above 13, where show_welcome puts its title and banner, are left standing.
  for (int row = 13; row <= 24; ++row) {
    platform::console_goto(con, 1, row);
    platform::console_clear_eol(con);
  }
  platform::console_goto(con, 2, 25);
  platform::console_write(con, "F3 = Exit");
  // Without ask_source, source_dir keeps the value it already has.
  if (state.ask_source) {
    ask_one(state.source_dir, 16, "Enter the drive and directory to install FROM", 18);
  }
  ask_destination();
}

void ask_destination() {
  ask_one(state.dest_dir, 20, "Enter the hard drive and directory to install TO", 22);
}

}  // namespace tev::install
