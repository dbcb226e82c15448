// A large buffer (up to 64 KB) kept apart from the program's other data,
// and file reads and writes straight into and out of it. On Linux it is a
// block of the heap. On DOS, where a .COM program has one 64 KB segment for
// its code, data and stack, it is a memory block of its own from DOS's
// allocation (INT 21h function 48h), reached only through far accessors,
// and DOS reads and writes it in place.
//
// Positions are byte offsets from the start of the buffer; callers keep
// them below size().
#pragma once

#include <cstddef>
#include <cstdint>

#if TEV_DOS
namespace tev::platform {
struct FarBuffer {
  std::uint16_t segment = 0;  // 0: none
  std::uint32_t bytes = 0;
  std::uint32_t size() const { return bytes; }
};
std::uint8_t far_get(const FarBuffer& b, std::uint32_t at);
void far_set(FarBuffer& b, std::uint32_t at, std::uint8_t value);
}  // namespace tev::platform
#else
#include <vector>
namespace tev::platform {
struct FarBuffer {
  std::vector<std::uint8_t> bytes;
  std::size_t size() const { return bytes.size(); }
};
inline std::uint8_t far_get(const FarBuffer& b, std::uint32_t at) { return b.bytes[at]; }
inline void far_set(FarBuffer& b, std::uint32_t at, std::uint8_t value) { b.bytes[at] = value; }
}  // namespace tev::platform
#endif

namespace tev::platform {

// Takes `bytes` bytes (at most 65,536 on DOS), zeroed; false when memory
// cannot be had (the buffer is then empty). A buffer held before is given
// back first.
bool far_reserve(FarBuffer& b, std::uint32_t bytes);
void far_release(FarBuffer& b);

// Copies n bytes from position `at` into near memory.
void far_copy_out(const FarBuffer& b, std::uint32_t at, void* to, std::size_t n);

// Reads up to n bytes of an open file (dos_io.h) into the buffer at `at`,
// and writes n bytes from it: as file_read and file_write.
long far_file_read(int handle, FarBuffer& b, std::uint32_t at, std::size_t n);
long far_file_write(int handle, const FarBuffer& b, std::uint32_t at, std::size_t n);

}  // namespace tev::platform
