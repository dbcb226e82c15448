// The change notifier over inotify and SIGIO; see file_watch.h.
#include "platform/file_watch.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <climits>

namespace tev::platform {

namespace detail {
std::atomic<std::uint32_t> change_counter{1};
}

namespace {

static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "counted from a signal handler");

int g_notify_fd = -1;
bool g_handler_set = false;

void on_change_signal(int) { detail::change_counter.fetch_add(1, std::memory_order_relaxed); }

FileIdentity identity_of(const struct stat& st) {
  FileIdentity id;
  id.ok = true;
  id.dev = static_cast<std::uint64_t>(st.st_dev);
  id.ino = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.mtime_s = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  id.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  id.mode = static_cast<std::uint32_t>(st.st_mode);
  return id;
}

// Not IN_CLOSE_WRITE: the look at a file opened for writing (USERDB.DAT)
// closes it again, which would be a notice of its own; a write is IN_MODIFY.
constexpr std::uint32_t file_events = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::uint32_t name_events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

bool add_watch(const char* path, std::uint32_t mask) {
  if (g_notify_fd < 0) return false;
  return ::inotify_add_watch(g_notify_fd, path, mask) >= 0;
}

}  // namespace

FileIdentity identity_of_fd(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return {};
  return identity_of(st);
}

FileIdentity identity_of_path(const char* host_path) {
  struct stat st;
  if (::stat(host_path, &st) != 0) return {};
  return identity_of(st);
}

bool changes_are_noticed(int fd) {
  struct statfs fs;
  if (fd < 0 || ::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x73757245:  // Coda
    case 0x01161970:  // GFS2
    case 0x7461636F:  // OCFS2
    case 0x47504653:  // GPFS
    case 0x0BD00BD0:  // Lustre
      return false;
    default:
      return true;
  }
}

void note_change() { detail::change_counter.fetch_add(1, std::memory_order_relaxed); }

bool watch_armed() { return g_notify_fd >= 0; }

int watch_signal() { return SIGIO; }

bool watch_arm() {
  // The process that looks now owns the signal (a copy made by fork after
  // arming takes it over here).
  if (g_notify_fd >= 0) return ::fcntl(g_notify_fd, F_SETOWN, ::getpid()) == 0;
  if (!g_handler_set) {
    struct sigaction sa{};
    sa.sa_handler = on_change_signal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGIO, &sa, nullptr) != 0) return false;
    g_handler_set = true;
    sigset_t open_set;
    sigemptyset(&open_set);
    sigaddset(&open_set, SIGIO);
    pthread_sigmask(SIG_UNBLOCK, &open_set, nullptr);
  }
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return false;
  // Every event queued raises SIGIO in this process.
  if (::fcntl(fd, F_SETOWN, ::getpid()) != 0 || ::fcntl(fd, F_SETFL, O_NONBLOCK | O_ASYNC) != 0) {
    ::close(fd);
    return false;
  }
  g_notify_fd = fd;
  return true;
}

bool watch_open_file(int fd) {
  if (fd < 0) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return add_watch(path, file_events);
}

bool watch_named_file(const char* host_path) {
  // Its directory: the text before the last slash (nothing is allocated).
  static char dir[PATH_MAX + 1];
  const char* slash = std::strrchr(host_path, '/');
  std::size_t n = slash == nullptr ? 0 : static_cast<std::size_t>(slash - host_path);
  if (n >= sizeof dir) return false;
  if (slash == nullptr) {
    std::strcpy(dir, ".");
  } else if (n == 0) {
    std::strcpy(dir, "/");
  } else {
    std::memcpy(dir, host_path, n);
    dir[n] = '\0';
  }
  bool ok = add_watch(dir, name_events | IN_ONLYDIR);
  // A missing file is watched through its directory alone.
  struct stat st;
  if (::stat(host_path, &st) == 0) ok = add_watch(host_path, file_events) && ok;
  return ok;
}

void watch_drain() {
  if (g_notify_fd < 0) return;
  alignas(struct inotify_event) char buf[4096];
  for (;;) {
    ssize_t n = ::read(g_notify_fd, buf, sizeof buf);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
}

void watch_disarm() {
  if (g_notify_fd < 0) return;
  ::close(g_notify_fd);
  g_notify_fd = -1;
  note_change();
}

}  // namespace tev::platform
