// Reading input and replacing files through locked temporary files.
#include "tevcmd/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace tev::cmd {

namespace {

// Replacement::open builds temporary names from these two constants and temporary_of recognises
// them by the same two. After a change here, temporaries left in the earlier form are no longer
// swept.
constexpr const char* temp_mark = ".tev-";
constexpr std::size_t temp_random = 6;  // the XXXXXX of mkstemp

// Reads errno, so it has to be called before anything else that may set it: open and commit build
// their message first and call discard(), with its unlink and close, after that.
std::string why(const std::string& path, const char* doing) {
  return path + ": " + doing + ": " + std::strerror(errno);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    // A return of 0 counts as a failure too, otherwise a descriptor that takes nothing would keep
    // the loop going for ever.
    if (w <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
  return true;
}

void split(const std::string& path, std::string& dir, std::string& base) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    base = path;
  } else {
    // A file in the root directory gets "/" and not an empty name; join() then leaves that "/"
    // out, so "/log" comes back as "/log" and not "//log".
    dir = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
}

std::string join(const std::string& dir, const std::string& name) { return (dir == "/" ? "" : dir) + "/" + name; }

// ".BASE.tev-" and six characters of mkstemp's alphabet.
bool temporary_of(const std::string& name, const std::string& base) {
  std::string prefix = "." + base + temp_mark;
  // For the base "a.adi" the prefix ".a.adi.tev-" has 11 characters, so only names of exactly 17
  // go on to the check of the last six.
  if (name.size() != prefix.size() + temp_random || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    char c = name[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

}  // namespace

long long read_some(int fd, char* buf, std::size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, buf, n);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

bool final_target(const std::string& path, std::string& target, std::string& message) {
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st{};
    // Any failure of lstat ends the walk with success, since the target may be a file still to be
    // made. Other causes have to show up in the caller's own calls on the path.
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    // The spare byte shows truncation: readlink filling the whole buffer means that the link grew
    // after lstat, and the name is refused rather than used cut short. Some file systems report
    // size 0 for a link, hence the 255.
    std::vector<char> link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<std::size_t>(n) >= link.size()) {
      message = why(target, "cannot read the symbolic link");
      return false;
    }
    std::string to(link.data(), static_cast<std::size_t>(n));
    if (to.empty()) break;
    if (to[0] == '/') {
      target = to;
    } else {
      // A relative link counts from the directory that holds the link, not from the working
      // directory: /a/b pointing to c/d gives /a/c/d.
      std::string dir, base;
      split(target, dir, base);
      target = join(dir, to);
    }
  }
  errno = ELOOP;
  message = why(path, "cannot follow");
  return false;
}

int remove_stale_temporaries(const std::string& dir, const std::string& base) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  // The names are gathered first, so that nothing is unlinked while readdir is still walking the
  // directory.
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d))
    if (temporary_of(e->d_name, base)) names.push_back(e->d_name);
  ::closedir(d);
  int removed = 0;
  std::time_t now = std::time(nullptr);
  for (const std::string& name : names) {
    std::string path = join(dir, name);
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (now - st.st_mtime < stale_after_seconds) continue;  // perhaps a writer that has not locked it yet
    // The name may have changed hands since lstat: O_NOFOLLOW refuses a link put in its place, and
    // O_NONBLOCK keeps a FIFO from blocking the open. Closing fd also gives up the lock taken
    // below.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat held{};
    // The same file, and no writer holds its lock.
    if (::fstat(fd, &held) == 0 && held.st_ino == st.st_ino && held.st_dev == st.st_dev &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0)
      ++removed;
    ::close(fd);
  }
  return removed;
}

Replacement::~Replacement() { discard(); }

void Replacement::discard() {
  // fd_ alone tells whether a temporary exists. It is unlinked before the close, so the lock is
  // held as long as the name is there.
  if (fd_ < 0) return;
  ::unlink(temp_.c_str());
  ::close(fd_);
  fd_ = -1;
}

bool Replacement::open(const std::string& path, std::string& message) {
  discard();
  if (!final_target(path, target_, message)) return false;
  std::string dir, base;
  split(target_, dir, base);
  struct stat st{};
  bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    message = path + ": not a regular file";
    return false;
  }
  if (exists) {
    mode_ = st.st_mode & 07777;
  } else {
    // The umask can be read only by setting it, so it is set to 0 and put back at once. With 022 a
    // new file gets 0666 & ~022 = 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode_ = 0666 & ~mask;
  }
  remove_stale_temporaries(dir, base);
  // The temporary must be in the target's directory because rename works only within one file
  // system. mkstemp writes the real characters over the X's in temp_ itself, which the later
  // unlink and rename rely on.
  temp_ = join(dir, "." + base + temp_mark + std::string(temp_random, 'X'));
  int fd = ::mkstemp(temp_.data());
  if (fd < 0) {
    message = path + ": cannot make a temporary file beside it: " + std::strerror(errno);
    return false;
  }
  fd_ = fd;
  // Held until the rename: the mark of a temporary that is in use.
  if (::flock(fd_, LOCK_EX) != 0) {
    message = why(temp_, "cannot lock");
    discard();
    return false;
  }
  return true;
}

bool Replacement::write(std::string_view bytes, std::string& message) {
  if (fd_ < 0) {
    message = target_ + ": no temporary file open";
    return false;
  }
  if (write_all(fd_, bytes)) return true;
  message = why(temp_, "cannot write");
  // After a failed write the temporary is gone, so a later write or commit fails as well and a
  // partial file cannot reach the target.
  discard();
  return false;
}

bool Replacement::commit(std::string& message) {
  if (fd_ < 0) {
    message = target_ + ": no temporary file open";
    return false;
  }
  bool ok = true;
  // mkstemp makes the file with mode 0600, so the mode chosen in open() is set here, before the
  // new content appears under the target's name.
  if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) {
    ok = false;
    message = why(temp_, "cannot set the mode of");
  }
  // The data must be on disk before the rename; otherwise a crash could leave the target's name on
  // a file whose content was never written out.
  if (ok && ::fsync(fd_) != 0) {
    ok = false;
    message = why(temp_, "cannot flush");
  }
  if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) {
    ok = false;
    message = why(target_, "cannot move the temporary file over");
  }
  if (!ok) {
    discard();
    return false;
  }
  ::close(fd_);  // after fsync nothing of the data is left to fail
  // Keeps the destructor from unlinking temp_, a name that no longer belongs to this object after
  // the rename.
  fd_ = -1;
  return true;
}

bool replace_file(const std::string& path, std::string_view bytes, std::string& message) {
  Replacement r;
  return r.open(path, message) && r.write(bytes, message) && r.commit(message);
}

}  // namespace tev::cmd
