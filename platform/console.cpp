// The in-memory PC text screen; see console.h.
#include "platform/console.h"

#include <algorithm>
#include <cstdio>

namespace tev::platform {

// Changes a caller-owned screen in place. Formatted output passes through console_vprintf and
// console_write to console_put_char, which stores each character and moves the cursor, scrolling
// when it leaves the bottom row. Positions are 1-based while the cell array is 0-based, so writes
// at the cursor index it unchecked and rely on console_goto and console_put_char keeping it on the
// screen.
void console_reset(Console& con, std::uint8_t mode) {
  con.mode = mode;
  con.attr = 0x07;
  // Must follow the attribute assignment, because the blanks take the current attribute.
  console_clear(con);
}

void console_set_mode(Console& con, std::uint8_t mode) { console_reset(con, mode); }

void console_text_colour(Console& con, int colour) {
  con.attr = static_cast<std::uint8_t>((con.attr & 0xF0) | (colour & 0x0F));
}

void console_back_colour(Console& con, int colour) {
  // The mask keeps bit 7 clear: attribute 0x07 with colour 9 gives 0x17.
  con.attr = static_cast<std::uint8_t>((con.attr & 0x0F) | ((colour & 0x07) << 4));
}

void console_set_attr(Console& con, std::uint8_t attr) { con.attr = attr; }

void console_goto(Console& con, int column, int row) {
  con.column = std::clamp(column, 1, kScreenColumns);
  con.row = std::clamp(row, 1, kScreenRows);
}

void console_clear(Console& con) {
  for (auto& row : con.cells) {
    for (Cell& c : row) c = Cell{' ', con.attr};
  }
  con.column = 1;
  con.row = 1;
}

void console_clear_eol(Console& con) {
  for (int c = con.column; c <= kScreenColumns; ++c) {
    con.cells[con.row - 1][c - 1] = Cell{' ', con.attr};
  }
}

namespace {

void scroll_up(Console& con) {
  for (int r = 1; r < kScreenRows; ++r) {
    // Going from top to bottom copies each row up before it is overwritten.
    std::copy(std::begin(con.cells[r]), std::end(con.cells[r]), std::begin(con.cells[r - 1]));
  }
  for (Cell& c : con.cells[kScreenRows - 1]) c = Cell{' ', con.attr};
}

void next_row(Console& con) {
  if (con.row == kScreenRows) {
    scroll_up(con);
  } else {
    ++con.row;
  }
}

}  // namespace

void console_put_char(Console& con, std::uint8_t ch) {
  switch (ch) {
    case '\n':
      next_row(con);
      return;
    case '\r':
      con.column = 1;
      return;
    case '\a':
      return;
    default:
      break;
  }
  con.cells[con.row - 1][con.column - 1] = Cell{ch, con.attr};
  // Wraps as soon as column 80 is filled, so a character written at 80,25 scrolls the screen at
  // once.
  if (con.column == kScreenColumns) {
    con.column = 1;
    next_row(con);
  } else {
    ++con.column;
  }
}

void console_write(Console& con, const std::string& text) {
  for (char c : text) console_put_char(con, static_cast<std::uint8_t>(c));
}

void console_vprintf(Console& con, const char* format, va_list args) {
  char buf[512];
  // Longer output is cut to 511 characters plus the terminator.
  std::vsnprintf(buf, sizeof buf, format, args);
  console_write(con, buf);
}

void console_printf(Console& con, const char* format, ...) {
  va_list args;
  va_start(args, format);
  console_vprintf(con, format, args);
  va_end(args);
}

SavedRect console_save(const Console& con, int left, int top, int right, int bottom) {
  SavedRect r;
  r.left = std::clamp(left, 1, kScreenColumns);
  r.right = std::clamp(right, 1, kScreenColumns);
  r.top = std::clamp(top, 1, kScreenRows);
  r.bottom = std::clamp(bottom, 1, kScreenRows);
  for (int row = r.top; row <= r.bottom; ++row) {
    // Cells are stored row by row, the order console_restore reads them in; reversed edges give an
    // empty copy.
    for (int col = r.left; col <= r.right; ++col) r.cells.push_back(con.cells[row - 1][col - 1]);
  }
  return r;
}

void console_restore(Console& con, const SavedRect& r) {
  std::size_t i = 0;
  for (int row = r.top; row <= r.bottom; ++row) {
    for (int col = r.left; col <= r.right; ++col) {
      // The size check stops reading when fewer cells are held than the rectangle covers.
      if (i < r.cells.size()) con.cells[row - 1][col - 1] = r.cells[i++];
    }
  }
}

std::string console_row_text(const Console& con, int row, int from, int to) {
  std::string s;
  // A bad row yields an empty string, whereas columns are clamped.
  if (row < 1 || row > kScreenRows) return s;
  from = std::clamp(from, 1, kScreenColumns);
  to = std::clamp(to, 1, kScreenColumns);
  for (int c = from; c <= to; ++c) s.push_back(static_cast<char>(con.cells[row - 1][c - 1].ch));
  return s;
}

}  // namespace tev::platform
