// Readers of the record file and the two index tables of the current data
// base.
//
// Record n lies at record_base + n x record_length of record_fd. Both index
// tables are arrays of 20-bit entries packed as one little-endian bit string
// (entry n in bits 20n..20n+19): the call index (7021 entries; bucket b holds
// the records E[b] <= n < E[b+1]) and the name index (entry p is the record
// at place p of name order).
#pragma once

#include <cstdint>

#include "service/context.h"
#include "service/le.h"
#include "service/state.h"

namespace tev {

constexpr int bucket_count = 7020;

// Record n into record_buffer: from record_block when it lies there, else
// one read (short: error 2).
void read_record(std::int32_t n);

// The same, refilling record_block around n when n is not in it (short:
// error 3, and the block is empty).
void read_record_block(std::int32_t n);

// Name index entry current_name_pos into current_record (short: error 1),
// then read_record.
void read_name_entry();

// E[b] and E[b+1] into bucket_first and bucket_end (short: error 4).
void read_bucket(std::int32_t b);

// Makes current_bucket the bucket that holds current_record (none: error 5).
void find_bucket();

// Dictionary code i of the record in record_buffer. Inline: a scan reads
// five codes per record.
inline std::uint32_t read_code_field(int i) {
  const DbContext& ctx = *current_context;
  unsigned o = ctx.code_byte[i];
  unsigned s = ctx.code_shift[i];
  unsigned w = ctx.code_bits[i];
  // The loader guarantees o*8 + s + w <= record_length*8, s < 8, w <= 32,
  // so the field lies within the five bytes from o; the eight bytes loaded
  // from o stay inside record_buffer (o <= 20), and the bits past the field
  // are masked off.
  std::uint64_t acc = get_le64(record_buffer + o) >> s;
  std::uint64_t mask = (static_cast<std::uint64_t>(1) << w) - 1;
  return static_cast<std::uint32_t>(acc & mask);
}

// bucket_key of the record in record_buffer (bits 0-14 of its first word).
inline std::uint32_t record_bucket_key(const std::uint8_t* rec) {
  return (rec[0] | (rec[1] << 8)) & 0x7FFFu;
}

}  // namespace tev
