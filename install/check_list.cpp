// The check file and the checks; see check_list.h.
#include "install/check_list.h"

#include <cstdio>
#include <vector>

#include "install/crc32.h"
#include "install/installer_state.h"
#include "install/media_errors.h"
#include "platform/dos_dir.h"
#include "platform/dos_io.h"

namespace tev::install {
namespace {

const char kCheckFile[] = "PACKDB.CRC";

// The pointer leads into state.checks itself, so setting verified through it marks the list's own
// item. Names are compared exactly, case included.
CheckItem* find_item(const std::string& name) {
  for (CheckItem& c : state.checks) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// A name shorter than six characters simply compares unequal.
bool is_packdb(const std::string& name) { return name.compare(0, 6, "PACKDB") == 0; }

// Size and CRC-32 of a whole file, read through a buffer of its own (the
// input and output buffers may hold data in flight); a failed read is
// offered for retry at the same place. False when it cannot be opened.
bool measure(const std::string& path, std::uint64_t* size, std::uint32_t* crc) {
#if TEV_DOS
  static std::uint8_t buffer[1024];  // the DOS build's one segment is small
#else
  static std::uint8_t buffer[8192];
#endif
  int h = platform::file_open(path, platform::OpenMode::read);
  if (h < 0) return false;
  *size = 0;
  *crc = 0;
  for (;;) {
    // The place is taken before the read, since a failed read may leave the file position
    // elsewhere. Size and CRC grow only after a good read, so a retry counts no byte twice.
    std::int64_t at = platform::file_tell(h);
    long got = platform::file_read(h, buffer, sizeof buffer);
    if (got < 0) {
      if (at >= 0) platform::file_seek(h, at, SEEK_SET);
      report_retry("Cannot read %s\n", path.c_str());
      continue;
    }
    if (got == 0) break;
    *size += static_cast<std::uint64_t>(got);
    *crc = crc32_update(*crc, buffer, static_cast<std::size_t>(got));
  }
  platform::file_close(h);
  return true;
}

// A file that cannot be opened counts as one that differs, so verify_packed_file reports it as
// damaged.
bool matches(const CheckItem& item, const std::string& path) {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  return measure(path, &size, &crc) && size == item.size && crc == item.crc;
}

}  // namespace

bool parse_check_line(const std::string& line, std::string* name, std::uint32_t* size,
                      std::uint32_t* crc) {
  std::string text = line;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  // Twelve is the shortest line possible: eight CRC digits, a blank, one size digit, a blank and
  // one name character.
  if (text.size() < 12 || text[8] != ' ') return false;
  std::uint32_t c = 0;
  for (int i = 0; i < 8; ++i) {
    char d = text[static_cast<std::size_t>(i)];
    int v = d >= '0' && d <= '9' ? d - '0' : d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
    if (v < 0) return false;
    c = c << 4 | static_cast<std::uint32_t>(v);
  }
  std::size_t i = 9, start = 9;
  std::uint64_t s = 0;
  // Ten digits are enough for 4294967295, the largest size taken. An eleventh digit stops the loop
  // and then fails the test for a blank; 4294967296 has ten digits and fails the range test
  // instead.
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 10) {
    s = s * 10 + static_cast<std::uint64_t>(text[i] - '0');
    ++i;
  }
  if (i == start || i >= text.size() || text[i] != ' ' || s > 0xFFFFFFFFu) return false;
  // A lone 0 is a valid size, but 00 or 012 is refused.
  if (text[start] == '0' && i - start > 1) return false;
  std::string n = text.substr(i + 1);
  if (n.empty() || n.size() > kEntryNameMax || n == "." || n == "..") return false;
  for (char ch : n) {
    unsigned char u = static_cast<unsigned char>(ch);
    // The name is later appended to a directory path, so separators and the drive colon are
    // refused. A carriage return left at the line's end would fail here too.
    if (u <= 0x20 || u >= 0x7F || (ch >= 'a' && ch <= 'z') || ch == '\\' || ch == '/' || ch == ':') {
      return false;
    }
  }
  *name = n;
  *size = static_cast<std::uint32_t>(s);
  *crc = c;
  return true;
}

void read_check_list() {
  state.has_checks = false;
  state.checks.clear();
  std::vector<platform::DirEntry> found;
  if (!platform::dir_find(state.source_dir + kCheckFile, &found) || found.empty()) return;
  std::string path = state.source_dir + kCheckFile;
  int h;
  // Once the search has found the file, a failed open is retried and not taken as a distribution
  // without checks.
  while ((h = platform::file_open(path, platform::OpenMode::read_text)) < 0) {
    report_retry("Cannot open %s", path.c_str());
  }
  std::string line;
  int number = 0;
  while (platform::file_read_line(h, &line, 99)) {
    ++number;
    CheckItem item;
    std::string name;
    // A name may be listed once only: find_item stops at the first match, so a second item could
    // never be marked verified.
    if (!parse_check_line(line, &name, &item.size, &item.crc) || find_item(name) != nullptr) {
      report_fatal("Bad format in line %d of %s", number, path.c_str());
    }
    item.name = name;
    // The DOS build's list is a fixed array: a file that lists more than it
    // holds is refused, not taken in part.
    const std::size_t before = state.checks.size();
    state.checks.push_back(item);
    if (state.checks.size() != before + 1) report_fatal("Bad format in line %d of %s", number, path.c_str());
  }
  platform::file_close(h);
  if (state.checks.empty()) report_fatal("Bad format in %s", path.c_str());
  // Set last, once the whole list has been read; while it is false the verify functions return at
  // once.
  state.has_checks = true;
}

void verify_packed_file(const std::string& name, const std::string& path) {
  if (!state.has_checks) return;
  CheckItem* item = find_item(name);
  if (item != nullptr && item->verified) return;  // PACKDB.01: checked before its manifest is read
  // The line after this one uses item unconditionally, so it relies on report_fatal not returning.
  if (item == nullptr || !matches(*item, path)) report_fatal("Damaged file %s", path.c_str());
  item->verified = true;
}

void verify_listed(const std::string& name) {
  if (!state.has_checks || find_item(name) != nullptr) return;
  report_fatal("Damaged file %s", (state.dest_dir + name).c_str());
}

void verify_written(const std::string& name, std::uint64_t size, std::uint32_t crc) {
  if (!state.has_checks) return;
  CheckItem* item = find_item(name);
  if (item == nullptr || size != item->size || crc != item->crc) {
    report_fatal("Damaged file %s", (state.dest_dir + name).c_str());
  }
  item->verified = true;
}

void verify_nothing_missing() {
  if (!state.has_checks) return;
  for (const CheckItem& item : state.checks) {
    // PACKDB files stay on their disks and are not expected in the destination, so an unverified
    // one is not missing.
    if (item.verified || is_packdb(item.name)) continue;
    report_fatal("Missing file %s", (state.dest_dir + item.name).c_str());
  }
}

}  // namespace tev::install
