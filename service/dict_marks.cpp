// Making the walk marks over the dictionary file's copy; see dict_marks.h.
#include "service/dict_marks.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "service/le.h"
#include "service/store.h"

namespace tev {
namespace {

constexpr int separator = 95;
constexpr int mark_every = 16;  // entries per mark
constexpr int longest = 35;

struct PartMarks {
  std::vector<WalkMark> marks;
  std::vector<std::uint32_t> first;  // WalkMarks::first
  std::uint32_t part_start = 0;
  int fd = -1;
};
PartMarks tables[2][4][2];  // data base, dictionary, part
PartMarks spare_tables[2][4][2];  // the reload's other set

// The characters of one part, read from the held copy of the file as the
// window reader reads them; false where a character needs a byte past the
// end of the file. The copy has slack behind it for the 8-byte loads.
struct Chars {
  const std::uint8_t* file;
  std::uint64_t start_bit;
  std::uint64_t limit;  // characters before this one lie within the file
  int get(std::uint64_t q) const {
    const std::uint64_t bit = start_bit + 6 * q;
    return static_cast<int>(32 + ((get_le64(file + (bit >> 3)) >> (bit & 7)) & 63));
  }
  bool at(std::uint64_t q, int* c) const {
    if (q >= limit) return false;
    *c = get(q);
    return true;
  }
  // The first separator at or after q and before end (end when none);
  // end is at most limit.
  std::uint64_t separator_from(std::uint64_t q, std::uint64_t end) const {
    while (q < end) {
      if (q + 9 <= end) {
        const std::uint64_t bit = start_bit + 6 * q;
        std::uint64_t x = ~(get_le64(file + (bit >> 3)) >> (bit & 7)) & 0x3FFFFFFFFFFFFFull;
        const std::uint64_t lanes = (x - 0x0001041041041041ull) & ~x & 0x0020820820820820ull;
        if (lanes == 0) {
          q += 9;
          continue;
        }
        // The lowest lane marked is a separator (a borrow marks lanes above
        // one only).
        return q + static_cast<std::uint64_t>(__builtin_ctzll(lanes)) / 6;
      }
      if (get(q) == separator) return q;
      ++q;
    }
    return end;
  }
};

// The mark of the entry at position p: its text, and the walk that resolves
// its first L characters, read as read_entry's walk reads (a prefix
// character, the missing characters without a separator test, the rest up
// to the separator). False where no mark may be made.
bool make_mark(const Chars& ch, std::uint64_t p, WalkMark* m) {
  std::uint64_t q = p;
  int c;
  if (!ch.at(q++, &c)) return false;
  int L = c - 32;
  if (L > longest) return false;  // also a separator
  char text[longest + 1];
  int at = L;
  for (;;) {
    if (!ch.at(q++, &c)) return false;
    if (c == separator) break;
    if (at >= longest) return false;
    text[at++] = static_cast<char>(c);
  }
  const int length = at;
  std::uint64_t last = q - 1;
  while (L > 0) {
    if (!ch.at(q++, &c)) return false;
    int L2 = c - 32;
    if (L2 < L) {
      for (int k = L2; k < L; ++k) {
        if (!ch.at(q++, &c) || c == separator) return false;
        text[k] = static_cast<char>(c);
      }
      last = q - 1;
      L = L2;
      if (L == 0) break;
    }
    q = ch.separator_from(q, ch.limit);
    if (q >= ch.limit) return false;
    last = q++;
  }
  if (last > 0xFFFFFFFFu || p > 0xFFFFFFFFu) return false;
  m->position = static_cast<std::uint32_t>(p);
  m->last = static_cast<std::uint32_t>(last);
  m->length = static_cast<std::uint8_t>(length);
  std::memcpy(m->text, text, static_cast<std::size_t>(length));
  return true;
}

void make_part(PartMarks& t, int fd, std::uint32_t start, std::uint32_t extent) {
  t = PartMarks{};
  if (extent == 0) return;
  const std::uint64_t size = held_size(fd);
  const std::uint8_t* file = size > 0 ? view_at(fd, 0, static_cast<std::size_t>(size)) : nullptr;
  if (file == nullptr) return;
  const std::uint64_t start_bit = static_cast<std::uint64_t>(start) * 8;
  // Character q needs the bytes up to (start_bit + 6q + 5) / 8.
  const std::uint64_t limit = size * 8 > start_bit + 5 ? (size * 8 - start_bit) / 6 : 0;
  Chars ch{file, start_bit, limit};
  t.part_start = start;
  t.fd = fd;
  std::uint64_t entries = 0;
  // Every separator before the part's last character starts an entry.
  const std::uint64_t stop = extent - 1 < limit ? extent - 1 : limit;
  for (std::uint64_t q = ch.separator_from(0, stop); q < stop; q = ch.separator_from(q + 1, stop)) {
    if (entries++ % mark_every != 0) continue;
    WalkMark m;
    if (make_mark(ch, q + 1, &m)) t.marks.push_back(m);
  }
  if (t.marks.empty()) return;
  const std::uint64_t steps = (static_cast<std::uint64_t>(t.marks.back().position) >> mark_table_shift) + 1;
  t.first.resize(static_cast<std::size_t>(steps));
  std::uint32_t k = 0;
  for (std::uint64_t b = 0; b < steps; ++b) {
    while (static_cast<std::uint64_t>(t.marks[k].position) < (b << mark_table_shift)) ++k;  // the last mark stops it
    t.first[static_cast<std::size_t>(b)] = k;
  }
}

}  // namespace

void make_walk_marks(const DbContext& ctx, int db) {
  for (int i = 0; i < 4; ++i) {
    make_part(tables[db][i][0], ctx.dict_fd, ctx.dict_start[i], ctx.dict_extent[i]);
    if (ctx.has_dict_part2)
      make_part(tables[db][i][1], ctx.dict_fd, ctx.dict2_start[i], ctx.dict2_extent[i]);
    else
      tables[db][i][1] = PartMarks{};
  }
}

void drop_walk_marks() {
  for (auto& db : tables)
    for (auto& d : db)
      for (PartMarks& t : d) t = PartMarks{};
}

void swap_walk_marks() {
  for (int db = 0; db < 2; ++db)
    for (int i = 0; i < 4; ++i)
      for (int p = 0; p < 2; ++p) std::swap(tables[db][i][p], spare_tables[db][i][p]);
}

WalkMarks walk_marks(int db, int i, int part) {
  const PartMarks& t = tables[db][i][part == 2 ? 1 : 0];
  if (t.marks.empty() || !held_in_memory(t.fd)) return {};
  return WalkMarks{t.marks.data(), static_cast<std::uint32_t>(t.marks.size()), t.part_start, t.first.data(),
                   static_cast<std::uint32_t>(t.first.size())};
}

}  // namespace tev

namespace tev {

const void* walk_mark_place(int db, int i, int part, std::uint64_t p) {
  const PartMarks& t = tables[db][i][part == 2 ? 1 : 0];
  const std::uint64_t step = p >> mark_table_shift;
  return step < t.first.size() ? t.marks.data() + t.first[static_cast<std::size_t>(step)] : nullptr;
}

}  // namespace tev
