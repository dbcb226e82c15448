// Dictionary parts: sorted, prefix-compressed streams of 6-bit characters.
//
// Dictionaries 0 to 3 (surname, given name, street, city): a part is a
// separator (63) followed by its entries, each followed by a separator. An
// entry is one prefix_length character L (the number of leading characters
// it shares with the NEXT entry, not stored here) and the characters of its
// text from L on. Character value v stands for the character 32 + v.
//
// The reader completes an entry's first L characters from the entries that
// follow it and never looks more than 512 bytes past the entry's first byte,
// so the builder stores a text whole (L = 0) often enough to keep every
// chain of shared prefixes short.
//
// Dictionary 4 (state): two characters per entry, concatenated, no
// separators.
//
// The code of an entry is half the position of its prefix_length character
// (dictionary 4: its index); for an entry of part 2 it is raised by half the
// part-1 extent, rounded up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tev::writer {

// Bytes from an entry's first byte to the last byte needed to decode it.
// The reader allows 512; shorter chains keep every decode cheap (a search
// decodes each entry it passes) for a few percent of compression.
constexpr std::uint32_t window_reach_limit = 128;

struct DictPart {
  std::vector<std::uint8_t> chars;  // 6-bit values; the extent is chars.size()
};

struct Dictionary {
  DictPart part[2];
  // Code of each text, by its index in the sorted list given to the builder.
  std::vector<std::uint32_t> code;
  std::uint32_t max_code = 0;
};

// texts: distinct, strictly ascending (byte-wise), each in the 6-bit
// alphabet and at most 35 characters. With part2, every third text goes to
// the second part, so both parts span the whole alphabet.
Dictionary build_text_dictionary(const std::vector<std::string>& texts, bool part2);

// texts: distinct, ascending, each exactly two characters.
Dictionary build_state_dictionary(const std::vector<std::string>& texts, bool part2);

// Whether text k goes to part 2.
inline bool in_part2(std::size_t k, bool part2) { return part2 && k % 3 == 2; }

}  // namespace tev::writer
