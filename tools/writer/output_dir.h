// Putting a finished file set into its directory as a whole.
//
// The files are written into a fresh temporary directory beside the target,
// then renamed into the target (created when missing). Files of an earlier
// data set that the new set does not have are removed, so stale option
// files never sit beside a new set; USERDB.DAT is left alone unless the new
// set has one. A failure before the renames leaves the target untouched.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/writer/encoding.h"

namespace tev::writer {

using NamedFile = std::pair<std::string, Bytes>;  // upper-case DOS name, content

// "" on success, else the message.
std::string install_files(const std::string& outdir, const std::vector<NamedFile>& files);

// Test hook: when set, the write of the file with this name fails.
void fail_write_of(const std::string& name);

}  // namespace tev::writer
