// Fields of the 160-byte result record as the clients read them from a
// reply block (the record starts at reply offset 4; offsets below are reply
// offsets). Numbers little-endian.
#pragma once

#include <cstdint>
#include <string>

namespace tev::clients {

constexpr int reply_city_code = 4 + 20;
constexpr int reply_state_code = 4 + 24;
constexpr int reply_call_sign = 4 + 36;       // text[7]
constexpr int reply_licence_class = 4 + 43;   // text[2]
constexpr int reply_surname = 4 + 45;         // text[21]
constexpr int reply_given_name = 4 + 66;      // text[12]
constexpr int reply_initial = 4 + 78;         // text[2]
constexpr int reply_street = 4 + 80;          // text[36]
constexpr int reply_city = 4 + 116;           // text[21]
constexpr int reply_state = 4 + 137;          // text[3]
constexpr int reply_postal_code = 4 + 140;    // text[6]
constexpr int reply_birth_year_text = 4 + 146;  // text[3]

inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void put_le16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void put_le32(std::uint8_t* p, std::uint32_t v) {
  put_le16(p, v);
  put_le16(p + 2, v >> 16);
}

// The text of a field of the given width; a field without its terminating
// zero is cut at the width.
inline std::string field_text(const std::uint8_t* reply, int offset, int width) {
  const char* p = reinterpret_cast<const char*>(reply + offset);
  std::size_t n = 0;
  while (n < static_cast<std::size_t>(width) && p[n] != '\0') ++n;
  return std::string(p, n);
}

}  // namespace tev::clients
