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

#if TEV_DOS
// A file name of at most 19 characters (an 8.3 name, or one the installer
// takes from a list of its own), kept in place: the DOS build's lists of
// files are fixed arrays, and its std::string holds 255 characters.
struct ShortName {
  char text[20] = {};
  ShortName() = default;
  ShortName(const std::string& s) { *this = s; }
  ShortName& operator=(const std::string& s) {
    std::size_t n = s.size() < sizeof text - 1 ? s.size() : sizeof text - 1;
    for (std::size_t i = 0; i < n; ++i) text[i] = s[i];
    text[n] = '\0';
    return *this;
  }
  operator std::string() const { return std::string(text); }
  friend std::string operator+(const char* a, const ShortName& b) { return a + std::string(b); }
  friend std::string operator+(const std::string& a, const ShortName& b) { return a + std::string(b); }
  friend bool operator==(const ShortName& a, const std::string& b) { return std::string(a) == b; }
};
#else
using ShortName = std::string;
#endif

struct DirEntry {
  ShortName name;           // upper case
  std::uint64_t size = 0;   // bytes
  bool read_only = false;   // owner write bit clear
};

// True when `name` matches the file name pattern (no directory part).
bool dos_name_matches(const std::string& pattern, const std::string& name);

// Searches; false when the directory cannot be searched (missing, drive not
// ready, fault). Entries come in byte order of their upper-case names.
bool dir_find(const std::string& dos_pattern, std::vector<DirEntry>* out);

}  // namespace tev::platform

#if TEV_DOS
// A directory of a DOS disk: up to 64 files in one search; lists of names
// hold 80 (what one run writes: every file of a search and five entries).
template <>
struct std::fixed_capacity<tev::platform::DirEntry> {
  static constexpr std::size_t value = 64;
};
template <>
struct std::fixed_capacity<tev::platform::ShortName> {
  static constexpr std::size_t value = 80;
};
#endif
