// The engine state shared by the look-ups: the record just read and where it
// came from, the record read-ahead block, the request's skip_mask and the
// 160-byte ResultRecord.
//
// ResultRecord layout (little-endian):
//   +0 u32 record_number      +4 s32 name_position     +8 u32 surname_code
//   +12 u32 given_name_code   +16 u32 street_code      +20 u32 city_code
//   +24 u32 state_code        +28 u32 postal_value     +32 u16 birth_year
//   +34 u16 text_skipped      +36 text[7] call_sign    +43 text[2] licence_class
//   +45 text[21] surname      +66 text[12] given_name  +78 text[2] initial
//   +80 text[36] street       +116 text[21] city       +137 text[3] state
//   +140 text[6] postal_code  +146 text[3] birth_year_text
//   +149 u16 birth_day        +151 u16 expiration_day  +153 u8 expiration_year
//   +154 u16 first_licensed_day  +156 u8 first_licensed_year
//   +157 u8 user_flags        +158 2 bytes reserved
#pragma once

#include <cstdint>

namespace tev {

namespace rr {
constexpr int record_number = 0;
constexpr int name_position = 4;
constexpr int surname_code = 8;
constexpr int given_name_code = 12;
constexpr int street_code = 16;
constexpr int city_code = 20;
constexpr int state_code = 24;
constexpr int postal_value = 28;
constexpr int birth_year = 32;
constexpr int text_skipped = 34;
constexpr int call_sign = 36;
constexpr int licence_class = 43;
constexpr int surname = 45;
constexpr int given_name = 66;
constexpr int initial = 78;
constexpr int street = 80;
constexpr int city = 116;
constexpr int state = 137;
constexpr int postal_code = 140;
constexpr int birth_year_text = 146;
constexpr int birth_day = 149;
constexpr int expiration_day = 151;
constexpr int expiration_year = 153;
constexpr int first_licensed_day = 154;
constexpr int first_licensed_year = 156;
constexpr int user_flags = 157;
constexpr int size = 160;
}  // namespace rr

// Bits of skip_mask and text_skipped.
constexpr std::uint16_t skip_surname = 0x01;
constexpr std::uint16_t skip_given_name = 0x02;
constexpr std::uint16_t skip_street = 0x04;
constexpr std::uint16_t skip_city = 0x08;
constexpr std::uint16_t skip_state = 0x10;
constexpr std::uint16_t skip_postal_code = 0x20;
constexpr std::uint16_t skip_birth_year = 0x40;

extern std::uint8_t result_record[rr::size];
extern std::uint16_t skip_mask;

extern std::int32_t current_record;
extern std::int32_t current_name_pos;
extern std::int32_t current_bucket;
extern std::int32_t bucket_first;
extern std::int32_t bucket_end;

// The raw record (at most 20 bytes); the slack behind it lets the code-field
// reader load 8 bytes from any offset of a record.
extern std::uint8_t record_buffer[32];

// The 1024 bytes read ahead, and slack behind them so that a record is
// copied out with one fixed-size copy of record_copy_size bytes (a record
// has at most 20; record_buffer takes the rest, which nothing reads).
constexpr int record_block_size = 1024;
constexpr int record_copy_size = 20;
extern std::uint8_t record_block[record_block_size + record_copy_size];
extern std::int32_t block_first;
extern std::int32_t block_end;
extern std::uint16_t block_lead;

// The surname as decoded in full (up to 24 characters); the ResultRecord
// field holds its first 20.
extern char full_surname[25];

// Empties the caches that belong to the current data base.
void clear_record_caches();

// Forgets the bytes read ahead of the record block (records.cpp).
void forget_record_read_ahead();

// Puts the record state back to what a fresh process has.
void reset_record_state();

}  // namespace tev
