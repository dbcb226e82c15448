// xref_lookup: binary search over the pairs of one file, held in memory or
// read for the request.
#include "service/xref.h"

#include <cstdint>

#include "platform/dos_file.h"
#include "service/callsign.h"
#include "service/files.h"
#include "service/le.h"
#include "service/protocol.h"
#include "service/raise.h"
#include "service/store.h"

namespace tev {
namespace {

// The pair of the call sign read from the file, opened for this request:
// 0 and the paired key, -1 when the file does not answer or the key is not
// there. Raises 6 for a character that is not a blank or a capital.
int search_file(const char* form, bool reverse, std::uint32_t* paired) {
  int fd = platform::host_open_read(reverse ? pr_host_path : p_host_path);
  if (fd < 0) return -1;
  std::uint8_t b[8];
  if (platform::dos_pread(fd, b, 4, 144) < 4) {
    platform::dos_close(fd);
    return -1;
  }
  std::int64_t n = get_le32(b);
  std::uint32_t k;
  if (!call_key_checked(form, &k)) {
    platform::dos_close(fd);
    raise_error(err_letter);
  }
  std::int64_t lo = 0;
  std::int64_t hi = n - 1;
  bool found = false;
  while (lo <= hi) {
    std::int64_t mid = (lo + hi) / 2;
    if (platform::dos_pread(fd, b, 8, 148 + 8 * static_cast<std::uint64_t>(mid)) < 8) {
      platform::dos_close(fd);
      return -1;
    }
    std::int32_t key = static_cast<std::int32_t>(get_le32(b + (reverse ? 4 : 0)));
    std::int32_t want = static_cast<std::int32_t>(k);
    if (key > want) {
      hi = mid - 1;
    } else if (key < want) {
      lo = mid + 1;
    } else {
      found = true;
      break;
    }
  }
  platform::dos_close(fd);
  if (!found) return -1;
  *paired = get_le32(b + (reverse ? 0 : 4));
  return 0;
}

// The same over the bytes of the file held in memory, answered as the
// reads of the file would be.
int search_held(const HeldBytes& file, const char* form, bool reverse, std::uint32_t* paired) {
  if (file.size < 148) return -1;
  std::int64_t n = get_le32(file.bytes + 144);
  std::uint32_t k;
  if (!call_key_checked(form, &k)) raise_error(err_letter);
  std::int64_t lo = 0;
  std::int64_t hi = n - 1;
  const int side = reverse ? 4 : 0;
  const std::int32_t want = static_cast<std::int32_t>(k);
  while (lo <= hi) {
    std::int64_t mid = (lo + hi) / 2;
    std::uint64_t at = 148 + 8 * static_cast<std::uint64_t>(mid);
    if (at + 8 > file.size) return -1;
    std::int32_t key = static_cast<std::int32_t>(get_le32(file.bytes + at + side));
    if (key > want) {
      hi = mid - 1;
    } else if (key < want) {
      lo = mid + 1;
    } else {
      *paired = get_le32(file.bytes + at + (reverse ? 0 : 4));
      return 0;
    }
  }
  return -1;
}

}  // namespace

int xref_lookup(const char* text, char* out, bool reverse) {
  char form[7] = {' ', ' ', ' ', ' ', ' ', ' ', '\0'};
  int place;
  if (text[0] != '\0' && is_ascii_digit(text[1])) {
    place = 1;
  } else if (text[0] != '\0' && text[1] != '\0' && is_ascii_digit(text[2])) {
    place = 0;
  } else {
    return -1;
  }
  for (int k = 0; place < 6 && k < 7 && text[k] != '\0'; ++k) form[place++] = text[k];

  if (!(reverse ? pr_file_present : p_file_present)) return -1;
  std::uint32_t paired;
  const HeldBytes* held = held_named(reverse ? NamedFile::pairs_reverse : NamedFile::pairs);
  int r = held != nullptr ? search_held(*held, form, reverse, &paired) : search_file(form, reverse, &paired);
  if (r != 0) return r;
  decode_call_key(paired, out);
  return 0;
}

}  // namespace tev
