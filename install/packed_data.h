// The packed data: the reader over PACKDB.01 (from byte 512), PACKDB.02,
// ... (from byte 0), across files and floppies, and the writer of the entry
// being unpacked, with its six-bit gathering and the section alignment of
// the split form.
#pragma once

#include <cstdint>

namespace tev::install {

// Reader (state.input).
void fill_input();
std::uint8_t next_input_byte();
void consume_input(std::uint32_t n);
void skip_to_block();
// After the last entry: whether the packed data end there, that is, the
// rest of the PACKDB file being read holds nothing but zero bytes (the
// following PACKDB files, on other disks, are not looked for). Reads the
// rest of that file and closes it.
bool packed_data_end_here();

// Writer (state.output).
void put_output_byte(std::uint8_t b);
void flush_output();
void put_six_bit(std::uint8_t s);
void align_section();

// Writes every manifest entry to dest_dir.
void unpack_entries();

}  // namespace tev::install
