// TEVDBL.DAT, the position of each ZIP code (the centre of its ZIP code
// tabulation area, not of any address in it):
//   the 144-byte header of the option files (the set's label first; the
//   entry count at 128),
//   +144 u32 entry count,
//   +148 entries of 12 bytes, sorted by ZIP number, each ZIP once:
//        u32 ZIP number (0 - 99999), s32 latitude and s32 longitude in
//        millionths of a degree (north and east positive).
// All numbers little-endian.
#pragma once

#include <string>

#include "tools/writer/encoding.h"
#include "tools/writer/tevdb_writer.h"

namespace tev::writer {

constexpr std::size_t location_entries_at = 148;
constexpr std::size_t location_entry_size = 12;

// "" on success, else the message (naming the entry's where).
std::string location_file(const DataSet& set, Bytes& out);

}  // namespace tev::writer
