// Dictionary text streams: the windowed reader over the dictionary file,
// code to text (dict_text) and text to position (dict_find).
//
// A dictionary part is a little-endian bit string of 6-bit characters (value
// v is the character 32 + v; 63, the underscore, separates entries) starting
// at bit 0 of its start byte. Dictionaries 0 to 3 (surname, given name,
// street, city) hold: separator, entry, separator, ..., entry, separator. An
// entry is one prefix_length character L (the characters shared with the
// next entry's text) followed by the text from place L on. Dictionary 4
// (state or province) is two characters per entry, no separators. The code
// of an entry is half the position of its first character, rounded down; an
// entry of part 2 adds ceil(part-1 extent / 2).
//
// The reader holds a 1024-byte window read from a 512-byte boundary of the
// file.
#pragma once

#include <cstdint>

namespace tev {

// The comparable form of a request text: leading blanks dropped, small
// letters made capitals, runs of blanks made one, at most maximum characters,
// a single blank when nothing is left. dst has maximum + 1 bytes.
void normalize_text(const char* src, int maximum, char* dst);

// The text of code in dictionary i, at most maximum characters, into dst
// (maximum + 1 bytes). Raises 7, 8, 12 or 13.
void dict_text(int i, std::uint32_t code, char* dst, int maximum);

// Asks the processor for the bytes that dict_text(i, code, ...) will read
// first, where the dictionary file is held in memory; nothing else happens
// (no read, no error, on DOS nothing at all). The decode of a record asks
// for all of its texts at once, so their reads overlap.
void dict_prefetch(int i, std::uint32_t code);

// Position in the given part (1 or 2) of dictionary i of the entry equal to
// the normalized text, or -1. Raises 7 to 13.
std::int64_t dict_find(int i, const char* text, int part);

// Empties the per-dictionary last-text caches (a change of data base).
void clear_dict_caches();

// Forgets the window held and every kept text, so that the next read goes
// to the file (files closed or reopened).
void forget_dict_window();

}  // namespace tev
