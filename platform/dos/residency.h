// TEVAPI resident behind INT 2Fh.
//
// run_resident hooks INT 2Fh and ends the program with INT 21h function 31h,
// keeping its whole memory block (the size in its memory control block,
// which the start-up cut to the program). From then on the handler answers
// the install check under the multiplex number itself (AL = 1, nothing else
// changed) and turns every other call under it into one pass of the request
// loop: it saves the caller's nine 16-bit registers on the caller's stack
// and the upper halves of the 32-bit registers in its own data, takes the
// blocks' far addresses from DS:SI and ES:DI, switches to the service's
// stack and PSP and resumes the loop, which copies the blocks in, serves
// them, copies the reply out (exactly the reply length of the function, so
// nothing past it changes) and hands back through return_to_caller. Calls
// under another AH go on to the handler that was installed before.
#pragma once

#include <cstdint>

namespace tev::dos {

// One pass of the request loop over the copies of the request block
// (request_block_size bytes) and the reply block (reply_block_size bytes).
using ServeFunction = void (*)(const std::uint8_t* request, std::uint8_t* reply);

// Goes resident under the multiplex number, serving every call with serve;
// never returns to its caller as a program.
[[noreturn]] void run_resident(int multiplex_id, ServeFunction serve);

// The removal of function 20: 0 when this copy was still the last INT 2Fh
// handler (its memory and environment then belong to the calling process,
// which frees them when it ends, and INT 2Fh is the old handler again), 1
// when another program hooked INT 2Fh later (nothing changes).
int remove_service();

// Bytes of the reply block each function writes (4 for unknown codes).
int reply_length(int function);

}  // namespace tev::dos
