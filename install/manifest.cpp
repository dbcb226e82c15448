// Reading the manifest of PACKDB.01; see manifest.h.
#include "install/manifest.h"

#include <cctype>
#include <cstring>

#include "install/check_list.h"
#include "install/installer_state.h"
#include "install/media_errors.h"
#include "install/packdb_format.h"
#include "platform/dos_io.h"

namespace tev::install {

bool parse_manifest_line(const std::string& line, std::string* name, std::int32_t* size) {
  if (line.size() < 11 || line[8] != ' ') return false;
  // The size: columns 1-8 only, as a signed number up to the first
  // character that is not a digit.
  std::size_t i = 0;
  while (i < 8 && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < 8 && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  std::int64_t value = 0;
  while (i < 8 && line[i] >= '0' && line[i] <= '9') value = value * 10 + (line[i++] - '0');
  *size = static_cast<std::int32_t>(negative ? -value : value);

  std::string n;
  for (std::size_t k = 9; k < line.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(line[k]);
    if (c < 0x20 || c >= 0x80) break;
    n.push_back(static_cast<char>(std::toupper(c)));
  }
  if (n.compare(0, 5, "VORNA") == 0) n.replace(0, 5, "TEVDB");
  if (n.empty() || n.size() > kEntryNameMax || n == "." || n == "..") return false;
  if (n.find_first_of("\\/:") != std::string::npos) return false;
  *name = n;
  return true;
}

void read_manifest() {
  std::string path = state.source_dir + "TEV.EXE";
  int h;
  while ((h = platform::file_open(path, platform::OpenMode::read)) < 0) {
    report_retry("Cannot open %s", path.c_str());
  }
  platform::file_close(h);

  read_check_list();
  path = state.source_dir + "PACKDB.01";
  while ((h = platform::file_open(path, platform::OpenMode::read_text)) < 0) {
    report_retry("Cannot open %s", path.c_str());
  }
  verify_packed_file("PACKDB.01", path);
  state.entry_count = 0;
  std::string line;
  for (;;) {
    if (!platform::file_read_line(h, &line, 99)) report_fatal("Bad format in %s", path.c_str());
    if (line == "\n") break;
    if (state.entry_count >= kMaxEntries) report_fatal("Too many packed data files");
    std::string name;
    std::int32_t size = 0;
    // The user's own data base is never written: a distribution that
    // carries one is damaged.
    if (!parse_manifest_line(line, &name, &size) || installed_name(name) == "USERDB.DAT") {
      report_fatal("Bad format in line %d of %s", state.entry_count + 1, path.c_str());
    }
    ManifestEntry& e = state.entries[state.entry_count];
    std::memset(e.name, 0, sizeof e.name);
    std::memcpy(e.name, name.data(), name.size());
    e.size = size;
    ++state.entry_count;
  }
  platform::file_close(h);
  // Every distribution carries packed data files; a manifest that lists
  // none is damaged.
  if (state.entry_count == 0) report_fatal("Bad format in %s", path.c_str());
}

}  // namespace tev::install
