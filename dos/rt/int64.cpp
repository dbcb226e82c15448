// The 64-bit division helpers the compiler calls on a 32-bit target
// (libgcc's names): shift and subtract, since no C library provides them.
#include <cstdint>

namespace {

// Divides in binary, one quotient bit a step from bit 63 down: r takes in the next bit of n and
// gives up d whenever it has reached it. 13 / 3 ends with q = 4 and r = 1. The signed entry points
// divide magnitudes and put the sign on afterwards.
std::uint64_t divide(std::uint64_t n, std::uint64_t d, std::uint64_t* rem) {
  std::uint64_t q = 0, r = 0;
  for (int bit = 63; bit >= 0; --bit) {
    r = (r << 1) | ((n >> bit) & 1u);
    if (r >= d) {
      r -= d;
      q |= static_cast<std::uint64_t>(1) << bit;
    }
  }
  *rem = r;
  return q;
}

}  // namespace

extern "C" {

std::uint64_t __udivdi3(std::uint64_t n, std::uint64_t d) {
  std::uint64_t r;
  return divide(n, d, &r);
}

std::uint64_t __umoddi3(std::uint64_t n, std::uint64_t d) {
  std::uint64_t r;
  divide(n, d, &r);
  return r;
}

std::uint64_t __udivmoddi4(std::uint64_t n, std::uint64_t d, std::uint64_t* rem) {
  std::uint64_t r;
  std::uint64_t q = divide(n, d, &r);
  if (rem != nullptr) *rem = r;
  return q;
}

std::int64_t __divdi3(std::int64_t n, std::int64_t d) {
  bool negative = (n < 0) != (d < 0);
  std::uint64_t r;
  // Negating as unsigned gives the lowest value its magnitude, 2^63, without overflow.
  std::uint64_t q = divide(n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n),
                           d < 0 ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d), &r);
  return negative ? static_cast<std::int64_t>(0 - q) : static_cast<std::int64_t>(q);
}

std::int64_t __moddi3(std::int64_t n, std::int64_t d) {
  std::uint64_t r;
  divide(n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n),
         d < 0 ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d), &r);
  // The remainder follows the sign of n: -7 by 2 gives -1, 7 by -2 gives 1.
  return n < 0 ? static_cast<std::int64_t>(0 - r) : static_cast<std::int64_t>(r);
}

}  // extern "C"
