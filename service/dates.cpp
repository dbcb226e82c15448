// Read-ahead reader of the date option files.
#include "service/dates.h"

#include "platform/dos_file.h"
#include "service/raise.h"

namespace tev {
namespace {

// Serves two-byte reads from up to three cached file blocks, refilling one when it lacks either
// byte. A slot belongs to the handle in fd, with -1 marking it free.
struct DateBlock {
  int fd = -1;
  std::uint64_t off = 0;
  long len = 0;
  std::uint8_t bytes[1024];
};

DateBlock blocks[3];

}  // namespace

void read_date_word(int fd, std::uint64_t offset, std::uint8_t* out, int code) {
  DateBlock* hit = nullptr;
  for (DateBlock& b : blocks) {
    if (b.fd == fd && b.off <= offset && offset + 2 <= b.off + static_cast<std::uint64_t>(b.len)) {
      hit = &b;
      break;
    }
  }
  if (hit == nullptr) {
    // One block per file: the slot of this handle, else the first free one.
    for (DateBlock& b : blocks) {
      if (b.fd == fd) hit = &b;
    }
    if (hit == nullptr) {
      for (DateBlock& b : blocks) {
        if (b.fd == -1) {
          hit = &b;
          break;
        }
      }
    }
    if (hit == nullptr) hit = &blocks[0];
    // Disowned until the read succeeds, so a failure cannot leave overwritten bytes posing as
    // valid.
    hit->fd = -1;
    // Offset 1000 loads from 512; a word starts at most 511 bytes in, so it always fits the 1024.
    std::uint64_t off = offset & ~static_cast<std::uint64_t>(511);
    long got = platform::dos_pread(fd, hit->bytes, sizeof hit->bytes, off);
    if (got < 0) raise_error(code);
    hit->fd = fd;
    hit->off = off;
    hit->len = got;
    if (offset + 2 > off + static_cast<std::uint64_t>(got)) raise_error(code);
  }
  const std::uint8_t* p = hit->bytes + (offset - hit->off);
  out[0] = p[0];
  out[1] = p[1];
}

void forget_date_blocks() {
  // A hit needs a matching fd, so stale bytes cannot serve a reused handle number.
  for (DateBlock& b : blocks) b.fd = -1;
}

}  // namespace tev
