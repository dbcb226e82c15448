// The large buffers on DOS: memory blocks of their own (INT 21h 48h, freed
// with 49h), reached through ES; DOS reads and writes them in place with DS
// set to the block. See platform/far_buffer.h.
#include "platform/far_buffer.h"

#include "platform/dos/dos_calls.h"
#include "platform/dos_file.h"

namespace tev::platform {

bool far_reserve(FarBuffer& b, std::uint32_t bytes) {
  far_release(b);
  if (bytes == 0 || bytes > 0x10000) return false;
  std::uint16_t paragraphs = static_cast<std::uint16_t>((bytes + 15) / 16);
  std::uint16_t seg = dos::allocate_block(paragraphs, nullptr);
  if (seg == 0) return false;
  b.segment = seg;
  b.bytes = bytes;
  static const std::uint8_t zeros[512] = {};
  for (std::uint32_t at = 0; at < bytes; at += sizeof zeros) {
    std::uint32_t n = bytes - at < sizeof zeros ? bytes - at : sizeof zeros;
    dos::far_write({static_cast<std::uint16_t>(at), seg}, zeros, static_cast<std::uint16_t>(n));
  }
  return true;
}

void far_release(FarBuffer& b) {
  if (b.segment != 0) dos::free_block(b.segment);
  b.segment = 0;
  b.bytes = 0;
}

std::uint8_t far_get(const FarBuffer& b, std::uint32_t at) {
  std::uint8_t v;
  std::uint32_t off = at & 0xFFFF;
  asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tmovb %%es:(%2), %0\n\tpopw %%es"
               : "=q"(v)
               : "r"(b.segment), "r"(off)
               : "memory");
  return v;
}

void far_set(FarBuffer& b, std::uint32_t at, std::uint8_t value) {
  std::uint32_t off = at & 0xFFFF;
  asm volatile("pushw %%es\n\tmovw %w0, %%es\n\tmovb %2, %%es:(%1)\n\tpopw %%es"
               :
               : "r"(b.segment), "r"(off), "q"(value)
               : "memory");
}

void far_copy_out(const FarBuffer& b, std::uint32_t at, void* to, std::size_t n) {
  dos::far_read({static_cast<std::uint16_t>(at), b.segment}, to, static_cast<std::uint16_t>(n));
}

namespace {

long transfer(std::uint16_t ah, int handle, std::uint16_t seg, std::uint32_t at, std::size_t n) {
  if (handle < 0 || n > 0xFFFF || at + n > 0x10000) return -1;
  std::uint16_t ax = static_cast<std::uint16_t>(ah << 8), carry;
  std::uint16_t bx = static_cast<std::uint16_t>(handle), cx = static_cast<std::uint16_t>(n);
  std::uint32_t dx = at;
  asm volatile("pushw %%ds\n\tmovw %w5, %%ds\n\tint $0x21\n\tsbbw %1, %1\n\tpopw %%ds"
               : "+a"(ax), "=r"(carry), "+b"(bx), "+c"(cx), "+d"(dx)
               : "r"(seg)
               : "memory", "cc");
  return carry ? -1 : static_cast<long>(ax);
}

}  // namespace

long far_file_read(int handle, FarBuffer& b, std::uint32_t at, std::size_t n) {
  long got = transfer(0x3F, handle, b.segment, at, n);
  pass_critical_errors();
  return got;
}

long far_file_write(int handle, const FarBuffer& b, std::uint32_t at, std::size_t n) {
  if (n == 0) return 0;
  long wrote = transfer(0x40, handle, b.segment, at, n);
  pass_critical_errors();
  return wrote;
}

}  // namespace tev::platform
