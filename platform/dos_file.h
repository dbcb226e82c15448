// Read-only data files, as the service uses them: open by DOS path text,
// read at explicit offsets with pread, close.
//
// All reads go through the installed FileOps, so tests can swap in the
// fault-injecting variant (fault_file.h) without touching the callers.
// Handles are small non-negative integers; -1 means closed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tev::platform {

// Failures that count as critical errors (a device failure or a drive that is
// not ready) are reported to this hook before the operation fails to its
// caller. The installer sets it; nothing else does. errno_value is the host
// errno, or 0 for a drive that is not ready.
using CriticalErrorHook = void (*)(int errno_value);
void set_critical_error_hook(CriticalErrorHook hook);
CriticalErrorHook critical_error_hook();

// Reports e to the hook when it is a critical errno (EIO, ENXIO, ENODEV,
// ENOMEDIUM, EMEDIUMTYPE, EROFS); used by every file operation of the layer.
void report_if_critical(int e);

struct FileOps {
  virtual ~FileOps() = default;
  // Opens an already resolved host path read-only; -1 on failure. Only
  // regular files open (a link to one counts), as with DOS: a directory of
  // that name is no file.
  virtual int open_read(const char* host_path) = 0;
  // Opens a regular file for reading and writing; -1 on failure, also when
  // the file carries the read-only attribute (its owner write bit is clear),
  // whoever the caller is. By default the real file system's answer.
  virtual int open_read_write(const char* host_path);
  // Reads up to n bytes at offset; bytes read, or -1 on a read error.
  virtual long pread(int fd, void* buf, std::size_t n, std::uint64_t offset) = 0;
  virtual void close(int fd) = 0;
};

// The real implementation, on open/pread/close.
FileOps& real_file_ops();

// The FileOps in force (the real one unless a test installed another).
FileOps& file_ops();
// Installing a FileOps counts as a change of every file (file_watch.h):
// copies of files held in memory are not used while another one is in
// force.
void set_file_ops(FileOps* ops);  // nullptr puts the real one back
bool file_ops_are_real();

// Opens a data file given as a DOS path text, read-only; -1 when the path does
// not resolve or the file cannot be opened.
int dos_open_read(const char* dos_path);

// Opens a host path that resolve_dos_path gave earlier, read-only; -1 on
// failure. Lets a caller resolve once at load time and reopen a file during
// a request without resolving (or allocating) again.
int host_open_read(const char* host_path);

// The same for reading and writing (see FileOps::open_read_write).
int host_open_read_write(const char* host_path);

// Reads up to n bytes at offset; returns the number of bytes read (fewer than
// n at the end of the file, a short read) or -1 on error. Retries EINTR and
// partial reads until n bytes, end of file or an error.
long dos_pread(int fd, void* buf, std::size_t n, std::uint64_t offset);

// Closes a handle; -1 is ignored.
void dos_close(int fd);

}  // namespace tev::platform
