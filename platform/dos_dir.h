// Directory search by DOS wildcard pattern.
//
// A pattern is a directory text followed by a file name pattern, such as
// "C:\TEV\tevdb*.*" or "A:\*.*". Names are compared in upper case with 8.3
// field semantics: the name and the extension (after the last dot) are
// matched separately; "?" matches any one character or the end of its field,
// "*" matches the rest of its field. A pattern without a dot matches only
// names without an extension. Listed are regular files (a link to one
// counts); names that begin with "." are hidden, and names that hold a "\"
// or ":" cannot be named in DOS form and are not listed either.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tev::platform {

struct DirEntry {
  std::string name;         // upper case
  std::uint64_t size = 0;   // bytes
  bool read_only = false;   // owner write bit clear
};

// True when `name` matches the file name pattern (no directory part).
bool dos_name_matches(const std::string& pattern, const std::string& name);

// Searches; false when the directory cannot be searched (missing, drive not
// ready, fault). Entries come in byte order of their upper-case names.
bool dir_find(const std::string& dos_pattern, std::vector<DirEntry>* out);

}  // namespace tev::platform
