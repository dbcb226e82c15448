// The service's refusal of a data directory whose set was left half
// replaced by a writer (see platform/replace_state.h). One check for every
// place that loads a data directory: start-up now, a reload later.
#pragma once

#include <string>

namespace tev {

// The message to print when the data directory `dir` (a path text as the
// command line gives it) holds an unfinished replacement, else "".
std::string refuse_unfinished_replace(const char* dir);

}  // namespace tev
