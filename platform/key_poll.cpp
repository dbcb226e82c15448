// The terminal keyboard poll; see key_poll.h.
#include "platform/key_poll.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tev::platform {

namespace {

termios g_saved;
volatile sig_atomic_t g_raw = 0;
bool g_atexit_set = false;

void restore_terminal() {
  if (g_raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    g_raw = 0;
  }
}

void on_fatal_signal(int sig) {
  restore_terminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

class TerminalKeyPoll : public KeyPoll {
 public:
  TerminalKeyPoll() {
    termios raw = g_saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (!g_atexit_set) {
      std::atexit(restore_terminal);
      g_atexit_set = true;
    }
    struct sigaction sa{};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) sigaction(sig, &sa, nullptr);
    g_raw = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  ~TerminalKeyPoll() override {
    restore_terminal();
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) sigaction(sig, &sa, nullptr);
  }

  int poll_key() override {
    if (len_ == 0) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return -1;
      ssize_t got = read(STDIN_FILENO, buf_, sizeof buf_);
      if (got <= 0) return -1;
      len_ = static_cast<int>(got);
    }
    int used = 1;
    int key = split_key(buf_, len_, &used);
    std::memmove(buf_, buf_ + used, static_cast<std::size_t>(len_ - used));
    len_ -= used;
    return key;
  }

 private:
  unsigned char buf_[64];
  int len_ = 0;
};

}  // namespace

int split_key(const unsigned char* b, int n, int* used) {
  *used = 1;
  if (b[0] != 27) return b[0];
  if (n < 2 || (b[1] != '[' && b[1] != 'O')) return 27;
  // ESC [ or ESC O: parameters up to the final byte (0x40 to 0x7E).
  int i = 2;
  while (i < n && !(b[i] >= 0x40 && b[i] <= 0x7E)) ++i;
  *used = i < n ? i + 1 : n;
  return 0;
}

std::unique_ptr<KeyPoll> open_terminal_key_poll() {
  if (!isatty(STDIN_FILENO)) return nullptr;
  if (tcgetattr(STDIN_FILENO, &g_saved) != 0) return nullptr;
  return std::make_unique<TerminalKeyPoll>();
}

}  // namespace tev::platform
