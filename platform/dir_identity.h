// The device and inode of a directory, as a client names a data directory
// to the service (which compares them with those of the one it serves).
#pragma once

#include <cstdint>

namespace tev::platform {

// False when path cannot be looked at or is no directory.
bool directory_identity(const char* path, std::uint64_t* dev, std::uint64_t* ino);

}  // namespace tev::platform
