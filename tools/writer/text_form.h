// The forms in which texts and call signs are stored.
//
// Stored text: capitals, leading blanks dropped, runs of blanks made one,
// trailing blank dropped, an empty text becomes one blank. Dictionary texts
// use the 6-bit alphabet: characters 32 ('\x20') to 94 ('^'); 95 ('_') is the
// stream separator and never occurs in a text.
//
// Six-character call sign form c1..c6: prefix right-aligned in c1 c2 (c1 a
// blank for a one-letter prefix), the digit in c3, the suffix left-aligned in
// c4 c5 c6 and filled with blanks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tev::writer {

// The stored form of a text (see above).
std::string store_form(std::string_view text);

// The first character of text outside the 6-bit alphabet, or nullopt.
std::optional<char> outside_alphabet(std::string_view text);

// Quotes a text for a message, showing bytes that are not printable as \xNN.
std::string quoted(std::string_view text);

// Letter code: 0 a blank, 1..26 the letters A..Z.
inline std::uint32_t letter_code(char c) { return c == ' ' ? 0u : static_cast<std::uint32_t>(c - 'A' + 1); }

// Parses a call sign (surrounding blanks ignored, either case): an optional
// letter, a letter, a digit and one to three letters. Returns the
// six-character form, or nullopt when the text is not a call sign.
std::optional<std::string> call_form(std::string_view text);

// bucket = ((digit x 26) + letter_code(c4) - 1) x 27 + letter_code(c5).
std::uint32_t call_bucket(const std::string& form);
// bucket_key = letter_code(c6) x 1024 + letter_code(c1) x 32 + letter_code(c2).
std::uint32_t call_bucket_key(const std::string& form);
// The 32-bit call_key of the user data base and the cross-reference files.
std::uint32_t call_key(const std::string& form);

// Cuts a generational suffix (JR, SR, roman numerals of I V X) off a stored
// surname: base and suffix, the suffix empty when there is none.
struct SplitName {
  std::string base;
  std::string suffix;
};
SplitName split_suffix(const std::string& surname);

// A Canadian postal code (letter digit letter digit letter digit, either
// case, one blank allowed after the third character) packed into 27 bits;
// nullopt when malformed.
std::optional<std::uint32_t> pack_postal_code(std::string_view text);

// Five decimal digits as a number; nullopt otherwise.
std::optional<std::uint32_t> zip_number(std::string_view text);

// The index of a licence class letter in "NTGAECRM" (either case), or -1.
int class_index(char c);

}  // namespace tev::writer
