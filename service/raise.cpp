// raise_error over the dispatcher's setjmp recovery point.
#include "service/raise.h"

#include <cstdlib>

namespace tev {

std::jmp_buf recovery_point;
bool recovery_armed = false;

void raise_error(int code) {
  // Outside a request there is nothing to abandon; that is a programming
  // fault of the caller, never something a data file can cause.
  if (!recovery_armed) std::abort();
  std::longjmp(recovery_point, code);
}

}  // namespace tev
