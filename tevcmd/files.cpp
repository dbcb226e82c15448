// Reading whole files and replacing them through a temporary file.
#include "tevcmd/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tev::cmd {

namespace {

// Reads a whole input into memory and puts a whole output in place in one step, so that a failed
// write leaves the old file untouched. Failures come back as false with a message that this helper
// makes from errno, so it has to be called right after the failing call, before close() or
// unlink() can change errno.
std::string why(const std::string& path, const char* doing) {
  return path + ": " + doing + ": " + std::strerror(errno);
}

// One write() may take only part of the bytes, so it repeats with the rest and also after an
// interruption by a signal.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
  return true;
}

}  // namespace

bool read_whole(const std::string& path, std::FILE* in, std::string& bytes, std::string& message) {
  bytes.clear();
  // Reads the descriptor beneath the stream, so nothing may have been read through stdio before.
  // It is not closed here, as it belongs to the caller.
  int fd = path == "-" ? fileno(in) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    message = why(path, "cannot open");
    return false;
  }
  struct stat st{};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    message = why(path, "cannot read");
    if (path != "-") ::close(fd);
    return false;
  }
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      message = why(path, "cannot read");
      if (path != "-") ::close(fd);
      return false;
    }
    if (r == 0) break;
    bytes.append(buf, static_cast<std::size_t>(r));
  }
  if (path != "-") ::close(fd);
  return true;
}

bool replace_file(const std::string& path, std::string_view bytes, std::string& message) {
  std::string dir = ".";
  std::string base = path;
  std::size_t slash = path.rfind('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
  struct stat st{};
  bool exists = ::stat(path.c_str(), &st) == 0;
  // The rename would put a plain file in the place of a device or pipe.
  if (exists && !S_ISREG(st.st_mode)) {
    message = path + ": not a regular file";
    return false;
  }
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    // The umask can be read only by setting it, so the second call restores it. A mask of 022
    // gives the mode 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  // Stays in the target's directory because rename() cannot cross file systems: "logs/a.adi" gives
  // "logs/.a.adi.tev-XXXXXX".
  std::string temp = (dir == "/" ? "" : dir) + "/." + base + ".tev-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    message = path + ": cannot make a temporary file beside it: " + std::strerror(errno);
    return false;
  }
  bool ok = write_all(fd, bytes);
  if (!ok) message = why(temp, "cannot write");
  // Needed because mkstemp() creates the file for its owner alone.
  if (ok && ::fchmod(fd, mode) != 0) {
    ok = false;
    message = why(temp, "cannot set the mode of");
  }
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    message = why(temp, "cannot flush");
  }
  // Closes after a failure too, but keeps the first message.
  if (::close(fd) != 0 && ok) {
    ok = false;
    message = why(temp, "cannot close");
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    message = why(path, "cannot move the temporary file over");
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace tev::cmd
