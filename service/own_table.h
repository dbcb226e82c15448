// The option files of our own beside the set (Linux only: TEVDBL.DAT,
// TEVDBT.DAT): the 144-byte header of the option files (the set's 9-byte
// label first), +144 u32 entry count, then from +148 that many entries of
// one fixed size, and nothing behind them. Opening one checks all of that
// and hands every entry once to a check of its own.
#pragma once

#include <cstdint>

namespace tev {

constexpr std::uint64_t own_table_entries_at = 148;

struct OwnTable {
  const char* name;           // "TEVDBL.DAT"
  const char* stale_name;     // "POSITIONS ": its word in the out-of-date list
  std::uint32_t entry_size;   // at most 16
  std::uint32_t max_entries;  // more is damage, and the warning says too_many
  const char* too_many;       // "holds more entries than there are ZIP codes"
  // nullptr when the entry is sound (after the one before it, whose bytes
  // are `before`, nullptr for the first), else why the file is left out.
  const char* (*check)(const std::uint8_t* entry, const std::uint8_t* before);
};

// Opens the table in dir (DOS path text) beside the set whose TEVDB1.DAT
// header is label. Returns its handle with *count its entries when sound;
// -1 otherwise: absent; of another set (its stale_name appended to
// stale_option_list); damaged (closed, and warning, of warning_size bytes,
// says "DIR\NAME why").
int own_table_open(const OwnTable& table, const char* dir, const std::uint8_t* label, std::uint32_t* count,
                   char* warning, int warning_size);

}  // namespace tev
