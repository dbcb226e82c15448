// After a new set is written: asks the resident TEVAPI that serves the data
// directory to load it afresh (function 70, libtev's tev_reload). With no
// TEVAPI running nothing is asked (the summary says how to start one); a
// TEVAPI that serves another directory is left alone, one too old to reload
// is named with how to restart it.
#pragma once

#include <filesystem>
#include <iosfwd>

namespace tev::update {

// False when a TEVAPI serving datadir was asked and could not load the new
// set (it keeps serving the earlier one); the reason is on err.
bool ask_reload(const std::filesystem::path& datadir, std::ostream& out, std::ostream& err);

}  // namespace tev::update
