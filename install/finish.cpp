// finish: the one way out once the welcome screen has been shown.
#include <cstdlib>

#include "install/check_list.h"
#include "install/earlier.h"
#include "install/installer_state.h"
#include "install/screens.h"

namespace tev::install {

void finish(int status, const char* message) {
  platform::Console& con = *state.screen;
  // A run that does not complete leaves the earlier installation as it was.
  if (status != 0) roll_back_installation();
  state.host->restore_screen();
  platform::console_set_mode(con, state.start_mode);
  platform::console_set_attr(con, state.start_attribute);
  platform::console_clear(con);
  state.host->write_stdout(std::string(message) + "\n");
  // A distribution without a check file installs as it says it is; the
  // user is told that nothing vouched for its bytes.
  if (status == 0 && !state.has_checks && state.write_stderr != nullptr) {
    state.write_stderr(std::string(kUnverifiedNote) + "\n");
  }
  state.host->end(status);
  std::abort();  // end never returns
}

}  // namespace tev::install
