// The small data set the fuzz targets of the service run on, written by our
// data set writer into a scratch directory that lives as long as the
// process.
#pragma once

#include <string>

namespace tev::fuzz {

// The directory of the set (written on first use): a dozen main records
// with every date file, a few Canadian records, ZIP texts, cross-reference
// pairs, user entries and dictionaries with second parts.
const std::string& fuzz_set_dir();

// A fresh scratch directory that lives as long as the process.
std::string scratch_dir(const char* prefix);

// Loads the set in dir into the engine (reset first); false when the
// loader refused it.
bool load_set(const std::string& dir);

}  // namespace tev::fuzz
