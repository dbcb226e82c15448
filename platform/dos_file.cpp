// Read-only data files over open/pread/close; see dos_file.h.
#include "platform/dos_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_path.h"
#include "platform/file_watch.h"
#include "platform/open_regular.h"

namespace tev::platform {
namespace {

// Opens, reads and closes host files for the dos_ and host_ functions, which pass their work to
// the FileOps that g_ops points to. RealFileOps is the one in force at the start, and its calls
// lead to open_regular and read_fully. The file services in dos_io.cpp call those two directly, so
// they do not pass through g_ops. A failed open or read goes to report_if_critical, which calls
// g_hook for device errors. Both pointers are shared by the whole process without a lock.
CriticalErrorHook g_hook = nullptr;

class RealFileOps : public FileOps {
 public:
  int open_read(const char* host_path) override {
    return open_regular(host_path, O_RDONLY, 0, false);
  }

  int open_read_write(const char* host_path) override {
    // The last argument asks for the owner write bit, since open alone would let root write to a
    // file of mode 0444.
    return open_regular(host_path, O_RDWR, 0, true);
  }

  long pread(int fd, void* buf, std::size_t n, std::uint64_t offset) override {
    if (fd < 0) return -1;
    return read_fully(fd, buf, n, static_cast<long long>(offset));
  }

  void close(int fd) override {
    if (fd >= 0) ::close(fd);
  }
};

RealFileOps g_real;
FileOps* g_ops = &g_real;

}  // namespace

int open_regular(const char* host_path, int flags, mode_t mode, bool need_write_bit) {
  int fd;
  do {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the type check below
    // then refuses it.
    fd = ::open(host_path, flags | O_CLOEXEC | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    report_if_critical(errno);
    return -1;
  }
  struct stat st;
  int e = 0;
  // Checking the descriptor, not the path, judges the very file that was opened, even if the name
  // now leads elsewhere.
  if (::fstat(fd, &st) != 0) e = errno;
  else if (S_ISDIR(st.st_mode)) e = EISDIR;
  else if (!S_ISREG(st.st_mode)) e = EINVAL;
  else if (need_write_bit && (st.st_mode & S_IWUSR) == 0) e = EACCES;
  if (e != 0) {
    ::close(fd);
    // close may change errno, so the reason for the refusal is put back after it.
    errno = e;
    return -1;
  }
  // Reads and writes of a regular file block as usual.
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

// A negative offset reads at the descriptor's own position and advances it; pread leaves that
// position alone. An error after some bytes gives -1, not the partial count.
long read_fully(int fd, void* buf, std::size_t n, long long offset) {
  std::size_t done = 0;
  char* p = static_cast<char*>(buf);
  while (done < n) {
    ssize_t r = offset < 0 ? ::read(fd, p + done, n - done)
                           : ::pread(fd, p + done, n - done, static_cast<off_t>(offset + static_cast<long long>(done)));
    if (r < 0) {
      if (errno == EINTR) continue;
      report_if_critical(errno);
      return -1;
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return static_cast<long>(done);
}

int FileOps::open_read_write(const char* host_path) {
  return real_file_ops().open_read_write(host_path);
}

void set_critical_error_hook(CriticalErrorHook hook) { g_hook = hook; }
CriticalErrorHook critical_error_hook() { return g_hook; }

void report_if_critical(int e) {
  switch (e) {
    case 0:  // a drive that is not ready
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case EMEDIUMTYPE:
    case EROFS:
      if (g_hook != nullptr) g_hook(e);
      break;
    default:
      break;
  }
}

FileOps& real_file_ops() { return g_real; }
FileOps& file_ops() { return *g_ops; }
void set_file_ops(FileOps* ops) {
  g_ops = ops != nullptr ? ops : &g_real;
  note_change();
}
bool file_ops_are_real() { return g_ops == &g_real; }

int dos_open_read(const char* dos_path) {
  HostPath hp = resolve_dos_path(dos_path);
  if (hp.status == PathStatus::drive_not_ready) {
    report_if_critical(0);
    return -1;
  }
  if (hp.status != PathStatus::ok) return -1;
  return g_ops->open_read(hp.path.c_str());
}

int host_open_read(const char* host_path) { return g_ops->open_read(host_path); }

int host_open_read_write(const char* host_path) { return g_ops->open_read_write(host_path); }

long dos_pread(int fd, void* buf, std::size_t n, std::uint64_t offset) {
  return g_ops->pread(fd, buf, n, offset);
}

void dos_close(int fd) {
  if (fd >= 0) g_ops->close(fd);
}

}  // namespace tev::platform
