// The PC keyboard as the programs see it: key codes and the Keyboard
// interface. An ordinary key is its character code (Enter 13, Backspace 8,
// a lone Esc 27); an extended key is 256 + its PC scan code (F3 317, Home
// 327, Left 331, Right 333, End 335, Ins 338, Del 339). On Linux the
// terminal's keyboard and the test queue implement it (keyboard.h), on DOS
// the BIOS keyboard (platform/dos/bios_keyboard.h).
#pragma once

namespace tev::platform {

constexpr int kKeyEnter = 13;
constexpr int kKeyBackspace = 8;
constexpr int kKeyEscape = 27;
constexpr int kKeyF1 = 256 + 59;
constexpr int kKeyF2 = 256 + 60;
constexpr int kKeyF3 = 256 + 61;
constexpr int kKeyF4 = 256 + 62;
constexpr int kKeyF5 = 256 + 63;
constexpr int kKeyHome = 256 + 71;
constexpr int kKeyUp = 256 + 72;
constexpr int kKeyPageUp = 256 + 73;
constexpr int kKeyLeft = 256 + 75;
constexpr int kKeyRight = 256 + 77;
constexpr int kKeyEnd = 256 + 79;
constexpr int kKeyDown = 256 + 80;
constexpr int kKeyPageDown = 256 + 81;
constexpr int kKeyIns = 256 + 82;
constexpr int kKeyDel = 256 + 83;

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key is waiting; never blocks for long.
  virtual bool key_waiting() = 0;
  // Waits for a key and returns its code.
  virtual int read_key() = 0;
};

}  // namespace tev::platform
