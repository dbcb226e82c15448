// The two data-base contexts and the choice of the current one.
//
// A DbContext describes one loaded data base: record count and length, the
// five code-field descriptors of a record, where each dictionary part starts
// and how many 6-bit characters it holds, label and description, the file
// handles of its four roles and the offsets of its three data areas. The
// main data base fills it from TEVDB1.DAT to TEVDB4.DAT, the Canada data base
// from TEVDBVE.DAT, whose one handle serves all four roles.
#pragma once

#include <cstdint>

namespace tev {

struct DbContext {
  std::uint32_t record_count;
  std::uint16_t record_length;
  std::uint16_t has_dict_part2;
  std::uint32_t dict_start[5];
  std::uint32_t dict2_start[5];
  std::uint32_t dict_extent[5];
  std::uint32_t dict2_extent[5];
  std::uint16_t code_byte[5];
  std::uint16_t code_shift[5];
  std::uint16_t code_bits[5];
  char data_set_label[10];
  char description[25];
  int call_index_fd;
  int name_index_fd;
  int record_fd;
  int dict_fd;
  std::uint32_t name_index_base;
  std::uint32_t call_index_base;
  std::uint32_t record_base;
};

extern DbContext main_context;
extern DbContext canada_context;
extern DbContext* current_context;

// True when TEVDBVE.DAT was loaded.
bool canada_loaded();

// Makes ctx current; ignored when the Canada data base is not loaded. A
// change of data base empties the record, bucket and dictionary caches.
void select_context(DbContext& ctx);

// A context with every field zero and its handles closed.
void clear_context(DbContext& ctx);

}  // namespace tev
