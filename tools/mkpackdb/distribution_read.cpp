// Reading a distribution as INSTALL does (see distribution_read.h).
#include "tools/mkpackdb/distribution_read.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "tools/mkpackdb/dos_name.h"

namespace tev::mkpackdb {

using namespace tev::install;
namespace fs = std::filesystem;

// Rebuilds in memory the files an installation from the disk directories would leave, so that a
// written distribution can be compared with its sources. read_distribution first takes the plain
// files of DISK1, then joins the PACKDB files into one run of bytes without the manifest block,
// which read_manifest_text decodes. Last, unpack_entry moves a single cursor over that run in
// manifest order. The functions report failure by returning false, and their output may then be
// partly filled.
bool read_file(const fs::path& path, Bytes* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool read_manifest_text(const Bytes& packdb01, std::vector<ManifestItem>* entries,
                        std::string* error) {
  // Text mode: CR LF becomes LF, a Ctrl-Z ends the text.
  std::string text;
  for (std::size_t i = 0; i < packdb01.size(); ++i) {
    const char c = static_cast<char>(packdb01[i]);
    if (c == 0x1A) break;
    // Only a CR directly before an LF is dropped; a lone CR stays in the text and counts towards
    // the line length.
    if (c == '\r' && i + 1 < packdb01.size() && packdb01[i + 1] == '\n') continue;
    text += c;
  }
  entries->clear();
  std::size_t at = 0;
  for (;;) {
    // Text that runs out before the end line is refused, so a manifest cannot end just by
    // stopping.
    if (at >= text.size()) {
      *error = "Bad format in PACKDB.01";
      return false;
    }
    // A line of at most 99 characters, its line feed counted.
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    // An overlong line is cut here and its rest is read as a line of its own in the next round.
    if (end - at > kManifestMaxLine) end = at + kManifestMaxLine;
    const std::string_view line(text.data() + at, end - at);
    at = end;
    ManifestItem e;
    const ManifestLine kind = decode_manifest_line(line, e);
    if (kind == ManifestLine::end) return true;
    // Tested after the end line, so a full manifest followed by its end is accepted, and before
    // the format, so one line more is reported as too many whatever it holds.
    if (static_cast<int>(entries->size()) == kManifestMaxEntries) {
      *error = "Too many packed data files";
      return false;
    }
    // Each earlier line gave exactly one entry, so the entries held plus one is the number of this
    // line.
    if (kind == ManifestLine::bad_format) {
      *error = "Bad format in line " + std::to_string(entries->size() + 1) + " of PACKDB.01";
      return false;
    }
    entries->push_back(e);
  }
}

namespace {

// The file of that upper-case name in dir, matched without regard to case.
bool find_file(const fs::path& dir, const std::string& name, fs::path* found) {
  // A directory that cannot be opened gives an empty iteration, so the answer is then simply "not
  // found".
  std::error_code ec;
  for (const auto& de : fs::directory_iterator(dir, ec)) {
    if (de.is_regular_file(ec) && upper_case(de.path().filename().string()) == name) {
      *found = de.path();
      return true;
    }
  }
  return false;
}

}  // namespace

bool read_distribution(const fs::path& dist_dir, Distribution* out, std::string* error) {
  *out = Distribution{};
  const fs::path disk1 = dist_dir / "DISK1";
  std::error_code ec;
  if (!fs::is_directory(disk1, ec)) {
    *error = "no " + disk1.string();
    return false;
  }
  fs::path path;
  if (!find_file(disk1, "TEV.EXE", &path)) {
    *error = "no TEV.EXE on disk 1";
    return false;
  }
  for (const auto& de : fs::directory_iterator(disk1, ec)) {
    const std::string host = de.path().filename().string();
    if (!de.is_regular_file(ec) || host.empty() || host[0] == '.') continue;
    const std::string name = upper_case(host);
    // The prefix test also keeps the check file PACKDB.CRC out of the plain files.
    if (name.compare(0, 6, "PACKDB") == 0 || name == "INSTALL.EXE" || name == "INSTALL") continue;
    Bytes b;
    if (!read_file(de.path(), &b)) {
      *error = "cannot read " + de.path().string();
      return false;
    }
    out->plain.push_back(name);
    out->files[name] = std::move(b);
  }
  if (!find_file(disk1, "PACKDB.01", &path)) {
    *error = "no PACKDB.01 on disk 1";
    return false;
  }
  Bytes data;
  int disk = 1;
  for (int n = 1;; ++n) {
    const std::string name = packdb_file_name(n);
    bool found = false;
    // The disk number is not reset for the next file: the search goes on from the disk of the file
    // before, so several PACKDB files may share a disk but none is looked for on an earlier one.
    // It gives up at the first DISKn directory that does not exist.
    while (fs::is_directory(dist_dir / ("DISK" + std::to_string(disk)), ec)) {
      if (find_file(dist_dir / ("DISK" + std::to_string(disk)), name, &path)) {
        found = true;
        break;
      }
      ++disk;
    }
    if (!found) break;
    Bytes b;
    if (!read_file(path, &b)) {
      *error = "cannot read " + path.string();
      return false;
    }
    if (b.size() % kPackBlock != 0) {
      *error = name + " is not a whole number of 512-byte blocks";
      return false;
    }
    if (n == 1) {
      if (!read_manifest_text(b, &out->manifest, error)) return false;
      if (b.size() < kPackBlock) {
        *error = "PACKDB.01 is shorter than its manifest block";
        return false;
      }
      data.insert(data.end(), b.begin() + kPackBlock, b.end());
    } else {
      data.insert(data.end(), b.begin(), b.end());
    }
    out->packdb_disks.push_back("DISK" + std::to_string(disk));
  }
  // One cursor serves all entries. Each successful unpack_entry leaves it on the block where the
  // next entry begins, so the manifest order must be the order of the data.
  PackedCursor cursor{data.data(), data.size(), 0, false};
  for (const ManifestItem& e : out->manifest) {
    Bytes file;
    if (!unpack_entry(e, cursor, &file, error)) return false;
    out->files[installed_name(e.name)] = std::move(file);
  }
  return true;
}

}  // namespace tev::mkpackdb
