// After a new set is written: asks the resident TEVAPI that serves the data
// directory to load it afresh. With no TEVAPI running nothing is asked; a
// TEVAPI that serves another directory is left alone.
#pragma once

#include <filesystem>
#include <iosfwd>

namespace tev::update {

// False when a TEVAPI serving datadir was asked and could not load the new
// set (it keeps serving the earlier one); the reason is on err.
bool ask_reload(const std::filesystem::path& datadir, std::ostream& out, std::ostream& err);

}  // namespace tev::update
