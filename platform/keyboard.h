// The decoder of terminal input and two keyboards: the terminal's, and a
// queue of keys for tests (the key codes and the Keyboard interface are in
// keys.h).
//
// The decoder turns the escape sequences of xterm, vt220 and the Linux console into these
// codes: CSI (ESC [) and SS3 (ESC O) sequences, the Linux console's
// ESC [ [ A..E function keys, modifier parameters ignored. Unknown sequences
// are dropped. CR and LF give Enter; 8 and 127 give Backspace.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "platform/keys.h"

namespace tev::platform {

class KeyDecoder {
 public:
  // Takes one byte of terminal input.
  void feed(std::uint8_t byte);
  // The input went quiet: an escape sequence still open ends here (a lone
  // Esc becomes key 27).
  void timeout();
  // True while an escape sequence has begun but not ended.
  bool in_sequence() const { return !seq_.empty(); }
  bool has_key() const { return !keys_.empty(); }
  int pop_key();

 private:
  void finish_sequence();
  std::string seq_;  // bytes of an open escape sequence, from the ESC on
  bool discarding_ = false;  // a runaway sequence: dropped up to its final byte
  std::deque<int> keys_;
};



// The terminal's keyboard: decodes bytes read from fd (put in raw mode by
// the terminal, terminal.h). A lone Esc is told from a sequence by 50 ms of
// quiet. When the terminal goes away, the process gets SIGHUP.
class TerminalKeyboard : public Keyboard {
 public:
  explicit TerminalKeyboard(int fd) : fd_(fd) {}
  bool key_waiting() override;
  int read_key() override;

 private:
  // Reads what the terminal has, waiting up to wait_ms (-1: until a byte).
  void pump(int wait_ms);
  int fd_;
  KeyDecoder decoder_;
};

// Keys for tests. A key pushed with push() is typed only when the program
// waits for one (read_key); key_waiting() does not see it, so checks for a
// waiting key and flushes leave it alone. A key pushed with type_ahead() is
// already waiting: key_waiting() sees it and a flush drops it. An action
// runs when read_key reaches it (a test changes a floppy that way). When the
// queue is empty, read_key calls on_empty, which must not return (a test
// throws there).
class QueuedKeys : public Keyboard {
 public:
  void push(int key);
  void push_text(const std::string& text);
  void type_ahead(int key);
  void push_action(std::function<void()> action);
  bool key_waiting() override;
  int read_key() override;
  std::size_t left() const { return queue_.size(); }
  std::function<void()> on_empty;
  long reads = 0;  // read_key calls that returned a key

 private:
  struct Entry {
    int key = 0;
    bool ahead = false;
    std::function<void()> action;
  };
  std::deque<Entry> queue_;
};

}  // namespace tev::platform
