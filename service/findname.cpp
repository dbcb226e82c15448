// findname: binary search of the name index by surname without suffix,
// given name, initial and suffix, then a walk back to the first record of
// the run with the same name.
#include <cstring>

#include "service/callsign.h"
#include "service/context.h"
#include "service/decode.h"
#include "service/dict.h"
#include "service/le.h"
#include "service/lookup.h"
#include "service/records.h"
#include "service/state.h"

namespace tev {
namespace {

bool is_suffix_word(const char* w) {
  if (*w == '\0') return true;
  if (std::strcmp(w, "JR") == 0 || std::strcmp(w, "SR") == 0) return true;
  for (; *w != '\0'; ++w) {
    if (*w != 'I' && *w != 'V' && *w != 'X') return false;
  }
  return true;
}

int compare(const char* a, const char* b) { return std::strcmp(a, b); }

}  // namespace

void split_suffix(const char* text, char* base, char* suffix) {
  int n = static_cast<int>(std::strlen(text));
  int blank = -1;
  for (int k = n - 1; k >= 1 && k >= n - 6; --k) {
    if (text[k] == ' ') {
      blank = k;
      break;
    }
  }
  if (blank >= 0 && is_suffix_word(text + blank + 1)) {
    std::memcpy(base, text, static_cast<std::size_t>(blank));
    base[blank] = '\0';
    std::strcpy(suffix, text + blank + 1);
  } else {
    std::strcpy(base, text);
    suffix[0] = '\0';
  }
}

int findname(std::uint16_t mask, const char* surname, const char* given_name, const char* initial) {
  begin_result(static_cast<std::uint16_t>(mask & ~(skip_surname | skip_given_name)));
  char S[25], SB[25], SS[25], G[12], I[2];
  normalize_text(surname, 24, S);
  split_suffix(S, SB, SS);
  normalize_text(given_name, 11, G);
  normalize_text(initial, 1, I);

  const DbContext& ctx = *current_context;
  if (ctx.record_count == 0) return 1;  // nothing to return

  const char* rr_given = reinterpret_cast<const char*>(result_record + rr::given_name);
  const char* rr_initial = reinterpret_cast<const char*>(result_record + rr::initial);
  std::int32_t lo = 0;
  std::int32_t hi = static_cast<std::int32_t>(ctx.record_count - 1);
  bool found = false;
  while (lo <= hi) {
    std::int32_t mid = lo + (hi - lo) / 2;
    current_name_pos = mid;
    read_name_entry();
    put_le16(result_record + rr::text_skipped,
             static_cast<std::uint16_t>(get_le16(result_record + rr::text_skipped) | 0x03));
    decode_surname();
    char RB[25], RS[25];
    split_suffix(full_surname, RB, RS);
    int c = compare(RB, SB);
    if (c == 0) {
      decode_given_name();
      c = compare(rr_given, G);
      if (c == 0) {
        decode_initial();
        c = compare(rr_initial, I);
        if (c == 0) c = compare(RS, SS);
      }
    }
    if (c > 0) {
      hi = mid - 1;
    } else if (c < 0) {
      lo = mid + 1;
    } else {
      found = true;
      break;
    }
  }
  if (found) {
    std::uint32_t surname_code = get_le32(result_record + rr::surname_code);
    std::uint32_t given_code = get_le32(result_record + rr::given_name_code);
    while (current_name_pos > 0) {
      --current_name_pos;
      read_name_entry();
      bool differs = letter_char(record_buffer[5] >> 3) != rr_initial[0] ||
                     read_code_field(1) != given_code || read_code_field(0) != surname_code;
      if (differs) {
        ++current_name_pos;
        read_name_entry();
        break;
      }
    }
  }
  find_bucket();
  if (found) {
    decode_remaining();
  } else {
    decode_record();
  }
  overlay_user_entry();
  return found ? 0 : 1;
}

}  // namespace tev
