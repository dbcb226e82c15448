// Letter codes and call_key.
#include "service/callsign.h"

#include <cstdint>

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

namespace {

// letter_code_or_fail of every byte value, for the key made once per record
// returned (the user data base look-up).
struct LetterTable {
  std::int8_t code[256];
  constexpr LetterTable() : code() {
    for (int c = 0; c < 256; ++c) code[c] = -1;
    code[static_cast<unsigned char>(' ')] = 0;
    for (int c = 'A'; c <= 'Z'; ++c) code[c] = static_cast<std::int8_t>(c - 64);
  }
};
constexpr LetterTable letters;

inline int table_code(char c) { return letters.code[static_cast<unsigned char>(c)]; }

}  // namespace

bool call_key_checked(const char* form, std::uint32_t* key) {
  int c1 = table_code(form[0]);
  int c2 = table_code(form[1]);
  int c4 = table_code(form[3]);
  int c5 = table_code(form[4]);
  int c6 = table_code(form[5]);
  if ((c1 | c2 | c4 | c5 | c6) < 0) return false;
  std::uint32_t digit = static_cast<std::uint32_t>(static_cast<unsigned char>(form[2]) - 48u) & 15u;
  *key = static_cast<std::uint32_t>(c2) | (static_cast<std::uint32_t>(c1) << 5) |
         (static_cast<std::uint32_t>(c6) << 10) | (static_cast<std::uint32_t>(c5) << 16) |
         (static_cast<std::uint32_t>(c4) << 21) | (digit << 26);
  return true;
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
