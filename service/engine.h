// The service engine as the resident program and the tests see it: settings
// made at start-up, loading of the data file set and the user data base, and
// one pass of the request loop over a request block and a reply block.
//
// Everything here is process-wide state, made once before the service goes
// resident; a request allocates nothing.
#pragma once

#include <cstdint>

#include "service/protocol.h"  // request_block_size, reply_block_size

namespace tev {

// Start-up settings (all 1 until start-up changes them).
extern std::uint16_t auto_select;
extern std::uint16_t opt_birth;
extern std::uint16_t opt_first_lic;
extern std::uint16_t opt_pairs;
extern std::uint16_t opt_expire;
extern std::uint16_t opt_zip;
extern std::uint16_t opt_userdb;

// Availability bits of the option files, answered by getoptions.
extern std::uint16_t option_mask;

// Opens and checks the data file set in the directory (a DOS path text, used
// as given to build every file name). Returns nullptr on success, a warning
// text whose first byte is 1 followed by the names of out-of-date date files,
// or an error message.
const char* load_data_files(const char* dir);

// Closes every file of the set; the Canada data base then counts as not
// loaded.
void close_data_files();

// Empties every cache of the loaded set's contents (records, dictionaries,
// pages, the ZIP text) and makes the main data base current.
void forget_set_caches();

#ifndef TEV_DOS
// The reload's second state: swaps what the loader keeps of the loaded set
// (contexts, option-file handles, the TEVDBZ.DAT header, the cross-reference
// paths, option_mask) with a spare block, which starts closed; then forgets
// the caches. The store, the walk marks and the user data base have their
// own spare (store.h, dict_marks.h, userdb.h); service/reload.h swaps all
// of them together.
void swap_loaded_files();
#endif

// Loads USERDB.DAT of the directory. nullptr on success (also when there is
// no such file), else the error message.
const char* userdb_load(const char* dir);

// One pass of the request loop: serves the request block (request_block_size
// bytes) into the reply block (reply_block_size bytes), both owned by the
// caller. Never throws.
void service_pass(const std::uint8_t* request, std::uint8_t* reply);

// Removal of the resident service, asked by function 20. Returns 0 when the
// service may be removed (the dispatcher then closes the data files), non-zero
// when removal is refused. The resident program installs it; without one,
// removal is refused.
using RemoveHook = int (*)();
void set_remove_hook(RemoveHook hook);

// Puts every setting and all engine state back to what a fresh process has
// (files closed, caches empty); for tests that load several data sets.
void reset_engine();

}  // namespace tev
