// Directory search by DOS wildcard pattern; see dos_dir.h.
#include "platform/dos_dir.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/io_fault.h"

namespace tev::platform {
namespace {

// Lists the regular files of one directory whose names match a DOS wildcard. dir_find cuts the
// pattern into a directory and a name part, resolves the directory to a host path and puts the
// entries it reads through dos_name_matches, which upper-cases both sides, splits them at a dot
// and compares the two fields separately. The result is sorted because readdir promises no order.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Splits a name at its last dot into name field and extension field.
void split_name(const std::string& s, std::string* name, std::string* ext) {
  std::size_t dot = s.find_last_of('.');
  if (dot == std::string::npos) {
    *name = s;
    ext->clear();
  } else {
    *name = s.substr(0, dot);
    *ext = s.substr(dot + 1);
  }
}

bool field_matches(const std::string& pat, const std::string& text) {
  std::size_t t = 0;
  for (std::size_t p = 0; p < pat.size(); ++p) {
    char c = pat[p];
    if (c == '*') return true;
    if (c == '?') {
      if (t < text.size()) ++t;
      continue;
    }
    if (t >= text.size() || text[t] != c) return false;
    ++t;
  }
  return t == text.size();
}

}  // namespace

bool dos_name_matches(const std::string& pattern, const std::string& name) {
  std::string pn, pe, nn, ne;
  std::string up = upper(pattern);
  // The pattern is cut at its first dot, a name at its last: A.B.C has the name field A.B and the
  // extension C, so A*.C matches it.
  std::size_t dot = up.find('.');
  if (dot == std::string::npos) {
    pn = up;
  } else {
    pn = up.substr(0, dot);
    pe = up.substr(dot + 1);
  }
  split_name(upper(name), &nn, &ne);
  return field_matches(pn, nn) && field_matches(pe, ne);
}

bool dir_find(const std::string& dos_pattern, std::vector<DirEntry>* out) {
  out->clear();
  // The directory part ends after the last separator, or after "X:".
  std::size_t cut = dos_pattern.find_last_of("\\/");
  // A:*.TXT has no separator, so the cut falls after the colon and gives A: and *.TXT.
  std::size_t split = cut != std::string::npos ? cut + 1
                      : (dos_pattern.size() >= 2 && dos_pattern[1] == ':') ? 2 : 0;
  std::string dir(dos_pattern, 0, split);
  std::string pattern(dos_pattern, split);
  if (dir.empty()) dir.push_back('.');
  IoFaultResult fault = io_fault_check(IoOp::find, pattern);
  if (fault.fail) {
    errno = fault.error;
    return false;
  }
  HostPath hp = resolve_dos_path(dir);
  if (hp.status == PathStatus::drive_not_ready) {
    report_if_critical(0);
    return false;
  }
  if (hp.status != PathStatus::ok) return false;
  DIR* d = ::opendir(hp.path.c_str());
  if (d == nullptr) {
    report_if_critical(errno);
    return false;
  }
  std::string base = hp.path == "/" ? "/" : hp.path + "/";
  while (struct dirent* e = ::readdir(d)) {
    std::string host_name = e->d_name;
    if (host_name.empty() || host_name[0] == '.') continue;
    if (host_name.find_first_of("\\:") != std::string::npos) continue;
    if (!dos_name_matches(pattern, host_name)) continue;
    struct stat st;
    // An entry that has vanished since readdir, or a link that leads nowhere, is skipped and does
    // not fail the search.
    if (::stat((base + host_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    DirEntry entry;
    entry.name = upper(host_name);
    entry.size = static_cast<std::uint64_t>(st.st_size);
    entry.read_only = (st.st_mode & S_IWUSR) == 0;
    out->push_back(std::move(entry));
  }
  ::closedir(d);
  std::sort(out->begin(), out->end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return true;
}

}  // namespace tev::platform
