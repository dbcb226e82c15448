// The reader over the packed data; see packed_data.h.
//
// The packed data are PACKDB.01 from byte 512 followed by PACKDB.02,
// PACKDB.03, ... from byte 0. A file that cannot be opened is asked for
// with the Insert Disk box until it opens; the path is resolved afresh at
// every try, so a floppy put in meanwhile is found. A failed read is offered
// for retry with the file position set back.
#include <cstdio>
#include <cstring>

#include "install/check_list.h"
#include "install/installer_state.h"
#include "install/media_errors.h"
#include "install/packed_data.h"
#include "install/screens.h"
#include "platform/dos_io.h"

namespace tev::install {
namespace {

void open_next_file() {
  PackedInput& in = state.input;
  ++in.file_number;
  char name[24];
  std::snprintf(name, sizeof name, "PACKDB.%02d", in.file_number);
  in.path = state.source_dir + name;
  bool asked = false;
  while ((in.handle = platform::file_open(in.path, platform::OpenMode::read)) < 0) {
    if (!asked) {
      ++in.disk_number;
      asked = true;
    }
    ask_for_disk(in.disk_number);
    platform::disk_reset();
  }
  verify_packed_file(name, in.path);
  if (in.file_number == 1) platform::file_seek(in.handle, 512, SEEK_SET);
}

// Reads up to n bytes of the open PACKDB file into input_buffer at `to`; a
// failed read is offered for retry with the file position set back.
long read_retrying(std::uint32_t to, std::uint32_t n) {
  PackedInput& in = state.input;
  std::int64_t at = platform::file_tell(in.handle);
  long got;
  while ((got = platform::far_file_read(in.handle, state.input_buffer, to, n)) < 0) {
    if (at >= 0) platform::file_seek(in.handle, at, SEEK_SET);
    report_retry("Cannot read %s\n", in.path.c_str());
  }
  return got;
}

}  // namespace

void fill_input() {
  PackedInput& in = state.input;
  while (in.available == 0) {
    if (in.handle < 0) open_next_file();
    in.position = 0;
    for (;;) {
      std::uint32_t room = state.input_capacity - in.available;
      if (room == 0) break;
      std::uint32_t want = room < kOutputBytes ? room : kOutputBytes;
      long got = read_retrying(in.available, want);
      if (got == 0) {
        platform::file_close(in.handle);
        in.handle = -1;
        break;
      }
      in.available += static_cast<std::uint32_t>(got);
    }
  }
}

std::uint8_t next_input_byte() {
  PackedInput& in = state.input;
  if (in.available == 0) fill_input();
  --in.available;
  ++in.consumed;
  return platform::far_get(state.input_buffer, in.position++);
}

void consume_input(std::uint32_t n) {
  PackedInput& in = state.input;
  if (n >= in.available) {
    in.position += in.available;
    in.available = 0;
  } else {
    in.available -= n;
    in.position += n;
  }
}

bool packed_data_end_here() {
  PackedInput& in = state.input;
  for (;;) {
    for (std::uint32_t i = 0; i < in.available; ++i) {
      if (platform::far_get(state.input_buffer, in.position + i) != 0) return false;
    }
    in.position += in.available;
    in.available = 0;
    if (in.handle < 0) return true;
    long got = read_retrying(0, kOutputBytes);
    if (got == 0) {
      platform::file_close(in.handle);
      in.handle = -1;
      return true;
    }
    in.position = 0;
    in.available = static_cast<std::uint32_t>(got);
  }
}

void skip_to_block() {
  while (state.input.available % kBlockBytes != 0) next_input_byte();
}

}  // namespace tev::install
