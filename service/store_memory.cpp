// The Linux store: copies of the set's files in memory, checked for changes
// at every request; see store.h.
//
// The data files are read whole at loading (a copy costs the set's size in
// memory, which a mapping would too once every page has been touched, and
// no change to a file after loading can fault a read of it). A file whose
// copy cannot be made (too large, out of memory, read short) is read from
// the file.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/dos_file.h"
#include "platform/file_watch.h"
#include "service/page_cache.h"
#include "service/store.h"

namespace tev {

HeldView held_views[held_view_slots];
std::uint32_t held_views_generation = 1;

namespace {

void views_changed() {
  if (++held_views_generation == 0) held_views_generation = 1;
}

// A file larger than this is read from the file.
constexpr std::uint64_t largest_copy = std::uint64_t{1} << 30;
constexpr std::size_t slack = 32;  // a record copy of 20 bytes from the last record

struct Copy {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::uint64_t size = 0;
  platform::FileIdentity identity;

  // The whole file open as fd, with its identity from before reading; a
  // change during the read shows at the first check.
  bool take(int fd) {
    bytes.reset();
    size = 0;
    identity = platform::identity_of_fd(fd);
    if (!identity.ok || identity.size > largest_copy || !platform::changes_are_noticed(fd)) return false;
    const std::uint64_t n = identity.size;
    std::unique_ptr<std::uint8_t[]> b(new (std::nothrow) std::uint8_t[n + slack]);
    if (!b) return false;
    if (n > 0 && platform::dos_pread(fd, b.get(), n, 0) != static_cast<long>(n)) return false;
    std::memset(b.get() + n, 0, slack);
    bytes = std::move(b);
    size = n;
    return true;
  }
};

using View = HeldView;
View* const views = held_views;
constexpr int table_size = held_view_slots;

struct HeldFile {
  int fd = -1;
  Copy copy;
  bool changed = false;  // for good: the file is read from now on
};
constexpr int max_held = 16;
HeldFile held[max_held];
int held_count = 0;

struct Named {
  std::string path;
  Copy copy;
  bool have = false;
  HeldBytes out{nullptr, 0};
  bool usable = false;
};
Named named[static_cast<int>(NamedFile::count)];

}  // namespace

namespace store_detail {
bool check_needed = true;
std::uint32_t seen_changes = 0;
}  // namespace store_detail

namespace {

using store_detail::check_needed;
using store_detail::seen_changes;

// The reload's spare: the held files and named files of the other set.
HeldFile spare_held[max_held];
int spare_held_count = 0;
Named spare_named[static_cast<int>(NamedFile::count)];

const View* view_of(int fd) {
  if (fd < 0 || fd >= table_size) return nullptr;
  const View& v = views[fd];
  return v.bytes != nullptr ? &v : nullptr;
}

long copy_out(const View& v, void* buf, std::size_t n, std::uint64_t offset) {
  if (offset >= v.size) return 0;
  const std::uint64_t left = v.size - offset;
  const std::size_t take = left < n ? static_cast<std::size_t>(left) : n;
  std::memcpy(buf, v.bytes + offset, take);
  return static_cast<long>(take);
}

// Opens the named file as its requests do; -1 when it does not open.
int open_named(const Named& s) {
  const bool read_write = &s == &named[static_cast<int>(NamedFile::userdb)];
  return read_write ? platform::host_open_read_write(s.path.c_str()) : platform::host_open_read(s.path.c_str());
}

// The named file as its requests would open it now: held when it opens, is
// watched and its copy is that of the file opened (taken anew when the file
// changed).
void check_named(Named& s, bool watching, bool real) {
  s.usable = false;
  if (s.path.empty()) return;
  const bool watched = watching && platform::watch_named_file(s.path.c_str());
  if (!watched || !real) return;
  int fd = open_named(s);
  if (fd < 0) return;
  if (!s.have || !platform::identity_of_fd(fd).same_contents(s.copy.identity)) s.have = s.copy.take(fd);
  platform::dos_close(fd);
  if (!s.have) return;
  s.out = HeldBytes{s.copy.bytes.get(), s.copy.size};
  s.usable = true;
}

}  // namespace

// Looks at every held file again: called when a change was noticed (and at
// the first request after loading, which arms the notifier in the process
// that serves).
void store_detail::recheck() {
  check_needed = false;
  const bool watching = platform::watch_arm();
  seen_changes = platform::change_count();
  platform::watch_drain();
  const bool real = platform::file_ops_are_real();
  for (int k = 0; k < held_count; ++k) {
    HeldFile& h = held[k];
    // Watched first: a change after the comparison is noticed.
    if (!h.changed && (!watching || !platform::watch_open_file(h.fd) ||
                       !platform::identity_of_fd(h.fd).same_contents(h.copy.identity)))
      h.changed = true;
    View& v = views[h.fd];
    if (real && !h.changed) {
      v.bytes = h.copy.bytes.get();
      v.size = h.copy.size;
    } else {
      v = View{};
    }
  }
  views_changed();
  for (Named& s : named) check_named(s, watching, real);
}

long read_at(int fd, void* buf, std::size_t n, std::uint64_t offset) {
  if (const View* v = view_of(fd)) return copy_out(*v, buf, n, offset);
  return cached_pread(fd, buf, n, offset);
}

long read_at_direct(int fd, void* buf, std::size_t n, std::uint64_t offset) {
  if (const View* v = view_of(fd)) return copy_out(*v, buf, n, offset);
  return platform::dos_pread(fd, buf, n, offset);
}

bool held_in_memory(int fd) { return view_of(fd) != nullptr; }

std::uint64_t held_size(int fd) {
  const View* v = view_of(fd);
  return v != nullptr ? v->size : 0;
}

void store_hold_files(const int* fds, int count) {
  store_release_files();
  if (!platform::file_ops_are_real()) return;
  for (int k = 0; k < count && held_count < max_held; ++k) {
    const int fd = fds[k];
    if (fd < 0 || fd >= table_size) continue;
    bool twice = false;
    for (int j = 0; j < held_count; ++j) twice = twice || held[j].fd == fd;
    if (twice) continue;
    HeldFile& h = held[held_count];
    if (!h.copy.take(fd)) continue;
    h.fd = fd;
    h.changed = false;
    // Answering at once; the first request looks at the file again first.
    views[fd] = View{h.copy.bytes.get(), h.copy.size};
    ++held_count;
  }
  views_changed();
  // Armed now, so that serving opens no descriptor; the process that
  // serves takes the signal over at its first request.
  platform::watch_arm();
  check_needed = true;
}

void store_release_files() {
  for (int k = 0; k < held_count; ++k) {
    views[held[k].fd] = View{};
    held[k] = HeldFile{};
  }
  held_count = 0;
  views_changed();
  // The notifier goes with the files' watches; the next request arms it
  // again for whatever is held then.
  platform::watch_disarm();
  check_needed = true;
}

void store_hold_named(NamedFile which, const char* host_path) {
  Named& s = named[static_cast<int>(which)];
  s = Named{};
  check_needed = true;
  if (host_path == nullptr || host_path[0] == '\0' || !platform::file_ops_are_real()) return;
  s.path = host_path;
  // The copy is taken now: the requests allocate nothing while the file
  // stays as it is.
  platform::watch_arm();
  int fd = open_named(s);
  if (fd < 0) return;
  s.have = s.copy.take(fd);
  platform::dos_close(fd);
}

const HeldBytes* held_named(NamedFile which) {
  const Named& s = named[static_cast<int>(which)];
  return s.usable ? &s.out : nullptr;
}

void store_swap_spare() {
  // The views of the set going out are taken down; the first request looks
  // at the files of the set coming in again (and watches them), so a change
  // made while that set was parked is noticed.
  for (int k = 0; k < held_count; ++k) views[held[k].fd] = View{};
  views_changed();
  for (int k = 0; k < max_held; ++k) std::swap(held[k], spare_held[k]);
  std::swap(held_count, spare_held_count);
  for (int k = 0; k < static_cast<int>(NamedFile::count); ++k) std::swap(named[k], spare_named[k]);
  for (Named& s : named) s.usable = false;
  check_needed = true;
}


}  // namespace tev
