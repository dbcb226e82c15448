// An exclusive lock on a directory itself (flock(2) on a descriptor of the
// directory), for writers that replace what a directory holds: while one
// holds it, no other writer of ours touches the directory's entries. The
// lock goes with the descriptor: it is released when the holder closes it
// or ends in any way (killed included), so it never outlives its writer. It
// leaves nothing in the directory.
#pragma once

#include <string>

namespace tev::platform {

enum class DirLockResult {
  locked,
  busy,         // another open of the directory holds it
  unsupported,  // the file system does not lock (some network file systems)
  failed,       // the directory cannot be opened; message says why
};

struct DirLock {
  int fd = -1;
};

// Tries once to lock `dir`. The lock taken is on the directory that the path
// names when it returns (a directory replaced meanwhile is tried again).
DirLockResult try_lock_directory(const std::string& dir, DirLock* lock, std::string* message);

// Releases the lock (nothing when none is held).
void unlock_directory(DirLock* lock);

}  // namespace tev::platform
