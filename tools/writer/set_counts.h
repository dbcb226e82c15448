// The record counts of the data set a directory holds, from the common
// header its files begin with: TEVDB1.DAT (main data base) and TEVDBVE.DAT
// (Canada) carry the count as a little-endian u32 at +128 and the format
// version (1 or 2) at +132. A file that is missing, shorter than the
// 144-byte header or of another version gives no count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tev::writer {

struct SetCounts {
  std::optional<std::uint32_t> main;
  std::optional<std::uint32_t> canada;
};

// The counts of the set in `dir` (file names matched in any case).
SetCounts read_set_counts(const std::string& dir);

}  // namespace tev::writer
