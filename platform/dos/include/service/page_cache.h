// The DOS build keeps no page cache of the data files: a DOS program has no
// room for it. cached_pread is one read of the file, and a "page" is the 64
// bytes the date readers copy at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tev {

constexpr int cache_page_size = 64;

long cached_pread(int fd, void* buf, std::size_t n, std::uint64_t offset);

void forget_cached_pages();

// Changes whenever forget_cached_pages runs (files opened or closed), so
// that what a reader keeps of a handle is dropped with it.
extern std::uint32_t cached_pages_epoch;

}  // namespace tev
