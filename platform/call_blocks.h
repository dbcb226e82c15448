// The sizes of the two blocks of a call, as every carrier of calls (the
// Linux call gate, the DOS INT 2Fh entry) and the service's own copies of
// them hold them: a caller may send fewer bytes; a copy is zero beyond what
// it sent. The service's protocol header (service/protocol.h) gives them to
// the engine; the carriers below it take them from here.
#pragma once

namespace tev {

constexpr int request_block_size = 64;
constexpr int reply_block_size = 164;

}  // namespace tev
