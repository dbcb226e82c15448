// The last check of a program's standard output: whether any write to it
// failed (a full disk, a closed descriptor). Buffered output is flushed
// first, so a failure of the last block counts too.
#pragma once

#include <cerrno>
#include <cstdio>

namespace tev::clients {

// True when a write or the flush failed; error is the errno of the flush
// when that failed, else 0 (the reason of an earlier write is not kept).
inline bool output_failed(std::FILE* out, int& error) {
  error = std::fflush(out) != 0 ? errno : 0;
  return error != 0 || std::ferror(out) != 0;
}

}  // namespace tev::clients
