// The welcome screen: banner, notice line, the texts of rows 14 to 24, and
// its keys (ENTER goes on, F3 ends the run).
#include <cstring>

#include "install/installer_state.h"
#include "install/screens.h"
#include "platform/console.h"
#include "platform/keys.h"

namespace tev::install {

// Paints the installer's opening screen on the console and in the colours held by the shared
// state, then waits for a key. The banner is stored as plain characters, turned in place into its
// display bytes before it is first drawn, and written run by run so that bars and letters get
// their own colours. state.screen must point to a console before show_welcome is called, since it
// is dereferenced at once.
const char kNoticeLine[] = "Free software by the TEV authors";

namespace {

// The banner: bands of bars ("=") with the product's name in letters ("*"),
// drawn with 0xC4 and the small sun 0x0F once converted.
char g_art[5][69] = {
    "            ============= ********* == ******** == *** ===== *** ===",
    "          =============== *** ===== *** ======== *** === *** ==",
    "        ============== *** ===== ****** ====== *** = *** ===",
    "     ============= *** ===== *** ========== ******* ======",
    "============ *** ===== ******** ====== ***** ===========",
};
// A second pass would find no '=' or '*' left, so the flag only saves the walk when the screen is
// shown again.
bool g_art_converted = false;

void convert_art() {
  if (g_art_converted) return;
  g_art_converted = true;
  for (auto& row : g_art) {
    for (char* p = row; *p != '\0'; ++p) {
      if (*p == '=') *p = static_cast<char>(0xC4);
      if (*p == '*') *p = static_cast<char>(0x0F);
    }
  }
}

// Writes one art row in runs, switching colours at the letters' edges.
void draw_art_row(const char* row) {
  platform::Console& con = *state.screen;
  const ColourSet& c = state.colours;
  bool in_letter = false;
  platform::console_text_colour(con, c.banner_line);
  std::string run;
  for (const char* p = row; *p != '\0'; ++p) {
    // Where char is signed, 0xC4 is stored as a negative value and would not equal the constant
    // below without this cast.
    unsigned char ch = static_cast<unsigned char>(*p);
    // Blanks match neither test and stay in the current run: the last row starts with a run of
    // twelve bars and a blank, then one of three letters and a blank.
    if (ch == 0x0F && !in_letter) {
      platform::console_write(con, run);
      run.clear();
      platform::console_text_colour(con, c.banner_letter);
      in_letter = true;
    } else if (ch == 0xC4 && in_letter) {
      platform::console_write(con, run);
      run.clear();
      platform::console_text_colour(con, c.banner_line);
      in_letter = false;
    }
    run.push_back(*p);
  }
  // The last run has no colour edge after it to write it out.
  platform::console_write(con, run);
}

const char* const kWelcomeRows[11] = {
    "                      INSTALL for TEV programs and data",
    "",
    " INSTALL will unpack and copy TEV program and data files from floppy disks",
    " to your hard drive.  You will be asked to specify source and destination",
    " directories, and then be prompted to insert floppy disks as needed.",
    "",
    " Press:    ENTER to continue INSTALL",
    "",
    " or:       F3 to cancel INSTALL",
    "",
    " Please press ENTER or F3: ",
};

}  // namespace

void show_welcome() {
  platform::Console& con = *state.screen;
  const ColourSet& c = state.colours;
  platform::console_text_colour(con, c.screen_text);
  platform::console_back_colour(con, c.screen_back);
  platform::console_clear(con);

  platform::console_goto(con, 1, 1);
  platform::console_write(con, " TEV Version 2.00");
  platform::console_goto(con, 47, 1);
  platform::console_write(con, kNoticeLine);
  // draw_art_row finds its edges by the converted bytes, so this must come first.
  convert_art();
  for (int i = 0; i < 5; ++i) {
    platform::console_goto(con, 7, 4 + i);
    draw_art_row(g_art[i]);
  }
  platform::console_goto(con, 23, 10);
  platform::console_text_colour(con, c.banner_line);
  platform::console_write(con, "Amateur Radio Callsign Data Base");
  platform::console_text_colour(con, c.screen_text);

  for (int i = 0; i < 11; ++i) {
    platform::console_goto(con, 1, 14 + i);
    platform::console_write(con, kWelcomeRows[i]);
  }
  for (;;) {
    int key = read_key();
    if (key == platform::kKeyF3) finish(1, "TEV Installation stopped");
    // Any other key is dropped and the next one read.
    if (key == platform::kKeyEnter) return;
  }
}

}  // namespace tev::install
