// xref_lookup: binary search on disk over the pairs of one file.
#include "service/xref.h"

#include <cstdint>

#include "platform/dos_file.h"
#include "service/callsign.h"
#include "service/files.h"
#include "service/le.h"
#include "service/protocol.h"
#include "service/raise.h"

namespace tev {

int xref_lookup(const char* text, char* out, bool reverse) {
  char form[7] = {' ', ' ', ' ', ' ', ' ', ' ', '\0'};
  int place;
  // The digit has to land in form[2]. "K1ABC" has it at index 1, so copying starts at place 1 and
  // gives " K1ABC"; "KA1ABC" starts at 0.
  if (text[0] != '\0' && is_ascii_digit(text[1])) {
    place = 1;
  } else if (text[0] != '\0' && text[1] != '\0' && is_ascii_digit(text[2])) {
    place = 0;
  } else {
    return -1;
  }
  for (int k = 0; place < 6 && k < 7 && text[k] != '\0'; ++k) form[place++] = text[k];

  if (!(reverse ? pr_file_present : p_file_present)) return -1;
  int fd = platform::host_open_read(reverse ? pr_host_path : p_host_path);
  if (fd < 0) return -1;
  std::uint8_t b[8];
  if (platform::dos_pread(fd, b, 4, 144) < 4) {
    platform::dos_close(fd);
    return -1;
  }
  std::int64_t n = get_le32(b);
  std::uint32_t k;
  // A bad character is raised only once the file is open and its count read; without the file the
  // answer is -1.
  if (!call_key_checked(form, &k)) {
    platform::dos_close(fd);
    raise_error(err_letter);
  }
  // With no pairs hi starts at -1 and the loop is skipped.
  std::int64_t lo = 0;
  std::int64_t hi = n - 1;
  bool found = false;
  while (lo <= hi) {
    std::int64_t mid = (lo + hi) / 2;
    if (platform::dos_pread(fd, b, 8, 148 + 8 * static_cast<std::uint64_t>(mid)) < 8) {
      platform::dos_close(fd);
      return -1;
    }
    // The compared half is the one its file is sorted on, as signed 32-bit values.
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
  // b still holds the pair that ended the search, so its other half is the answer.
  decode_call_key(get_le32(b + (reverse ? 0 : 4)), out);
  return 0;
}

}  // namespace tev
