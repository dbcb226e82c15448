// Finding a variable in a DOS environment block.
//
// The block is a run of NAME=value entries, each ending in a zero byte; an
// empty entry (a second zero) ends the block. The block lies in a memory
// block of its own whose size its memory control block gives; nothing past
// that size belongs to it. A block that is broken (no empty entry before its
// end, an entry that runs off its end) is read only up to its end: an entry
// without its zero there is no entry.
//
// The reader is a template over a byte source so that the runtime reads far
// memory and tests read a table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tev::dos {

// Looks `name` up (compared exactly) in the `size` bytes that byte_at(i)
// gives for i < size. Copies the value, cut to out_size - 1 characters, into
// out and returns true; false when the variable is not set.
template <typename ByteAt>
bool env_scan(ByteAt byte_at, std::uint32_t size, const char* name, char* out, std::size_t out_size) {
  std::size_t n = 0;
  while (name[n] != '\0') ++n;
  std::uint32_t at = 0;
  while (at < size) {
    if (byte_at(at) == 0) return false;  // the empty entry: the end
    // The entry: its end within the block, or no entry at all.
    std::uint32_t end = at;
    while (end < size && byte_at(end) != 0) ++end;
    if (end == size) return false;
    std::uint32_t length = end - at;
    bool match = length > n && byte_at(at + n) == '=';
    for (std::size_t k = 0; match && k < n; ++k) match = byte_at(at + k) == static_cast<unsigned char>(name[k]);
    if (match) {
      std::size_t m = 0;
      for (std::uint32_t k = at + n + 1; k < end && m + 1 < out_size; ++k) out[m++] = static_cast<char>(byte_at(k));
      if (out_size > 0) out[m] = '\0';
      return true;
    }
    at = end + 1;
  }
  return false;
}

}  // namespace tev::dos
