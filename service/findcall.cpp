// findcall: the call sign in six-character form, its bucket and key, a
// binary search within the bucket, and the user data base as a fallback.
#include <cstring>

#include "service/callsign.h"
#include "service/context.h"
#include "service/decode.h"
#include "service/lookup.h"
#include "service/records.h"
#include "service/state.h"
#include "service/userdb.h"

namespace tev {

// Puts the call sign into six fixed places, derives a bucket and a key from them and searches that
// bucket. On a miss the last record probed is still decoded into the result, so a return of 1 can
// come with a filled record.
int findcall(std::uint16_t mask, const char* text) {
  begin_result(mask);
  int corrections = 0;
  char c[7] = {' ', ' ', ' ', ' ', ' ', ' ', '\0'};
  // A digit in second place means a one-letter prefix, so the text starts one place later and the
  // digit lands in c[2]: "W1AW" becomes " W1AW ".
  int place = (text[0] != '\0' && is_ascii_digit(text[1])) ? 1 : 0;
  const char* s = text;
  while (*s != '\0' && place < 6) c[place++] = *s++;
  if (*s != '\0') ++corrections;
  for (int k = 0; k < 6; ++k) c[k] = to_ascii_upper(c[k]);

  auto blank_or_letter = [](char ch) { return ch == ' ' || is_ascii_upper(ch); };
  // Replacements keep the bucket and key arithmetic on letters, blanks and a digit; one correction
  // is enough to make the return value 1, even on a key match.
  if (!blank_or_letter(c[0])) c[0] = ' ', ++corrections;
  if (!is_ascii_upper(c[1])) c[1] = 'A', ++corrections;
  if (!is_ascii_digit(c[2])) c[2] = '0', ++corrections;
  if (!is_ascii_upper(c[3])) c[3] = 'A', ++corrections;
  if (!blank_or_letter(c[4])) c[4] = ' ', ++corrections;
  if (!blank_or_letter(c[5])) c[5] = ' ', ++corrections;

  if (current_context->record_count == 0) return 1;  // nothing to return

  int d = c[2] - '0';
  std::int32_t b = (d * 26 + letter_code(c[3]) - 1) * 27 + letter_code(c[4]);
  std::uint32_t k = static_cast<std::uint32_t>(letter_code(c[5]) * 1024 + letter_code(c[0]) * 32 +
                                               letter_code(c[1]));
  read_bucket(b);
  std::int32_t lo = bucket_first;
  std::int32_t hi = bucket_end - 1;
  bool found = false;
  // An empty bucket gives the loop nothing to probe, so record 0 is read for decode_record.
  if (hi < lo) {
    current_record = 0;
    read_record(0);
    find_bucket();
  }
  while (lo <= hi) {
    std::int32_t mid = lo + (hi - lo) / 2;
    current_record = mid;
    read_record(mid);
    std::uint32_t key = record_bucket_key(record_bytes);
    if (key > k) {
      hi = mid - 1;
    } else if (key < k) {
      lo = mid + 1;
    } else {
      found = true;
      break;
    }
  }
  current_name_pos = -1;
  decode_record();
  if (found) {
    overlay_user_entry();
  } else if (corrections == 0) {
    // Only an uncorrected call sign is looked up here.
    std::uint8_t entry[user_record_size];
    if (userdb_find(c, entry) == 0) {
      apply_user_entry(entry, true);
      found = true;
    }
  }
  return (found && corrections == 0) ? 0 : 1;
}

}  // namespace tev
