// The PC speaker: a tone of a given frequency, silence, and a wait of some
// milliseconds. On a terminal a tone is its bell, rung when the tone starts;
// the waits are kept, so a beep pattern takes as long as it did on a PC.
// Tests use the recording speaker, which keeps the calls and never waits.
#pragma once

#include <string>

namespace tev::platform {

class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void tone(int hertz) = 0;
  virtual void quiet() = 0;
  virtual void pause_ms(int ms) = 0;
};

// Rings the bell on fd (the terminal) at each tone.
class BellSpeaker : public Speaker {
 public:
  explicit BellSpeaker(int fd) : fd_(fd) {}
  void tone(int hertz) override;
  void quiet() override {}
  void pause_ms(int ms) override;

 private:
  int fd_;
};

// Keeps the calls as text: "T750 W120 Q W26 ..." (tone, wait, quiet).
class RecordingSpeaker : public Speaker {
 public:
  void tone(int hertz) override;
  void quiet() override;
  void pause_ms(int ms) override;
  std::string log;
  long total_ms = 0;
};

}  // namespace tev::platform
