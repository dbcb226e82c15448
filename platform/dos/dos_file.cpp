// The read-only file layer and path texts of the DOS build over INT 21h.
#include <cstring>

#include "platform/dos/dos_calls.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"

namespace tev::platform {

// Carries opens, positioned reads and closes over to the dos:: calls, and keeps a path text in a
// fixed buffer without allocating. A positioned read is a seek followed by reads, so it moves the
// handle's file position.
int dos_open_read(const char* dos_path) { return dos::open_file(dos_path, 0); }

int host_open_read(const char* host_path) { return dos::open_file(host_path, 0); }

int host_open_read_write(const char* host_path) { return dos::open_file(host_path, 2); }

long dos_pread(int fd, void* buf, std::size_t n, std::uint64_t offset) {
  if (fd < 0 || offset > 0xFFFFFFFFull) return -1;
  if (!dos::seek_file(fd, static_cast<std::uint32_t>(offset))) return -1;
  auto* out = static_cast<unsigned char*>(buf);
  std::size_t done = 0;
  while (done < n) {
    std::size_t left = n - done;
    // The count passed on is 16 bits wide, so a long read goes in chunks of at most 32768 bytes: n
    // = 70000 asks for 32768, 32768 and 4464.
    std::uint16_t ask = left > 0x8000 ? 0x8000 : static_cast<std::uint16_t>(left);
    long got = dos::read_file(fd, out + done, ask);
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

void dos_close(int fd) {
  if (fd >= 0) dos::close_file(fd);
}

HostPath resolve_dos_path(const char* dos_text) {
  HostPath hp;
  std::size_t n = std::strlen(dos_text);
  // The buffer has one character more than the limit, so a text of exactly 127 fits with its
  // terminator.
  if (n > dos_path_limit) {
    hp.status = PathStatus::too_long;
    return hp;
  }
  std::memcpy(hp.path.text, dos_text, n + 1);
  hp.path.length = n;
  return hp;
}

std::size_t host_path_limit() { return dos_path_limit; }

}  // namespace tev::platform
