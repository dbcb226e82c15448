// Record, record block, name index and call index readers.
#include "service/records.h"

#include <cstdint>
#include <cstring>

#include "platform/dos_file.h"
#include "service/context.h"
#include "service/le.h"
#include "service/page_cache.h"
#include "service/protocol.h"
#include "service/raise.h"
#include "service/state.h"
#include "service/store.h"

namespace tev {
namespace {

// A walk through consecutive records (getrecord from 0 up) refills the
// 1024-byte block every 512 bytes of the file. Such a refill is taken from a
// larger read ahead of it when the bytes that read returned cover the whole
// block; any other refill, and one the read ahead does not cover (a short
// read ahead at the end of the file, or a failed one), reads the block
// itself as before, so a short block always comes from its own read.
// A DOS program has no room for the read ahead: every block is its own read.
int read_ahead_fd = -1;
#ifndef TEV_DOS
constexpr std::size_t read_ahead_size = 32768;
std::uint8_t read_ahead[read_ahead_size];
std::uint64_t read_ahead_off = 0;
std::uint64_t read_ahead_len = 0;

bool ahead_covers(int fd, std::uint64_t off) {
  return read_ahead_fd == fd && off >= read_ahead_off && off + static_cast<std::size_t>(record_block_size) <= read_ahead_off + read_ahead_len;
}
#endif

// The 1024 bytes of the record file at off (a multiple of 512) into
// record_block, as dos_pread returns them.
long read_block_bytes(int fd, std::uint64_t off, bool sequential) {
#ifdef TEV_DOS
  (void)sequential;
#else
  // A file held in memory needs no read ahead.
  if (sequential && fd >= 0 && !held_in_memory(fd)) {
    if (!ahead_covers(fd, off) && !(read_ahead_fd == fd && read_ahead_off == off)) {
      read_ahead_fd = -1;
      long got = platform::dos_pread(fd, read_ahead, read_ahead_size, off);
      if (got >= 0) {
        read_ahead_fd = fd;
        read_ahead_off = off;
        read_ahead_len = static_cast<std::uint64_t>(got);
      }
    }
    if (ahead_covers(fd, off)) {
      std::memcpy(record_block, read_ahead + (off - read_ahead_off), static_cast<std::size_t>(record_block_size));
      return static_cast<long>(static_cast<std::size_t>(record_block_size));
    }
  }
#endif
  return read_at_direct(fd, record_block, static_cast<std::size_t>(record_block_size), off);
}

}  // namespace

const std::uint8_t* record_bytes = record_buffer;

void forget_record_read_ahead() {
  read_ahead_fd = -1;
  record_bytes = record_buffer;  // a held copy may be going
}

void read_record(std::int32_t n) {
  const DbContext& ctx = *current_context;
  if (block_first <= n && n < block_end) {
    std::memcpy(record_buffer, record_block + block_lead + (n - block_first) * ctx.record_length,
                record_copy_size);
    record_bytes = record_buffer;
    return;
  }
  std::uint64_t off = ctx.record_base + static_cast<std::uint64_t>(static_cast<std::uint32_t>(n)) * ctx.record_length;
  if (const std::uint8_t* held = view_at(ctx.record_fd, off, ctx.record_length)) {
    record_bytes = held;
    return;
  }
  record_bytes = record_buffer;
  long got = read_at(ctx.record_fd, record_buffer, ctx.record_length, off);
  if (got < static_cast<long>(ctx.record_length)) raise_error(err_record);
}

void read_record_block_from_file(std::int32_t n) {
  const DbContext& ctx = *current_context;
  if (!(block_first <= n && n < block_end)) {
    // The walk goes on from the block it read last.
    const bool sequential = block_first < block_end && n == block_end;
    std::uint64_t off = ctx.record_base + static_cast<std::uint64_t>(static_cast<std::uint32_t>(n)) * ctx.record_length;
    block_lead = static_cast<std::uint16_t>(off % 512);
    // The records the block holds, counted in 64 bits: near the top of the
    // 32-bit record numbers the end may lie past what block_end can hold,
    // and such a block is refused like a short one.
    std::int64_t end = static_cast<std::int64_t>(n) + (1024 - block_lead) / ctx.record_length;
    if (end > static_cast<std::int64_t>(ctx.record_count)) end = ctx.record_count;
    const std::int64_t held = end - n;
    const bool representable = end <= INT32_MAX;
    block_first = n;
    block_end = representable ? static_cast<std::int32_t>(end) : 0;
    long need = block_lead + static_cast<long>(held) * ctx.record_length;
    long got = read_block_bytes(ctx.record_fd, off - off % 512, sequential);
    if (!representable || got < 0 || got < need || held <= 0) {
      block_first = 0;
      block_end = 0;
      raise_error(err_record_block);
    }
  }
  std::memcpy(record_buffer, record_block + block_lead + (n - block_first) * ctx.record_length,
              record_copy_size);
  record_bytes = record_buffer;
}

void read_name_entry() {
  const DbContext& ctx = *current_context;
  std::uint32_t p = static_cast<std::uint32_t>(current_name_pos);
  std::uint64_t off = ctx.name_index_base + (static_cast<std::uint64_t>(p) * 5) / 2;
  std::uint8_t copy[3];
  const std::uint8_t* b = view_at(ctx.name_index_fd, off, 3);
  if (b == nullptr) {
    if (read_at(ctx.name_index_fd, copy, 3, off) < 3) raise_error(err_name_entry);
    b = copy;
  }
  current_record = static_cast<std::int32_t>((p & 1) ? packed20_odd(b) : packed20_even(b));
  read_record(current_record);
}

const std::uint8_t* held_name_record(std::int32_t pos) {
  if constexpr (!store_holds_files) return nullptr;
  const DbContext& ctx = *current_context;
  if (pos < 0 || static_cast<std::uint32_t>(pos) >= ctx.record_count) return nullptr;
  const std::uint32_t p = static_cast<std::uint32_t>(pos);
  const std::uint8_t* b = view_at(ctx.name_index_fd, ctx.name_index_base + (static_cast<std::uint64_t>(p) * 5) / 2, 3);
  if (b == nullptr) return nullptr;
  const std::uint32_t r = (p & 1) ? packed20_odd(b) : packed20_even(b);
  return view_at(ctx.record_fd, ctx.record_base + static_cast<std::uint64_t>(r) * ctx.record_length, ctx.record_length);
}

void prefetch_name_entry(std::int32_t pos) {
  if constexpr (!store_holds_files) return;
  const DbContext& ctx = *current_context;
  if (pos < 0 || static_cast<std::uint32_t>(pos) >= ctx.record_count) return;
  const std::uint64_t off = ctx.name_index_base + (static_cast<std::uint64_t>(static_cast<std::uint32_t>(pos)) * 5) / 2;
  if (const std::uint8_t* b = view_at(ctx.name_index_fd, off, 3)) __builtin_prefetch(b);
}

void prefetch_name_record(std::int32_t pos) {
  if (const std::uint8_t* rec = held_name_record(pos)) {
    __builtin_prefetch(rec);
    __builtin_prefetch(rec + current_context->record_length - 1);
  }
}

void read_bucket(std::int32_t b) {
  const DbContext& ctx = *current_context;
  current_bucket = b;
  std::uint8_t copy[6];
  std::uint64_t off = ctx.call_index_base + (static_cast<std::uint64_t>(b) * 5) / 2;
  const std::uint8_t* e = view_at(ctx.call_index_fd, off, 6);
  if (e == nullptr) {
    if (read_at(ctx.call_index_fd, copy, 6, off) < 6) raise_error(err_call_index);
    e = copy;
  }
  if ((b & 1) == 0) {
    bucket_first = static_cast<std::int32_t>(packed20_even(e));
    bucket_end = static_cast<std::int32_t>(packed20_odd(e + 2));
  } else {
    bucket_first = static_cast<std::int32_t>(packed20_odd(e));
    bucket_end = static_cast<std::int32_t>(packed20_even(e + 3));
  }
}

void find_bucket_search() {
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

}  // namespace tev
