// multiplex_text_value; see multiplex_text.h.
#include "platform/multiplex_text.h"

#include <cstdint>

namespace tev::platform {

int multiplex_text_value(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // Unsigned, so a long digit string wraps without undefined behaviour; the low 16 bits stay exact
  // because 65536 divides 2^32: "65689" gives 153.
  std::uint32_t value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    ++p;
  }
  if (negative) value = 0u - value;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFFu));
}

int client_multiplex_number(const char* text) {
  if (text == nullptr) return default_multiplex_number;
  int v = multiplex_text_value(text);
  // Text without digits reads as 0 and so takes the default, as does "40000", which reads as
  // -25536.
  return v > 0 && v < 255 ? v : default_multiplex_number;
}

}  // namespace tev::platform
