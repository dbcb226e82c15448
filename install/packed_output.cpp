// The writer of the entry being unpacked; see packed_data.h.
//
// Six-bit symbols s0..s3 are gathered into three bytes, lowest first:
// s0 + s1 * 64 + s2 * 4096 + s3 * 262144. A section of the split form ends
// on a 512-byte boundary of the file: more than 256 bytes into a block it
// is padded with zero bytes, 1 to 256 bytes into one the next section is
// written over them.
#include <cstdio>

#include "install/installer_state.h"
#include "install/media_errors.h"
#include "install/packdb_format.h"
#include "install/packed_data.h"
#include "install/screens.h"
#include "platform/dos_io.h"

namespace tev::install {

void put_output_byte(std::uint8_t b) {
  OutputFile& out = state.output;
  platform::far_set(state.output_buffer, out.fill++, b);
  if (out.fill == kOutputBytes) {
    flush_output();
    check_stop_key();
  }
}

void flush_output() {
  OutputFile& out = state.output;
  if (out.fill == 0) return;
  long wrote = platform::far_file_write(out.handle, state.output_buffer, 0, out.fill);
  if (wrote != static_cast<long>(out.fill)) report_fatal("Cannot write %s", out.path.c_str());
  written_put_far(out.written, state.output_buffer, 0, out.fill);
  add_progress(out.fill);
  out.fill = 0;
}

void put_six_bit(std::uint8_t s) {
  OutputFile& out = state.output;
  switch (out.group_position) {
    case 0:
      out.b0 = s;
      out.group_position = 1;
      break;
    case 1:
      out.b0 = static_cast<std::uint8_t>(out.b0 | ((s * 64) & 0xFF));
      out.b1 = static_cast<std::uint8_t>(s / 4);
      out.group_position = 2;
      break;
    case 2:
      out.b1 = static_cast<std::uint8_t>(out.b1 | ((s * 16) & 0xFF));
      out.b2 = static_cast<std::uint8_t>(s / 16);
      out.group_position = 3;
      break;
    default:
      out.b2 = static_cast<std::uint8_t>(out.b2 | ((s * 4) & 0xFF));
      out.group_position = 0;
      put_output_byte(out.b0);
      put_output_byte(out.b1);
      put_output_byte(out.b2);
      break;
  }
}

void align_section() {
  OutputFile& out = state.output;
  // The output file's position within its block (the buffer has just been
  // flushed): the record of what was written follows it exactly.
  const SectionAlign a = align_section(out.written.position);
  const std::uint32_t r = a.step_back;
  if (a.pad_zeros > 0) {
    for (std::uint32_t i = 0; i < a.pad_zeros; ++i) put_output_byte(0);
    flush_output();
  } else if (r > 0) {
    // A position that cannot be set would leave the next section in the
    // wrong place.
    if (platform::file_seek(out.handle, -static_cast<std::int64_t>(r), SEEK_CUR) < 0) {
      report_fatal("Cannot write %s", out.path.c_str());
    }
    written_step_back(out.written, r);
  }
}

}  // namespace tev::install
