// The PC text screen: 80 x 25 cells, each a code page 437 character and an
// attribute (background x 16 + foreground), a cursor and the attribute for
// further output. The screen lives in memory; a terminal renderer
// (terminal.h) shows it, and tests read its cells back directly.
//
// Positions are 1-based: column 1..80, row 1..25. Text written at the cursor
// advances it; past column 80 it goes on at column 1 of the next row, and
// past row 25 the screen scrolls up by one row. A line feed moves one row
// down in the same column, a carriage return to column 1.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace tev::platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

// Text modes as the PC numbers them: 3 is 80-column colour, 7 monochrome.
constexpr std::uint8_t kColourMode = 3;
constexpr std::uint8_t kMonoMode = 7;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

struct Console {
  Cell cells[kScreenRows][kScreenColumns];
  int column = 1;
  int row = 1;
  std::uint8_t attr = 0x07;
  std::uint8_t mode = kColourMode;
};

}  // namespace tev::platform

#if TEV_DOS
// The DOS build's vector is a fixed array: a saved rectangle holds at most
// five whole rows (the installer's boxes cover four).
template <>
struct std::fixed_capacity<tev::platform::Cell> {
  static constexpr std::size_t value = 5 * tev::platform::kScreenColumns;
};
#endif

namespace tev::platform {

// A copy of a rectangle of cells, columns left..right, rows top..bottom.
struct SavedRect {
  int left = 1, top = 1, right = 0, bottom = 0;
  std::vector<Cell> cells;
};

// Blank screen in attribute 0x07, cursor at 1,1.
void console_reset(Console& con, std::uint8_t mode);
void console_set_mode(Console& con, std::uint8_t mode);  // also clears
void console_text_colour(Console& con, int colour);       // 0..15
void console_back_colour(Console& con, int colour);       // taken modulo 8
void console_set_attr(Console& con, std::uint8_t attr);
void console_goto(Console& con, int column, int row);
// Fills the screen with blanks in the current attribute, cursor to 1,1.
void console_clear(Console& con);
// Blanks from the cursor to the end of its row; the cursor stays.
void console_clear_eol(Console& con);
void console_put_char(Console& con, std::uint8_t ch);
void console_write(Console& con, const std::string& text);
void console_printf(Console& con, const char* format, ...) __attribute__((format(printf, 2, 3)));
void console_vprintf(Console& con, const char* format, va_list args);

SavedRect console_save(const Console& con, int left, int top, int right, int bottom);
void console_restore(Console& con, const SavedRect& rect);

// Characters of a row, columns from..to, as bytes (for tests and captures).
std::string console_row_text(const Console& con, int row, int from = 1, int to = kScreenColumns);

}  // namespace tev::platform
