// Loading and look-up of USERDB.DAT.
#include "service/userdb.h"

#include <cstdio>
#include <cstring>
#ifndef TEV_DOS
#include <utility>
#endif

#include "platform/dos_file.h"
#include "service/callsign.h"
#include "service/engine.h"
#include "service/files.h"
#include "service/le.h"
#include "service/protocol.h"
#include "service/raise.h"
#include "service/store.h"

namespace tev {
namespace userdb_detail {
std::uint8_t user_index[userdb_capacity * 6];
std::uint16_t user_count = 0;
std::uint64_t key_filter[userdb_filter_bits / 64];
}  // namespace userdb_detail

namespace {

using userdb_detail::key_filter;
using userdb_detail::user_count;
using userdb_detail::user_index;

constexpr int capacity_required = userdb_capacity;
constexpr int index_offset = 4;
constexpr int record_area = 6004;

std::uint16_t user_capacity = capacity_required;
char user_path[path_buffer_size];
char user_host_path[path_buffer_size];

const char corrupted[] = "Corrupted file format in USERDB.DAT";
const char too_long[] = "Data directory name too long";

std::uint32_t entry_key(int pos) { return get_le32(user_index + 6 * pos); }

// One bit per hash of every key in use: a key whose bit is clear is not in
// the index. A look-up runs for every record returned and almost always
// misses, so most are answered here without the binary search.
constexpr unsigned filter_bits = userdb_filter_bits;

unsigned filter_slot(std::uint32_t key) { return userdb_detail::filter_slot(key); }
bool filter_may_hold(std::uint32_t key) { return userdb_detail::filter_may_hold(key); }
void build_filter() {
  std::memset(key_filter, 0, sizeof key_filter);
  for (int pos = 0; pos < user_count; ++pos) {
    unsigned b = filter_slot(entry_key(pos));
    key_filter[b / 64] |= static_cast<std::uint64_t>(1) << (b % 64);
  }
}

#ifndef TEV_DOS
// The reload's other user data base (empty at first).
struct UserdbState {
  std::uint8_t index[capacity_required * 6] = {};
  std::uint64_t filter[filter_bits / 64] = {};
  std::uint16_t capacity = capacity_required;
  std::uint16_t count = 0;
  char path[path_buffer_size] = {};
  char host_path[path_buffer_size] = {};
};
UserdbState spare_userdb;

template <typename T>
void swap_bytes(T& a, T& b) {
  static T t;
  std::memcpy(&t, &a, sizeof t);
  std::memcpy(&a, &b, sizeof t);
  std::memcpy(&b, &t, sizeof t);
}
#endif

}  // namespace

#ifndef TEV_DOS
void userdb_swap_spare() {
  UserdbState& s = spare_userdb;
  swap_bytes(user_index, s.index);
  swap_bytes(key_filter, s.filter);
  std::swap(user_capacity, s.capacity);
  std::swap(user_count, s.count);
  swap_bytes(user_path, s.path);
  swap_bytes(user_host_path, s.host_path);
}
#endif

void userdb_reset() {
  std::memset(user_index, 0, sizeof user_index);
  std::memset(key_filter, 0, sizeof key_filter);
  user_capacity = capacity_required;
  user_count = 0;
  user_path[0] = '\0';
  user_host_path[0] = '\0';
  store_hold_named(NamedFile::userdb, nullptr);
}

const char* userdb_load(const char* dir) {
  userdb_reset();
  int n = std::snprintf(user_path, sizeof user_path, "%s\\USERDB.DAT", dir);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof user_path || !resolve_into(user_path, user_host_path)) {
    user_path[0] = '\0';
    return too_long;
  }
  // Opened for reading and writing although it is only read: a file that
  // cannot be opened so (one marked read-only, say) is no user data base.
  int fd = platform::host_open_read_write(user_host_path);
  if (fd < 0) return nullptr;

  const char* result = nullptr;
  std::uint8_t head[4];
  if (platform::dos_pread(fd, head, 4, 0) != 4 || get_le16(head) != capacity_required) {
    result = corrupted;
  } else if (platform::dos_pread(fd, user_index, sizeof user_index, index_offset) !=
             static_cast<long>(sizeof user_index)) {
    result = corrupted;
  } else {
    std::uint16_t count = get_le16(head + 2);
    // The index has 1000 slots; a count above that cannot be searched.
    std::uint8_t last;
    std::uint64_t end = record_area + static_cast<std::uint64_t>(user_record_size) * count;
    if (count > capacity_required ||
        (end > 0 && platform::dos_pread(fd, &last, 1, end - 1) != 1)) {
      result = corrupted;
    } else {
      user_capacity = get_le16(head);
      user_count = count;
    }
  }
  platform::dos_close(fd);
  if (result != nullptr) {
    std::memset(user_index, 0, sizeof user_index);
    user_count = 0;
  }
  build_filter();
  // Its records are read from memory while the file stays as it is.
  if (result == nullptr) store_hold_named(NamedFile::userdb, user_host_path);
  return result;
}

int userdb_find(const char* form, std::uint8_t* out) {
  if (user_count == 0) return -1;
  std::uint32_t k = 0;
  const bool valid = call_key_checked(form, &k);
  return userdb_find_key(valid, k, out);
}

int userdb_find_key_in_index(bool valid, std::uint32_t k, std::uint8_t* out) {
  if (user_count == 0) return -1;
  if (!valid) raise_error(err_letter);
  if (k < entry_key(0) || k > entry_key(user_count - 1)) return -1;
  if (!filter_may_hold(k)) return -1;
  int lo = 0;
  int hi = user_count - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    std::uint32_t e = entry_key(mid);
    if (e == k) {
      userdb_read(mid, out);
      return 0;
    }
    if (e < k) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return -1;
}

void userdb_read(int pos, std::uint8_t* out) {
  if (const HeldBytes* held = held_named(NamedFile::userdb)) {
    std::uint64_t at = record_area + user_record_size * static_cast<std::uint64_t>(get_le16(user_index + 6 * pos + 4));
    if (at > held->size || held->size - at < static_cast<std::uint64_t>(user_record_size)) raise_error(err_userdb);
    std::memcpy(out, held->bytes + at, user_record_size);
    return;
  }
  int fd = platform::host_open_read_write(user_host_path);
  if (fd < 0) raise_error(err_userdb);
  std::uint64_t slot = get_le16(user_index + 6 * pos + 4);
  long got = platform::dos_pread(fd, out, user_record_size, record_area + user_record_size * slot);
  platform::dos_close(fd);
  if (got != user_record_size) raise_error(err_userdb);
}

}  // namespace tev
