// Fault-injecting FileOps for tests; see fault_file.h.
#include "platform/fault_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tev::platform {
namespace {

// Passes file opens and reads through to the real FileOps and then spoils the results that armed
// rules pick out. Opening records the file's base name under its descriptor, because pread is
// given only the number and needs the name to find its rules. Both sides are upper-cased first, so
// plain equality ignores case.
std::string upper_base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  std::string name = slash != nullptr ? slash + 1 : path;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

FaultFileOps::FaultFileOps() { set_file_ops(this); }

FaultFileOps::~FaultFileOps() {
  // Another instance installed later stays in force when this one goes.
  if (&file_ops() == this) set_file_ops(nullptr);
}

void FaultFileOps::add_rule(const FaultRule& rule) {
  Rule r;
  r.rule = rule;
  for (char& c : r.rule.file_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  rules_.push_back(r);
}

void FaultFileOps::clear_rules() { rules_.clear(); }

bool FaultFileOps::open_fails(const char* host_path) const {
  std::string name = upper_base_name(host_path);
  for (const Rule& r : rules_) {
    if (r.rule.fail_open && r.rule.file_name == name) return true;
  }
  return false;
}

int FaultFileOps::open_read(const char* host_path) {
  if (open_fails(host_path)) return -1;
  return remember(real_file_ops().open_read(host_path), host_path);
}

int FaultFileOps::open_read_write(const char* host_path) {
  if (open_fails(host_path)) return -1;
  return remember(real_file_ops().open_read_write(host_path), host_path);
}

// The descriptor is the index into names_, so a reused number simply overwrites the earlier name.
int FaultFileOps::remember(int fd, const char* host_path) {
  if (fd < 0) return fd;
  if (static_cast<std::size_t>(fd) >= names_.size()) names_.resize(static_cast<std::size_t>(fd) + 1);
  names_[static_cast<std::size_t>(fd)] = upper_base_name(host_path);
  return fd;
}

// The real read runs first, so buf may hold more bytes than the returned count admits. The first
// rule that cuts ends the loop, and later rules do not count that read.
long FaultFileOps::pread(int fd, void* buf, std::size_t n, std::uint64_t offset) {
  long got = real_file_ops().pread(fd, buf, n, offset);
  if (fd < 0 || static_cast<std::size_t>(fd) >= names_.size()) return got;
  const std::string& name = names_[static_cast<std::size_t>(fd)];
  for (Rule& r : rules_) {
    if (r.rule.file_name != name) continue;
    bool cut = false;
    // With from_offset 100, four bytes at 96 pass (100 > 100 is false) but five are cut.
    if (r.rule.from_offset >= 0 &&
        offset + n > static_cast<std::uint64_t>(r.rule.from_offset))
      cut = true;
    if (r.rule.nth_read >= 0) {
      if (r.reads_seen == r.rule.nth_read) cut = true;
      ++r.reads_seen;
    }
    if (!cut) continue;
    ++cut_;
    if (r.rule.fail) return -1;
    if (got > r.rule.keep_bytes) got = std::max(0L, r.rule.keep_bytes);
    return got;
  }
  return got;
}

void FaultFileOps::close(int fd) {
  if (fd >= 0 && static_cast<std::size_t>(fd) < names_.size()) names_[static_cast<std::size_t>(fd)].clear();
  real_file_ops().close(fd);
}

}  // namespace tev::platform
