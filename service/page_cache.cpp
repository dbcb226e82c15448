// The page cache: 4-way set-associative, least recently used page replaced,
// with the few pages used last looked at first.
#include "service/page_cache.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_file.h"

namespace tev {

std::uint32_t cached_pages_epoch = 1;

namespace {

constexpr int ways = 4;
constexpr int sets = cache_pages / ways;

// A page holds data only when its generation is the current one: forgetting
// every page is one increment, and the cache stays in zero-filled memory that
// the system hands out only when a page is first used.
struct Page {
  std::uint32_t generation;
  int fd;
  std::uint64_t index;    // page number in the file
  int length;             // bytes held
  std::uint32_t used;     // clock of the last use
  std::uint8_t bytes[cache_page_size];
};

Page pages[cache_pages];
std::uint32_t generation = 1;
std::uint32_t clock_now = 0;

bool holds(const Page& p, int fd, std::uint64_t index) {
  return p.generation == generation && p.fd == fd && p.index == index;
}
bool empty(const Page& p) { return p.generation != generation; }

// The pages used last: a scan, and a binary search near its end, come back
// to them again and again.
constexpr int recent_count = 4;
Page* recent[recent_count] = {};
int recent_next = 0;

// Set when page_of had to read the page it returned.
bool page_just_read = false;

// The page from its set, loaded when missing; nullptr when the read failed
// (nothing is kept then).
Page* lookup(int fd, std::uint64_t index) {
  std::uint64_t h = (index * 0x9E3779B97F4A7C15ull) ^ (static_cast<std::uint64_t>(fd) * 0xC2B2AE3D27D4EB4Full);
  Page* set = &pages[(h >> 32) % sets * ways];
  for (int w = 0; w < ways; ++w) {
    if (holds(set[w], fd, index)) {
      set[w].used = clock_now;
      return &set[w];
    }
  }
  Page* victim = set;
  for (int w = 1; w < ways; ++w) {
    if (empty(*victim)) break;
    if (empty(set[w]) || set[w].used < victim->used) victim = &set[w];
  }
  victim->generation = 0;
  long got = platform::dos_pread(fd, victim->bytes, cache_page_size, index * cache_page_size);
  page_just_read = true;
  if (got < 0) return nullptr;
  // A page read short (the end of a file) stays with the bytes it got, for
  // reads that lie within them; a read that reaches past them reads the
  // page again (cached_pread), so a short answer always comes from the file.
  victim->generation = generation;
  victim->fd = fd;
  victim->index = index;
  victim->length = static_cast<int>(got);
  victim->used = clock_now;
  return victim;
}

Page* page_of(int fd, std::uint64_t index) {
  ++clock_now;
  page_just_read = false;
  for (Page* p : recent) {
    if (p != nullptr && holds(*p, fd, index)) {
      p->used = clock_now;
      return p;
    }
  }
  Page* found = lookup(fd, index);
  if (found != nullptr && !empty(*found)) {
    recent[recent_next] = found;
    recent_next = (recent_next + 1) % recent_count;
  }
  return found;
}

}  // namespace

long cached_pread(int fd, void* buf, std::size_t n, std::uint64_t offset) {
  if (fd < 0) return -1;
  auto* out = static_cast<std::uint8_t*>(buf);
  std::size_t done = 0;
  while (done < n) {
    std::uint64_t at = offset + done;
    Page* p = page_of(fd, at / cache_page_size);
    if (p == nullptr) return -1;
    std::size_t in_page = static_cast<std::size_t>(at % cache_page_size);
    if (p->length < cache_page_size && !page_just_read &&
        in_page + (n - done) > static_cast<std::size_t>(p->length)) {
      // Past the bytes a short page kept from an earlier read: the file
      // answers again.
      long got = platform::dos_pread(fd, p->bytes, cache_page_size, (at / cache_page_size) * cache_page_size);
      if (got < 0) {
        p->generation = 0;
        return -1;
      }
      p->length = static_cast<int>(got);
    }
    if (in_page >= static_cast<std::size_t>(p->length)) break;  // end of the file
    std::size_t take = std::min(n - done, static_cast<std::size_t>(p->length) - in_page);
    std::memcpy(out + done, p->bytes + in_page, take);
    done += take;
    if (p->length < cache_page_size && in_page + take >= static_cast<std::size_t>(p->length)) break;
  }
  return static_cast<long>(done);
}

void forget_cached_pages() {
  ++cached_pages_epoch;
  ++generation;
  if (generation == 0) {  // after 2^32 loads: start over for real
    for (Page& p : pages) p.generation = 0;
    generation = 1;
  }
  for (Page*& p : recent) p = nullptr;
}

}  // namespace tev
