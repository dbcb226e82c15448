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
#include "service/page_cache.h"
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

// The upper levels of the binary search probe the same positions in every
// search: their name index entry, record and surname are kept here after
// the first visit, so that a search reads the files only for its lower
// levels. Node ids number the search tree (root 1, children 2i and 2i+1);
// a node is valid while the files it came from are open (the page cache's
// epoch), per data base.
#ifdef TEV_DOS
constexpr int node_levels = 0;  // no room for them in a DOS program
#else
constexpr int node_levels = 14;  // 16,383 nodes, at most 1 MB per data base, touched as used
#endif
constexpr int node_count = 1 << node_levels;
struct NameNode {
  std::uint32_t epoch;  // 0: never filled
  std::int32_t position;
  std::int32_t record;
  std::uint8_t record_bytes[20];
  char surname[25];
};
NameNode name_nodes[2][node_count];  // main, Canada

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
  NameNode* nodes = name_nodes[current_context == &canada_context ? 1 : 0];
  const std::size_t record_length = ctx.record_length;
  std::uint32_t node = 1;
  while (lo <= hi) {
    std::int32_t mid = lo + (hi - lo) / 2;
    current_name_pos = mid;
    NameNode* nn = node < static_cast<std::uint32_t>(node_count) ? &nodes[node] : nullptr;
    if (2 * node + 1 < static_cast<std::uint32_t>(node_count)) {
      __builtin_prefetch(&nodes[2 * node]);
      __builtin_prefetch(&nodes[2 * node + 1]);
    }
    if (nn != nullptr && nn->epoch == cached_pages_epoch && nn->position == mid) {
      current_record = nn->record;
      std::memcpy(record_buffer, nn->record_bytes, record_length);
      record_bytes = record_buffer;
      put_le16(result_record + rr::text_skipped,
               static_cast<std::uint16_t>(get_le16(result_record + rr::text_skipped) | 0x03));
      decode_surname_known(nn->surname);
    } else {
      // Below the kept levels: the records of the next two levels' probes
      // are asked for while this one is read and decoded.
      // The next level's records were asked for one level up: their
      // surnames' dictionary entries are asked for now.
      if (hi - lo >= 2) {
        const std::int32_t left = lo + (mid - 1 - lo) / 2;
        const std::int32_t right = mid + 1 + (hi - mid - 1) / 2;
        if (const std::uint8_t* r = held_name_record(left)) dict_prefetch(0, read_code_field_at(r, 0));
        if (const std::uint8_t* r = held_name_record(right)) dict_prefetch(0, read_code_field_at(r, 0));
        prefetch_name_record(lo + (left - 1 - lo) / 2);
        prefetch_name_record(left + 1 + (mid - 1 - left - 1) / 2);
        prefetch_name_record(mid + 1 + (right - 1 - mid - 1) / 2);
        prefetch_name_record(right + 1 + (hi - right - 1) / 2);
      }
      read_name_entry();
      put_le16(result_record + rr::text_skipped,
               static_cast<std::uint16_t>(get_le16(result_record + rr::text_skipped) | 0x03));
      decode_surname();
      if (nn != nullptr) {
        nn->epoch = cached_pages_epoch;
        nn->position = mid;
        nn->record = current_record;
        std::memcpy(nn->record_bytes, record_bytes, record_length);
        std::memcpy(nn->surname, full_surname, sizeof nn->surname);
      }
    }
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
      node = 2 * node;
    } else if (c < 0) {
      lo = mid + 1;
      node = 2 * node + 1;
    } else {
      found = true;
      break;
    }
    if (node >= static_cast<std::uint32_t>(node_count)) node = node_count;  // below the kept levels
  }
  if (found) {
    std::uint32_t surname_code = get_le32(result_record + rr::surname_code);
    std::uint32_t given_code = get_le32(result_record + rr::given_name_code);
    // The walk back reads the records before the one found: asked for at
    // once.
    for (std::int32_t k = 1; k <= 8; ++k) prefetch_name_record(current_name_pos - k);
    while (current_name_pos > 0) {
      --current_name_pos;
      read_name_entry();
      bool differs = letter_char(record_bytes[5] >> 3) != rr_initial[0] ||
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
