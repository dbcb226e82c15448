// The town listing inside the service: function 69 (scantexts), of our own
// beside the scans 64 and 65. It walks a range of records as scantown or
// scanstate does and answers, for each match, the texts a town listing
// prints, as getrecord with skip_mask 0 makes them (user data base entries
// laid over): as many matches as the reply holds, with where to go on.
//
// Request (little-endian):
//   +4 u16 reply length: bytes of the caller's reply block, at least
//      scantexts_reply_min (room for the longest entry; more than 164
//      counts as 164); the entries never run past it
//   +6 u16 flags: bit 0 every town of the state (the city code is not
//      compared); the other bits 0
//   +8 u32 first record of the range
//   +12 u32 count of records in the range, at least 1
//   +16 u32 state code (dictionary 4)
//   +20 u32 city code (dictionary 3), unless flag bit 0
// Reply:
//   +4 u32 next: the first record not looked at (first + count when the
//      range is done)
//   +8 u16 entries that follow
//   +10 u16 bytes of those entries
//   +12 the entries, ascending by record: u32 record number, then seven
//      texts, each ending in a zero: call sign, licence class, surname,
//      given name, initial, street, postal code. Each is the ResultRecord
//      field up to its zero, at most the field's width (7, 2, 21, 12, 2,
//      36, 6 bytes), so an entry takes 11 to 97 bytes.
//
// A call looks at no more than scan_slice_records records and stops before
// the match whose entry would not fit (next is then that match). Statuses:
// 0 (also with nothing found); 2 for a reply length below
// scantexts_reply_min, a flag bit other than bit 0, a count of 0, a range
// that reaches past the record count, or a code beyond its dictionary
// (nothing looked at: next = first, no entries); 4 when reading record next
// failed, either way getrecord reads it: the entries before it are in the
// reply.
#pragma once

#include <cstdint>

namespace tev {

constexpr int scantexts_reply_header = 12;
constexpr int scantexts_entry_max = 4 + 8 + 3 + 22 + 13 + 3 + 37 + 7;
constexpr int scantexts_reply_min = scantexts_reply_header + scantexts_entry_max;
constexpr unsigned scantexts_any_town = 1;

// Function 69; may leave through raise_error with the reply filled as far
// as the scan came.
void scan_texts(const std::uint8_t* request, std::uint8_t* reply);

}  // namespace tev
