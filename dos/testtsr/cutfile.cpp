// CUTFILE.COM: cuts a file to a size in place, on the same DOS file, so
// that a program holding it open (TEVAPI resident) reads it short from then
// on: open for writing (3Dh), move to the size (42h), write 0 bytes there
// (40h, which makes that position the end) and close (3Eh).
//
// DOSBox reads a host file through a read-ahead buffer of each open file,
// which still holds what was read before the cut and would answer later
// reads inside it. So CUTFILE then moves every file open in the system far
// past its end, which empties that buffer: it puts each system file number
// in turn into a free entry of its own handle table, seeks that handle
// (42h) and frees the entry again. The resident program seeks before every
// read, so where its files are left does not matter to it.
//
// Silent when it worked; "Cannot cut FILE" and exit code 1 when not.
//
//   CUTFILE FILE SIZE      (SIZE in decimal bytes)
#include <cstdint>
#include <cstdio>

#include "dos/rt/runtime.h"
#include "platform/dos/dos_calls.h"

const char tev::dos::program_name[] = "CUTFILE";

namespace {

using namespace tev::dos;

// A decimal number of at most 32 bits; false for anything else.
bool parse_size(const char* text, std::uint32_t* out) {
  std::uint32_t v = 0;
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
    const std::uint32_t digit = static_cast<std::uint32_t>(*text - '0');
    if (v > (0xFFFFFFFFu - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *out = v;
  return true;
}

bool cut(const char* path, std::uint32_t size) {
  const int h = open_file(path, 1);
  if (h < 0) return false;
  bool ok = seek_file(h, size) && write_file(h, "", 0) == 0;
  if (close_file(h) != 0) ok = false;
  return ok;
}

// The PSP's handle table: its size (word at 32h) and far address (34h);
// each entry a system file number, FFh when free.
constexpr std::uint16_t jft_size_at = 0x32;
constexpr std::uint16_t jft_address_at = 0x34;
constexpr std::uint8_t free_entry = 0xFF;
constexpr std::uint32_t far_past_end = 0x7FFFFF00u;

// Moves every open file of the system but our own far past its end.
void drop_read_ahead() {
  const std::uint16_t psp = current_psp();
  const std::uint16_t count = far_peek16({jft_size_at, psp});
  const FarPtr jft{far_peek16({jft_address_at, psp}), far_peek16({jft_address_at + 2, psp})};
  if (count == 0 || count > 255) return;
  std::uint8_t own[255];
  far_read(jft, own, count);
  int spare = -1;
  for (int k = count - 1; k >= 0 && spare < 0; --k) {
    if (own[k] == free_entry) spare = k;
  }
  if (spare < 0) return;
  const FarPtr slot{static_cast<std::uint16_t>(jft.off + spare), jft.seg};
  for (int file = 0; file < free_entry; ++file) {
    bool ours = false;
    for (int k = 0; k < count; ++k) ours = ours || own[k] == file;
    if (ours) continue;
    const std::uint8_t entry = static_cast<std::uint8_t>(file);
    far_write(slot, &entry, 1);
    seek_file(spare, far_past_end);  // fails for a number that is not open
  }
  far_write(slot, &free_entry, 1);
}

}  // namespace

int dos_main(int argc, char** argv) {
  std::uint32_t size = 0;
  if (argc != 3 || !parse_size(argv[2], &size)) {
    std::fputs("usage: CUTFILE FILE SIZE\n", stdout);
    return 1;
  }
  if (!cut(argv[1], size)) {
    std::printf("Cannot cut %s\n", argv[1]);
    return 1;
  }
  drop_read_ahead();
  return 0;
}
