// DOS path texts resolved to host paths; see dos_path.h.
#include "platform/dos_path.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace tev::platform {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool equal_ignoring_case(const char* a, const std::string& b) {
  std::size_t n = std::strlen(a);
  if (n != b.size()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The host spelling of component `name` inside directory `dir`: the name
// itself when it exists, else the first case-insensitive match in byte order,
// else empty.
std::string match_component(const std::string& dir, const std::string& name) {
  std::string joined = dir.empty() ? name : (dir == "/" ? "/" + name : dir + "/" + name);
  if (exists(joined)) return name;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::string();
  std::string best;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (!equal_ignoring_case(e->d_name, name)) continue;
    if (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
  }
  ::closedir(d);
  return best;
}

std::string home_dir() {
  const char* h = std::getenv("HOME");
  if (h == nullptr || *h == '\0') return "/";
  std::string s = h;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string g_disk_drive_dir;  // drives A: and B:, empty: not ready

}  // namespace

void set_disk_drive_dir(const std::string& host_dir) { g_disk_drive_dir = host_dir; }

std::string start_directory(const std::string& argv0) {
  std::string dir;
  std::size_t slash = argv0.find_last_of('/');
  if (slash == std::string::npos) {
    // Found on PATH: the running executable's own directory.
    std::string exe(PATH_MAX + 1, '\0');
    ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n <= 0) return std::string();
    exe.resize(static_cast<std::size_t>(n));
    std::size_t cut = exe.find_last_of('/');
    return cut == 0 ? "/" : exe.substr(0, cut);
  }
  dir = slash == 0 ? "/" : argv0.substr(0, slash);
  if (dir[0] != '/') {
    // The current directory as the shell names it ($PWD, links kept) when
    // that names it, else as the kernel does.
    std::string cwd;
    const char* pwd = std::getenv("PWD");
    struct stat a, b;
    if (pwd != nullptr && pwd[0] == '/' && ::stat(pwd, &a) == 0 && ::stat(".", &b) == 0 &&
        a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
      cwd = pwd;
    } else {
      char buf[PATH_MAX];
      if (::getcwd(buf, sizeof buf) == nullptr) return std::string();
      cwd = buf;
    }
    while (cwd.size() > 1 && cwd.back() == '/') cwd.pop_back();
    dir = (cwd == "/" ? "/" : cwd + "/") + dir;
  }
  // "." components and doubled or trailing slashes say nothing; ".." stays,
  // so the kernel takes it after the link before it, as the shell's run did.
  std::string out;
  std::size_t i = 0;
  while (i < dir.size()) {
    while (i < dir.size() && dir[i] == '/') ++i;
    std::size_t start = i;
    while (i < dir.size() && dir[i] != '/') ++i;
    std::string part = dir.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    out += "/" + part;
  }
  return out.empty() ? "/" : out;
}

std::size_t host_path_limit() { return PATH_MAX - 1; }

HostPath resolve_dos_path(const std::string& text) {
  HostPath out;
  std::string base;  // directory the components are resolved in
  std::size_t i = 0;
  if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
    char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (drive == 'C') {
      base = home_dir();
    } else if (drive == 'Z') {
      base = "/";
    } else if ((drive == 'A' || drive == 'B') && !g_disk_drive_dir.empty()) {
      base = g_disk_drive_dir;
    } else {
      out.status = PathStatus::drive_not_ready;
      return out;
    }
    i = 2;
  } else if (!text.empty() && is_separator(text[0])) {
    base = "/";
  } else {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) != nullptr) base = cwd;
    // Without a readable current directory the path stays relative.
  }

  std::string path = base;
  bool missing = false;  // once a component is missing, later ones are too
  while (i < text.size()) {
    while (i < text.size() && is_separator(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_separator(text[i])) ++i;
    if (i == start) break;
    std::string name = text.substr(start, i - start);
    std::string spelled = name;
    if (!missing && name != "." && name != "..") {
      std::string found = match_component(path, name);
      if (found.empty()) missing = true; else spelled = found;
    }
    if (path.empty()) path = spelled;
    else if (path == "/") path += spelled;
    else path += "/" + spelled;
  }
  if (path.empty()) path = ".";
  if (path.size() > host_path_limit()) {
    out.status = PathStatus::too_long;
    return out;
  }
  out.path = path;
  return out;
}

std::string host_to_dos(const std::string& host_path) {
  std::string abs = host_path;
  if (abs.empty() || abs[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) != nullptr) {
      abs = std::string(cwd) + (abs.empty() ? "" : "/" + abs);
    }
  }
  std::string home = home_dir();
  std::string rest;
  std::string drive;
  if (home != "/" && (abs == home || (abs.compare(0, home.size(), home) == 0 && abs[home.size()] == '/'))) {
    drive = "C:";
    rest = abs.substr(home.size());
  } else {
    drive = "Z:";
    rest = abs;
  }
  if (rest.empty()) rest = "/";
  std::string out = drive;
  for (char c : rest) {
    out += c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace tev::platform
