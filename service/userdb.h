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
int userdb_find_key(bool valid, std::uint32_t key, std::uint8_t* out);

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
