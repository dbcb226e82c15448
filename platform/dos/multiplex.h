// The multiplex interrupt as a caller makes it (INT 2Fh): the install check
// and one service call with the two blocks in our own segment.
#pragma once

#include <cstdint>

namespace tev::dos {

// AH = id, AL = 0: true when AL comes back as exactly 1.
bool multiplex_present(int id);

// AH = id, AL = 1, DS:SI = request, ES:DI = reply. Returns reply byte 0.
int multiplex_call(int id, const void* request, void* reply);

}  // namespace tev::dos
