// The distribution's check file, PACKDB.CRC on the first disk, and the
// checks made with it.
//
// Text lines (CR LF or LF), one per file, at most 99 characters:
//   CCCCCCCC SIZE NAME
// the CRC-32 of the file as eight upper-case hexadecimal digits, one blank,
// its size in bytes (decimal, no leading zeros), one blank, its name in
// upper case (no blanks, no small letters). It lists every file the
// installation leaves in the destination (program files, plain data files,
// unpacked entries; not the installer itself) and every PACKDB file as it
// lies on its disk. Its name begins with PACKDB, so it is neither copied nor
// taken for data. When it is there, a file it does not list is not
// installed. Without it a distribution installs checked only by what the
// packed data say of themselves, and the run says so after its closing line.
#pragma once

#include <cstdint>
#include <string>

namespace tev::install {

// Said on the standard error stream after the closing line of a completed
// run whose distribution carried no check file.
inline constexpr const char* kUnverifiedNote =
    "INSTALL could not verify this distribution: it carries no check file (PACKDB.CRC), "
    "so only its own sizes and stream ends were checked";

// Reads source_dir + "PACKDB.CRC" into state.checks when the file is there
// (state.has_checks). A line that is not as above, or a file that lists
// nothing, is a fatal "Bad format".
void read_check_list();

// Checks a PACKDB file as a whole before its data are used; a file that is
// not listed or differs is a fatal "Damaged file".
void verify_packed_file(const std::string& name, const std::string& path);

// Before a file is written to dest_dir: with a check file, one it does not
// list is refused like a damaged one (a fatal "Damaged file" with its
// destination path).
void verify_listed(const std::string& name);

// Checks a file just written to dest_dir, by the size and CRC-32 of what was
// written: a listed file that differs is a fatal "Damaged file".
void verify_written(const std::string& name, std::uint64_t size, std::uint32_t crc);

// After the last file: every listed file of the destination has been
// written and checked, else a fatal "Missing file".
void verify_nothing_missing();

// Whether a check line is well formed; fills the item.
bool parse_check_line(const std::string& line, std::string* name, std::uint32_t* size,
                      std::uint32_t* crc);

}  // namespace tev::install
