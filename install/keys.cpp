// Keys and beeps: read_key, flush_keys, check_stop_key, play_pattern.
#include "install/installer_state.h"
#include "install/screens.h"
#include "platform/keys.h"

namespace tev::install {

int read_key() {
  state.host->present(*state.screen);
  return state.keyboard->read_key();
}

void flush_keys() {
  while (state.keyboard->key_waiting()) state.keyboard->read_key();
}

void check_stop_key() {
  state.host->present(*state.screen);
  if (!state.keyboard->key_waiting()) return;
  if (read_key() == platform::kKeyF3) confirm_stop();
}

// "-" is a 120 ms tone, "." a 40 ms tone, anything else 40 ms of silence;
// 26 ms of silence follow each character.
void play_pattern(const char* pattern) {
  state.host->present(*state.screen);
  platform::Speaker& s = *state.speaker;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p == '-') {
      s.tone(750);
      s.pause_ms(120);
    } else if (*p == '.') {
      s.tone(750);
      s.pause_ms(40);
    } else {
      s.pause_ms(40);
    }
    s.quiet();
    s.pause_ms(26);
  }
}

}  // namespace tev::install
