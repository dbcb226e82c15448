// The dictionary reader; see dict.h for the stream format.
#include "service/dict.h"

#include <cstring>

#include "platform/dos_file.h"
#include "service/context.h"
#include "service/dict_marks.h"
#include "service/le.h"
#include "service/page_cache.h"
#include "service/protocol.h"
#include "service/raise.h"
#include "service/store.h"

namespace tev {
namespace {

constexpr int separator = 95;  // value 63, the underscore

// Two bytes of slack behind the window let next_char load 16 bits at the
// window's last byte; the bound check still refuses any character that needs
// a byte at offset 1024 or beyond.
std::uint8_t dict_block[1024 + 2];
// The window's bytes: dict_block, or the file's own bytes where the file is
// held in memory (with the same slack behind them).
const std::uint8_t* window = dict_block;
// The reader's place as a bit offset into the window: dict_ptr is
// dict_bit / 8, and the phase follows from dict_bit % 8 (0, 6, 4, 2 for
// phases 0 to 3).
unsigned dict_bit = 0;
std::int64_t dict_pos = 0;

// The window held: file handle and offset of its first byte; a window that
// was read in full is not read again (the data files do not change while the
// service runs).
int window_fd = -1;
std::uint64_t window_off = 0;

// The walk marks of the part being read (dict_text and dict_find choose).
WalkMarks active_marks;

int current_db() { return current_context == &canada_context ? 1 : 0; }

std::int64_t dict_last_code[5] = {-1, -1, -1, -1, -1};
char dict_last_text[5][36];

// Beside the last text, each dictionary keeps the texts of recently decoded
// codes, direct-mapped by code: the upper probes of every binary search meet
// the same records again and again. Only texts decoded in full enter it.
#ifdef TEV_DOS
constexpr int text_slots = 1;  // no room for more in a DOS program
#else
constexpr int text_slots = 512;
#endif
// A slot holds a text only when its generation is the current one, so
// forgetting them all is one increment (and the memory is zero-filled until
// used).
struct TextSlot {
  std::uint32_t generation;
  std::uint32_t code;
  char text[36];
};
TextSlot text_cache[2][5][text_slots];  // main, Canada
std::uint32_t text_generation = 1;

TextSlot& text_slot(int i, std::uint32_t code) {
  return text_cache[current_db()][i][code % text_slots];
}

inline unsigned dict_ptr() { return dict_bit >> 3; }

// Reads the 1024 bytes at off (a multiple of 512) into the window; a short
// read raises code.
void read_window(std::uint64_t off, int code) {
  int fd = current_context->dict_fd;
  if (window_fd == fd && window_off == off && fd != -1) return;
  window_fd = -1;
  if (const std::uint8_t* held = view_at(fd, off, 1024)) {
    window = held;
  } else {
    window = dict_block;
    long got = read_at(fd, dict_block, 1024, off);
    if (got != 1024) raise_error(code);
  }
  window_fd = fd;
  window_off = off;
}

void load_window(std::uint32_t part_start, std::int64_t p, int code) {
  std::uint64_t b = part_start + (static_cast<std::uint64_t>(p) * 3) / 4;
  read_window(b & ~static_cast<std::uint64_t>(511), code);
  static const unsigned phase_bit[4] = {0, 6, 4, 2};
  dict_bit = static_cast<unsigned>(b & 511) * 8 + phase_bit[p & 3];
  dict_pos = p;
}

inline int next_char() {
  if (((dict_bit + 5) >> 3) >= 1024) raise_error(err_dict_overrun);
  unsigned at = dict_bit >> 3;
  unsigned v = (static_cast<unsigned>(window[at]) | (static_cast<unsigned>(window[at + 1]) << 8)) >>
               (dict_bit & 7);
  dict_bit += 6;
  ++dict_pos;
  return static_cast<int>(32 + (v & 63));
}

// Reads characters up to and including the next separator. Runs of nine
// characters (with 64-bit words) or whole 3-byte groups (four characters
// from phase 0) without a separator are passed in one step; the bound and
// the separator test are those of next_char.
void skip_past_separator() {
  for (;;) {
    if constexpr (sizeof(void*) >= 8) {
      for (;;) {
        unsigned at = dict_bit >> 3;
        if (at + 8 > 1024) break;  // the nine lie within the window's bytes
        std::uint64_t x = ~(get_le64(window + at) >> (dict_bit & 7)) & 0x3FFFFFFFFFFFFFull;
        const std::uint64_t lanes = (x - 0x0001041041041041ull) & ~x & 0x0020820820820820ull;
        if (lanes != 0) {
          // The lowest lane marked is the separator (a borrow marks lanes
          // above one only): pass the characters before it.
          const unsigned before = static_cast<unsigned>(__builtin_ctzll(lanes)) / 6;
          dict_bit += 6 * before;
          dict_pos += before;
          break;
        }
        dict_bit += 54;
        dict_pos += 9;
      }
    }
    if ((dict_bit & 7) == 0) {
      unsigned at = dict_bit >> 3;
      while (at + 2 < 1024) {
        std::uint32_t w = window[at] | (window[at + 1] << 8) | (static_cast<std::uint32_t>(window[at + 2]) << 16);
        std::uint32_t x = ~w & 0xFFFFFFu;  // a separator lane is 0 here
        if (((x - 0x041041u) & ~x & 0x820820u) != 0) break;
        at += 3;
        dict_bit += 24;
        dict_pos += 4;
      }
    }
    if (next_char() == separator) return;
  }
}

void read_entry(char* dst, int maximum) {
  int c = next_char();
  if (c == separator) {
    if (dict_ptr() >= 512) {
      read_window(window_off + 512, err_dict_move);
      dict_bit -= 512 * 8;
    }
    c = next_char();
  }
  int L = c - 32;
  if (L > maximum) raise_error(err_dict_long);
  int at = L;
  for (c = next_char(); c != separator; c = next_char()) {
    if (at >= maximum) raise_error(err_dict_long);
    dst[at++] = static_cast<char>(c);
  }
  dst[at] = '\0';
  // The first L characters come from the entries that follow: each one that
  // shares fewer characters with its own successor hands back the ones
  // between its own prefix length and the L still missing. A walk mark met
  // on the way gives the rest at once (dict_marks.h), when the window holds
  // every character its own walk read.
  const WalkMark* mark = nullptr;
  const WalkMark* marks_end = nullptr;
  if (L > 0 && active_marks.count > 0) {
    // The marks from the table's step on; the walk below passes those
    // before dict_pos.
    const std::uint64_t step = static_cast<std::uint64_t>(dict_pos) >> mark_table_shift;
    const std::uint32_t lo = step < active_marks.steps ? active_marks.first[step] : active_marks.count;
    mark = active_marks.marks + lo;
    marks_end = active_marks.marks + active_marks.count;
  }
  while (L > 0) {
    if (mark != marks_end) {
      while (mark != marks_end && static_cast<std::int64_t>(mark->position) < dict_pos) ++mark;
      if (mark != marks_end && static_cast<std::int64_t>(mark->position) == dict_pos && L <= mark->length) {
        const std::uint64_t last_bit = static_cast<std::uint64_t>(active_marks.part_start) * 8 + 6ull * mark->last;
        const std::uint64_t window_bit = window_off * 8;
        if (last_bit >= window_bit && last_bit - window_bit + 5 < 1024 * 8) {
          std::memcpy(dst, mark->text, static_cast<std::size_t>(L));
          return;
        }
      }
    }
    int L2 = next_char() - 32;
    if (L2 < L) {
      for (int k = L2; k < L; ++k) dst[k] = static_cast<char>(next_char());
      L = L2;
      if (L == 0) break;
    }
    skip_past_separator();
  }
}

}  // namespace

void normalize_text(const char* src, int maximum, char* dst) {
  while (*src == ' ') ++src;
  int w = 0;
  for (; *src != '\0' && w < maximum; ++src) {
    char c = *src;
    if (c == ' ' && src[1] == ' ') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    dst[w++] = c;
  }
  if (w == 0) dst[w++] = ' ';
  dst[w] = '\0';
}

void dict_text(int i, std::uint32_t code, char* dst, int maximum) {
  if (static_cast<std::int64_t>(code) == dict_last_code[i]) {
    std::strcpy(dst, dict_last_text[i]);
    return;
  }
  TextSlot& slot = text_slot(i, code);
  if (slot.generation == text_generation && slot.code == code) {
    std::strcpy(dst, slot.text);
    dict_last_code[i] = code;
    std::strcpy(dict_last_text[i], dst);
    return;
  }
  const DbContext& ctx = *current_context;
  std::uint64_t twice = static_cast<std::uint64_t>(code) * 2;
  std::uint32_t start;
  std::int64_t p;
  if (ctx.has_dict_part2 && twice >= ctx.dict_extent[i]) {
    start = ctx.dict2_start[i];
    p = static_cast<std::int64_t>(((twice - ctx.dict_extent[i]) / 2) * 2);
    if (i < 4) active_marks = walk_marks(current_db(), i, 2);
  } else {
    start = ctx.dict_start[i];
    p = static_cast<std::int64_t>(twice);
    if (i < 4) active_marks = walk_marks(current_db(), i, 1);
  }
  load_window(start, p, err_dict_text);
  if (i == 4) {
    dst[0] = static_cast<char>(next_char());
    dst[1] = static_cast<char>(next_char());
    dst[2] = '\0';
  } else {
    read_entry(dst, maximum);
  }
  dict_last_code[i] = code;
  std::strcpy(dict_last_text[i], dst);
  slot.generation = text_generation;
  slot.code = code;
  std::strcpy(slot.text, dst);
}

void dict_prefetch(int i, std::uint32_t code) {
  if constexpr (!store_holds_files) return;
  const DbContext& ctx = *current_context;
  const std::uint64_t twice = static_cast<std::uint64_t>(code) * 2;
  const bool second = ctx.has_dict_part2 && twice >= ctx.dict_extent[i];
  const std::uint64_t p = second ? ((twice - ctx.dict_extent[i]) / 2) * 2 : twice;
  const std::uint64_t b = (second ? ctx.dict2_start[i] : ctx.dict_start[i]) + (p * 3) / 4;
  // The entry and the walk behind it (at most 128 bytes for our writer's
  // dictionaries), and the walk mark it meets first.
  if (const std::uint8_t* at = view_at(ctx.dict_fd, b, 1)) {
    __builtin_prefetch(at);
    __builtin_prefetch(at + 64);
    if (i < 4) {
      if (const void* mark = walk_mark_place(current_db(), i, second ? 2 : 1, p)) __builtin_prefetch(mark);
    }
  }
}

std::int64_t dict_find(int i, const char* text, int part) {
  const DbContext& ctx = *current_context;
  std::uint32_t S = part == 2 ? ctx.dict2_start[i] : ctx.dict_start[i];
  std::int64_t X = part == 2 ? ctx.dict2_extent[i] : ctx.dict_extent[i];
  if (X == 0) return -1;
  if (i < 4) active_marks = walk_marks(current_db(), i, part);
  char key[36];
  char entry[36];
  normalize_text(text, 35, key);

  if (i == 4) {
    for (std::int64_t p = 0; p < X; p += 2) {
      if (p == 0) load_window(S, 0, err_dict_text);
      char state[3];
      state[0] = static_cast<char>(next_char());
      state[1] = static_cast<char>(next_char());
      state[2] = '\0';
      int c = std::strcmp(key, state);
      if (c == 0) return p;
      if (c < 0) return -1;
    }
    return -1;
  }

  // Binary phase: probe the entry after the first separator at or after
  // mid, narrowing [lo, hi] until it spans fewer than 1024 characters.
  std::int64_t lo = 0;
  std::int64_t hi = X - 1;
  while (lo + 1024 <= hi) {
    std::int64_t mid = (lo + hi) / 2;
    for (;;) {
      load_window(S, mid, err_dict_binary);
      skip_past_separator();
      mid = dict_pos;
      if (dict_ptr() < 512 || mid > hi) break;
    }
    // The probe lies at or before hi in a sound part (the range spans 1024
    // characters or more, an entry at most 37). A damaged part without
    // separators there carries it further: the range would not narrow, so
    // the rest is left to the linear phase, which ends at hi.
    if (mid >= X || mid > hi) break;
    read_entry(entry, 35);
    int c = std::strcmp(entry, key);
    if (c > 0) {
      hi = mid - 1;
    } else if (c < 0) {
      lo = mid + 1;
    } else {
      return mid;
    }
  }

  // Linear phase: back up 512 characters before lo, pass the first
  // separator, and scan entry by entry.
  std::int64_t q = lo >= 512 ? lo - 512 : 0;
  std::int64_t p;
  for (;;) {
    load_window(S, q, err_dict_linear);
    skip_past_separator();
    p = dict_pos;
    if (p >= X) return -1;
    if (dict_ptr() < 512) break;
    q = p;
  }
  for (;;) {
    std::int64_t saved_pos = dict_pos;
    unsigned saved_bit = dict_bit;
    std::uint64_t saved_window = window_off;
    read_entry(entry, 35);
    int c = std::strcmp(entry, key);
    if (c > 0) return -1;
    if (c == 0) return p;
    if (window_off != saved_window) {
      // Only a damaged part (two separators in a row) moves the window here.
      load_window(S, saved_pos, err_dict_scan);
    } else {
      dict_pos = saved_pos;
      dict_bit = saved_bit;
    }
    skip_past_separator();
    p = dict_pos;
    if (p > hi || p >= X) return -1;
    if (dict_ptr() >= 512) load_window(S, p, err_dict_scan);
  }
}

void clear_dict_caches() {
  for (std::int64_t& c : dict_last_code) c = -1;
}

void forget_dict_window() {
  window_fd = -1;
  if (++text_generation == 0) {  // after 2^32 loads: start over for real
    for (auto& db : text_cache) {
      for (auto& d : db) {
        for (TextSlot& t : d) t.generation = 0;
      }
    }
    text_generation = 1;
  }
}

}  // namespace tev
