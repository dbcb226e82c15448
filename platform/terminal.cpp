// The PC screen on an ANSI terminal; see terminal.h.
#include "platform/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"

namespace tev::platform {
namespace {

// PC colour number to ANSI colour number (the low three bits).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Alternate screen, automatic wrap off so that a character in the last column does not move the
// cursor to the next line, attributes reset, screen cleared. kLeave undoes this and also shows the
// cursor.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l\x1b[0m\x1b[2J";
constexpr char kLeave[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[2J\x1b[?1049l";

bool g_started = false;
bool g_colour = true;
int g_in = -1;
int g_out = -1;
bool g_own_out = false;
struct termios g_saved;
bool g_have_saved = false;
bool g_drawn = false;
Cell g_last[kScreenRows][kScreenColumns];
int g_last_column = 0, g_last_row = 0;
bool g_handlers = false;

// Goes on after a partial write or EINTR; on another error the rest is dropped silently.
void write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Async-signal-safe: only write and tcsetattr.
void restore_modes() {
  if (!g_started) return;
  // Cleared before the work, so a signal arriving midway, or the exit handler after terminal_stop,
  // does not restore a second time.
  g_started = false;
  write_all(g_out, kLeave, sizeof kLeave - 1);
  if (g_have_saved) ::tcsetattr(g_in, TCSAFLUSH, &g_saved);
}

// Restores the terminal, then raises the same signal with its default action, so the parent sees
// the process ended by that signal.
void on_signal(int sig) {
  restore_modes();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void at_exit() { restore_modes(); }

// Attribute 0x1E has foreground 14 and background 1: in colour it gives "0;93;44", without colour
// "0;1;7" (bold, reverse). The top bit is ignored.
void sgr(std::string* out, std::uint8_t attr, bool colour) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  if (colour) {
    *out += "\x1b[0;";
    *out += std::to_string(fg >= 8 ? 90 + kAnsi[fg & 7] : 30 + kAnsi[fg]);
    *out += ";";
    *out += std::to_string(40 + kAnsi[bg]);
    *out += "m";
  } else {
    *out += "\x1b[0";
    if (fg >= 8) *out += ";1";
    if (bg != 0) *out += ";7";
    *out += "m";
  }
}

void move_to(std::string* out, int column, int row) {
  *out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// Draws the cells that differ from `last` (all when last is null).
std::string render(const Console& con, bool colour, const Cell (*last)[kScreenColumns]) {
  std::string out;
  // No real position or attribute equals -1, so the first cell drawn sends both a cursor move and
  // its colours.
  int at_col = -1, at_row = -1;
  int attr = -1;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      const Cell& cell = con.cells[r][c];
      if (last != nullptr && last[r][c] == cell) continue;
      // Neighbouring changed cells share one move: after column 5 is drawn the cursor already
      // stands at column 6. A gap or a new row needs another.
      if (at_row != r || at_col != c) move_to(&out, c + 1, r + 1);
      if (cell.attr != attr) {
        sgr(&out, cell.attr, colour);
        attr = cell.attr;
      }
      append_cp437_utf8(&out, cell.ch);
      at_row = r;
      at_col = c + 1;
    }
  }
  return out;
}

}  // namespace

bool stdin_is_terminal() { return ::isatty(0) == 1; }

bool terminal_size(int* columns, int* rows) {
  struct winsize ws;
  std::memset(&ws, 0, sizeof ws);
  if (::ioctl(0, TIOCGWINSZ, &ws) != 0 && (g_out < 0 || ::ioctl(g_out, TIOCGWINSZ, &ws) != 0)) {
    return false;
  }
  *columns = ws.ws_col;
  *rows = ws.ws_row;
  return true;
}

bool terminal_has_colour() {
  const char* no_colour = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as not set.
  if (no_colour != nullptr && *no_colour != '\0') return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return false;
  std::string t = term;
  if (t == "dumb" || t.find("-mono") != std::string::npos) return false;
  static const char* const kMono[] = {"vt52", "vt100", "vt102", "vt220", "vt320", "vt420", "hp", "adm3a"};
  for (const char* m : kMono) {
    if (t == m) return false;
  }
  return true;
}

bool terminal_start(bool colour, std::string* error) {
  if (g_started) return true;
  if (!stdin_is_terminal()) {
    *error = "standard input is not a terminal";
    return false;
  }
  g_in = 0;
  // Drawing goes to the controlling terminal even when standard output is redirected; descriptor 1
  // is the fallback, and g_own_out keeps terminal_stop from closing it.
  g_out = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  g_own_out = g_out >= 0;
  if (g_out < 0) g_out = 1;
  if (::tcgetattr(g_in, &g_saved) != 0) {
    *error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    return false;
  }
  g_have_saved = true;
  struct termios raw = g_saved;
  // With ICRNL off Enter arrives as CR, and with IXON off Ctrl-S and Ctrl-Q arrive as bytes
  // instead of stopping the output.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // A read blocks until at least one byte is there, with no timer.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Ctrl-C still ends the program (and the handler below restores the
  // terminal), but Ctrl-Z does not suspend it in the middle of a screen.
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  // Registered once per process, however often the terminal is stopped and started again.
  if (!g_handlers) {
    g_handlers = true;
    std::atexit(at_exit);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(sig, &sa, nullptr);
  }
  if (::tcsetattr(g_in, TCSAFLUSH, &raw) != 0) {
    *error = std::string("cannot set the terminal's modes: ") + std::strerror(errno);
    return false;
  }
  g_colour = colour;
  g_started = true;
  // g_last may hold a screen from an earlier start, so the next terminal_present must draw every
  // cell.
  g_drawn = false;
  write_all(g_out, kEnter, sizeof kEnter - 1);
  return true;
}

void terminal_present(const Console& con) {
  if (!g_started) return;
  std::string out = render(con, g_colour, g_drawn ? g_last : nullptr);
  // Drawing leaves the cursor after the last cell written, so it is put back. When neither cells
  // nor cursor changed, nothing is sent. con.column and con.row go out as they are, counted from
  // 1, unlike the cell indexes.
  if (!out.empty() || !g_drawn || g_last_column != con.column || g_last_row != con.row) {
    move_to(&out, con.column, con.row);
  }
  if (!out.empty()) write_all(g_out, out.data(), out.size());
  std::memcpy(g_last, con.cells, sizeof g_last);
  g_last_column = con.column;
  g_last_row = con.row;
  g_drawn = true;
}

void terminal_stop() {
  // Must come before the close and the reset: it still writes to g_out and sets the modes on g_in.
  restore_modes();
  if (g_own_out) ::close(g_out);
  g_own_out = false;
  g_out = -1;
  g_in = -1;
}

int terminal_input_fd() { return g_started ? g_in : -1; }
int terminal_output_fd() { return g_started ? g_out : -1; }

// With no earlier screen to compare, every cell is rendered; the terminal and g_last stay
// untouched.
std::string render_full(const Console& con, bool colour) { return render(con, colour, nullptr); }

}  // namespace tev::platform
