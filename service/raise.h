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
// recovery_armed is true. set_recovery_point(point) is 0 when it sets the
// point and the code raised when a raise_error comes back to it. The Linux
// build uses the compiler's own setjmp, which keeps only the frame, the
// stack and the place to go on (the C library's also looks at the signal
// mask: tens of instructions for every request); the DOS build its
// runtime's.
#ifdef TEV_DOS
using RecoveryPoint = std::jmp_buf;
#define set_recovery_point(point) setjmp(point)
#else
using RecoveryPoint = void* [5];
extern int raised_code;
#define set_recovery_point(point) (__builtin_setjmp(point) ? ::tev::raised_code : 0)
#endif
extern RecoveryPoint recovery_point;
extern bool recovery_armed;

[[noreturn]] void raise_error(int code);

}  // namespace tev
