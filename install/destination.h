// Preparing the destination and copying the plain program files.
#pragma once

#include <string>

namespace tev::install {

// Makes dest_dir level by level, checks that a file can be written there,
// checks the free space (old data files count as free) and removes the
// data files ("tevdb*.*") of an earlier installation after confirm_erase.
void prepare_destination();

// Copies every ordinary file of source_dir but the PACKDB files and the
// installer itself to dest_dir.
void copy_plain_files();

// Whether copy_plain_files copies a file of this (upper-case) name.
bool is_plain_file(const std::string& name);

}  // namespace tev::install
