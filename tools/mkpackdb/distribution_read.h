// Reads a distribution the way INSTALL takes it from its floppies: the
// disk directories DISTDIR/DISK1, DISTDIR/DISK2, ...; the plain files of
// DISK1 (every ordinary file except the names beginning with PACKDB and the
// installer itself, INSTALL.EXE or INSTALL), the manifest at the start of
// PACKDB.01, and the packed data running through PACKDB.01 (from byte 512),
// PACKDB.02, ... (each looked for on the current disk, then on the next
// one). Entries are installed over plain files of the same name.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "install/packdb_format.h"
#include "tools/mkpackdb/entry_decode.h"

namespace tev::mkpackdb {

struct Distribution {
  std::map<std::string, Bytes> files;                 // installed name -> content
  std::vector<tev::install::ManifestItem> manifest;
  std::vector<std::string> plain;                     // plain files of DISK1, upper case
  std::vector<std::string> packdb_disks;              // "DISK1" for PACKDB.01, ...
};

// Reads the manifest of PACKDB.01 (text mode: CR LF ends a line, Ctrl-Z
// ends the text, lines of at most 99 characters), as INSTALL checks it.
bool read_manifest_text(const Bytes& packdb01, std::vector<tev::install::ManifestItem>* entries,
                        std::string* error);

bool read_distribution(const std::filesystem::path& dist_dir, Distribution* out,
                       std::string* error);

// Whole file into bytes; false when it cannot be read.
bool read_file(const std::filesystem::path& path, Bytes* out);

}  // namespace tev::mkpackdb
