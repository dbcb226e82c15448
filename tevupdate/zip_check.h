// Zips of the public licence files, opened with libzip and checked before
// anything of them is used: the central directory must be consistent
// (ZIP_CHECKCONS), and every member is read to its end, which makes libzip
// compare its CRC-32 and size with the directory's. A truncated download or a
// damaged member is refused with the reason.
//
// extract_members writes the members named in `wanted` (matched without
// regard to case on the name after the last '/') into a directory.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tev::update {

// "" when the zip is whole, else why not.
std::string check_zip(const std::filesystem::path& zip);

// Writes each member whose base name matches one of wanted (any case) into
// dir under the wanted spelling; found maps the wanted name to the path
// written. "" on success, else why not (a damaged member included).
std::string extract_members(const std::filesystem::path& zip, const std::vector<std::string>& wanted,
                            const std::filesystem::path& dir,
                            std::map<std::string, std::filesystem::path>& found);

// The base name of the first member whose name ends in suffix (any case);
// "" in name when there is none. "" on success, else why not.
std::string find_member(const std::filesystem::path& zip, const std::string& suffix,
                        std::string& name);

// The text of a small member (at most max bytes), for the ULS counts file.
// "" in error when read; found false when there is no such member.
std::string read_small_member(const std::filesystem::path& zip, const std::string& name,
                              std::size_t max, std::string& text, bool& found);

}  // namespace tev::update
