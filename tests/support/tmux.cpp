// The tests' tmux terminal; see tmux.h.
#include "tests/support/tmux.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tev::test {

// Runs tmux through shell command lines: Terminal's methods build a command around its socket name
// and pass it to sh or output_of. Call start first, since screen, keys and wait_for work on the
// session it creates.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so close them, add \' and reopen: it's
      // becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

int sh(const std::string& command) {
  int rc = std::system(command.c_str());
  // A shell ended by a signal has no exit status to report.
  if (rc == -1 || !WIFEXITED(rc)) return -1;
  return WEXITSTATUS(rc);
}

std::string output_of(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

bool have_tmux() { return sh("command -v tmux >/dev/null 2>&1") == 0; }

// The process id keeps test processes running at once on separate servers; within one process,
// names must differ.
Terminal::Terminal(const std::string& name) : socket_(name + "_" + std::to_string(::getpid())) {}

Terminal::~Terminal() { sh("tmux -L " + socket_ + " kill-server >/dev/null 2>&1"); }

bool Terminal::start(const std::string& command, int columns, int rows) {
  return sh("tmux -L " + socket_ + " -f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
            std::to_string(rows) + " " + shell_quote(command)) == 0;
}

std::string Terminal::screen() { return output_of("tmux -L " + socket_ + " capture-pane -p 2>/dev/null"); }

// Left unquoted so that "F3 Enter" sends two keys; the caller quotes shell characters.
void Terminal::keys(const std::string& tmux_keys) { sh("tmux -L " + socket_ + " send-keys " + tmux_keys); }

bool Terminal::wait_for(const std::string& text, int seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // With seconds 0 the screen is never read.
  while (std::chrono::steady_clock::now() < until) {
    if (screen().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace tev::test
