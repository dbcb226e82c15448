// prepare_destination: directories, test file, free space, removal of an
// earlier installation.
#include "install/destination.h"

#include <vector>

#include "install/earlier.h"
#include "install/installer_state.h"
#include "install/media_errors.h"
#include "install/screens.h"
#include "platform/dos_dir.h"
#include "platform/dos_io.h"

namespace tev::install {
namespace {

std::uint64_t units_of(std::uint64_t bytes) {
  return (bytes + state.cluster_bytes - 1) / state.cluster_bytes;
}

std::uint64_t kilobytes(std::uint64_t units) {
  return (units * state.cluster_bytes + 1023) / 1024;
}

// A count in decimal. (The DOS programs' formatter has no 64-bit
// conversions, and the resident service should not carry them.)
std::string decimal(std::uint64_t n) {
  char digits[21];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  std::string out;
  while (k > 0) out.push_back(digits[--k]);
  return out;
}

}  // namespace

void prepare_destination() {
  const std::string& dest = state.dest_dir;
  // 1. Every level of the directory; a level that exists fails harmlessly.
  for (std::size_t i = 3; i <= dest.size(); ++i) {
    if (i == dest.size() || dest[i] == '\\') platform::dir_make(dest.substr(0, i));
  }

  // 2. A file can be written there.
  std::string test = dest + "TEV.$$$";
  int h;
  while ((h = platform::file_create(test)) < 0) {
    report_retry("Cannot open temporary file %s", test.c_str());
  }
  platform::file_close(h);
  platform::file_delete(test);

  // What a run that was killed left behind is undone first, so that the
  // earlier installation is whole again.
  recover_earlier_installation();

  // 3. Free space of the destination drive.
  platform::FreeSpace fs;
  if (!platform::disk_free_space(dest, &fs)) fs = platform::FreeSpace{0, 1, 512};
  std::uint64_t unit = static_cast<std::uint64_t>(fs.sectors_per_unit) * fs.bytes_per_sector;
  if (unit > 0x80000000u) unit = 0x80000000u;
  state.cluster_bytes = unit < 512 ? 512 : static_cast<std::uint32_t>(unit);

  // 4. What the installation needs.
  std::uint64_t needed = 0;
  for (int i = 0; i < state.entry_count; ++i) {
    needed += units_of(static_cast<std::uint32_t>(state.entries[i].size));
  }
  std::vector<platform::DirEntry> files;
  if (platform::dir_find(state.source_dir + "*.*", &files)) {
    for (const platform::DirEntry& f : files) {
      if (is_plain_file(f.name)) needed += units_of(f.size);
    }
  }
  state.needed_clusters = needed;

  // 5. What is free, counting the data files of an earlier installation.
  std::uint64_t available = fs.free_units;
  bool earlier = false;
  if (platform::dir_find(dest + "tevdb*.*", &files)) {
    for (const platform::DirEntry& f : files) available += units_of(f.size);
    earlier = !files.empty();
  }

  // 6. Equal counts pass.
  if (needed > available) {
    report_fatal("Need %s KB on hard disk, only %s KB available", decimal(kilobytes(needed)).c_str(),
                 decimal(kilobytes(available)).c_str());
  }

  // 7. The earlier installation's data files go out of the way, one search
  // at a time: kept aside until the new installation has completed, or,
  // when the new one fits only in their space and the user agrees, deleted
  // for good.
  bool for_good = false;
  if (earlier) {
    confirm_erase();
    if (needed > fs.free_units) for_good = confirm_erase_for_good();
  }
  if (!open_keep_directory()) report_fatal("Cannot create %s", (dest + platform::hidden_name("TEVKEEP")).c_str());
  while (earlier && platform::dir_find(dest + "tevdb*.*", &files) && !files.empty()) {
    const std::string& name = files[0].name;
    if (!for_good) {
      if (!keep_aside(name)) report_fatal("Cannot delete old file %s", name.c_str());
      continue;
    }
    std::string path = dest + name;
    platform::file_set_read_only(path, false);
    if (platform::file_delete(path) != 0) report_fatal("Cannot delete old file %s", name.c_str());
  }
  earlier_files_kept();
}

}  // namespace tev::install
