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

// call_key of a six-character form; false when a letter place holds a
// character that letter_code refuses.
bool call_key_checked(const char* form, std::uint32_t* key);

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
