// Unpacking the manifest entries into dest_dir.
//
// Entry layouts in the packed data (little-endian), each starting on a
// 512-byte block boundary and padded to the next one:
//   stored  the file content as it is (name not ending in "Z");
//   packed  32-bit count N, one (256, 2) LZ-Huffman stream of N bytes
//           (name ending in "Z", installed with "T" for it);
//   split   36-byte header: N0 (4), A0..A3 (4 x 4), B0..B3 (4 x 4); a
//           (256, 2) stream of N0 bytes from offset 36, then for section k
//           a (64, 3) stream of Ak six-bit symbols from entry offset Bk
//           (name ending in "Z" with "2" as its sixth character).
#include <cstring>
#include <string>

#include "install/check_list.h"
#include "install/earlier.h"
#include "install/installer_state.h"
#include "install/lz_unpack.h"
#include "install/media_errors.h"
#include "install/packdb_format.h"
#include "install/packed_data.h"
#include "install/screens.h"
#include "install/written_crc.h"
#include "platform/dos_io.h"

namespace tev::install {
namespace {

std::uint32_t next_u32() {
  std::uint32_t v = next_input_byte();
  v |= static_cast<std::uint32_t>(next_input_byte()) << 8;
  v |= static_cast<std::uint32_t>(next_input_byte()) << 16;
  v |= static_cast<std::uint32_t>(next_input_byte()) << 24;
  return v;
}

void put_byte_symbol(std::uint8_t s) { put_output_byte(s); }
void put_six_bit_symbol(std::uint8_t s) { put_six_bit(s & 0x3F); }

// What the packed data say of themselves does not hold: the entry is
// damaged, whether or not a check file would have told.
[[noreturn]] void damaged() {
  report_fatal("Damaged file %s", state.output.path.c_str());
}

// The packed data must say the size the manifest gives, the sections must
// begin where the reader has not yet passed, and every stream must end as
// the packer ends one.
void unpack_split(std::uint32_t size) {
  PackedInput& in = state.input;
  fill_input();
  // The header lies in the entry's first block; it is taken byte by byte so
  // that a damaged file with less than a block left cannot be overrun.
  in.consumed = 0;
  std::uint32_t n0 = next_u32();
  std::uint32_t a[4], b[4];
  for (std::uint32_t& v : a) v = next_u32();
  for (std::uint32_t& v : b) v = next_u32();
  in.consumed = 36;
  if (split_installed_size(n0, a) != size) damaged();
  if (!lz_unpack(n0, 256, 2, next_input_byte, put_byte_symbol)) damaged();
  for (int k = 0; k < 4; ++k) {
    if (in.consumed > b[k]) damaged();
    while (in.consumed < b[k]) next_input_byte();
    if (!lz_unpack(a[k], 64, 3, next_input_byte, put_six_bit_symbol)) damaged();
    while (state.output.group_position != 0) put_six_bit(0);
    flush_output();
    align_section();
  }
  skip_to_block();
}

void unpack_packed(std::uint32_t size) {
  fill_input();
  std::uint32_t n = next_u32();
  if (n != size) damaged();
  if (!lz_unpack(n, 256, 2, next_input_byte, put_byte_symbol)) damaged();
  flush_output();
  skip_to_block();
}

void unpack_stored(std::uint32_t size) {
  PackedInput& in = state.input;
  OutputFile& out = state.output;
  std::uint32_t remaining = size;
  while (remaining != 0) {
    fill_input();
    std::uint32_t n = remaining;
    if (in.available < n) n = in.available;
    if (kOutputBytes < n) n = kOutputBytes;
    long wrote = platform::far_file_write(out.handle, state.input_buffer, in.position, n);
    if (wrote != static_cast<long>(n)) report_fatal("Cannot write %s", out.path.c_str());
    written_put_far(out.written, state.input_buffer, in.position, n);
    std::uint32_t m = (n + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
    add_progress(m);
    remaining -= n;
    consume_input(m);
    check_stop_key();
  }
}

}  // namespace

void unpack_entries() {
  for (int i = 0; i < state.entry_count; ++i) {
    const ManifestEntry& e = state.entries[i];
    std::string name(e.name, strnlen(e.name, sizeof e.name));
    EntryForm form = entry_form(name);
    std::string target = installed_name(name);
    show_file_name(target);

    OutputFile& out = state.output;
    out = OutputFile{};
    out.path = state.dest_dir + target;
    written_start(out.written);
    verify_listed(target);
    // A negative size is no size a file can have.
    if (e.size < 0) damaged();
    const auto size = static_cast<std::uint32_t>(e.size);
    make_room_for(target);
    journal_name(target);
    out.handle = platform::file_create(out.path, 0644);
    if (out.handle < 0) report_fatal("Cannot create %s", out.path.c_str());
    note_written(target);

    switch (form) {
      case EntryForm::split: unpack_split(size); break;
      case EntryForm::packed: unpack_packed(size); break;
      case EntryForm::stored: unpack_stored(size); break;
    }
    int closed = platform::file_close(out.handle);
    out.handle = -1;
    if (closed != 0) report_retry("Cannot close %s", out.path.c_str());
    if (written_size(out.written) != size) damaged();
    verify_written(target, written_size(out.written), written_value(out.written));
  }
  // Data beyond the last entry mean an entry ended before its real end.
  if (state.entry_count > 0 && !packed_data_end_here()) damaged();
  verify_nothing_missing();
  show_file_name("");
}

}  // namespace tev::install
