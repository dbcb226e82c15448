// flock(2) on a directory; see dir_lock.h.
#include "platform/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tev::platform {

DirLockResult try_lock_directory(const std::string& dir, DirLock* lock, std::string* message) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd;
    do {
      fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      *message = dir + ": cannot open: " + std::strerror(errno);
      return DirLockResult::failed;
    }
    int r;
    do {
      r = flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      int e = errno;
      close(fd);
      if (e == EWOULDBLOCK) return DirLockResult::busy;
      *message = dir + ": cannot lock: " + std::strerror(e);
      return e == ENOLCK || e == EBADF || e == EINVAL || e == EOPNOTSUPP ? DirLockResult::unsupported
                                                                          : DirLockResult::failed;
    }
    // The path may name another directory by now (the one locked removed
    // and made again): the lock must be on the one the path names.
    struct stat held {}, named {};
    if (fstat(fd, &held) == 0 && stat(dir.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      lock->fd = fd;
      return DirLockResult::locked;
    }
    close(fd);
  }
  return DirLockResult::busy;
}

void unlock_directory(DirLock* lock) {
  if (lock->fd >= 0) close(lock->fd);
  lock->fd = -1;
}

}  // namespace tev::platform
