// Trustees of club licences inside the service (Linux only): TEVDBT.DAT,
// opened and checked with the set, and function 68 (trustee), a function
// of our own beside the look-ups.
//
// TEVDBT.DAT: the 144-byte header of the option files (the set's 9-byte
// label first), +144 u32 entry count, then from +148 that many 8-byte
// entries sorted by their first key, each once: u32 call key of the
// licence's call sign, u32 call key of its trustee's (service/callsign.h;
// both keys of a call sign of one or two letters, a digit and one to three
// letters). The file is exactly 148 + 8 x count bytes long.
//
// Request: +4 text[7] the licence's call sign (capitals or small letters;
// ends at a zero or the field's end). Reply: +4 text[7] the trustee's call
// sign without blanks, zero-filled (all zeros unless status 0). Statuses:
// 0 found; 1 no trustee known, or no TEVDBT.DAT loaded; 2 the request is
// not a call sign of that form; 4 with err_trustee when an entry cannot be
// read.
#pragma once

#include <cstdint>

namespace tev {

// Bit of option_mask while TEVDBT.DAT is loaded.
constexpr std::uint16_t option_trustees = 0x80;

// Opens TEVDBT.DAT of dir (DOS path text) beside the set whose TEVDB1.DAT
// header is label and checks it. Absent: nothing happens. Of another set:
// closed, "TRUSTEES " appended to stale_option_list. Damaged: closed,
// trustees_warning() tells why. Sound: trustees_fd (files.h) is its handle
// and option_mask has option_trustees.
void trustees_open(const char* dir, const std::uint8_t* label);

// Why TEVDBT.DAT was left out at the last load as damaged ("" when it was
// not): a text naming the file.
const char* trustees_warning();

// Swaps what the look-up knows of the loaded file with a spare, beside the
// loader's swap of the handles, for a reload.
void trustees_swap_spare();

// Function 68.
void trustee_call(const std::uint8_t* request, std::uint8_t* reply);

}  // namespace tev
