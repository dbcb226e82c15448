// The DOS store: no copies and no page cache, every read is a read of the
// file; see store.h and page_cache.h.
#include "platform/dos_file.h"
#include "service/dict_marks.h"
#include "service/page_cache.h"
#include "service/store.h"

namespace tev {

std::uint32_t cached_pages_epoch = 1;

long cached_pread(int fd, void* buf, std::size_t n, std::uint64_t offset) {
  return platform::dos_pread(fd, buf, n, offset);
}

void forget_cached_pages() { ++cached_pages_epoch; }

long read_at(int fd, void* buf, std::size_t n, std::uint64_t offset) { return platform::dos_pread(fd, buf, n, offset); }

long read_at_direct(int fd, void* buf, std::size_t n, std::uint64_t offset) {
  return platform::dos_pread(fd, buf, n, offset);
}

HeldView held_views[held_view_slots];
std::uint32_t held_views_generation = 1;
bool held_in_memory(int) { return false; }
std::uint64_t held_size(int) { return 0; }
void store_hold_files(const int*, int) {}
void store_release_files() {}
void store_hold_named(NamedFile, const char*) {}
const HeldBytes* held_named(NamedFile) { return nullptr; }

// No room for walk marks either.
void make_walk_marks(const DbContext&, int) {}
void drop_walk_marks() {}
WalkMarks walk_marks(int, int, int) { return {}; }
const void* walk_mark_place(int, int, int, std::uint64_t) { return nullptr; }

}  // namespace tev
