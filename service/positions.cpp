// TEVDBL.DAT at load, and function 66 over it (the layout: positions.h).
#include "service/positions.h"

#include <cstdio>
#include <cstring>

#include "platform/dos_file.h"
#include "service/engine.h"
#include "service/files.h"
#include "service/le.h"
#include "service/protocol.h"
#include "service/raise.h"
#include "service/store.h"

namespace tev {

namespace {

constexpr std::uint64_t entries_at = 148;
constexpr std::uint64_t entry_size = 12;
// ZIPs strictly ascending within 0 - 99999: never more entries than this.
constexpr std::uint32_t max_entries = 100000;
constexpr std::int32_t max_lat = 90000000;
constexpr std::int32_t max_lon = 180000000;

std::uint32_t entry_count = 0;
char warning[path_buffer_size + 96];

struct Entry {
  std::uint32_t zip;
  std::int32_t lat, lon;
};

Entry decode(const std::uint8_t* p) {
  return {get_le32(p), static_cast<std::int32_t>(get_le32(p + 4)), static_cast<std::int32_t>(get_le32(p + 8))};
}

bool in_range(const Entry& e) {
  return e.lat >= -max_lat && e.lat <= max_lat && e.lon >= -max_lon && e.lon <= max_lon;
}

// Closes the file and keeps why it was left out.
void leave_out(const char* dir, const char* why) {
  platform::dos_close(positions_fd);
  positions_fd = -1;
  std::snprintf(warning, sizeof warning, "%s\\TEVDBL.DAT %s", dir, why);
}

// Every entry read once: ascending, in range. nullptr when sound, else why.
const char* check_entries(int fd, std::uint32_t count) {
  std::uint8_t chunk[entry_size * 256];
  bool first = true;
  std::uint32_t last = 0;
  for (std::uint32_t done = 0; done < count;) {
    std::uint32_t n = count - done < 256 ? count - done : 256;
    long want = static_cast<long>(n * entry_size);
    if (platform::dos_pread(fd, chunk, static_cast<std::size_t>(want), entries_at + done * entry_size) != want)
      return "cannot be read";
    for (std::uint32_t k = 0; k < n; ++k) {
      Entry e = decode(chunk + k * entry_size);
      if (e.zip > 99999) return "holds a ZIP number above 99999";
      if (!first && e.zip <= last) return "holds ZIP numbers out of order";
      if (!in_range(e)) return "holds a position out of range";
      first = false;
      last = e.zip;
    }
    done += n;
  }
  return nullptr;
}

// Entry i of the file as it is held (a read the file no longer answers in
// full raises err_position).
Entry entry_at(std::uint32_t i) {
  const std::uint64_t off = entries_at + static_cast<std::uint64_t>(i) * entry_size;
  if (const std::uint8_t* p = view_at(positions_fd, off, entry_size)) return decode(p);
  std::uint8_t b[entry_size];
  if (read_at(positions_fd, b, entry_size, off) != static_cast<long>(entry_size)) raise_error(err_position);
  return decode(b);
}

}  // namespace

void positions_open(const char* dir, const std::uint8_t* label) {
  entry_count = 0;
  warning[0] = '\0';
  char path[path_buffer_size];
  std::snprintf(path, sizeof path, "%s\\TEVDBL.DAT", dir);
  positions_fd = platform::dos_open_read(path);
  if (positions_fd < 0) return;
  std::uint8_t h[entries_at];
  if (platform::dos_pread(positions_fd, h, sizeof h, 0) != static_cast<long>(sizeof h))
    return leave_out(dir, "is cut short");
  if (std::memcmp(h, label, 9) != 0) {
    platform::dos_close(positions_fd);
    positions_fd = -1;
    if (stale_option_list[0] == 0) stale_option_list[0] = 1;
    std::strcat(stale_option_list, "POSITIONS ");
    return;
  }
  const std::uint32_t count = get_le32(h + 144);
  if (count > max_entries) return leave_out(dir, "holds more entries than there are ZIP codes");
  // Exactly the entries the count gives: the last byte there, none behind.
  const std::uint64_t end = entries_at + count * entry_size;
  std::uint8_t probe;
  if ((count > 0 && platform::dos_pread(positions_fd, &probe, 1, end - 1) != 1) ||
      platform::dos_pread(positions_fd, &probe, 1, end) != 0)
    return leave_out(dir, "has a size that does not match its entry count");
  if (const char* why = check_entries(positions_fd, count)) return leave_out(dir, why);
  entry_count = count;
  option_mask |= option_zip_positions;
}

const char* positions_warning() { return warning; }

void positions_swap_spare() {
  static std::uint32_t spare_count = 0;
  std::uint32_t t = entry_count;
  entry_count = spare_count;
  spare_count = t;
}

void zip_position(const std::uint8_t* request, std::uint8_t* reply) {
  put_le32(reply + 4, 0);
  put_le32(reply + 8, 0);
  std::uint32_t zip = 0;
  for (int k = 0; k < 5; ++k) {
    const std::uint8_t c = request[4 + k];
    if (c < '0' || c > '9') {
      reply[0] = status_bad_parameter;
      return;
    }
    zip = zip * 10 + (c - '0');
  }
  reply[0] = status_not_found;
  if (positions_fd < 0) return;
  std::uint32_t lo = 0, hi = entry_count;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    const Entry e = entry_at(mid);
    if (e.zip < zip) {
      lo = mid + 1;
    } else if (e.zip > zip) {
      hi = mid;
    } else {
      // A file changed since it was checked may hold anything.
      if (!in_range(e)) return;
      put_le32(reply + 4, static_cast<std::uint32_t>(e.lat));
      put_le32(reply + 8, static_cast<std::uint32_t>(e.lon));
      reply[0] = status_ok;
      return;
    }
  }
}

}  // namespace tev
