// zip_lookup with its one-entry cache.
#include "service/zip.h"

#include <cstdint>
#include <cstring>

#include "service/callsign.h"
#include "service/files.h"
#include "service/le.h"
#include "service/protocol.h"
#include "service/raise.h"
#include "service/store.h"

namespace tev {
namespace {

// No look-up can match -1, because five digits give only 0 to 99999.
std::int32_t zip_cache_key = -1;
char zip_cache_text[32];

}  // namespace

void zip_reset() {
  zip_cache_key = -1;
  zip_cache_text[0] = '\0';
}

// Invalid keys and misses return with out empty and leave the cache as it was; only a text that
// was read and checked replaces the entry.
void zip_lookup(const char* key_text, char* out) {
  out[0] = '\0';
  if (zip_fd == -1) return;
  std::int32_t K = 0;
  for (int k = 0; k < 5; ++k) {
    if (!is_ascii_digit(key_text[k])) return;
    K = K * 10 + (key_text[k] - '0');
  }
  if (key_text[5] != '\0') return;
  if (K == zip_cache_key) {
    std::memcpy(out, zip_cache_text, sizeof zip_cache_text);
    return;
  }
  std::uint32_t index = get_le32(zip_header + 90);
  std::int32_t lo = 0;
  std::int32_t hi = static_cast<std::int32_t>(get_le16(zip_header + 94)) - 1;
  std::uint8_t e[5];
  bool found = false;
  while (lo <= hi) {
    std::int32_t mid = (lo + hi) / 2;
    if (read_at_direct(zip_fd, e, 5, static_cast<std::uint64_t>(index) + 5u * mid) < 5)
      raise_error(err_zip_index);
    // The low nibble of the third byte is needed because keys go past 65535: 99999 is 0x1869F,
    // stored as 9F 86 and a nibble of 1.
    std::int32_t key = static_cast<std::int32_t>(e[0] | (e[1] << 8) | ((e[2] & 15) << 16));
    if (K < key) {
      hi = mid - 1;
    } else if (K > key) {
      lo = mid + 1;
    } else {
      found = true;
      break;
    }
  }
  if (!found) return;
  std::uint32_t text_off = e[3] | (e[4] << 8) | (static_cast<std::uint32_t>(e[2] >> 4) << 16);
  if (text_off == 0xFFFFF) return;
  std::uint8_t rec[38];
  long got = read_at_direct(zip_fd, rec, sizeof rec, text_off);
  // L below 2 would give a text of negative length: malformed like L > 33.
  int L = got >= 4 ? rec[3] : 0;
  // L + 5 bytes are the 7 before the text plus its L - 2 characters. The largest L, 33, needs all
  // 38 bytes of rec and gives 31 characters, which with the zero just fill zip_cache_text.
  if (got < 4 || rec[0] != 0xFF || rec[1] != 0xFF || rec[2] != 0xFF || L < 2 || L > 33 || got < L + 5)
    raise_error(err_zip_text);
  int len = L - 2;
  std::memcpy(zip_cache_text, rec + 7, static_cast<std::size_t>(len));
  zip_cache_text[len] = '\0';
  // Set only once the text is in place, so that a raise above leaves the old key with its old
  // text.
  zip_cache_key = K;
  std::memcpy(out, zip_cache_text, static_cast<std::size_t>(len) + 1);
}

}  // namespace tev
