// The reading side of the packed data, as INSTALL reads them: entries taken
// in manifest order from the packed data, each from a block boundary, and
// installed byte for byte (layout: install/packdb_format.h). mkpackdb checks
// every entry with it and the tests read whole distributions with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "install/packdb_format.h"

namespace tev::mkpackdb {

using Bytes = std::vector<std::uint8_t>;

// A read position in the packed data. Bytes wanted past the end read as
// zero and set `overrun` (INSTALL would ask for a disk that does not exist).
struct PackedCursor {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
  bool overrun = false;
};

// Installs the entry at the cursor (on a block boundary) into *file and
// leaves the cursor after the entry's padding, where the next entry
// begins. Returns false with a reason for packed data that INSTALL would
// read wrongly: running past the end, a split section offset already passed,
// an entry not starting on a block boundary.
bool unpack_entry(const tev::install::ManifestItem& entry, PackedCursor& cursor,
                  Bytes* file, std::string* error);

// The file a split entry installs as, given its first part and the six-bit
// symbols of its four sections: each section gathered four symbols to three
// bytes (completed with zero symbols), its end padded or stepped back to a
// 512-byte boundary.
Bytes install_split(const Bytes& first_part, const Bytes sections[tev::install::kSplitSections]);

}  // namespace tev::mkpackdb
