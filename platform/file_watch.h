// Notice of changes to files a process holds copies of in memory.
//
// An inotify descriptor watches the files (and, for files reopened by name,
// their directory's names); its events raise SIGIO in the process that
// armed it, and the signal handler counts them. Since the kernel queues the
// signal while the changing call (a write, a truncate, a rename) is still
// running, a change made before a request reached the process has moved the
// count by the time the request is read: a reader compares change_count()
// with the count it saw last (one memory load) and looks at its files again
// only when it moved. Installing another FileOps (dos_file.h) moves it too.
//
// Armed in the process that serves (a copy made by fork does not own the
// signal); the descriptor is closed on exec.
#pragma once

#include <atomic>
#include <cstdint>

namespace tev::platform {

// What identifies a file's contents well enough to notice a change: the
// file itself, its size, its modification time (nanoseconds) and its mode.
struct FileIdentity {
  bool ok = false;  // false: the file could not be looked at
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_s = 0;
  std::int64_t mtime_ns = 0;
  std::uint32_t mode = 0;
  bool same_contents(const FileIdentity& o) const {
    return ok && o.ok && dev == o.dev && ino == o.ino && size == o.size && mtime_s == o.mtime_s &&
           mtime_ns == o.mtime_ns;
  }
};

FileIdentity identity_of_fd(int fd);
FileIdentity identity_of_path(const char* host_path);

// False for a file on a network or user-space file system (NFS, SMB, FUSE,
// 9P, Ceph, AFS and the like), where a change made by another machine or
// behind the file system's back raises no notice: such a file is read
// from the file, as every request sees it.
bool changes_are_noticed(int fd);

namespace detail {
extern std::atomic<std::uint32_t> change_counter;
}

// Moves with every change notice (never stands still across one).
inline std::uint32_t change_count() { return detail::change_counter.load(std::memory_order_relaxed); }

// Moves the count by hand (a FileOps installed, a watch that failed).
void note_change();

// Creates the notifier and the signal's handler when there is none, and
// makes this process the one signalled; true when armed.
bool watch_arm();
bool watch_armed();
// The signal the notices raise (for a server that directs it to the thread
// serving the next call).
int watch_signal();

// Watches the file open as fd (contents, attributes, removal). False when it
// cannot be watched or nothing is armed.
bool watch_open_file(int fd);

// Watches the file at a host path and the names of its directory (a file
// replaced by rename or removed and made again). False as above.
bool watch_named_file(const char* host_path);

// Reads every notice queued so far (called before the files are looked at
// again, so that the queue never fills while notices are still wanted).
void watch_drain();

// Closes the notifier; every watch ends with it.
void watch_disarm();

}  // namespace tev::platform
