// The dictionary reader model.
#include "tests/writer/reader_model.h"

#include <algorithm>
#include <cstring>

namespace writer_test {
namespace {

// Looks up dictionary texts by code and codes by text in a file image, decoding 6-bit characters
// through a 1024-byte window. An area function first yields the start and extent of each
// dictionary; DictModel then positions the window with load_window, and next_char advances the
// shared window, byte, phase and position state. Character 95 separates entries, and a code is
// half an entry's position. Since each read moves that state, find must save and restore it around
// read_entry.
std::uint32_t u32(const std::string& f, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(f.at(at + i));
  return v;
}

// Drops leading spaces and shrinks inner runs to one, but keeps a trailing space: "  new  york "
// becomes "NEW YORK ", which does not match NEW YORK. An empty result becomes a single space.
std::string normalize(const std::string& s, std::size_t max) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  for (; i < s.size() && out.size() < max; ++i) {
    char c = s[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c == ' ' && i + 1 < s.size() && s[i + 1] == ' ') continue;
    out.push_back(c);
  }
  if (out.empty()) out.push_back(' ');
  return out;
}

const int maxima[5] = {24, 11, 35, 20, 2};

}  // namespace

DictArea main_dict_area(const std::string& f) {
  DictArea a;
  for (int i = 0; i < 5; ++i) {
    a.start[0][i] = u32(f, 144 + 8 * i);
    a.extent[0][i] = u32(f, 148 + 8 * i);
  }
  a.part2 = f.at(134) != 0;
  if (a.part2) {
    // With the flag set, this header entry points to the directory instead. It must be copied
    // first, because the loop overwrites start[0][0].
    std::size_t d = a.start[0][0];
    for (int w = 0; w < 2; ++w) {
      for (int i = 0; i < 5; ++i) {
        a.start[w][i] = u32(f, d + 40 * w + 8 * i);
        a.extent[w][i] = u32(f, d + 40 * w + 8 * i + 4);
      }
    }
  }
  return a;
}

DictArea canada_dict_area(const std::string& f) {
  DictArea a;
  std::uint32_t base = u32(f, 148);
  for (int i = 0; i < 5; ++i) {
    // Only the starts are relative to the base; the extents are lengths and stay as read.
    a.start[0][i] = u32(f, 180 + 8 * i) + base;
    a.extent[0][i] = u32(f, 184 + 8 * i);
  }
  return a;
}

void DictModel::load_window(std::uint32_t start, std::uint32_t p, int fault) {
  // Four characters take three bytes. With start 1000 and p 10, b is 1007, so the window begins at
  // 512, ptr_ is 495 and the phase is 2.
  std::uint64_t b = start + std::uint64_t{p} * 3 / 4;
  window_ = b / 512 * 512;
  if (window_ + 1024 > file_.size()) throw ReadFault{fault};
  std::memcpy(block_, file_.data() + window_, 1024);
  ptr_ = static_cast<std::uint32_t>(b % 512);
  phase_ = p % 4;
  pos_ = p;
}

void DictModel::move_window(int fault) {
  window_ += 512;
  if (window_ + 1024 > file_.size()) throw ReadFault{fault};
  std::memcpy(block_, file_.data() + window_, 1024);
  // The same character stays current, so phase and position do not change; ptr_ must be at least
  // 512 beforehand.
  ptr_ -= 512;
}

int DictModel::next_char() {
  if (ptr_ >= 1024) throw ReadFault{7};
  unsigned x = block_[ptr_];
  unsigned v = 0;
  if (phase_ == 0) {
    v = x & 63;
  } else {
    if (phase_ != 3 && ptr_ + 1 >= 1024) throw ReadFault{7};
    unsigned y = phase_ == 3 ? 0 : block_[ptr_ + 1];
    // Low bits come first. For "AB" the bytes begin 161, 8: phase 0 gives 161 & 63 = 33, and phase
    // 1 gives 2 + 4 * 8 = 34. Phase 0 does not advance, as two bits of its byte are still unread.
    v = phase_ == 1 ? (x >> 6) + 4 * (y & 15) : phase_ == 2 ? (x >> 4) + 16 * (y & 3) : x >> 2;
    ++ptr_;
  }
  phase_ = (phase_ + 1) % 4;
  ++pos_;
  return static_cast<int>(32 + v);
}

