// The console, the terminal rendering, the key decoder and the speaker.
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"
#include "platform/terminal.h"
#include "tests/install/fixture.h"

namespace tev::install::test {
namespace {

using namespace platform;

// Tests the platform layer piece by piece, in memory, without a terminal or a sound device. A
// Console holds cells, a cursor and a current attribute, and render_full turns it into escape
// sequences; KeyDecoder works the other way, from terminal bytes to key codes. QueuedKeys plays a
// prepared script of keys and RecordingSpeaker writes down what it is asked to sound. The tests
// build their own objects, so they share no state and can run in any order.
TEST(InstallConsoleTest, WritingWrapsAndScrolls) {
  Console con;
  console_reset(con, kColourMode);
  console_text_colour(con, 14);
  console_back_colour(con, 15);  // a background above 7 is taken modulo 8
  // 15 modulo 8 is 7, which goes in the high four bits, with text colour 14 in the low four: 0x7E.
  EXPECT_EQ(con.attr, 0x7E);
  // Two columns are left on row 1, so a and b fill them and c wraps to row 2. Cells are indexed
  // from zero, which makes cells[1][0] row 2, column 1.
  console_goto(con, 79, 1);
  console_write(con, "abc");
  EXPECT_EQ(console_row_text(con, 1, 79, 80), "ab");
  EXPECT_EQ(console_row_text(con, 2, 1, 1), "c");
  EXPECT_EQ(con.cells[1][0].attr, 0x7E);
  console_goto(con, 5, 3);
  // A line feed moves down without returning to column 1: x stands in column 5, so y lands in
  // column 6 of the next row.
  console_write(con, "x\ny");
  EXPECT_EQ(console_row_text(con, 4, 6, 6), "y");
  console_goto(con, 1, 25);
  // On the bottom row the line feed scrolls instead, lifting "last" to row 24 while "new" carries
  // on from column 5.
  console_write(con, "last\nnew");
  EXPECT_EQ(console_row_text(con, 24, 1, 4), "last");
  EXPECT_EQ(console_row_text(con, 25, 5, 7), "new");
  // A position outside the screen is pulled back to the last column and row.
  console_goto(con, 90, 40);
  EXPECT_EQ(con.column, 80);
  EXPECT_EQ(con.row, 25);
}

TEST(InstallConsoleTest, SaveRestoreAndClearToEndOfRow) {
  Console con;
  console_reset(con, kColourMode);
  console_goto(con, 1, 5);
  console_write(con, std::string(80, 'q'));
  SavedRect r = console_save(con, 10, 5, 20, 6);
  console_goto(con, 1, 5);
  console_write(con, std::string(80, 'z'));
  console_goto(con, 15, 6);
  console_clear_eol(con);
  console_restore(con, r);
  // The saved rectangle covers columns 10 to 20, so 11 old letters return between 9 and 60 new
  // ones.
  EXPECT_EQ(console_row_text(con, 5), std::string(9, 'z') + std::string(11, 'q') + std::string(60, 'z'));
  // Neither clearing nor restoring moved the cursor, so this prints at column 15 of row 6, where
  // it was last put.
  console_printf(con, "%02d%%", 7);
  EXPECT_EQ(console_row_text(con, 6, 15, 17), "07%");
}

TEST(InstallConsoleTest, RenderingUsesUnicodeAndColours) {
  EXPECT_EQ(cp437_to_unicode(0x0F), U'\u263C');
  EXPECT_EQ(cp437_to_unicode(0xC4), U'\u2500');
  EXPECT_EQ(cp437_to_unicode(0xDA), U'\u250C');
  EXPECT_EQ(cp437_to_unicode(0xB3), U'\u2502');
  EXPECT_EQ(cp437_to_unicode(0xD9), U'\u2518');
  EXPECT_EQ(cp437_to_unicode('A'), U'A');
  EXPECT_EQ(cp437_to_unicode(0), U' ');
  Console con;
  console_reset(con, kColourMode);
  console_text_colour(con, 14);
  console_back_colour(con, 1);
  console_write(con, "\x0F\xC4");
  std::string colour = render_full(con, true);
  // The screen's colour numbers are not the terminal's: 14 is bright yellow, 93, and background 1
  // is blue, 44.
  EXPECT_NE(colour.find("\x1b[0;93;44m\u263C\u2500"), std::string::npos);
  EXPECT_NE(colour.find("\x1b[0;37;40m"), std::string::npos);  // light grey on black
  std::string mono = render_full(con, false);
  // Without colour the same cell is shown by bold (1) and reverse video (7).
  EXPECT_NE(mono.find("\x1b[0;1;7m\u263C"), std::string::npos);
  EXPECT_EQ(mono.find(";44"), std::string::npos);
}

TEST(InstallKeyDecoderTest, TerminalSequences) {
  // Terminals send different bytes for the same key, hence several rows per key. An Esc followed
  // by another Esc or a letter counts as a key of its own, and the 200~ sequence gives no key. The
  // Esc before a is a separate literal because a hex escape would take the a as one more digit.
  struct Case {
    std::string bytes;
    std::vector<int> keys;
  } cases[] = {
      {"\x1bOR", {kKeyF3}},        {"\x1b[13~", {kKeyF3}},     {"\x1b[[C", {kKeyF3}},
      {"\x1b[1;2R", {kKeyF3}},     {"\x1b[H", {kKeyHome}},     {"\x1bOH", {kKeyHome}},
      {"\x1b[1~", {kKeyHome}},     {"\x1b[7~", {kKeyHome}},    {"\x1b[F", {kKeyEnd}},
      {"\x1b[4~", {kKeyEnd}},      {"\x1b[8~", {kKeyEnd}},     {"\x1bOF", {kKeyEnd}},
      {"\x1b[D", {kKeyLeft}},      {"\x1bOD", {kKeyLeft}},     {"\x1b[C", {kKeyRight}},
      {"\x1b[2~", {kKeyIns}},      {"\x1b[3~", {kKeyDel}},     {"\r", {kKeyEnter}},
      {"\n", {kKeyEnter}},         {"\x7f", {kKeyBackspace}},  {"\x08", {kKeyBackspace}},
      {"aY", {'a', 'Y'}},          {"\x1b[200~x", {'x'}},      {"\x1b" "a", {kKeyEscape, 'a'}},
      {"\x1b\x1b[D", {kKeyEscape, kKeyLeft}},                  {"\x1b[[A", {kKeyF1}},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    for (char b : c.bytes) d.feed(static_cast<std::uint8_t>(b));
    std::vector<int> got;
    while (d.has_key()) got.push_back(d.pop_key());
    EXPECT_EQ(got, c.keys) << testing::PrintToString(c.bytes);
    EXPECT_FALSE(d.in_sequence());
  }
  // A lone Esc is known only when the input goes quiet.
  KeyDecoder d;
  d.feed(27);
  EXPECT_FALSE(d.has_key());
  EXPECT_TRUE(d.in_sequence());
  d.timeout();
  EXPECT_EQ(d.pop_key(), kKeyEscape);
  // A runaway sequence is dropped without growing.
  for (int i = 0; i < 100; ++i) d.feed(i == 0 ? 27 : (i == 1 ? '[' : '1'));
  d.feed('~');
  EXPECT_FALSE(d.has_key());
}

TEST(InstallQueuedKeysTest, QueuedKeys) {
  QueuedKeys k;
  k.type_ahead('a');
  k.push('b');
  bool ran = false;
  // An action runs when the reader reaches it on the way to the next key, here between b and c.
  k.push_action([&] { ran = true; });
  k.push('c');
  EXPECT_TRUE(k.key_waiting());
  EXPECT_EQ(k.read_key(), 'a');
  EXPECT_FALSE(k.key_waiting());  // b is typed only when waited for
  EXPECT_EQ(k.read_key(), 'b');
  EXPECT_EQ(k.read_key(), 'c');
  EXPECT_TRUE(ran);
  // A read from an empty script throws, so a test that queued too few keys fails instead of
  // hanging.
  EXPECT_THROW(k.read_key(), std::runtime_error);
}

TEST(InstallSpeakerTest, RecordsTonesAndWaits) {
  RecordingSpeaker s;
  s.tone(750);
  s.pause_ms(40);
  s.quiet();
  EXPECT_EQ(s.log, "T750 W40 Q");
  EXPECT_EQ(s.total_ms, 40);
}

}  // namespace
}  // namespace tev::install::test
