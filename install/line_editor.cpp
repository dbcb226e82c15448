// The one-line editor of the directory prompts.
//
// The field is one blank, then the text padded with blanks to width + 1
// characters, in field colours. A first printable key replaces the shown
// text; any other first key keeps it for editing.
#include <cctype>

#include "install/installer_state.h"
#include "install/screens.h"
#include "platform/console.h"
#include "platform/keys.h"

namespace tev::install {
namespace {

// Edits one line of text on the screen, key by key, until Enter. edit_field draws the field, then
// each pass places the cursor, reads a key, changes the caller's string and redraws through
// write_at just the cells that changed. The field colours set at the start serve these redraws;
// Enter puts the screen colours back.
void write_at(int column, int row, const std::string& s) {
  platform::console_goto(*state.screen, column, row);
  platform::console_write(*state.screen, s);
}

}  // namespace

// Works directly on the caller's `text`, so no key brings the old text back. Throughout, pos stays
// within 0 to text.size(), and the text never grows beyond width.
void edit_field(std::string& text, int column, int row, int width, bool upper,
                void (*f3_action)()) {
  platform::Console& con = *state.screen;
  const ColourSet& c = state.colours;
  if (text.size() > static_cast<std::size_t>(width)) text.resize(static_cast<std::size_t>(width));
  platform::console_text_colour(con, c.field_text);
  platform::console_back_colour(con, c.field_back);
  std::string shown = text;
  // The extra cell gives the cursor a place after a full text: with width 5 the text fills start
  // to start + 4 and the cursor can stand at start + 5.
  shown.resize(static_cast<std::size_t>(width) + 1, ' ');
  write_at(column, row, " " + shown);

  std::size_t pos = text.size();
  bool insert = true;
  bool first_key = true;
  const int start = column + 1;  // column of the text's first character
  for (;;) {
    // Placed before read_key, which presents the screen and so shows the cursor where the next key
    // acts.
    platform::console_goto(con, start + static_cast<int>(pos), row);
    int key = read_key();
    if (key == platform::kKeyEnter) {
      platform::console_text_colour(con, c.screen_text);
      platform::console_back_colour(con, c.screen_back);
      return;
    }
    if (key >= 32 && key <= 126) {
      if (text.size() < static_cast<std::size_t>(width)) {
        if (first_key) {
          text.clear();
          pos = 0;
          // Blanks the whole field, since the append below writes a single character and would
          // leave the rest of the old text showing.
          write_at(start, row, std::string(static_cast<std::size_t>(width) + 1, ' '));
        }
        char ch = static_cast<char>(key);
        if (upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (pos == text.size()) {
          text.push_back(ch);
          write_at(start + static_cast<int>(pos), row, std::string(1, ch));
        } else if (insert) {
          text.insert(pos, 1, ch);
          // The tail has moved one cell right and is written again: B typed at pos 1 of "AC"
          // writes "BC" from there.
          write_at(start + static_cast<int>(pos), row, text.substr(pos));
        } else {
          text[pos] = ch;
          write_at(start + static_cast<int>(pos), row, std::string(1, ch));
        }
        ++pos;
      }
    } else if (key == platform::kKeyBackspace || key == platform::kKeyDel) {
      if (key == platform::kKeyBackspace) {
        if (pos != 0) {
          // Backspace is a step left followed by the deletion that Del does: at the end of "ABC"
          // pos goes from 3 to 2 and the C is erased.
          --pos;
        } else {
          first_key = false;
          // Going on would delete the character under the cursor as Del does; as this skips the
          // end of the loop, first_key is cleared just above.
          continue;
        }
      }
      if (pos < text.size()) {
        text.erase(pos, 1);
        // The added blank covers the cell that the shortened text no longer reaches.
        write_at(start + static_cast<int>(pos), row, text.substr(pos) + " ");
      }
    } else if (key == platform::kKeyLeft) {
      if (pos > 0) --pos;
    } else if (key == platform::kKeyRight) {
      if (pos < text.size()) ++pos;
    } else if (key == platform::kKeyHome) {
      pos = 0;
    } else if (key == platform::kKeyEnd) {
      pos = text.size();
    } else if (key == platform::kKeyIns) {
      insert = !insert;
    } else if (key == platform::kKeyF3) {
      // If the action returns, editing goes on with the same text and position.
      f3_action();
    }
    // Cursor keys, Ins and F3 count too: a character typed after them is added to the shown text
    // instead of replacing it.
    first_key = false;
  }
}

}  // namespace tev::install
