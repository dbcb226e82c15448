// The screens and the line editor, cell by cell: texts, positions, colours,
// the banner, the box borders for one- and two-digit disk numbers.
#include "install/installer_state.h"
#include "install/screens.h"
#include "platform/keyboard.h"
#include "tests/install/fixture.h"

namespace tev::install::test {
namespace {

using namespace platform;

// Builds the text-mode attribute byte: background in bits 4 to 6, text colour in the low four, bit
// 7 clear. attr_of(15, 1) is 0x1F, bright white on blue.
std::uint8_t attr_of(std::uint8_t text, std::uint8_t back) {
  return static_cast<std::uint8_t>(((back & 7) << 4) | (text & 15));
}

class InstallerScreenTest : public InstallerTest {};

TEST_F(InstallerScreenTest, WelcomeScreen) {
  for (bool mono : {false, true}) {
    SCOPED_TRACE(mono);
    state.colours = mono ? kMonochromeColours : kColourColours;
    const ColourSet& c = state.colours;
    keys.push('a');
    keys.push(kKeyEscape);
    keys.push(kKeyEnter);
    // step gives -1 when the screen returns to its caller, and the exit status when it ends the
    // program, as 1 for F3 in the next test.
    ASSERT_EQ(step(show_welcome), -1);
    // Rows and columns count from 1 and both ends are included. row takes the row first, but ch
    // and attr take the column first.
    EXPECT_EQ(row(1, 1, 17), " TEV Version 2.00");
    EXPECT_EQ(row(1, 47, 46 + 32), kNoticeLine);
    EXPECT_EQ(row(10, 23, 54), "Amateur Radio Callsign Data Base");
    EXPECT_EQ(attr(23, 10), attr_of(c.banner_line, c.screen_back));
    EXPECT_EQ(row(14), std::string("                      INSTALL for TEV programs and data") + std::string(25, ' '));
    EXPECT_EQ(row(16, 1, 74), " INSTALL will unpack and copy TEV program and data files from floppy disks");
    EXPECT_EQ(row(17, 1, 73), " to your hard drive.  You will be asked to specify source and destination");
    EXPECT_EQ(row(18, 1, 68), " directories, and then be prompted to insert floppy disks as needed.");
    EXPECT_EQ(row(20, 1, 36), " Press:    ENTER to continue INSTALL");
    EXPECT_EQ(row(22, 1, 31), " or:       F3 to cancel INSTALL");
    EXPECT_EQ(row(24, 1, 27), " Please press ENTER or F3: ");
    EXPECT_EQ(row(15), std::string(80, ' '));
    EXPECT_EQ(attr(80, 25), attr_of(c.screen_text, c.screen_back));
    // The banner: five slanted bands from column 7, of 68, 63, 60, 58 and
    // 56 characters with 12, 10, 8, 5 and 0 blanks in front.
    const int indent[5] = {12, 10, 8, 5, 0};
    const int length[5] = {68, 63, 60, 58, 56};
    int suns = 0;
    for (int r = 0; r < 5; ++r) {
      // The lengths include the blanks in front: the first band runs from column 7 + 12 = 19 to 7
      // + 68 - 1 = 74, the last from 7 to 62.
      int first = 7 + indent[r];
      int last = 7 + length[r] - 1;
      EXPECT_EQ(row(4 + r, 1, first - 1), std::string(static_cast<std::size_t>(first - 1), ' '));
      EXPECT_NE(ch(first, 4 + r), ' ');
      EXPECT_NE(ch(last, 4 + r), ' ');
      if (last < 80) {
EXPECT_EQ(row(4 + r, last + 1, 80), std::string(static_cast<std::size_t>(80 - last), ' '));
      }
      for (int col = first; col <= last; ++col) {
        std::uint8_t x = ch(col, 4 + r);
        ASSERT_TRUE(x == 0xC4 || x == 0x0F || x == ' ') << col;
        if (x == 0x0F) {
          ++suns;
          EXPECT_EQ(attr(col, 4 + r), attr_of(c.banner_letter, c.screen_back));
        }
        if (x == 0xC4) {
EXPECT_EQ(attr(col, 4 + r), attr_of(c.banner_line, c.screen_back));
        }
        // Runs are separated by single blanks.
        if (x == ' ') {
EXPECT_NE(ch(col + 1, 4 + r), ' ');
        }
      }
    }
    EXPECT_GT(suns, 50);
    EXPECT_EQ(keys.left(), 0u);
  }
}

TEST_F(InstallerScreenTest, WelcomeF3EndsWithoutStopBox) {
  keys.push(kKeyF3);
  EXPECT_EQ(step(show_welcome), 1);
  EXPECT_EQ(host.out, "TEV Installation stopped\n");
  EXPECT_TRUE(speaker.log.empty());
}

TEST_F(InstallerScreenTest, DirectoryPromptScreen) {
  keys.push(kKeyEnter);
  // The prompts are drawn over the welcome screen and keep its banner, so that screen must come
  // first; its queued Enter is used up here.
  step(show_welcome);
  state.ask_source = true;
  state.source_dir = "C:\\TEMP";
  // An action waits in the queue between the keys and runs when its turn comes, so its checks see
  // the screen with the field still open.
  keys.push_action([&] {
    EXPECT_EQ(row(13), std::string(80, ' '));
    EXPECT_EQ(row(24), std::string(80, ' '));
    EXPECT_EQ(row(25, 2, 10), "F3 = Exit");
    EXPECT_EQ(row(16, 18, 62), "Enter the drive and directory to install FROM");
    // One blank, then the text padded to 41 characters, in field colours.
    EXPECT_EQ(row(18, 18, 62), " " + std::string(" C:\\TEMP") + std::string(34, ' ') + "  ");
    EXPECT_EQ(attr(19, 18), attr_of(state.colours.field_text, state.colours.field_back));
    EXPECT_EQ(attr(60, 18), attr_of(state.colours.field_text, state.colours.field_back));
    EXPECT_EQ(attr(61, 18), attr_of(state.colours.screen_text, state.colours.screen_back));
    // The text starts at column 20 and "C:\TEMP" has 7 characters, so the cursor waits at 20 + 7 =
    // 27, behind the text.
    EXPECT_EQ(screen.column, 27);
    EXPECT_EQ(screen.row, 18);
    EXPECT_EQ(row(1, 1, 17), " TEV Version 2.00");  // the banner stays
  });
  keys.push(kKeyEnter);
  keys.push_action([&] {
    EXPECT_EQ(row(20, 18, 65), "Enter the hard drive and directory to install TO");
    EXPECT_EQ(row(22, 20, 25), "C:\\TEV");
  });
  keys.push(kKeyEnter);
  EXPECT_EQ(step(ask_directories), -1);
  EXPECT_EQ(state.source_dir, "C:\\TEMP\\");
  EXPECT_EQ(state.dest_dir, "C:\\TEV\\");
  EXPECT_EQ(screen.attr, attr_of(state.colours.screen_text, state.colours.screen_back));
}

TEST_F(InstallerScreenTest, DirectoryTextsAreCheckedAndCompleted) {
  struct Case {
    const char* text;
    bool valid;
    const char* completed;
  } cases[] = {
      {"C", true, "C:\\"},          {"C:", true, "C:\\"},
      {"C:\\TEV\\DATA", true, "C:\\TEV\\DATA\\"}, {"C:TEV", true, "C:TEV\\"},
      {"C:\\", true, "C:\\"},       {"", false, ""},
      {"1:\\TEV", false, ""},       {"CD", false, ""},
      {"\\TEV", false, ""},         {"c:", false, ""},
  };
  // The rules behind the table: an upper-case drive letter comes first, then nothing or a colon. A
  // lone "C" gets ":\", other texts get a backslash unless they end in one, and "C:TEV" gets none
  // after its colon.
  for (const Case& c : cases) {
    EXPECT_EQ(directory_text_valid(c.text), c.valid) << c.text;
    if (c.valid) {
EXPECT_EQ(complete_directory(c.text), c.completed) << c.text;
    }
  }
  // A refused text opens the same field again with the text as entered.
  state.dest_dir = "C:\\TEV";
  // As the first key, 9 replaces the whole C:\TEV; it is no drive letter, so Enter does not close
  // the prompt.
  keys.push_text("9");
  keys.push(kKeyEnter);
  keys.push_action([&] { EXPECT_EQ(row(22, 20, 21), "9 "); });
  // The reopened field keeps its text because the first key is not printable: Backspace takes the
  // 9 away, then "d:x" goes in as upper case and is completed to D:X\.
  keys.push(kKeyBackspace);
  keys.push_text("d:x");
  keys.push(kKeyEnter);
  EXPECT_EQ(step(ask_directories), -1);
  EXPECT_EQ(state.dest_dir, "D:X\\");
}

TEST_F(InstallerScreenTest, LineEditorKeys) {
  struct Case {
    const char* start;
    std::vector<int> keys;
    const char* result;
  } cases[] = {
      {"C:\\TEV", {'d'}, "D"},                                  // first printable key replaces
      {"C:\\TEV", {kKeyLeft, 'x'}, "C:\\TEXV"},                 // a cursor key first keeps it
      {"C:\\TEV", {kKeyRight, 'x'}, "C:\\TEVX"},
      {"C:\\TEV", {kKeyHome, 'x'}, "XC:\\TEV"},
      {"C:\\TEV", {kKeyHome, kKeyEnd, 'x'}, "C:\\TEVX"},
      {"C:\\TEV", {kKeyBackspace}, "C:\\TE"},
      {"C:\\TEV", {kKeyDel}, "C:\\TEV"},                        // nothing at the end
      {"C:\\TEV", {kKeyHome, kKeyDel}, ":\\TEV"},
      {"C:\\TEV", {kKeyHome, kKeyBackspace}, "C:\\TEV"},        // nothing before the start
      {"C:\\TEV", {kKeyHome, kKeyLeft, kKeyRight, kKeyRight, kKeyIns, 'x', 'y'}, "C:XYEV"},
      {"C:\\TEV", {kKeyIns, kKeyEnd, 'x'}, "C:\\TEVX"},         // overwrite at the end appends
      {"C:\\TEV", {kKeyEnd, kKeyRight, kKeyRight, 'x'}, "C:\\TEVX"},
      {"C:\\TEV", {kKeyF1, 'x'}, "C:\\TEVX"},                   // another key first keeps too
      {"", {'a', 'b', kKeyLeft, kKeyLeft, 'c'}, "CAB"},
      {"AB", {27, 9, 200, 'c'}, "ABC"},                         // non-printable keys ignored
  };
  // In the long Home case, Left does nothing at the start, two Rights reach the backslash, and
  // after Ins the x and y overwrite "\T", which gives C:XYEV. In the last case the ignored keys
  // still count as first keys, so "AB" stays and c is appended.
  for (const Case& c : cases) {
    std::string text = c.start;
    for (int k : c.keys) keys.push(k);
    keys.push(kKeyEnter);
    ASSERT_EQ(step([&] { edit_field(text, 19, 22, 40, true, confirm_stop); }), -1);
    EXPECT_EQ(text, c.result) << c.start;
    // What the field shows is the text.
    EXPECT_EQ(row(22, 20, 19 + static_cast<int>(text.size()) + 1), text + " ");
  }
  // Lower case stays when upper is off.
  std::string text;
  keys.push_text("ab");
  keys.push(kKeyEnter);
  step([&] { edit_field(text, 1, 1, 10, false, confirm_stop); });
  EXPECT_EQ(text, "ab");
}

TEST_F(InstallerScreenTest, FullFieldIgnoresPrintableKeys) {
  std::string full(40, 'A');
  std::string text = full;
  keys.push('b');  // also as the first key: the text stays
  keys.push(kKeyHome);
  keys.push('c');
  keys.push(kKeyEnter);
  step([&] { edit_field(text, 19, 22, 40, true, confirm_stop); });
  EXPECT_EQ(text, full);
  EXPECT_EQ(row(22, 20, 61), full + "  ");
  // A field of 40 takes columns 19 to 60: a leading blank, 40 cells from 20 to 59, and one more in
  // the same colours behind a full text.
  EXPECT_EQ(attr(60, 22), attr_of(state.colours.field_text, state.colours.field_back));
}

TEST_F(InstallerScreenTest, F3InFieldShowsStopBoxAndReturns) {
  std::string text = "C:\\TEV";
  show_copying();
  keys.push(kKeyLeft);
  keys.push(kKeyF3);
  keys.push_action([&] {
    std::uint8_t alert = attr_of(state.colours.alert_text, state.colours.alert_back);
    EXPECT_EQ(row(18, 27, 53), "\xDA" + std::string(25, '\xC4') + "\xBF");
    EXPECT_EQ(row(19, 27, 53), "\xB3 Press Y to stop INSTALL \xB3");
    EXPECT_EQ(row(20, 27, 53), "\xB3 (Any other key resumes) \xB3");
    EXPECT_EQ(row(21, 27, 53), "\xC0" + std::string(25, '\xC4') + "\xD9");
    EXPECT_EQ(attr(27, 18), alert);
    EXPECT_EQ(attr(53, 21), alert);
    EXPECT_EQ(row(18, 54, 54), " ");
  });
  // The box takes the N, so it does not reach the text; the x goes in before the V, where Left had
  // put the cursor.
  keys.push('N');
  keys.push('x');  // still editing, at the place it was
  keys.push(kKeyEnter);
  ASSERT_EQ(step([&] { edit_field(text, 19, 22, 40, true, confirm_stop); }), -1);
  EXPECT_EQ(text, "C:\\TEXV");
  EXPECT_EQ(row(19), std::string(80, ' '));
}

TEST_F(InstallerScreenTest, InsertDiskBoxBorderStaysForTwoDigits) {
  state.source_dir = "A:\\";
  show_copying();
  for (int n : {2, 9, 10, 99}) {
    SCOPED_TRACE(n);
    keys.push_action([&, n] {
      std::string num = std::to_string(n);
      // The 25 cells inside stay filled: 15 + 1 + 8 + 1 for one digit, 15 + 2 + 8 for two. Without
      // the extra blank the right border would move to column 52 for disks 2 and 9.
      std::string line = "\xB3   Insert Disk " + num + " in A:  " + (n <= 9 ? " " : "") + "\xB3";
      EXPECT_EQ(row(10, 27, 53), line);
      EXPECT_EQ(row(11, 27, 53), "\xB3 Press ENTER when ready  \xB3");
      EXPECT_EQ(ch(27, 9), 0xDA);
      EXPECT_EQ(ch(53, 9), 0xBF);
      EXPECT_EQ(ch(53, 10), 0xB3);
      EXPECT_EQ(ch(53, 12), 0xD9);
      EXPECT_EQ(attr(40, 10), attr_of(state.colours.box_text, state.colours.box_back));
    });
    keys.push('y');  // only ENTER answers
    keys.push(kKeyF3);
    keys.push_action([&] { EXPECT_EQ(row(19, 27, 53), "\xB3 Press Y to stop INSTALL \xB3"); });
    keys.push('n');
    keys.push_action([&] { EXPECT_EQ(ch(27, 9), 0xDA); });  // the stop box put it back
    keys.push(kKeyEnter);
    // The log adds up over calls, so each number starts with an empty one. The expected sounds are
    // the same for all four, and the stop box in between adds nothing to them.
    speaker.log.clear();
    ASSERT_EQ(step([n] { ask_for_disk(n); }), -1);
    EXPECT_EQ(row(10), std::string(80, ' '));
    EXPECT_EQ(speaker.log,
              "T750 W120 Q W26 T750 W40 Q W26 T750 W120 Q W26 T750 W40 Q W26 W40 Q W26 "
              "T750 W120 Q W26 T750 W120 Q W26 T750 W40 Q W26 T750 W120 Q W26");
  }
}

TEST_F(InstallerScreenTest, CopyingScreenAndFileName) {
  show_copying();
  EXPECT_EQ(row(2, 34, 46), "COPYING FILES");
  EXPECT_EQ(row(4, 34, 46), "00% Completed");
  EXPECT_EQ(row(25, 2, 10), "F3 = Exit");
  EXPECT_EQ(screen.column, 1);
  EXPECT_EQ(screen.row, 1);
  EXPECT_EQ(attr(1, 1), attr_of(15, 1));
  // The start is column 40 minus half the length, rounded down: 40 - 5 = 35 here, 40 - 1 = 39 for
  // "A.B".
  show_file_name("TEVDB1.DAT");  // 10 characters: column 35
  EXPECT_EQ(row(6, 35, 44), "TEVDB1.DAT");
  EXPECT_EQ(row(6, 1, 34), std::string(34, ' '));
  show_file_name("A.B");  // 3 characters: column 39
  EXPECT_EQ(row(6, 39, 41), "A.B");
  // These cells held the end of TEVDB1.DAT, so a shorter name must also wipe what the longer one
  // left.
  EXPECT_EQ(row(6, 42, 44), "   ");
  show_file_name("");
  EXPECT_EQ(row(6), std::string(80, ' '));
  // A name longer than the row stays on row 6, cut at its end.
  std::string long_name(100, 'N');
  // 40 - 50 is no column, so the name starts at column 1; 80 characters fit and the other 20 are
  // dropped, not wrapped to row 7.
  show_file_name(long_name);
  EXPECT_EQ(row(6), std::string(80, 'N'));
  EXPECT_EQ(row(7), std::string(80, ' '));
}

}  // namespace
}  // namespace tev::install::test
