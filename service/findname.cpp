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

// strcmp of the first n characters of a (none of them zero) as a text,
// against b.
int compare_first(const char* a, int n, const char* b) {
  for (int k = 0; k < n; ++k) {
    const unsigned char x = static_cast<unsigned char>(a[k]), y = static_cast<unsigned char>(b[k]);
    if (x != y) return x < y ? -1 : 1;
  }
  return b[n] == '\0' ? 0 : -1;
}

// Where split_suffix cuts a text of n characters: the length of the base
// and the place of the suffix (n when there is none).
struct Cut {
  int base_length;
  int suffix_at;
};
Cut suffix_cut(const char* text, int n) {
  for (int k = n - 1; k >= 1 && k >= n - 6; --k) {
    if (text[k] == ' ') {
      if (is_suffix_word(text + k + 1)) return Cut{k, k + 1};
      break;
    }
  }
  return Cut{n, n};
}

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
  std::uint8_t record_bytes[20];  // the surname behind: 8-byte loads from any byte stay inside
  char surname[25];
  std::uint8_t length;       // of surname
  std::uint8_t base_length;  // of the surname without its suffix
  std::uint8_t suffix_at;    // where the suffix starts (length: none)
};
NameNode name_nodes[2][node_count];  // main, Canada

// The probes depth levels below the range [lo, hi] (the range's own probe
// at depth 0), each given to ask(position).
template <typename Ask>
void probes_below(std::int32_t lo, std::int32_t hi, int depth, Ask ask) {
  if (lo > hi) return;
  const std::int32_t mid = lo + (hi - lo) / 2;
  if (depth == 0) {
    ask(mid);
    return;
  }
  probes_below(lo, mid - 1, depth - 1, ask);
  probes_below(mid + 1, hi, depth - 1, ask);
}

// Asks for what the probes of the next three levels read where they lie
// below the kept levels (node: this probe's node id, node_count and more
// below them), one step of the chain per level: the name index entries
// three levels down, the records two levels down (their entries asked for
// one probe earlier), the surnames' dictionary entries one level down
// (their records asked for one probe earlier). Memory held only; nothing
// is read for the search itself.
void ask_ahead(std::int32_t lo, std::int32_t hi, std::uint32_t node) {
  const std::uint32_t kept = static_cast<std::uint32_t>(node_count);
  if (2 * node >= kept) {
    probes_below(lo, hi, 1, [](std::int32_t p) {
      if (const std::uint8_t* r = held_name_record(p)) dict_prefetch(0, read_code_field_at(r, 0));
    });
  }
  if (4 * node >= kept) probes_below(lo, hi, 2, [](std::int32_t p) { prefetch_name_record(p); });
  if (8 * node >= kept) probes_below(lo, hi, 3, [](std::int32_t p) { prefetch_name_entry(p); });
}

}  // namespace

void split_suffix(const char* text, char* base, char* suffix) {
  const int n = static_cast<int>(std::strlen(text));
  const Cut cut = suffix_cut(text, n);
  std::memcpy(base, text, static_cast<std::size_t>(cut.base_length));
  base[cut.base_length] = '\0';
  std::strcpy(suffix, text + cut.suffix_at);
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
    if constexpr (store_holds_files) {
      if (2 * node + 1 < static_cast<std::uint32_t>(node_count)) {
        __builtin_prefetch(&nodes[2 * node]);
        __builtin_prefetch(&nodes[2 * node + 1]);
      }
      ask_ahead(lo, hi, node);
    }
    Cut cut;
    if (nn != nullptr && nn->epoch == cached_pages_epoch && nn->position == mid) {
      current_record = nn->record;
      record_bytes = nn->record_bytes;
      put_le16(result_record + rr::text_skipped,
               static_cast<std::uint16_t>(get_le16(result_record + rr::text_skipped) | 0x03));
      decode_surname_known(nn->surname, nn->length);
      cut = Cut{nn->base_length, nn->suffix_at};
    } else {
      read_name_entry();
      put_le16(result_record + rr::text_skipped,
               static_cast<std::uint16_t>(get_le16(result_record + rr::text_skipped) | 0x03));
      decode_surname();
      const int n = static_cast<int>(std::strlen(full_surname));
      cut = suffix_cut(full_surname, n);
      if (nn != nullptr) {
        nn->epoch = cached_pages_epoch;
        nn->position = mid;
        nn->record = current_record;
        std::memcpy(nn->record_bytes, record_bytes, record_length);
        std::memcpy(nn->surname, full_surname, sizeof nn->surname);
        nn->length = static_cast<std::uint8_t>(n);
        nn->base_length = static_cast<std::uint8_t>(cut.base_length);
        nn->suffix_at = static_cast<std::uint8_t>(cut.suffix_at);
      }
    }
    int c = compare_first(full_surname, cut.base_length, SB);
    if (c == 0) {
      decode_given_name();
      c = compare(rr_given, G);
      if (c == 0) {
        decode_initial();
        c = compare(rr_initial, I);
        if (c == 0) c = compare(full_surname + cut.suffix_at, SS);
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
    if constexpr (store_holds_files)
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
