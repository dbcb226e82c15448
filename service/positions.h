// ZIP positions inside the service (Linux only): TEVDBL.DAT, opened and
// checked with the set, and function 66 (zipposition), a function of our own
// beside the look-ups.
//
// TEVDBL.DAT: the 144-byte header of the option files (the set's 9-byte
// label first), +144 u32 entry count, then from +148 that many 12-byte
// entries sorted by ZIP number, each ZIP once: u32 ZIP number (0 - 99999),
// s32 latitude (-90000000 - 90000000) and s32 longitude (-180000000 -
// 180000000) in millionths of a degree, north and east positive. The file
// is exactly 148 + 12 x count bytes long.
//
// Request: +4 text[5] the ZIP code's five digits. Reply: +4 s32 latitude,
// +8 s32 longitude (millionths of a degree; 0 unless status 0). Statuses:
// 0 found; 1 no position for the ZIP code, or no TEVDBL.DAT loaded; 2 the
// request is not five digits; 4 with err_position when an entry cannot be
// read.
#pragma once

#include <cstdint>

namespace tev {

// Bit of option_mask while TEVDBL.DAT is loaded.
constexpr std::uint16_t option_zip_positions = 0x40;

// Opens TEVDBL.DAT of dir (DOS path text) beside the set whose TEVDB1.DAT
// header is label (its first 9 bytes count) and checks it. Absent: nothing
// happens. Of another set: closed, "POSITIONS " appended to
// stale_option_list. Damaged: closed, positions_warning() tells why. Sound:
// positions_fd (files.h) is its handle and option_mask has
// option_zip_positions.
void positions_open(const char* dir, const std::uint8_t* label);

// Why TEVDBL.DAT was left out at the last load as damaged ("" when it was
// not): a text naming the file.
const char* positions_warning();

// Swaps what the look-up knows of the loaded file (its entry count) with a
// spare, beside the loader's swap of the handles, for a reload.
void positions_swap_spare();

// Function 66.
void zip_position(const std::uint8_t* request, std::uint8_t* reply);

}  // namespace tev
