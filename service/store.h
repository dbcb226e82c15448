// How the look-ups read the files of the loaded data set.
//
// Every read a request makes of a data file goes through read_at,
// read_at_direct or view_at, with the handle the loader opened. Each answers
// as one read of the file would on a file that does not change: the bytes
// from offset on, fewer at the end of the file (a short read), -1 when the
// handle is closed or the file cannot be read there.
//
// The Linux service (store_memory.cpp) holds a copy of each file of the set
// in memory from loading on and answers from it without a system call (a
// file on a network file system, whose changes raise no notice, excepted); the
// cross-reference files and USERDB.DAT, which are opened afresh by name for
// every request, are held the same way. A change to a held file (written,
// cut short, replaced, removed, its mode changed) is noticed at the next
// request (store_check): a data file is then read from the file again, as a
// file opened by name is held anew from the file found there (or read from
// the file when it cannot be). While a FileOps other than the real one is in
// force (tests), everything is read through it.
//
// The DOS service (store_direct.cpp) has no room for copies: every read goes
// to the file.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef TEV_DOS
#include "platform/file_watch.h"
#endif

namespace tev {

// Reads of the open data file fd: from memory when held, else through the
// page cache (read_at) or with one read of the file (read_at_direct).
long read_at(int fd, void* buf, std::size_t n, std::uint64_t offset);
long read_at_direct(int fd, void* buf, std::size_t n, std::uint64_t offset);

// What of each handle is answered from memory, by handle (bytes nullptr
// and size 0: nothing). The DOS build has one empty slot.
struct HeldView {
  const std::uint8_t* bytes;
  std::uint64_t size;
};
#ifdef TEV_DOS
constexpr int held_view_slots = 1;
constexpr bool store_holds_files = false;
#else
constexpr int held_view_slots = 256;
constexpr bool store_holds_files = true;
#endif
// store_holds_files: whether this store ever answers from memory. The
// look-ups' paths for held bytes (reads in place, prefetches) are compiled
// in both builds and left out of the DOS one by this constant.
extern HeldView held_views[held_view_slots];

// Changes whenever an entry of held_views does (never 0), so that a reader
// may keep what it found there while it stays the same.
extern std::uint32_t held_views_generation;

// The n bytes at offset of fd where they are held in memory, all of them;
// nullptr otherwise (the caller reads them with read_at). At least 32
// bytes behind the last byte of a held file may be read (they are zero).
// Offsets and lengths are those of 32-bit files (their sum cannot wrap).
inline const std::uint8_t* view_at(int fd, std::uint64_t offset, std::size_t n) {
  if (static_cast<unsigned>(fd) >= static_cast<unsigned>(held_view_slots)) return nullptr;
  const HeldView& v = held_views[fd];
  if (offset + n > v.size || v.bytes == nullptr) return nullptr;
  return v.bytes + offset;
}

// True when fd is answered from memory; the size of what is held (0 when
// nothing is).
bool held_in_memory(int fd);
std::uint64_t held_size(int fd);

// After a successful load: holds copies of the open data files (handles
// -1 are passed over).
void store_hold_files(const int* fds, int count);

// Drops every copy of a data file (the files are about to be closed).
void store_release_files();

// Files opened by name for every request.
enum class NamedFile { pairs, pairs_reverse, userdb, count };

struct HeldBytes {
  const std::uint8_t* bytes;
  std::uint64_t size;
};

// Holds the file at host_path (nullptr or "" drops what was held). The
// user data base is held only while it opens for reading and writing, as
// its reads open it.
void store_hold_named(NamedFile which, const char* host_path);

// What is held of the named file; nullptr when its requests read the file.
const HeldBytes* held_named(NamedFile which);

#ifndef TEV_DOS
// The reload's second state: swaps every held file and named file with a
// spare set of them (empty at first). Nothing is answered from memory until
// the next store_check, which looks at the files coming in again.
void store_swap_spare();
#endif

// Start of every request: notices changes to held files since the last
// request (one memory load when there were none; inline).
#ifdef TEV_DOS
inline void store_check() {}
#else
namespace store_detail {
extern bool check_needed;
extern std::uint32_t seen_changes;
void recheck();
}  // namespace store_detail
inline void store_check() {
  if (store_detail::check_needed || platform::change_count() != store_detail::seen_changes) store_detail::recheck();
}
#endif

}  // namespace tev
