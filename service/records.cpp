// Record, record block, name index and call index readers.
#include "service/records.h"

#include <cstring>

#include "platform/dos_file.h"
#include "service/context.h"
#include "service/le.h"
#include "service/page_cache.h"
#include "service/protocol.h"
#include "service/raise.h"
#include "service/state.h"

namespace tev {

void read_record(std::int32_t n) {
  const DbContext& ctx = *current_context;
  if (block_first <= n && n < block_end) {
    std::memcpy(record_buffer, record_block + block_lead + (n - block_first) * ctx.record_length,
                ctx.record_length);
    return;
  }
  std::uint32_t off = ctx.record_base + static_cast<std::uint32_t>(n) * ctx.record_length;
  long got = cached_pread(ctx.record_fd, record_buffer, ctx.record_length, off);
  if (got < static_cast<long>(ctx.record_length)) raise_error(err_record);
}

void read_record_block(std::int32_t n) {
  const DbContext& ctx = *current_context;
  if (!(block_first <= n && n < block_end)) {
    std::uint32_t off = ctx.record_base + static_cast<std::uint32_t>(n) * ctx.record_length;
    block_first = n;
    block_lead = static_cast<std::uint16_t>(off % 512);
    std::int64_t end = static_cast<std::int64_t>(n) + (1024 - block_lead) / ctx.record_length;
    if (end > static_cast<std::int64_t>(ctx.record_count)) end = ctx.record_count;
    block_end = static_cast<std::int32_t>(end);
    long need = block_lead + static_cast<long>(block_end - block_first) * ctx.record_length;
    long got = platform::dos_pread(ctx.record_fd, record_block, sizeof record_block, off - off % 512);
    if (got < 0 || got < need || block_end <= block_first) {
      block_first = 0;
      block_end = 0;
      raise_error(err_record_block);
    }
  }
  std::memcpy(record_buffer, record_block + block_lead + (n - block_first) * ctx.record_length,
              ctx.record_length);
}

void read_name_entry() {
  const DbContext& ctx = *current_context;
  std::uint32_t p = static_cast<std::uint32_t>(current_name_pos);
  std::uint64_t off = ctx.name_index_base + (static_cast<std::uint64_t>(p) * 5) / 2;
  std::uint8_t b[3];
  if (cached_pread(ctx.name_index_fd, b, 3, off) < 3) raise_error(err_name_entry);
  current_record = static_cast<std::int32_t>((p & 1) ? packed20_odd(b) : packed20_even(b));
  read_record(current_record);
}

void read_bucket(std::int32_t b) {
  const DbContext& ctx = *current_context;
  current_bucket = b;
  std::uint8_t e[6];
  std::uint64_t off = ctx.call_index_base + (static_cast<std::uint64_t>(b) * 5) / 2;
  if (cached_pread(ctx.call_index_fd, e, 6, off) < 6) raise_error(err_call_index);
  if ((b & 1) == 0) {
    bucket_first = static_cast<std::int32_t>(packed20_even(e));
    bucket_end = static_cast<std::int32_t>(packed20_odd(e + 2));
  } else {
    bucket_first = static_cast<std::int32_t>(packed20_odd(e));
    bucket_end = static_cast<std::int32_t>(packed20_even(e + 3));
  }
}

void find_bucket() {
  if (current_bucket != -1 && bucket_first <= current_record && current_record < bucket_end) return;
  std::int32_t lo = 0;
  std::int32_t hi = bucket_count - 1;
  for (;;) {
    if (hi < lo) raise_error(err_no_bucket);
    std::int32_t mid = (lo + hi) / 2;
    read_bucket(mid);
    if (current_record < bucket_first) {
      hi = mid - 1;
    } else if (current_record >= bucket_end) {
      lo = mid + 1;
    } else {
      return;
    }
  }
}

std::uint32_t read_code_field(int i) {
  const DbContext& ctx = *current_context;
  unsigned o = ctx.code_byte[i];
  unsigned s = ctx.code_shift[i];
  unsigned w = ctx.code_bits[i];
  if (w == 0) return 0;
  // The loader guarantees o*8 + s + w <= record_length*8, s < 8, w <= 32,
  // so the field lies within the five bytes from o.
  std::uint64_t acc = 0;
  unsigned nbytes = (s + w + 7) / 8;
  for (unsigned k = 0; k < nbytes; ++k) acc |= static_cast<std::uint64_t>(record_buffer[o + k]) << (8 * k);
  acc >>= s;
  std::uint64_t mask = (static_cast<std::uint64_t>(1) << w) - 1;
  return static_cast<std::uint32_t>(acc & mask);
}

}  // namespace tev
