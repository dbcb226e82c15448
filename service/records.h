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
#include "service/store.h"

namespace tev {

constexpr int bucket_count = 7020;

// The bytes of the record read last: the record's place in the file's copy
// held in memory (store.h), record_buffer, or the copy a kept node of
// findname holds. At least 28 bytes from it may be read (32 behind a held
// file's last byte are), so that a code field is one 8-byte load from any
// of its bytes. Valid until the next read of a record and within the
// request that read it.
extern const std::uint8_t* record_bytes;

// Record n into record_bytes: from record_block when it lies there, else
// one read (short: error 2).
void read_record(std::int32_t n);

// The same, refilling record_block around n when n is not in it (short:
// error 3, and the block is empty). A record of a file held in memory is
// taken from it in place (inline: a scan reads one record per request): its
// block is that of the file's own bytes, which hold every record the
// loader found room for, so no block is made.
void read_record_block_from_file(std::int32_t n);
inline void read_record_block(std::int32_t n) {
  if constexpr (store_holds_files) {
    const DbContext& ctx = *current_context;
    const std::uint64_t off =
        ctx.record_base + static_cast<std::uint64_t>(static_cast<std::uint32_t>(n)) * ctx.record_length;
    if (const std::uint8_t* held = view_at(ctx.record_fd, off, ctx.record_length)) {
      record_bytes = held;
      return;
    }
  }
  read_record_block_from_file(n);
}

// Name index entry current_name_pos into current_record (short: error 1),
// then read_record.
void read_name_entry();

// The record at name position p where the name index and the record file
// are held in memory (and p is a position), else nullptr; no read, no
// error, on DOS always nullptr.
const std::uint8_t* held_name_record(std::int32_t p);

// Asks the processor for the record at name position p (held_name_record),
// or for its name index entry alone; nothing else happens. A search asks
// for what it may probe next while it decodes the one it has.
void prefetch_name_record(std::int32_t p);
void prefetch_name_entry(std::int32_t p);

// E[b] and E[b+1] into bucket_first and bucket_end (short: error 4).
void read_bucket(std::int32_t b);

// Makes current_bucket the bucket that holds current_record (none: error 5).
// Inline for the common case of a record in the bucket of the one before.
void find_bucket_search();
inline void find_bucket() {
  if (current_bucket != -1 && bucket_first <= current_record && current_record < bucket_end) return;
  find_bucket_search();
}

// Dictionary code i of the record at rec (read_code_field: in record_bytes). Inline: a scan reads
// five codes per record.
inline std::uint32_t read_code_field_at(const std::uint8_t* rec, int i) {
  const DbContext& ctx = *current_context;
  unsigned o = ctx.code_byte[i];
  unsigned s = ctx.code_shift[i];
  unsigned w = ctx.code_bits[i];
  // The loader guarantees o*8 + s + w <= record_length*8, s < 8, w <= 32,
  // so the field lies within the five bytes from o; the eight bytes loaded
  // from o stay inside what record_bytes may read (o <= 20), and the bits
  // past the field are masked off.
  std::uint64_t acc = get_le64(rec + o) >> s;
  std::uint64_t mask = (static_cast<std::uint64_t>(1) << w) - 1;
  return static_cast<std::uint32_t>(acc & mask);
}
inline std::uint32_t read_code_field(int i) { return read_code_field_at(record_bytes, i); }

// bucket_key of the record at rec (bits 0-14 of its first word).
inline std::uint32_t record_bucket_key(const std::uint8_t* rec) {
  return (rec[0] | (rec[1] << 8)) & 0x7FFFu;
}

}  // namespace tev
