// TEVDBT.DAT, the trustee of each club licence whose licence files name
// one:
//   the 144-byte header of the option files (the set's label first; the
//   entry count at 128),
//   +144 u32 entry count,
//   +148 entries of 8 bytes, sorted by the first key, each licence once:
//        u32 call key of the licence's call sign, u32 call key of its
//        trustee's call sign (the 32-bit call key of the cross-reference
//        files; bits 15, 30 and 31 are 0).
// All numbers little-endian. The file is exactly 148 + 8 x count bytes.
#pragma once

#include <string>

#include "tools/writer/encoding.h"
#include "tools/writer/tevdb_writer.h"

namespace tev::writer {

constexpr std::size_t trustee_entries_at = 148;
constexpr std::size_t trustee_entry_size = 8;

// "" on success, else the message (naming the entry's where).
std::string trustee_file(const DataSet& set, Bytes& out);

}  // namespace tev::writer
