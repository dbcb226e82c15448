// The per-record values of the three date option files (main data base).
//
// TEVDBB.DAT: 9 bits per record from byte 144, record n's value being the
// 16-bit word at 144 + floor(9n / 8) shifted right by 9n mod 8. TEVDBX.DAT
// and TEVDBI.DAT: one 16-bit word per record at 144 + 2n, bits 0-8 the
// within-year part, bits 9-15 the year part.
//
// Each file has a 1024-byte read-ahead block from a 512-byte boundary, so a
// walk through consecutive records costs one read per block. A value counts
// as read only when the block holds both of its bytes, which is exactly when
// a 2-byte read at its offset would have returned 2 bytes.
#pragma once

#include <cstdint>

namespace tev {

// The 2 bytes at offset of the date file fd into out; short: raises code.
void read_date_word(int fd, std::uint64_t offset, std::uint8_t* out, int code);

// Forgets the read-ahead blocks (files closed or reopened).
void forget_date_blocks();

}  // namespace tev
