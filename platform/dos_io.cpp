// Read-write DOS file services on POSIX; see dos_io.h.
#include "platform/dos_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/open_regular.h"
#include "platform/io_fault.h"

namespace tev::platform {
namespace {

// Provides numbered file handles and path operations on top of POSIX calls. A handle is an index
// into g_files: file_open and file_create add an entry through open_host, later calls find it with
// lookup, and file_close frees the slot for reuse. Operations on a path, such as file_delete, ask
// the fault table first, then resolve the text to a host path and only then make the system call.
// file_read_line keeps its read-ahead in the entry, which file_tell and file_seek must allow for.
// The table is shared by all callers and has no lock.
struct OpenFile {
  int fd = -1;
  bool text = false;
  std::string name;          // base name, for the fault table
  std::vector<char> pending; // text mode: bytes read ahead, not yet given out
  std::size_t next = 0;      // text mode: next byte of pending
  bool text_end = false;     // text mode: Ctrl-Z, end of file or error seen
};

std::vector<OpenFile> g_files;

std::string base_name(const std::string& path) {
  // Both separators count, and a drive prefix without one is cut off too: "C:\TEV\X.DAT" and
  // "A:X.DAT" both give "X.DAT".
  std::size_t cut = path.find_last_of("\\/");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  if (cut == std::string::npos && name.size() >= 2 && name[1] == ':') name = name.substr(2);
  return name;
}

// Resolves a DOS path; an empty result means failure, reported as the
// layer reports it (a drive that is not ready is a critical error).
std::string resolve(const std::string& dos_path) {
  // A path that resolves is never empty (it is at least "."), so callers can take an empty result
  // as failure and find the reason in errno.
  HostPath hp = resolve_dos_path(dos_path);
  if (hp.status == PathStatus::drive_not_ready) {
    report_if_critical(0);
    errno = ENXIO;
    return std::string();
  }
  if (hp.status != PathStatus::ok) {
    errno = ENAMETOOLONG;
    return std::string();
  }
  return hp.path;
}

bool injected(IoOp op, const std::string& name) {
  IoFaultResult f = io_fault_check(op, name);
  if (!f.fail) return false;
  errno = f.error;
  return true;
}

// Gives null for a number outside the table and for a closed slot, so a stale handle is refused
// until its slot is used again.
OpenFile* lookup(int handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= g_files.size()) return nullptr;
  OpenFile* f = &g_files[static_cast<std::size_t>(handle)];
  return f->fd < 0 ? nullptr : f;
}

// Takes the lowest closed slot before growing the table: with 0, 1 and 2 open, closing 1 makes the
// next open return 1. Growing may move the entries, so a pointer from lookup must not be kept
// across an open.
int add_handle(int fd, bool text, const std::string& name) {
  OpenFile f;
  f.fd = fd;
  f.text = text;
  f.name = name;
  for (std::size_t i = 0; i < g_files.size(); ++i) {
    if (g_files[i].fd < 0) {
      g_files[i] = std::move(f);
      return static_cast<int>(i);
    }
  }
  g_files.push_back(std::move(f));
  return static_cast<int>(g_files.size() - 1);
}

int open_host(const std::string& dos_path, int flags, mode_t mode, IoOp op, bool text) {
  std::string name = base_name(dos_path);
  if (injected(op, name)) return -1;
  std::string host = resolve(dos_path);
  if (host.empty()) return -1;
  // An existing file is emptied only once its mode is set, so a create
  // that fails leaves the old contents in place.
  const bool truncate = (flags & O_TRUNC) != 0;
  int fd = open_regular(host.c_str(), flags & ~O_TRUNC, mode, false);
  if (fd < 0) return -1;
  // The umask may have removed bits at creation: with umask 077 a requested 0644 becomes 0600, and
  // fchmod restores 0644. The order within the condition matters, as ftruncate runs only after
  // fchmod has succeeded.
  if (((flags & O_CREAT) != 0 && ::fchmod(fd, mode) != 0) || (truncate && ::ftruncate(fd, 0) != 0)) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return add_handle(fd, text, name);
}

}  // namespace

int file_open(const std::string& dos_path, OpenMode mode) {
  return open_host(dos_path, O_RDONLY, 0, IoOp::open, mode == OpenMode::read_text);
}

