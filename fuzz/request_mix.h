// A fixed mix of requests over every function of the dispatcher, for runs
// on damaged data sets: each request must end with a reply (a result, "not
// found" or an internal error), whatever the files hold.
#pragma once

#include <cstdint>

namespace tev::fuzz {

// Serves the mix against the loaded set. Returns the number of replies
// with status 4 (internal error); a reply outside the status values ends
// the process with a message.
int run_request_mix();

}  // namespace tev::fuzz
