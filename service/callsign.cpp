// Letter codes and call_key.
#include "service/callsign.h"

#include "service/protocol.h"
#include "service/raise.h"

namespace tev {

int letter_code_or_fail(char c) {
  if (c == ' ') return 0;
  if (is_ascii_upper(c)) return c - 64;
  return -1;
}

int letter_code(char c) {
  int v = letter_code_or_fail(c);
  if (v < 0) raise_error(err_letter);
  return v;
}

std::uint32_t call_key(const char* form) {
  std::uint32_t key = 0;
  if (!call_key_checked(form, &key)) raise_error(err_letter);
  return key;
}

void decode_call_key(std::uint32_t key, char* out) {
  out[6] = '\0';
  static const int places[5] = {1, 0, 5, 4, 3};  // c2, c1, c6, c5, c4
  for (int i = 0; i < 5; ++i) {
    out[places[i]] = letter_char(key & 31u);
    key >>= 5;
    if (places[i] == 5) key >>= 1;  // bit 15 is not part of any field
  }
  out[2] = static_cast<char>('0' + (key & 15u));
}

}  // namespace tev
