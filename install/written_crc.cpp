// Size and CRC-32 beside the writes; see written_crc.h.
#include "install/written_crc.h"

#include <cstring>

#include "install/crc32.h"

namespace tev::install {

// Tracks a file's size and checksum during writing, holding back the newest partial block so that
// it can still be overwritten. Puts fold each full block into the running CRC, while the size and
// value queries add the held part without changing the record. A record used for another file must
// go through written_start first.
void written_start(WrittenCrc& w) {
  w.crc = 0;
  w.final_bytes = 0;
  w.position = 0;
  w.length = 0;
}

void written_put(WrittenCrc& w, const std::uint8_t* data, std::size_t n) {
  constexpr std::size_t kBlock = sizeof w.block;
  while (n != 0) {
    // After a step back to position 0, length still counts old bytes; the direct path would leave
    // them added to the size.
    if (w.position == 0 && w.length == 0 && n >= kBlock) {
      // Whole blocks of a plain run of writes go straight into the CRC.
      std::size_t whole = n / kBlock * kBlock;
      w.crc = crc32_update(w.crc, data, whole);
      w.final_bytes += whole;
      data += whole;
      n -= whole;
      continue;
    }
    std::size_t room = kBlock - w.position;
    std::size_t m = n < room ? n : room;
    std::memcpy(w.block + w.position, data, m);
    w.position = static_cast<std::uint16_t>(w.position + m);
    // After 100 bytes and a step back of 40, putting 10 gives position 70 and leaves length at
    // 100.
    if (w.position > w.length) w.length = w.position;
    data += m;
    n -= m;
    if (w.position == kBlock) {
      w.crc = crc32_update(w.crc, w.block, kBlock);
      w.final_bytes += kBlock;
      w.position = 0;
      w.length = 0;
    }
  }
}

void written_put_far(WrittenCrc& w, const platform::FarBuffer& b, std::uint32_t at, std::size_t n) {
  std::uint8_t piece[512];
  while (n != 0) {
    std::size_t m = n < sizeof piece ? n : sizeof piece;
    platform::far_copy_out(b, at, piece, m);
    written_put(w, piece, m);
    at += static_cast<std::uint32_t>(m);
    n -= m;
  }
}

bool written_step_back(WrittenCrc& w, std::uint32_t n) {
  // After exactly 512 bytes the position is 0 again, so even a step of 1 is refused.
  if (n > w.position) return false;
  w.position = static_cast<std::uint16_t>(w.position - n);
  return true;
}

std::uint64_t written_size(const WrittenCrc& w) { return w.final_bytes + w.length; }

std::uint32_t written_value(const WrittenCrc& w) { return crc32_update(w.crc, w.block, w.length); }

}  // namespace tev::install
