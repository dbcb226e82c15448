// raise_error over the dispatcher's setjmp recovery point.
#include "service/raise.h"

#include <cstdlib>

namespace tev {

RecoveryPoint recovery_point;
#ifndef TEV_DOS
int raised_code = 0;
#endif
bool recovery_armed = false;

void raise_error(int code) {
  // Outside a request there is nothing to abandon; that is a programming
  // fault of the caller, never something a data file can cause.
  if (!recovery_armed) std::abort();
#ifdef TEV_DOS
  std::longjmp(recovery_point, code);
#else
  raised_code = code;
  __builtin_longjmp(recovery_point, 1);
#endif
}

}  // namespace tev
