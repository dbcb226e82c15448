// A read cache of 2048-byte pages of the open data files, for the small
// reads at random places (index entries, single records, date values,
// dictionary windows) of files that are not held in memory (store.h).
// The DOS build has no room for it: there cached_pread is one read of the
// file, and a "page" is the 64 bytes the date readers copy at a time
// (store_direct.cpp).
//
// cached_pread answers exactly as one dos_pread of the same range would on
// files that do not change: the bytes from offset on, fewer at the end of
// the file (a short read), -1 when the file cannot be read there. A page
// read short keeps the bytes it got for reads within them, and a read past
// them goes to the file again; a failed read keeps nothing. The
// cache is fixed in size (made with the service, nothing allocated later)
// and is emptied whenever files are opened or closed, since handles are
// reused.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tev {

#ifdef TEV_DOS
constexpr int cache_page_size = 64;
#else
constexpr int cache_page_size = 2048;
constexpr int cache_pages = 512;  // 1 MiB
#endif

long cached_pread(int fd, void* buf, std::size_t n, std::uint64_t offset);

void forget_cached_pages();

// Changes whenever forget_cached_pages runs: bytes that a reader copied out
// of the cache for a handle are still those of the same file while it stays
// the same.
extern std::uint32_t cached_pages_epoch;

}  // namespace tev
