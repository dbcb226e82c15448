// The terminal keyboard poll; see key_poll.h.
#include "platform/key_poll.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tev::platform {

namespace {

termios g_saved;
termios g_polling;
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

// Ctrl-Z: the terminal's own modes while stopped, the polling modes again
// once continued (the stop happens inside raise).
void on_stop_signal(int sig) {
  int e = errno;
  bool was_raw = g_raw != 0;
  restore_terminal();
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction mine{};
  sigaction(sig, &dfl, &mine);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(sig);
  sigaction(sig, &mine, nullptr);
  if (was_raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_polling);
    g_raw = 1;
  }
  errno = e;
}

// Stopped by a signal that cannot be caught: the modes are put back when
// the program continues, whatever the shell did meanwhile.
void on_continue(int) {
  int e = errno;
  if (g_raw) tcsetattr(STDIN_FILENO, TCSANOW, &g_polling);
  errno = e;
}

void set_handler(int sig, void (*handler)(int)) {
  struct sigaction sa{};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

class TerminalKeyPoll : public KeyPoll {
 public:
  TerminalKeyPoll() {
    g_polling = g_saved;
    g_polling.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    g_polling.c_cc[VMIN] = 0;
    g_polling.c_cc[VTIME] = 0;
    if (!g_atexit_set) {
      std::atexit(restore_terminal);
      g_atexit_set = true;
    }
    for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) set_handler(sig, on_fatal_signal);
    set_handler(SIGTSTP, on_stop_signal);
    set_handler(SIGCONT, on_continue);
    g_raw = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_polling);
  }
  ~TerminalKeyPoll() override {
    restore_terminal();
    for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP, SIGCONT}) set_handler(sig, SIG_DFL);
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
