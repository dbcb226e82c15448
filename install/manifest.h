// The manifest at the start of PACKDB.01 and the entry forms.
//
// Manifest: text lines (CR LF or LF), at most 99 characters each, ended by
// an empty line, all within the first 512-byte block. An entry line holds
// the size in bytes in columns 1-8 (a decimal number, leading blanks and a
// sign allowed), a blank in column 9 and the file name from column 10 up to
// the first character below 0x20 or from 0x80 on. At most five entries.
// Names are kept in upper case; a leading "VORNA" becomes "TEVDB".
#pragma once

#include <cstdint>
#include <string>

namespace tev::install {

// Checks that source_dir holds TEV.EXE and reads the manifest of PACKDB.01
// into state.entries; faults end in the boxes of the media errors.
void read_manifest();

// Decodes one entry line (with its line feed, if any). Fills name (upper
// case, VORNA replaced) and size; false when the line is not an entry line.
// A name longer than 19 characters, an empty name, or a name that would
// leave the destination directory (".", "..", or holding "\", "/" or ":")
// is refused as well.
bool parse_manifest_line(const std::string& line, std::string* name, std::int32_t* size);

}  // namespace tev::install
