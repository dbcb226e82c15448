// raise_error: abandons the current request from any call depth.
//
// The dispatcher sets the recovery point with setjmp before it runs a
// function; raise_error jumps back there with the code. No C++ exception is
// thrown (throwing allocates), so code that may raise keeps only trivially
// destructible objects on its frames and releases what it holds (open files)
// before it raises.
#pragma once

#include <csetjmp>

namespace tev {

// The recovery point of the request being served; valid while
// recovery_armed is true.
extern std::jmp_buf recovery_point;
extern bool recovery_armed;

[[noreturn]] void raise_error(int code);

}  // namespace tev
