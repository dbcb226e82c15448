// The monotonic clock in milliseconds that both sides of the call gate time
// their waits by.
#pragma once

#include <time.h>

#include <cstdint>

namespace tev::platform {

inline std::int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace tev::platform
