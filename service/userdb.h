// The user data base USERDB.DAT, read only.
//
// Layout (little-endian): +0 u16 capacity (must be 1000), +2 u16 count N,
// +4 1000 index entries of 6 bytes (u32 call_key, u16 slot; entries 0..N-1
// in use, sorted by key), +6004 UserRecords of 181 bytes, record s at
// 6004 + 181 s. UserRecord: +0 call_sign[7], +7 surname[25],
// +32 given_name[12], +44 initial[2], +46 street[36], +82 city[21],
// +103 state[3], +106 postal_code[10], +116 65 bytes not read.
//
// The index is read whole at start-up; a record read during a request is
// taken from the copy held in memory (store.h), or, where there is none, it
// opens the file, reads one record and closes it again.
#pragma once

#include <cstdint>

namespace tev {

constexpr int user_record_size = 181;

namespace user {
constexpr int call_sign = 0;
constexpr int surname = 7;
constexpr int given_name = 32;
constexpr int initial = 44;
constexpr int street = 46;
constexpr int city = 82;
constexpr int state = 103;
constexpr int postal_code = 106;
}  // namespace user

// The UserRecord of the entry whose key is the call sign's; 0 when found,
// -1 otherwise. Raises 6 (bad character) or 19 (file).
int userdb_find(const char* form, std::uint8_t* out);

// The same for the call_key of a form made elsewhere; valid false when a
// letter place of the form holds a character that letter_code refuses.
// Inline up to the filter of the keys in use: every record returned asks,
// and almost every answer is no.
int userdb_find_key_in_index(bool valid, std::uint32_t key, std::uint8_t* out);

constexpr int userdb_capacity = 1000;
constexpr unsigned userdb_filter_bits = 4096;
namespace userdb_detail {
extern std::uint8_t user_index[userdb_capacity * 6];  // u32 key, u16 slot
extern std::uint16_t user_count;
// One bit per hash of every key in use: a key whose bit is clear is not in
// the index.
extern std::uint64_t key_filter[userdb_filter_bits / 64];
inline unsigned filter_slot(std::uint32_t key) { return (key * 2654435761u) >> 20; }  // 12 bits
inline bool filter_may_hold(std::uint32_t key) {
  const unsigned b = filter_slot(key);
  return (key_filter[b / 64] >> (b % 64)) & 1u;
}
inline std::uint32_t key_at(int pos) {
  const std::uint8_t* p = user_index + 6 * pos;
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
}  // namespace userdb_detail

inline int userdb_find_key(bool valid, std::uint32_t key, std::uint8_t* out) {
  using namespace userdb_detail;
  if (user_count == 0) return -1;
  // A key that is no letter form raises; the rest as the index says.
  if (valid && (key < key_at(0) || key > key_at(user_count - 1) || !filter_may_hold(key))) return -1;
  return userdb_find_key_in_index(valid, key, out);
}

// The UserRecord of index position pos; raises 19 when the file cannot be
// opened or the record is short.
void userdb_read(int pos, std::uint8_t* out);

// No user data base: count 0.
void userdb_reset();

#ifndef TEV_DOS
// The reload's second state: swaps the user data base's index and paths
// with a spare one (empty at first). Its held copy is the store's
// (store_swap_spare).
void userdb_swap_spare();
#endif

}  // namespace tev
