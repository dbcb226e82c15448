// Bit string packing shared by the file builders.
#include "tools/writer/encoding.h"

namespace tev::writer {

// Packs numbers into byte strings from the lowest bit upwards. put_bits and get_bits work one bit
// at a time at any position and width, while the two pack functions build whole tables with byte
// arithmetic; pack_6bit falls back on put_bits for its last characters. put_bits clears bits as
// well as setting them, so it replaces an old value and leaves its neighbours alone.
void put_bits(Bytes& b, std::uint64_t bit, int width, std::uint64_t v) {
  for (int i = 0; i < width; ++i, ++bit) {
    std::uint8_t mask = static_cast<std::uint8_t>(1u << (bit % 8));
    if ((v >> i) & 1) {
      b[bit / 8] |= mask;
    } else {
      b[bit / 8] &= static_cast<std::uint8_t>(~mask);
    }
  }
}

std::uint64_t get_bits(const Bytes& b, std::uint64_t bit, int width) {
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i, ++bit) {
    if ((b[bit / 8] >> (bit % 8)) & 1) v |= std::uint64_t{1} << i;
  }
  return v;
}

Bytes pack_20bit(const std::vector<std::uint32_t>& entries) {
  Bytes out((entries.size() * 20 + 7) / 8, 0);
  for (std::size_t n = 0; n < entries.size(); ++n) {
    std::uint32_t e = entries[n] & 0xFFFFF;
    // Two entries share five bytes, the middle one split between them. 0x12345 and 0x6789A become
    // 45 23 A1 89 67: the odd entry starts at byte 2, in the high half.
    std::size_t at = n * 5 / 2;
    if (n % 2 == 0) {
      out[at] = static_cast<std::uint8_t>(e);
      out[at + 1] = static_cast<std::uint8_t>(e >> 8);
      out[at + 2] = static_cast<std::uint8_t>((out[at + 2] & 0xF0) | ((e >> 16) & 0x0F));
    } else {
      out[at] = static_cast<std::uint8_t>((out[at] & 0x0F) | ((e & 0x0F) << 4));
      out[at + 1] = static_cast<std::uint8_t>(e >> 4);
      out[at + 2] = static_cast<std::uint8_t>(e >> 12);
    }
  }
  return out;
}

Bytes pack_6bit(const std::vector<std::uint8_t>& chars) {
  Bytes out((chars.size() * 6 + 7) / 8, 0);
  // Four characters fill three bytes.
  std::size_t k = 0;
  for (; k + 4 <= chars.size(); k += 4) {
    std::uint32_t v = (chars[k] & 63u) | ((chars[k + 1] & 63u) << 6) |
                      ((chars[k + 2] & 63u) << 12) | ((chars[k + 3] & 63u) << 18);
    std::size_t at = k / 4 * 3;
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    out[at + 2] = static_cast<std::uint8_t>(v >> 16);
  }
  // One to three characters may remain.
  for (; k < chars.size(); ++k) put_bits(out, k * 6, 6, chars[k] & 63u);
  return out;
}

}  // namespace tev::writer
