// The option files beside the data bases.
//
// TEVDBB.DAT: 144-byte header (label first), then 9 bits per record from
// byte 144; padded so that the 2-byte read of the last record is whole.
// TEVDBX.DAT, TEVDBI.DAT: header, then one 16-bit word per record from byte
// 144: bits 0-8 the within-year part, bits 9-15 the year part.
// TEVDBZ.DAT: 104-byte header (ZIP index offset at 90, entry count at 94,
// largest text record at 98, longest text at 102), the index of 5-byte
// entries sorted by key (20-bit ZIP number, 20-bit text offset, 0xFFFFF for
// none), then the text records FF FF FF, L, three zero bytes, L-2 text bytes.
// Each distinct text is stored once.
// TEVDBP.DAT, TEVDBPR.DAT: header, 32-bit pair count at 144, pairs of two
// 32-bit call keys from 148; sorted on the first key (P) or the second (PR).
// USERDB.DAT: capacity 1000 and count, 1000 index slots of (32-bit call key,
// 16-bit slot) sorted by key, then 181-byte user records from 6004.
#pragma once

#include <string>

#include "tools/writer/encoding.h"
#include "tools/writer/prepare.h"
#include "tools/writer/tevdb_writer.h"

namespace tev::writer {

constexpr std::size_t max_zip_text = 31;
constexpr std::size_t userdb_capacity = 1000;
constexpr std::uint32_t zip_no_text = 0xFFFFF;

enum class DateFile { birth, expiration, first_licensed };

// records: the prepared main records in call sign order.
Bytes date_file(const DataSet& set, const PreparedBase& main, DateFile which);

// "" on success, else the message.
std::string zip_file(const DataSet& set, Bytes& out);
std::string xref_files(const DataSet& set, Bytes& forward, Bytes& reverse);
std::string userdb_file(const DataSet& set, Bytes& out);

}  // namespace tev::writer
