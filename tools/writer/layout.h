// The content of one data base (main or Canada) and the files that hold it.
//
// Record (record_length bytes): bytes 0-1 the word W (bits 0-4 letter code
// of c2, 5-9 of c1, 10-14 of c6); main: bytes 2-3 and bit 0 of byte 4 the
// 17-bit ZIP number, byte 4 bits 1-7 the birth year, byte 5 bits 0-2 the
// licence class index; Canada: the 27-bit postal code in bytes 2-4 and byte 5
// bits 0-2; byte 5 bits 3-7 the letter code of the initial. From byte 6 the
// five dictionary codes, packed as one little-endian bit string, each field
// as wide as its largest code needs.
//
// Call index: 7021 packed 20-bit entries, E[b] the first record of bucket b.
// Name index: one packed 20-bit record number per name-order position.
#pragma once

#include <cstdint>
#include <string>

#include "tools/writer/dictionary.h"
#include "tools/writer/encoding.h"
#include "tools/writer/prepare.h"
#include "tools/writer/tevdb_writer.h"

namespace tev::writer {

constexpr int bucket_count = 7020;
constexpr int max_record_length = 20;
// Dictionary 4 is scanned within one 1024-byte window from a 512-byte
// boundary: at most 1364 characters per part.
constexpr std::size_t max_states = 682;

struct CodeField {
  std::uint8_t byte = 0, shift = 0, width = 0;
};

struct BuiltBase {
  std::uint32_t count = 0;
  std::uint8_t record_length = 0;
  CodeField field[5];
  Bytes records;
  Bytes call_index;
  Bytes name_index;
  Dictionary dict[5];
};

// Computes dictionaries, codes, the record layout, the records and both
// index tables. "" on success, else the message.
std::string build_base(const PreparedBase& in, bool canada, bool part2, BuiltBase& out);

struct DictPlacement {
  std::uint32_t start[2][5] = {};   // absolute file offsets, part 1 and 2
  std::uint32_t extent[2][5] = {};  // in characters
};

// Appends the dictionary area to file: dictionary 4 (both parts on 512-byte
// boundaries), the second parts of dictionaries 0-3, then part 1 of
// dictionaries 0 to 3, dictionaries 1 to 3 on 512-byte boundaries, and
// padding so that dictionary 3 and the padding after it are a multiple of
// 1536 bytes (a whole number of 3-byte groups ending on a 512-byte boundary)
// and at least 1536 bytes follow the last part.
void place_dictionaries(Bytes& file, const BuiltBase& base, bool part2, DictPlacement& where);

// The 144-byte common header of the data set.
Bytes common_header(const DataSet& set, std::uint32_t count);

Bytes record_file(const DataSet& set, const BuiltBase& base);      // TEVDB1.DAT
Bytes dictionary_file(const DataSet& set, const BuiltBase& base);  // TEVDB2.DAT
Bytes call_index_file(const DataSet& set, const BuiltBase& base);  // TEVDB3.DAT
Bytes name_index_file(const DataSet& set, const BuiltBase& base);  // TEVDB4.DAT
Bytes canada_file(const DataSet& set, const BuiltBase& base);      // TEVDBVE.DAT

}  // namespace tev::writer
