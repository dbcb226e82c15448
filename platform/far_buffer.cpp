// The large buffers on Linux: heap blocks; see far_buffer.h.
#include "platform/far_buffer.h"

#include <cstring>
#include <new>

#include "platform/dos_io.h"

namespace tev::platform {

bool far_reserve(FarBuffer& b, std::uint32_t bytes) {
  // The old block goes first, so both need not fit in memory at once; its contents are lost even
  // on failure.
  far_release(b);
  try {
    b.bytes.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    b.bytes.clear();
    return false;
  }
  return true;
}

void far_release(FarBuffer& b) {
  b.bytes.clear();
  // clear() alone would keep the capacity allocated.
  b.bytes.shrink_to_fit();
}

void far_copy_out(const FarBuffer& b, std::uint32_t at, void* to, std::size_t n) {
  // An empty buffer's data() may be null, which memcpy must not get even for zero bytes.
  if (n != 0) std::memcpy(to, b.bytes.data() + at, n);
}

// at + n must not pass size(): from 65,000 in 65,536 bytes, n is at most 536.
long far_file_read(int handle, FarBuffer& b, std::uint32_t at, std::size_t n) {
  return file_read(handle, b.bytes.data() + at, n);
}

long far_file_write(int handle, const FarBuffer& b, std::uint32_t at, std::size_t n) {
  return file_write(handle, b.bytes.data() + at, n);
}

}  // namespace tev::platform
