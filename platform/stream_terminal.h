// Whether standard error is a terminal: tools show their progress there
// only then.
#pragma once

namespace tev::platform {

bool stderr_is_terminal();

}  // namespace tev::platform
