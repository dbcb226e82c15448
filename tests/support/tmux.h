// A terminal of its own for a test, under a private tmux server: a program
// started in it, keys sent, the screen read back; and the shell helpers the
// tests that use it share.
#pragma once

#include <string>

namespace tev::test {

// The text in single quotes for sh.
std::string shell_quote(const std::string& s);
// Runs a shell command; its exit status, or -1.
int sh(const std::string& command);
// What a shell command writes on its standard output.
std::string output_of(const std::string& command);
bool have_tmux();

class Terminal {
 public:
  explicit Terminal(const std::string& name);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  bool start(const std::string& command, int columns = 80, int rows = 25);
  // The screen as text, one line per row.
  std::string screen();
  // Sends keys in tmux's names ("Enter", "F3", "x").
  void keys(const std::string& tmux_keys);
  // Waits until the screen shows `text`; false after the timeout.
  bool wait_for(const std::string& text, int seconds = 30);

 private:
  std::string socket_;
};

}  // namespace tev::test
