// Fields of the 160-byte result record as the two tools print them, read
// from the reply block the library keeps (tev_record.raw; the record starts
// at reply offset 4, offsets below are reply offsets): the tools show the
// texts as the service made them, blanks included. Numbers little-endian.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "clients/include/tev/tev.h"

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

// The text of a field of the given width; a field without its terminating
// zero is cut at the width.
inline std::string field_text(const std::uint8_t* reply, int offset, int width) {
  const char* p = reinterpret_cast<const char*>(reply + offset);
  std::size_t n = 0;
  while (n < static_cast<std::size_t>(width) && p[n] != '\0') ++n;
  return std::string(p, n);
}

// The service's own status number of a library status, as the tools print
// it: 255 when the service went away or never answered.
inline int service_status(int status) {
  switch (status) {
    case TEV_OK:
    case TEV_NOT_FOUND:
    case TEV_REFUSED:
    case TEV_UNKNOWN_FUNCTION:
    case TEV_SERVICE_ERROR:
      return status;
    default:
      return 255;
  }
}

using ServiceHandle = std::unique_ptr<tev_handle, decltype(&tev_close)>;

// Opens a handle for the service the TEVAPI variable names and makes the
// install check; empty when no service answers (after the reason a runtime
// directory was refused, if it was, on standard error).
ServiceHandle open_service();

}  // namespace tev::clients
