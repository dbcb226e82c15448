// Opening a host file that must be a regular file, as DOS only ever opens
// files: a directory, a FIFO or a device of that name fails at once (the
// open does not wait on a FIFO), a link to a regular file counts.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace tev::platform {

// open(2) with O_CLOEXEC, retried on EINTR; -1 with errno set when the open
// fails (a critical errno goes to the critical error hook) or the file is
// not a regular file (EISDIR or EINVAL), or when need_write_bit is set and
// the owner write bit is clear (EACCES).
int open_regular(const char* host_path, int flags, mode_t mode, bool need_write_bit);

// Reads until n bytes, the end of the file or an error, retrying EINTR:
// at offset with pread, or from the file position when offset is -1. The
// bytes read (fewer at the end of the file), or -1 on an error (a critical
// errno goes to the critical error hook).
long read_fully(int fd, void* buf, std::size_t n, long long offset);

}  // namespace tev::platform
