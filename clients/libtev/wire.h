// Request and reply blocks of the service functions as the library builds
// and reads them. A request block: 4-byte header (function code, two bytes
// 0, db_select), then the function's parameters; a reply block: status,
// error code, two reserved bytes, then the function's results. Numbers
// little-endian.
#pragma once

#include <cstdint>

#include "clients/include/tev/tev.h"

namespace tev::lib {

constexpr int max_request = 64;
constexpr int max_reply = 164;
// The status a call gets when the connection failed under it; the service
// never answers it.
constexpr std::uint8_t lost_status = 255;

// One call as it goes on the wire: the request block and the length of the
// reply block (whose bytes start as zeros).
struct WireCall {
  std::uint8_t request[max_request];
  std::uint8_t lq = 0;
  std::uint8_t lr = 0;
  std::uint8_t function = 0;
};

// The length of the reply block of a function, 0 for one the library does
// not offer.
int reply_length(int function);

// Builds the request of a call; TEV_OK or TEV_BAD_ARGUMENT.
int encode_call(const tev_call& call, WireCall* wire);

// The library status of a reply's status byte.
int map_status(std::uint8_t status);

// Decodes the record of a reply block of lr bytes into a record that starts
// zeroed (the fields past lr stay zero). this_year places the two-digit
// years.
void decode_record(const std::uint8_t* reply, int lr, int this_year, tev_record* record);

// Fills the answer of a call from its reply block.
void decode_answer(const WireCall& wire, const std::uint8_t* reply, int this_year,
                   tev_answer* answer);

// The calendar date of a year and a day of the year (1-366); all zero when
// the day is 0 or no day of that year.
tev_date date_of_day(int year, int day);

// The full year of a two-digit year part: the latest year not after
// this_year + ahead.
int full_year(int two_digit, int this_year, int ahead);

inline std::uint32_t le16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}
inline std::uint32_t le32(const std::uint8_t* p) {
  return le16(p) | le16(p + 2) << 16;
}
inline void put_le16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_le32(std::uint8_t* p, std::uint32_t v) {
  put_le16(p, v);
  put_le16(p + 2, v >> 16);
}

}  // namespace tev::lib
