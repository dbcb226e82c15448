// own_table_open: the checks every option file of our own gets at load.
#include "service/own_table.h"

#include <cstdio>
#include <cstring>

#include "platform/dos_file.h"
#include "service/files.h"
#include "service/le.h"

namespace tev {

namespace {

// Takes in one optional table file whole or not at all. The header label is compared first, then
// the entry count is bounded, the file length matched to it and the entries checked in file order.
// A refusal closes the file and returns -1 with a zero count, leaving its reason in the warning or
// the stale list; a file that does not open leaves neither.
constexpr std::uint32_t max_entry_size = 16;
constexpr std::uint32_t chunk_entries = 256;

// Every entry read once, in chunks. nullptr when sound, else why.
const char* check_entries(const OwnTable& t, int fd, std::uint32_t count) {
  std::uint8_t chunk[max_entry_size * chunk_entries];
  // A copy, since the next read overwrites the chunk: entry 256 is still checked against entry
  // 255.
  std::uint8_t before[max_entry_size];
  bool first = true;
  for (std::uint32_t done = 0; done < count;) {
    // 600 entries are read as 256, 256 and 88.
    std::uint32_t n = count - done < chunk_entries ? count - done : chunk_entries;
    long want = static_cast<long>(n * t.entry_size);
    if (platform::dos_pread(fd, chunk, static_cast<std::size_t>(want),
                            own_table_entries_at + static_cast<std::uint64_t>(done) * t.entry_size) != want)
      return "cannot be read";
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint8_t* e = chunk + k * t.entry_size;
      if (const char* why = t.check(e, first ? nullptr : before)) return why;
      std::memcpy(before, e, t.entry_size);
      first = false;
    }
    done += n;
  }
  return nullptr;
}

}  // namespace

int own_table_open(const OwnTable& t, const char* dir, const std::uint8_t* label, std::uint32_t* count,
                   char* warning, int warning_size) {
  *count = 0;
  warning[0] = '\0';
  // check_entries relies on this bound: its buffers hold entries of at most 16 bytes.
  if (t.entry_size == 0 || t.entry_size > max_entry_size) return -1;
  char path[path_buffer_size];
  std::snprintf(path, sizeof path, "%s\\%s", dir, t.name);
  int fd = platform::dos_open_read(path);
  if (fd < 0) return -1;
  auto leave_out = [&](const char* why) {
    platform::dos_close(fd);
    std::snprintf(warning, static_cast<std::size_t>(warning_size), "%s\\%s %s", dir, t.name, why);
    return -1;
  };
  std::uint8_t h[own_table_entries_at];
  if (platform::dos_pread(fd, h, sizeof h, 0) != static_cast<long>(sizeof h)) return leave_out("is cut short");
  if (std::memcmp(h, label, 9) != 0) {
    platform::dos_close(fd);
    // The leading 1 marks the list as used; load_data_files tests it before returning the list.
    if (stale_option_list[0] == 0) stale_option_list[0] = 1;
    std::strncat(stale_option_list, t.stale_name, sizeof stale_option_list - std::strlen(stale_option_list) - 1);
    return -1;
  }
  const std::uint32_t n = get_le32(h + 144);
  if (n > t.max_entries) return leave_out(t.too_many);
  // Exactly the entries the count gives: the last byte there, none behind.
  const std::uint64_t end = own_table_entries_at + static_cast<std::uint64_t>(n) * t.entry_size;
  std::uint8_t probe;
  // With two 8-byte entries, offset 15 past the header must be readable and offset 16 must give
  // nothing.
  if ((n > 0 && platform::dos_pread(fd, &probe, 1, end - 1) != 1) || platform::dos_pread(fd, &probe, 1, end) != 0)
    return leave_out("has a size that does not match its entry count");
  if (const char* why = check_entries(t, fd, n)) return leave_out(why);
  *count = n;
  // The descriptor stays open and passes to the caller.
  return fd;
}

}  // namespace tev
