// Letter codes and the 32-bit call sign key.
//
// A call sign is handled in the six-character form c1..c6: c1 c2 the prefix
// right-aligned (c1 a blank for a one-letter prefix), c3 the digit, c4 c5 c6
// the suffix left-aligned and blank-filled. A letter code is 0 for a blank
// and 1..26 for A..Z.
//
// call_key bits: 0-4 c2, 5-9 c1, 10-14 c6, 16-20 c5, 21-25 c4, 26-29 the
// digit c3; bits 15, 30 and 31 are 0. Bits 0-14 are the record's bucket_key.
#pragma once

#include <cstdint>

namespace tev {

// Letter code of c, or -1 when c is neither a blank nor A to Z.
int letter_code_or_fail(char c);

// Letter code of c; raises internal error 6 for any other character.
int letter_code(char c);

// The character of letter code c (0 a blank, else 64 + c).
inline char letter_char(unsigned c) { return c == 0 ? ' ' : static_cast<char>(64 + c); }

namespace detail {
// letter_code_or_fail of every byte value: the key is made once per record
// returned (the user data base look-up), so it is inline and table-driven.
struct LetterTable {
  std::int8_t code[256];
  constexpr LetterTable() : code() {
    for (int c = 0; c < 256; ++c) code[c] = -1;
    code[static_cast<unsigned char>(' ')] = 0;
    for (int c = 'A'; c <= 'Z'; ++c) code[c] = static_cast<std::int8_t>(c - 64);
  }
};
inline constexpr LetterTable letters;
inline int table_code(char c) { return letters.code[static_cast<unsigned char>(c)]; }
}  // namespace detail

// call_key of a six-character form; false when a letter place holds a
// character that letter_code refuses.
inline bool call_key_checked(const char* form, std::uint32_t* key) {
  int c1 = detail::table_code(form[0]);
  int c2 = detail::table_code(form[1]);
  int c4 = detail::table_code(form[3]);
  int c5 = detail::table_code(form[4]);
  int c6 = detail::table_code(form[5]);
  if ((c1 | c2 | c4 | c5 | c6) < 0) return false;
  std::uint32_t digit = static_cast<std::uint32_t>(static_cast<unsigned char>(form[2]) - 48u) & 15u;
  *key = static_cast<std::uint32_t>(c2) | (static_cast<std::uint32_t>(c1) << 5) |
         (static_cast<std::uint32_t>(c6) << 10) | (static_cast<std::uint32_t>(c5) << 16) |
         (static_cast<std::uint32_t>(c4) << 21) | (digit << 26);
  return true;
}

// The call_key bits a record's bucket gives (the digit c3 and the letters
// c4 and c5; bucket b = digit * 702 + (c4 - 1) * 27 + c5), to be joined
// with the record's bucket_key (bits 0-14).
inline std::uint32_t bucket_key_bits_of(std::uint32_t b) {
  return ((b % 27) << 16) | (((b / 27) % 26 + 1) << 21) | ((b / 702) << 26);
}

// call_key of a six-character form; raises internal error 6 on a bad
// character.
std::uint32_t call_key(const char* form);

// The six-character form of a key (the exact reverse of call_key), with its
// terminating zero: out has 7 bytes.
void decode_call_key(std::uint32_t key, char* out);

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
inline bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
inline bool is_ascii_letter(char c) { return is_ascii_upper(c) || is_ascii_lower(c); }
inline char to_ascii_upper(char c) { return is_ascii_lower(c) ? static_cast<char>(c - 32) : c; }

}  // namespace tev
