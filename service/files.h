// The option files of the data file set as the loader leaves them for the
// look-ups: handles of the date files and TEVDBZ.DAT (-1 when closed), the
// kept TEVDBZ.DAT header, and the paths and presence flags of the two
// cross-reference files, which are opened afresh for every request.
#pragma once

#include <cstdint>

namespace tev {

// Room for any host path plus a file name.
#ifdef TEV_DOS
constexpr int path_buffer_size = 128 + 16;  // DOS paths are short
#else
constexpr int path_buffer_size = 4096 + 64;
#endif

extern int birth_fd;
extern int expire_fd;
extern int first_lic_fd;
extern int zip_fd;
// TEVDBL.DAT (service/positions.h) and TEVDBT.DAT (service/trustees.h);
// always -1 in the DOS build.
extern int positions_fd;
extern int trustees_fd;
extern std::uint8_t zip_header[104];

// DOS form (as built from the directory text) and resolved host form.
extern char p_file_path[path_buffer_size];
extern char pr_file_path[path_buffer_size];
extern char p_host_path[path_buffer_size];
extern char pr_host_path[path_buffer_size];
extern std::uint16_t p_file_present;
extern std::uint16_t pr_file_present;

// A first byte 1 followed by the names of out-of-date option files.
extern char stale_option_list[64];

// Resolves a DOS path text into a host path buffer of path_buffer_size
// bytes; false when it does not resolve or does not fit.
bool resolve_into(const char* dos_path, char* host);

}  // namespace tev
