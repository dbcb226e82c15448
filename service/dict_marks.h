// Walk marks: where the decoding of a dictionary entry may stop early.
//
// An entry's first L characters come from the entries that follow it (see
// dict.h), so decoding one walks forward until the shared prefix is
// resolved, which in a large dictionary passes hundreds of entries. A walk
// mark is the full text of one entry in 16 of a dictionary part, made at
// loading from the copy of the dictionary file held in memory: a walk that
// reaches the entry of a mark still missing at most as many characters as
// the mark's text holds takes them from the mark, as the rest of the walk
// would have given them. A mark is made only where that holds for every
// walk that can reach it (the rest of its own walk reads no separator as a
// text character), and a walk takes it only when the window it reads holds
// every character the mark's own walk read, so no walk answers other than
// it would have. The DOS build has no room for marks (store_direct.cpp).
#pragma once

#include <cstdint>

#include "service/context.h"

namespace tev {

struct WalkMark {
  std::uint32_t position;  // the entry's first character in its part
  std::uint32_t last;      // the last character its own walk read
  std::uint8_t length;     // of the text
  char text[35];
};

// Marks are found by position through a table of the first mark at or
// after every multiple of 256 characters of the part (a binary search of
// the marks themselves missed the processor's caches at most of its
// steps).
constexpr int mark_table_shift = 8;

struct WalkMarks {
  const WalkMark* marks = nullptr;  // by position
  std::uint32_t count = 0;
  std::uint32_t part_start = 0;     // byte offset of the part in the file
  // first[b]: the index of the first mark whose position is at least
  // b << mark_table_shift, for b < steps; a position from steps <<
  // mark_table_shift on has no mark at or after it.
  const std::uint32_t* first = nullptr;
  std::uint32_t steps = 0;
};

// Makes the marks of every dictionary part of ctx (db 0 main, 1 Canada)
// when its dictionary file is held in memory; drops the earlier ones.
void make_walk_marks(const DbContext& ctx, int db);

// Drops the marks of both data bases.
void drop_walk_marks();

// The reload's second state: swaps the marks with a spare set (empty at
// first).
void swap_walk_marks();

// The marks of part (1 or 2) of dictionary i of data base db; none when
// there are none (or the file is no longer held).
WalkMarks walk_marks(int db, int i, int part);

// Where the walk from position p of that part meets its first mark, for a
// prefetch only (nullptr when there is none; the file is not looked at).
const void* walk_mark_place(int db, int i, int part, std::uint64_t p);

}  // namespace tev
