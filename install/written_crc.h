// The size and CRC-32 of a file as it is being written, kept beside the
// writes so that the file need not be read back. Writes go on at the write
// position; the position may step back within the block it stands in (the
// split form's section alignment), and the next writes go over what was
// there. Every block before the current 512-byte block is final and in the
// CRC; the current one is kept in a fixed buffer until it is complete or
// the file is closed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/far_buffer.h"

namespace tev::install {

struct WrittenCrc {
  std::uint32_t crc = 0;          // of the final blocks
  std::uint64_t final_bytes = 0;  // bytes in it, a multiple of 512
  std::uint16_t position = 0;     // write position in the current block
  std::uint16_t length = 0;       // bytes of the current block the file holds
  std::uint8_t block[512] = {};
};

// A new, empty file.
void written_start(WrittenCrc& w);
// n bytes written at the write position.
void written_put(WrittenCrc& w, const std::uint8_t* data, std::size_t n);
// The same for n bytes written from a large buffer at position `at`.
void written_put_far(WrittenCrc& w, const platform::FarBuffer& b, std::uint32_t at, std::size_t n);
// The write position moved back by n bytes; false (nothing changed) when
// that would leave the current block.
bool written_step_back(WrittenCrc& w, std::uint32_t n);
// The file's length and CRC-32 as it stands.
std::uint64_t written_size(const WrittenCrc& w);
std::uint32_t written_value(const WrittenCrc& w);

}  // namespace tev::install
