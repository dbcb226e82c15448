// A keyboard that can be asked, without waiting, whether a key is there.
//
// On a terminal, standard input is put into non-canonical mode without echo
// while the poll exists, and put back when it is destroyed, at exit, and on
// SIGINT, SIGTERM, SIGQUIT and SIGHUP (which then end the program as usual);
// while the program is stopped (Ctrl-Z) the terminal has its own modes, and
// the polling modes come back when it continues.
// Terminal escape sequences (arrow and function keys) count as one key other
// than Esc; a lone Esc byte is 27.
#pragma once

#include <memory>

namespace tev::platform {

class KeyPoll {
 public:
  virtual ~KeyPoll() = default;
  // The next key when one is waiting, else -1. Never blocks.
  virtual int poll_key() = 0;
};

// The terminal on standard input; nullptr when standard input is not a
// terminal (the program then polls no keyboard).
std::unique_ptr<KeyPoll> open_terminal_key_poll();

// Splits the first key off a run of bytes read from a terminal: returns its
// code (27 for a lone Esc, 0 for an escape sequence, else the byte) and the
// number of bytes it took. n must be at least 1.
int split_key(const unsigned char* bytes, int n, int* used);

}  // namespace tev::platform
