// Bytes from the system's random source (getrandom(2), the kernel's
// cryptographic generator), for secrets such as session keys.
#pragma once

#include <cstddef>

namespace tev::platform {

// Fills buf with n random bytes; false when the source fails (the buffer
// is then not to be used).
bool random_bytes(void* buf, std::size_t n);

}  // namespace tev::platform
