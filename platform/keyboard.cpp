// Key decoding and the keyboards; see keyboard.h.
#include "platform/keyboard.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tev::platform {
namespace {

// Keys of "ESC [ n ~" by their number n.
int tilde_key(int n) {
  switch (n) {
    case 1: case 7: return kKeyHome;
    case 2: return kKeyIns;
    case 3: return kKeyDel;
    case 4: case 8: return kKeyEnd;
    case 5: return kKeyPageUp;
    case 6: return kKeyPageDown;
    case 11: return kKeyF1;
    case 12: return kKeyF2;
    case 13: return kKeyF3;
    case 14: return kKeyF4;
    case 15: return kKeyF5;
    default: return -1;
  }
}

// Keys of a final letter (ESC [ x, ESC O x, ESC [ 1 ; m x).
int letter_key(char c) {
  switch (c) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    case 'H': return kKeyHome;
    case 'F': return kKeyEnd;
    case 'P': return kKeyF1;
    case 'Q': return kKeyF2;
    case 'R': return kKeyF3;
    case 'S': return kKeyF4;
    case 'M': return kKeyEnter;  // keypad Enter in application mode
    default: return -1;
  }
}

}  // namespace

void KeyDecoder::feed(std::uint8_t b) {
  if (discarding_) {
    if (b >= 0x40 && b <= 0x7E) discarding_ = false;
    return;
  }
  if (seq_.empty()) {
    switch (b) {
      case 27: seq_.push_back(27); return;
      case '\r': case '\n': keys_.push_back(kKeyEnter); return;
      case 8: case 127: keys_.push_back(kKeyBackspace); return;
      case 0: return;  // NUL (Ctrl-Space) means nothing here
      default: keys_.push_back(b); return;
    }
  }
  if (seq_.size() == 1) {
    if (b == '[' || b == 'O') {
      seq_.push_back(static_cast<char>(b));
      return;
    }
    // ESC followed by anything else: a lone Esc, then that byte afresh.
    seq_.clear();
    keys_.push_back(kKeyEscape);
    feed(b);
    return;
  }
  seq_.push_back(static_cast<char>(b));
  if (seq_[1] == 'O') {
    finish_sequence();
    return;
  }
  // CSI: the Linux console's "ESC [ [ x" takes exactly one byte more.
  if (seq_.size() == 3 && b == '[') return;
  if (seq_.size() == 4 && seq_[2] == '[') {
    finish_sequence();
    return;
  }
  if (b >= 0x40 && b <= 0x7E) {
    finish_sequence();
    return;
  }
  if (seq_.size() > 16) {  // runaway: drop it up to its final byte
    seq_.clear();
    discarding_ = true;
  }
}

void KeyDecoder::finish_sequence() {
  int key = -1;
  char final = seq_.back();
  if (seq_[1] == 'O') {
    key = letter_key(final);
  } else if (seq_.size() == 4 && seq_[2] == '[') {
    if (final >= 'A' && final <= 'E') key = kKeyF1 + (final - 'A');
  } else if (final == '~') {
    int n = 0;
    for (std::size_t i = 2; i < seq_.size() && seq_[i] >= '0' && seq_[i] <= '9'; ++i) {
      n = n * 10 + (seq_[i] - '0');
    }
    key = tilde_key(n);
  } else {
    key = letter_key(final);
  }
  seq_.clear();
  if (key >= 0) keys_.push_back(key);
}

void KeyDecoder::timeout() {
  if (seq_.empty()) return;
  bool lone = seq_.size() == 1;
  seq_.clear();
  // ESC alone is Esc; "ESC [" or "ESC O" cut short is Alt-[ or Alt-O, dropped.
  if (lone) keys_.push_back(kKeyEscape);
}

int KeyDecoder::pop_key() {
  if (keys_.empty()) return -1;
  int k = keys_.front();
  keys_.pop_front();
  return k;
}

void TerminalKeyboard::pump(int wait_ms) {
  struct pollfd p;
  p.fd = fd_;
  p.events = POLLIN;
  p.revents = 0;
  int r = ::poll(&p, 1, wait_ms);
  if (r < 0 && errno == EINTR) return;
  if (r == 0) {
    if (wait_ms >= 0) decoder_.timeout();
    return;
  }
  unsigned char buf[64];
  ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    // The terminal is gone: end the way a hang-up ends the program.
    ::raise(SIGHUP);
    ::_exit(1);
  }
  for (ssize_t i = 0; i < n; ++i) decoder_.feed(buf[i]);
}

bool TerminalKeyboard::key_waiting() {
  if (decoder_.has_key()) return true;
  pump(0);
  while (!decoder_.has_key() && decoder_.in_sequence()) pump(50);
  return decoder_.has_key();
}

int TerminalKeyboard::read_key() {
  while (!decoder_.has_key()) pump(decoder_.in_sequence() ? 50 : -1);
  return decoder_.pop_key();
}

void QueuedKeys::push(int key) { queue_.push_back(Entry{key, false, nullptr}); }

void QueuedKeys::push_text(const std::string& text) {
  for (char c : text) push(static_cast<unsigned char>(c));
}

void QueuedKeys::type_ahead(int key) { queue_.push_back(Entry{key, true, nullptr}); }

void QueuedKeys::push_action(std::function<void()> action) {
  queue_.push_back(Entry{0, false, std::move(action)});
}

bool QueuedKeys::key_waiting() { return !queue_.empty() && queue_.front().ahead; }

int QueuedKeys::read_key() {
  for (;;) {
    if (queue_.empty()) {
      if (on_empty) on_empty();
      throw std::runtime_error("no key left in the queue");
    }
    Entry e = std::move(queue_.front());
    queue_.pop_front();
    if (e.action) {
      e.action();
      continue;
    }
    ++reads;
    return e.key;
  }
}

}  // namespace tev::platform
