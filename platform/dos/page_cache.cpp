// The DOS build's stand-in for the page cache: every read goes to the file.
#include "platform/dos_file.h"
#include "service/page_cache.h"

namespace tev {

std::uint32_t cached_pages_epoch = 1;

long cached_pread(int fd, void* buf, std::size_t n, std::uint64_t offset) {
  return platform::dos_pread(fd, buf, n, offset);
}

void forget_cached_pages() { ++cached_pages_epoch; }

}  // namespace tev