// An entry stores how many leading characters it shares with later ones, then its own tail. With
// BAKER as 5 and no tail, BAKERS as 2 and KERS, BALL as 0 and BALL, reading BAKER takes KER from
// the second and BA from the third.
std::string DictModel::read_entry(int max) {
  char dest[64] = {};
  int c = next_char();
  // Halving an odd position loses one: an entry at 7 has code 3, and reading restarts at 6, on the
  // separator before it.
  if (c == 95) {
    if (ptr_ >= 512) move_window(13);
    c = next_char();
  }
  int l = c - 32;
  if (l > max) throw ReadFault{12};
  int at = l;
  for (c = next_char(); c != 95; c = next_char()) {
    if (at >= max) throw ReadFault{12};
    dest[at++] = static_cast<char>(c);
  }
  dest[at] = 0;
  while (l > 0) {
    int l2 = next_char() - 32;
    if (l2 < l) {
      for (int k = l2; k < l; ++k) dest[k] = static_cast<char>(next_char());
      l = l2;
      if (l == 0) break;
    }
    skip_to_separator();
  }
  return dest;
}

void DictModel::skip_to_separator() {
  while (next_char() != 95) {
  }
}

std::string DictModel::text(int dict, std::uint32_t code) {
  std::uint32_t e1 = area_.extent[0][dict];
  if (area_.part2 && 2 * std::uint64_t{code} >= e1) {
    // Undoes the offset added in code_of. With a first extent of 101, code 51 gives (102 - 101) /
    // 2 * 2 = 0, the beginning of the second part.
    load_window(area_.start[1][dict], (2 * code - e1) / 2 * 2, 8);
  } else {
    load_window(area_.start[0][dict], 2 * code, 8);
  }
  if (dict == 4) {
    std::string s;
    s.push_back(static_cast<char>(next_char()));
    s.push_back(static_cast<char>(next_char()));
    return s;
  }
  return read_entry(maxima[dict]);
}

std::int32_t DictModel::find(int dict, const std::string& text, int part) {
  std::uint32_t s = area_.start[part][dict];
  std::int64_t x = area_.extent[part][dict];
  if (x == 0) return -1;
  std::string key = normalize(text, 35);
  if (dict == 4) {
    load_window(s, 0, 8);
    for (std::int64_t p = 0; p < x; p += 2) {
      std::string t;
      t.push_back(static_cast<char>(next_char()));
      t.push_back(static_cast<char>(next_char()));
      if (key == t) return static_cast<std::int32_t>(p);
      if (key < t) return -1;
    }
    return -1;
  }
  std::int64_t lo = 0, hi = x - 1;
  bool to_linear = false;
  while (lo + 1024 <= hi && !to_linear) {
    std::int64_t mid = (lo + hi) / 2;
    for (;;) {
      load_window(s, static_cast<std::uint32_t>(mid), 9);
      skip_to_separator();
      mid = pos_;
      // An entry must start in the lower half of the window, leaving room to read ahead; otherwise
      // the search reloads there and takes the next entry.
      if (ptr_ < 512) break;
    }
    if (mid == x) break;
    std::string entry = read_entry(35);
    if (entry > key) {
      hi = mid - 1;
    } else if (entry < key) {
      lo = mid + 1;
    } else {
      return static_cast<std::int32_t>(mid);
    }
  }
  // The scan backs up by 512 positions and then skips to a separator, so even at q = 0 the first
  // entry is reached only if a separator precedes it.
  std::int64_t q = lo >= 512 ? lo - 512 : 0;
  std::int64_t p = 0;
  for (;;) {
    load_window(s, static_cast<std::uint32_t>(q), 10);
    skip_to_separator();
    p = pos_;
    if (p == x) return -1;
    if (ptr_ < 512) break;
    q = p;
  }
  for (;;) {
    // read_entry runs on into later entries to complete the shared beginning. Without restoring
    // this state, the scan would jump over them.
    std::uint32_t save_pos = pos_, save_ptr = ptr_, save_phase = phase_;
    std::uint64_t save_window = window_;
    std::string entry = read_entry(35);
    // Entries ascend, so the first larger one proves the text absent.
    if (entry > key) return -1;
    if (entry == key) return static_cast<std::int32_t>(p);
    // The window may have moved inside read_entry; the service puts back
    // only the position, so a moved window must not happen here.
    if (window_ != save_window) throw ReadFault{100};
    pos_ = save_pos;
    ptr_ = save_ptr;
    phase_ = save_phase;
    skip_to_separator();
    p = pos_;
    if (p > hi || p == x) return -1;
    if (ptr_ >= 512) load_window(s, static_cast<std::uint32_t>(p), 11);
  }
}

std::int64_t DictModel::code_of(int dict, const std::string& text) {
  std::int64_t r = find(dict, text, 0);
  if (r == -1 && area_.part2 && area_.extent[1][dict] != 0) {
    std::int64_t r2 = find(dict, text, 1);
    // The first extent is rounded up to even, so 101 adds 102 and halving keeps the two parts'
    // codes apart.
    if (r2 != -1) r = r2 + (area_.extent[0][dict] + 1) / 2 * 2;
  }
  return r == -1 ? -1 : r / 2;
}

}  // namespace writer_test
