// finish: the one way out once the welcome screen has been shown.
#include <cstdlib>
#include <string>

#include "install/check_list.h"
#include "install/earlier.h"
#include "install/installer_state.h"
#include "install/screens.h"

namespace tev::install {

void finish(int status, const char* message) {
  platform::Console& con = *state.screen;
  // A run that does not complete leaves the earlier installation as it was;
  // when that fails, the run has failed, whatever ended it, and the user is
  // told which files are where.
  std::string unrestored;
  if (status != 0) unrestored = roll_back_installation();
  if (!unrestored.empty()) message = "TEV Installation terminated with fatal error";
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
  if (!unrestored.empty() && state.write_stderr != nullptr) state.write_stderr(unrestored + "\n");
  state.host->end(status);
  std::abort();  // end never returns
}

}  // namespace tev::install
