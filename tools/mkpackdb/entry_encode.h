// The writing side of the packed data entries (layout:
// install/packdb_format.h): stored, packed, and the split form of
// TEVDB2.DAT. Every entry comes out padded to whole 512-byte blocks, with at
// least one unused byte after each of its streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "install/packdb_format.h"

namespace tev::mkpackdb {

using Bytes = std::vector<std::uint8_t>;

Bytes encode_stored_entry(const Bytes& file);
Bytes encode_packed_entry(const Bytes& file);

// TEVDB2.DAT as the split form carries it: the first part is everything
// before dictionary 0's part-1 text; the four sections are the part-1 texts
// of dictionaries 0 to 3 with what follows each up to the next (up to the
// end of the file for dictionary 3).
struct SplitPlan {
  std::uint32_t start[tev::install::kSplitSections] = {};  // file offset of section k
  std::uint32_t symbols[tev::install::kSplitSections] = {};  // six-bit symbols of section k
};

// Finds the part-1 starts of dictionaries 0 to 3 in the TEVDB2.DAT header
// (at 144 + 8k, or, when the second-part flag at 134 is set, in the
// 80-byte directory that entry 0 points to) and chooses the section
// lengths so that INSTALL rebuilds the file byte for byte. That needs the
// starts in order, dictionaries 1 to 3 on 512-byte boundaries, and an end
// that a last section can reach exactly: a length from dictionary 3's start
// that is a multiple of 3 and a file that ends on a block boundary or at
// most 256 bytes into a block. Returns false with the reason otherwise.
bool plan_split(const Bytes& file, SplitPlan* plan, std::string* why);

// The split entry for a plan from plan_split.
Bytes encode_split_entry(const Bytes& file, const SplitPlan& plan);

// The six-bit symbols of a section: the bytes from `start`, `symbols` / 4 * 3
// of them (zero past the end of the file), three bytes to four symbols.
Bytes section_symbols(const Bytes& file, std::uint32_t start, std::uint32_t symbols);

}  // namespace tev::mkpackdb
