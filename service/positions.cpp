// TEVDBL.DAT at load, and function 66 over it (the layout: positions.h).
#include "service/positions.h"

#include "platform/dos_file.h"
#include "service/engine.h"
#include "service/files.h"
#include "service/le.h"
#include "service/own_table.h"
#include "service/protocol.h"
#include "service/raise.h"
#include "service/store.h"

namespace tev {

namespace {

constexpr std::uint64_t entries_at = own_table_entries_at;
constexpr std::uint32_t entry_size = 12;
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

// One entry at load: ascending after the one before, in range.
const char* check_entry(const std::uint8_t* p, const std::uint8_t* before) {
  const Entry e = decode(p);
  if (e.zip > 99999) return "holds a ZIP number above 99999";
  if (before != nullptr && e.zip <= get_le32(before)) return "holds ZIP numbers out of order";
  if (!in_range(e)) return "holds a position out of range";
  return nullptr;
}

constexpr OwnTable table = {"TEVDBL.DAT", "POSITIONS ", entry_size, max_entries,
                            "holds more entries than there are ZIP codes", check_entry};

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
  positions_fd = own_table_open(table, dir, label, &entry_count, warning, sizeof warning);
  if (positions_fd >= 0) option_mask |= option_zip_positions;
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
