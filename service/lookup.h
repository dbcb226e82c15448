// The look-ups behind functions 4 to 8: each fills the ResultRecord (4 to
// 7) or returns a code (8) and leaves the engine state describing the record
// returned.
#pragma once

#include <cstdint>

namespace tev {

// Function 4: 0 when the call sign was found without correction, 1 otherwise.
int findcall(std::uint16_t mask, const char* text);

// Function 5: 0, or 1 when the number is out of range (record 0 returned).
int getrecord(std::uint16_t mask, std::uint32_t number);

// Function 6: 0 when found, 1 otherwise (a neighbour returned).
int findname(std::uint16_t mask, const char* surname, const char* given_name, const char* initial);

// Function 7: 0, or 1 when the position is out of range (position 0).
int getnamerecord(std::uint16_t mask, std::uint32_t position);

// Function 8: the code of the text in dictionary selector, or -1.
std::int32_t getdictcode(std::uint16_t selector, const char* text);

// Cuts a generational suffix (JR, SR, a word of I, V and X only, or an
// empty word after a final blank) off a surname: base and suffix have room
// for the whole text.
void split_suffix(const char* text, char* base, char* suffix);

}  // namespace tev
