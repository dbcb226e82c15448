// Read-only data files of the DOS build: the same calls as the Linux file
// layer, carried straight onto INT 21h (open 3Dh, seek 42h, read 3Fh,
// close 3Eh). A path is used as DOS reads it; handles are DOS handles, -1
// means closed. There is no fault-injecting variant here: the damaged-file
// cases are run on damaged files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tev::platform {

// The critical-error hook of the installer: set, it hooks INT 24h with a
// handler that counts each device failure and answers "fail", and the file
// layer (platform/dos_io.h) hands each one counted to the hook after the
// call it happened in (errno_value 0).
using CriticalErrorHook = void (*)(int errno_value);
void set_critical_error_hook(CriticalErrorHook hook);
CriticalErrorHook critical_error_hook();
// Hands the critical errors counted since the last call to the hook; each
// call of the file layer does it after its INT 21h.
void pass_critical_errors();

int dos_open_read(const char* dos_path);
int host_open_read(const char* host_path);
int host_open_read_write(const char* host_path);

// Reads up to n bytes at offset: bytes read (fewer at the end of the file),
// -1 on error or an offset past 4 GB.
long dos_pread(int fd, void* buf, std::size_t n, std::uint64_t offset);

void dos_close(int fd);

}  // namespace tev::platform
