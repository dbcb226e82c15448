// Little-endian encoders and the packed bit strings of the data file set.
//
// Every multi-byte number of the files is little-endian. Packed bit strings
// (20-bit index tables, 6-bit dictionary streams, 9-bit birth dates, record
// code fields) run from bit 0 of their first byte upwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tev::writer {

using Bytes = std::vector<std::uint8_t>;

inline void put_u16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint32_t get_u16(const Bytes& b, std::size_t at) {
  return b[at] | (static_cast<std::uint32_t>(b[at + 1]) << 8);
}

inline std::uint32_t get_u32(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

// Writes the low `width` bits of v into b at bit position `bit` (bit 0 is the
// lowest bit of b[0]); b must be large enough.
void put_bits(Bytes& b, std::uint64_t bit, int width, std::uint64_t v);

// Reads `width` bits (at most 57) at bit position `bit`.
std::uint64_t get_bits(const Bytes& b, std::uint64_t bit, int width);

// A table of 20-bit entries packed without gaps: entry n at bits 20n..20n+19.
Bytes pack_20bit(const std::vector<std::uint32_t>& entries);

// A stream of 6-bit characters (values 0..63): character k at bits 6k..6k+5.
Bytes pack_6bit(const std::vector<std::uint8_t>& chars);

}  // namespace tev::writer