int file_create(const std::string& dos_path, unsigned mode) {
  return open_host(dos_path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, static_cast<mode_t>(mode & 0777),
                   IoOp::create, false);
}

int file_permissions(int handle) {
  OpenFile* f = lookup(handle);
  struct stat st;
  if (f == nullptr || ::fstat(f->fd, &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

long file_read(int handle, void* buf, std::size_t n) {
  OpenFile* f = lookup(handle);
  if (f == nullptr) {
    errno = EBADF;
    return -1;
  }
  IoFaultResult fault = io_fault_check(IoOp::read, f->name);
  if (fault.fail) {
    errno = fault.error;
    return -1;
  }
  // A negative keep_bytes sets no limit. With n = 512 and keep_bytes = 100, at most 100 bytes are
  // read and the caller sees a short count.
  if (fault.keep_bytes >= 0 && static_cast<std::size_t>(fault.keep_bytes) < n) {
    n = static_cast<std::size_t>(fault.keep_bytes);
  }
  // Offset -1 makes read_fully continue from the handle's current position.
  return read_fully(f->fd, buf, n, -1);
}

long file_write(int handle, const void* buf, std::size_t n) {
  OpenFile* f = lookup(handle);
  if (f == nullptr) {
    errno = EBADF;
    return -1;
  }
  IoFaultResult fault = io_fault_check(IoOp::write, f->name);
  if (fault.fail) {
    errno = fault.error;
    return -1;
  }
  std::size_t limit = n;
  if (fault.keep_bytes >= 0 && static_cast<std::size_t>(fault.keep_bytes) < n) {
    limit = static_cast<std::size_t>(fault.keep_bytes);
  }
  const char* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < limit) {
    ssize_t w = ::write(f->fd, p + done, limit - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      report_if_critical(errno);
      // Bytes already written are reported as a short count, and the error itself is returned only
      // when nothing was written. Callers must therefore compare the result with n, not just test
      // for -1.
      if (done == 0) return -1;
      break;
    }
    if (w == 0) break;
    done += static_cast<std::size_t>(w);
  }
  return static_cast<long>(done);
}

std::int64_t file_seek(int handle, std::int64_t offset, int whence) {
  OpenFile* f = lookup(handle);
  if (f == nullptr) {
    errno = EBADF;
    return -1;
  }
  if (injected(IoOp::seek, f->name)) return -1;
  // The read-ahead belongs to the old position and would otherwise be given out after the move.
  // Clearing text_end lets lines be read again after a Ctrl-Z or the end of the file.
  f->pending.clear();
  f->next = 0;
  f->text_end = false;
  off_t r = ::lseek(f->fd, static_cast<off_t>(offset), whence);
  if (r < 0) return -1;
  return static_cast<std::int64_t>(r);
}

std::int64_t file_tell(int handle) {
  OpenFile* f = lookup(handle);
  if (f == nullptr) return -1;
  off_t r = ::lseek(f->fd, 0, SEEK_CUR);
  if (r < 0) return -1;
  // The descriptor stands after the whole read-ahead, so the bytes not yet given out are
  // subtracted. After a block of 512 with 20 consumed, 512 - 492 gives 20.
  return static_cast<std::int64_t>(r) - static_cast<std::int64_t>(f->pending.size() - f->next);
}

int file_close(int handle) {
  if (handle == -1) return 0;
  OpenFile* f = lookup(handle);
  if (f == nullptr) {
    errno = EBADF;
    return -1;
  }
  // An injected fault only changes the result: the descriptor is still closed and the slot freed,
  // so a failed close leaks nothing. The error is held in e because the steps between may change
  // errno.
  bool fail = injected(IoOp::close, f->name);
  int e = errno;
  int r = ::close(f->fd);
  if (r != 0) {
    e = errno;
    report_if_critical(e);
  }
  f->fd = -1;
  f->pending.clear();
  f->next = 0;
  f->name.clear();
  if (fail || r != 0) {
    errno = e;
    return -1;
  }
  return 0;
}

// Reads blocks of up to 512 bytes through file_read, so injected read faults apply here too, and
// hands them out one character at a time. The last line may come back without a line feed.
bool file_read_line(int handle, std::string* line, std::size_t max_chars) {
  line->clear();
  OpenFile* f = lookup(handle);
  if (f == nullptr || max_chars == 0) return false;
  while (line->size() < max_chars) {
    if (f->next >= f->pending.size()) {
      if (f->text_end) break;
      f->pending.resize(512);
      f->next = 0;
      // A read error ends the text just as the end of the file does; the return value does not
      // tell them apart.
      long got = file_read(handle, f->pending.data(), f->pending.size());
      if (got <= 0) {
        f->pending.clear();
        f->text_end = true;
        break;
      }
      f->pending.resize(static_cast<std::size_t>(got));
    }
    char c = f->pending[f->next];
    if (c == 0x1A) {  // Ctrl-Z: the text ends here for good
      f->pending.clear();
      f->next = 0;
      f->text_end = true;
      break;
    }
    ++f->next;
    if (c == '\r') {
      // CR LF is one line feed; a CR before anything else stays as it is.
      if (f->next >= f->pending.size() && !f->text_end) {
        // The CR was the last byte of the block, so one more byte is read to see whether an LF
        // follows. That byte becomes the new read-ahead and is not lost if it is something else.
        char more;
        long got = file_read(handle, &more, 1);
        if (got == 1) {
          f->pending.assign(1, more);
          f->next = 0;
        } else {
          f->pending.clear();
          f->next = 0;
          f->text_end = true;
        }
      }
      // The CR is dropped without using up room in the line, and the next pass takes the LF. A CR
      // LF pair is thus never split between two pieces of a long line.
      if (f->next < f->pending.size() && f->pending[f->next] == '\n') continue;
    }
    line->push_back(c);
    if (c == '\n') break;
  }
  return !line->empty();
}

int file_delete(const std::string& dos_path) {
  if (injected(IoOp::remove, base_name(dos_path))) return -1;
  std::string host = resolve(dos_path);
  if (host.empty()) return -1;
  struct stat st;
  // lstat looks at the name itself, so a link to a directory is not refused here and unlink
  // removes just the link.
  if (::lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  if (::unlink(host.c_str()) != 0) {
    report_if_critical(errno);
    return -1;
  }
  return 0;
}

int file_read_only(const std::string& dos_path) {
  if (injected(IoOp::attributes, base_name(dos_path))) return -1;
  std::string host = resolve(dos_path);
  if (host.empty()) return -1;
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) {
    report_if_critical(errno);
    return -1;
  }
  return (st.st_mode & S_IWUSR) ? 0 : 1;
}

int file_set_read_only(const std::string& dos_path, bool read_only) {
  if (injected(IoOp::attributes, base_name(dos_path))) return -1;
  std::string host = resolve(dos_path);
  if (host.empty()) return -1;
  struct stat st;
  if (::lstat(host.c_str(), &st) != 0) {
    report_if_critical(errno);
    return -1;
  }
  // chmod would follow the link and change the file it points to.
  if (S_ISLNK(st.st_mode)) return 0;
  mode_t mode = st.st_mode & 07777;
  // Only the owner's bit changes: 0664 becomes 0464 when set and 0664 again when cleared. The
  // other mode bits are kept.
  mode = read_only ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  if (::chmod(host.c_str(), mode) != 0) {
    report_if_critical(errno);
    return -1;
  }
  return 0;
}

std::string hidden_name(const char* name) { return std::string(".") + name; }

int dir_make(const std::string& dos_path) {
  if (injected(IoOp::make_dir, base_name(dos_path))) return -1;
  std::string host = resolve(dos_path);
  if (host.empty()) return -1;
  // Makes the last level only, so the parent must exist; an existing name fails. The umask may
  // narrow 0755.
  if (::mkdir(host.c_str(), 0755) != 0) {
    report_if_critical(errno);
    return -1;
  }
  return 0;
}

int file_rename(const std::string& from, const std::string& to) {
  if (injected(IoOp::rename, base_name(from))) return -1;
  std::string a = resolve(from);
  if (a.empty()) return -1;
  std::string b = resolve(to);
  if (b.empty()) return -1;
  // rename does not copy between file systems, so such a move fails and leaves the source in
  // place.
  if (::rename(a.c_str(), b.c_str()) != 0) {
    report_if_critical(errno);
    return -1;
  }
  return 0;
}

int dir_remove(const std::string& dos_path) {
  if (injected(IoOp::make_dir, base_name(dos_path))) return -1;
  std::string host = resolve(dos_path);
  if (host.empty()) return -1;
  if (::rmdir(host.c_str()) != 0) {
    report_if_critical(errno);
    return -1;
  }
  return 0;
}

namespace {

// The existing directory an absolute host path names once its missing
// levels are made: existing levels as the kernel takes them (links, ".."),
// missing ones by their text (a ".." after a missing level takes it back).
// False when it would be a new directory.
bool directory_named(const std::string& host, struct stat* st) {
  // For "/home/NEW/../DISK1" with NEW absent, NEW goes into missing, ".." takes it out again, and
  // DISK1 is then looked up in /home. A name that exists but is no directory counts as missing
  // too.
  std::string dir = "/";
  std::vector<std::string> missing;
  std::size_t i = 0;
  while (i < host.size()) {
    while (i < host.size() && host[i] == '/') ++i;
    std::size_t start = i;
    while (i < host.size() && host[i] != '/') ++i;
    if (i == start) break;
    std::string part = host.substr(start, i - start);
    if (part == ".") continue;
    if (!missing.empty()) {
      if (part == "..") missing.pop_back(); else missing.push_back(part);
      continue;
    }
    std::string next = dir == "/" ? "/" + part : dir + "/" + part;
    struct stat probe;
    if (::stat(next.c_str(), &probe) == 0 && S_ISDIR(probe.st_mode)) {
      dir = next;
    } else {
      missing.push_back(part);
    }
  }
  return missing.empty() && ::stat(dir.c_str(), st) == 0 && S_ISDIR(st->st_mode);
}

}  // namespace

bool same_directory(const std::string& a, const std::string& b) {
  // Calls resolve_dos_path directly, so a drive that is not ready just gives false and the
  // critical-error hook is not called.
  HostPath ha = resolve_dos_path(a), hb = resolve_dos_path(b);
  if (ha.status != PathStatus::ok || hb.status != PathStatus::ok) return false;
  struct stat sa, sb;
  if (!directory_named(ha.path, &sa) || !directory_named(hb.path, &sb)) return false;
  // Inode numbers are unique only within one file system, so the device must match as well.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool disk_free_space(const std::string& dos_path, FreeSpace* out) {
  if (injected(IoOp::free_space, base_name(dos_path))) return false;
  std::int64_t units = 0;
  std::uint32_t unit_bytes = 0;
  // The override is used before the path is resolved, so it answers even for a drive that is not
  // ready.
  if (free_space_override(&units, &unit_bytes)) {
    out->free_units = static_cast<std::uint64_t>(units);
    out->sectors_per_unit = 1;
    out->bytes_per_sector = unit_bytes;
    return true;
  }
  std::string host = resolve(dos_path);
  if (host.empty()) return false;
  // The deepest directory of the path that exists.
  std::string dir = host;
  struct stat st;
  // Cuts one level at a time, as from "/a/b/c" to "/a/b" to "/a". The breaks at "/" and "." end
  // the search when nothing is left to cut.
  while (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::size_t cut = dir.find_last_of('/');
    if (cut == std::string::npos) {
      dir.assign(1, '.');
      break;
    }
    if (cut == 0) {
      dir.assign(1, '/');
      break;
    }
    dir.resize(cut);
  }
  struct statvfs vfs;
  if (::statvfs(dir.c_str(), &vfs) != 0) {
    report_if_critical(errno);
    return false;
  }
  // f_bavail leaves out blocks reserved for root. It counts units of f_frsize, so free bytes are
  // the product of the three fields: 1000 units of 4096 bytes give 4096000.
  out->free_units = static_cast<std::uint64_t>(vfs.f_bavail);
  out->sectors_per_unit = 1;
  std::uint64_t frsize = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  out->bytes_per_sector = frsize > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(frsize);
  return true;
}

void disk_reset() {}

std::string program_dos_path() {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::string();
  // readlink adds no terminating zero, so the text is built from the returned length.
  return host_to_dos(std::string(buf.data(), static_cast<std::size_t>(n)));
}

}  // namespace tev::platform
