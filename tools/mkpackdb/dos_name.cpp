// DOS 8.3 file name checks.
#include "tools/mkpackdb/dos_name.h"

#include <cstring>

namespace tev::mkpackdb {

// Normalises host file names to capitals and tests them against the 8.3 form; is_dos_name refuses
// small letters, so a host name goes through upper_case first.
std::string upper_case(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

namespace {

bool dos_char(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating zero, so a zero character has to be excluded separately.
  return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool dos_part(std::string_view part, std::size_t max) {
  if (part.empty() || part.size() > max) return false;
  for (char c : part) {
    if (!dos_char(c)) return false;
  }
  return true;
}

}  // namespace

bool is_dos_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return dos_part(name, 8);
  // Only the first dot divides the name. A second one falls into the extension, where dos_char
  // refuses it, and "TEV." fails for its empty extension.
  return dos_part(name.substr(0, dot), 8) && dos_part(name.substr(dot + 1), 3);
}

}  // namespace tev::mkpackdb
