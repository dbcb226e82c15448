// The PC text screen, keyboard and speaker of the DOS programs: the
// in-memory Console (platform/console.h) shown in video memory at B800h
// (B000h in the monochrome mode 7), the cursor and the text mode through
// the BIOS (INT 10h), the BIOS keyboard (INT 16h; an extended key, 0 and
// then its scan code, as 256 + scan code), and the PC speaker through
// channel 2 of the timer (PIT) and port 61h, with delays from a loop
// calibrated against the BIOS tick.
#pragma once

#include <cstdint>

#include "platform/console.h"
#include "platform/keys.h"
#include "platform/speaker.h"

namespace tev::platform {

// The text mode in force (INT 10h function 0Fh) and the attribute of the
// character under the cursor (function 08h).
std::uint8_t video_mode();
std::uint8_t video_attribute();
// Sets a text mode (function 00h), which clears the screen.
void video_set_mode(std::uint8_t mode);
// Copies the whole console into video memory and places the cursor.
void video_show(const Console& con);

class BiosKeyboard : public Keyboard {
 public:
  bool key_waiting() override;
  int read_key() override;
};

class PcSpeaker : public Speaker {
 public:
  void tone(int hertz) override;
  void quiet() override;
  void pause_ms(int ms) override;
};

}  // namespace tev::platform
