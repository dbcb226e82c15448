// The speaker on a terminal, and the recording one; see speaker.h.
#include "platform/speaker.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace tev::platform {

void BellSpeaker::tone(int) {
  if (fd_ < 0) return;
  ssize_t r;
  do {
    r = ::write(fd_, "\a", 1);
  } while (r < 0 && errno == EINTR);
}

void BellSpeaker::pause_ms(int ms) {
  if (ms <= 0) return;
  struct timespec t;
  t.tv_sec = ms / 1000;
  // The remainder keeps tv_nsec below one second, as nanosleep requires: 1500 ms becomes 1 s and
  // 500000000 ns.
  t.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // An interrupted sleep leaves the time still to go in t, so the next round waits only for the
  // rest.
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

namespace {
// The blank goes only between items, so the log never starts with one.
void append(std::string* log, const std::string& item) {
  if (!log->empty()) log->push_back(' ');
  *log += item;
}
}  // namespace

void RecordingSpeaker::tone(int hertz) { append(&log, "T" + std::to_string(hertz)); }
void RecordingSpeaker::quiet() { append(&log, "Q"); }
void RecordingSpeaker::pause_ms(int ms) {
  append(&log, "W" + std::to_string(ms));
  total_ms += ms;
}

}  // namespace tev::platform
