/*
 * Asks isatty about descriptor 2 afresh at each call, caching nothing.
 */
#include "platform/stream_terminal.h"

#include <unistd.h>

namespace tev::platform {

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace tev::platform
