// Decoding of the record in record_bytes into the ResultRecord, and the
// overlay of a user data base entry.
//
// Record bytes 0-5: W (bytes 0-1) holds c2 in bits 0-4, c1 in 5-9, c6 in
// 10-14. Main: ZIP number 17 bits (bytes 2, 3, byte 4 bit 0), birth year
// byte 4 bits 1-7, class index byte 5 bits 0-2. Canada: postal code P 27
// bits (bytes 2-4, byte 5 bits 0-2). Both: middle initial byte 5 bits 3-7.
// c3 c4 c5 come from the record's bucket.
#pragma once

#include <cstdint>

#include "service/le.h"
#include "service/state.h"

namespace tev {

void decode_surname();
// decode_surname for a record whose surname text is already known (the
// text that dict_text gives for its code, of length characters): the same
// fields, no dictionary read.
void decode_surname_known(const char* text, int length);
void decode_given_name();
void decode_initial();
void decode_remaining();
void decode_record();

void overlay_user_entry();
void apply_user_entry(const std::uint8_t* entry, bool alone);

// The 27-bit value of a six-character Canadian postal code (letter, digit,
// letter, digit, letter, digit; small letters count as capitals), or -1.
std::int32_t pack_postal_code(const char* text);

// Starts a request that fills the ResultRecord (inline: one per record of
// a walk).
inline void begin_result(std::uint16_t mask) {
  skip_mask = mask;
  put_le16(result_record + rr::text_skipped, 0x7F);
}

}  // namespace tev
