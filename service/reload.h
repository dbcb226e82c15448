// Loading the data directory afresh while the service runs (SIGHUP, or
// function 70 of the call protocol, TEV's own).
//
// The new set is loaded with every check of start-up (the unfinished-replace
// refusal first) into a second state: what the loader, the store, the walk
// marks and the user data base keep of the serving set is swapped into a
// spare block, the directory is loaded into the emptied state, and then
//   - on success the old set is swapped back only to be closed (its handles,
//     copies and watches freed) and the new one put in its place;
//   - on failure the half-loaded new set is closed and the old one swapped
//     back, serving on as before.
// The service answers one call at a time and reloads only between two, so
// each call is answered wholly from one set; a scan whose calls span a
// reload sees the old set up to the reload and the new one after it.
//
// Function 70 request: +4 u64 device, +12 u64 inode of the caller's data
// directory (both 0: whichever the service serves). Reply: status 0
// reloaded (text: the out-of-date warning, or empty), 1 the service serves
// another directory (nothing loaded; text: its directory), 2 the load failed
// and the old set serves on (text: the reason, in start-up's words); the
// text is zero-terminated at +4, at most 159 bytes.
//
// Function 67 (load stamp) tells which load serves: request 4 bytes; reply
// (16 bytes) status 0, +4 u64 the load stamp, +12 u32 the load count. The
// stamp is the wall-clock time of the load in microseconds since 1970,
// made greater than the one before it, so it differs for every load of
// this process (start-up and each successful reload) and, the clock
// permitting, from those of an earlier process; the count is 1 for the
// start-up load and grows by one with each successful reload. A failed
// reload changes neither. Callers that cache answers (tevhttpd's ETag) ask
// for it now and then instead of comparing the set's label.
#pragma once

#include <cstdint>
#include <string>

namespace tev {

// The directory the service serves, as an absolute host path (noted at
// start-up, before the process leaves its current directory; noting it
// stamps the start-up load).
void note_served_directory(const std::string& host_dir);
const std::string& served_directory();

struct ReloadResult {
  bool ok = false;
  std::string message;  // the reason when !ok; the stale-file warning when ok
};

// Loads the served directory afresh and switches to it (see above).
ReloadResult reload_service_data();

// The reload logged where a daemon's messages go: a failure with its
// reason, a success with its warning.
void log_reload(const ReloadResult& r);

// The stamp and count of the load serving now (see above; both 0 before
// the start-up load is noted).
std::uint64_t load_stamp();
std::uint32_t load_count();

// Answers a function 67 request into the reply block.
void serve_load_stamp_call(std::uint8_t* reply);

// Answers a function 70 request into the reply block.
void serve_reload_call(const std::uint8_t* request, std::uint8_t* reply);

}  // namespace tev
