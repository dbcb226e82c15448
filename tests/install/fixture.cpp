// Test support for the installer; see fixture.h.
#include "tests/install/fixture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "install/lz_pack.h"
#include "platform/dos_file.h"
#include "platform/dos_io.h"
#include "platform/dos_path.h"
#include "platform/io_fault.h"

namespace tev::install::test {
namespace {

// Turns Entry records into the disk the installer reads and runs the installer against it in a
// temporary home directory. entry_bytes packs or pads one entry, packdb_files puts the manifest
// block in front of them and cuts the result into files, and make_disk writes these out.
// split_installed works out what a split entry must look like once installed, which also gives its
// size for the manifest. SetUp has to come before run(), because it creates the directories and
// resets the shared state. Standard error gathers in g_err, which run() clears at the start and
// copies to err at the end.
std::string g_err;
void capture_stderr(const std::string& s) { g_err += s; }

void put_u32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  // The lowest byte goes first: 0x1234 is stored as 34 12 00 00.
  for (int i = 0; i < 4; ++i) v[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x >> (8 * i));
}

std::vector<std::uint8_t> pack(const std::uint8_t* p, std::size_t n, int l, int t) {
  std::vector<std::uint8_t> out;
  // A fatal assertion is not possible in a function that returns a value, so a failure is recorded
  // and the test goes on.
  EXPECT_TRUE(lz_pack(p, n, l, t, out));
  return out;
}

// Because of the extra byte, a stream that ends exactly on a block boundary grows by a whole
// block: 512 bytes become 1024.
void pad_blocks(std::vector<std::uint8_t>& v) {
  v.push_back(0);  // the reader may take one byte past a stream
  while (v.size() % 512 != 0) v.push_back(0);
}

bool name_ends_z(const std::string& n) { return !n.empty() && (n.back() == 'Z' || n.back() == 'z'); }
// The sixth character decides: TEVDB2.DAZ is split, TEVDB1.DAZ is one packed stream, and
// TEVDB4.DAT, without the final Z, is stored as it is. The length test guards the index.
bool is_split(const std::string& n) { return name_ends_z(n) && n.size() >= 6 && n[5] == '2'; }

}  // namespace

std::vector<std::uint8_t> entry_bytes(const Entry& e) {
  std::vector<std::uint8_t> v;
  const auto* c = reinterpret_cast<const std::uint8_t*>(e.content.data());
  if (is_split(e.manifest_name)) {
    // The 36-byte header holds the content length at 0, the four section lengths at 4 to 16 and
    // the four stream offsets at 20 to 32, four bytes each.
    v.assign(36, 0);
    put_u32(v, 0, static_cast<std::uint32_t>(e.content.size()));
    auto s0 = pack(c, e.content.size(), 256, 2);
    v.insert(v.end(), s0.begin(), s0.end());
    for (int k = 0; k < 4; ++k) {
      v.push_back(0);  // an unused byte before the next stream
      v.push_back(0x5A);  // and one that the reader skips by offset
      put_u32(v, 4 + 4 * static_cast<std::size_t>(k), static_cast<std::uint32_t>(e.sections[k].size()));
      // The offset is the current length, so it must be taken after the two filler bytes and
      // before the stream is appended.
      put_u32(v, 20 + 4 * static_cast<std::size_t>(k), static_cast<std::uint32_t>(v.size()));
      auto s = pack(e.sections[k].data(), e.sections[k].size(), 64, 3);
      v.insert(v.end(), s.begin(), s.end());
    }
  } else if (name_ends_z(e.manifest_name)) {
    v.assign(4, 0);
    put_u32(v, 0, static_cast<std::uint32_t>(e.content.size()));
    auto s = pack(c, e.content.size(), 256, 2);
    v.insert(v.end(), s.begin(), s.end());
  } else {
    v.assign(c, c + e.content.size());
    if (v.size() % 512 != 0) {
      while (v.size() % 512 != 0) v.push_back(0xEE);
    }
    // Stored data returns before pad_blocks, because there is no stream to read past: 512 bytes
    // stay one block.
    return v;
  }
  pad_blocks(v);
  return v;
}

std::string split_installed(const Entry& e) {
  std::string f = e.content;
  std::size_t pos = f.size();
  auto put = [&](char b) {
    // While the position lies inside the file a byte replaces the one there; at the end it is
    // appended. This matters after the position has been moved back below.
    if (pos < f.size()) f[pos] = b; else f.push_back(b);
    ++pos;
  };
  for (int k = 0; k < 4; ++k) {
    std::vector<std::uint8_t> s = e.sections[k];
    while (s.size() % 4 != 0) s.push_back(0);
    for (std::size_t i = 0; i < s.size(); i += 4) {
      // Four values of six bits make 24 bits, written as three bytes, lowest first: 1, 2, 3, 4
      // give 0x103081, stored as 81 30 10. Section values are expected to be below 64, or they
      // would run into their neighbours.
      std::uint32_t v = s[i] | (s[i + 1] << 6) | (s[i + 2] << 12) | (static_cast<std::uint32_t>(s[i + 3]) << 18);
      put(static_cast<char>(v & 0xFF));
      put(static_cast<char>((v >> 8) & 0xFF));
      put(static_cast<char>((v >> 16) & 0xFF));
    }
    // The next section starts at the nearest block boundary. Past the middle of a block the rest
    // is filled with zeros; otherwise the position goes back and the next section overwrites the
    // tail. With 10 bytes of content and a section of 800 values, 600 bytes end at 610, which is
    // 98 into a block, so the next section starts at 512.
    std::size_t r = pos % 512;
    if (r > 256) {
      while (pos % 512 != 0) put(0);
    } else if (r > 0) {
      pos -= r;
    }
  }
  return f;
}

std::vector<std::uint8_t> manifest_block(const std::vector<Entry>& entries) {
  std::string text;
  for (const Entry& e : entries) {
    std::int32_t size = e.manifest_size;
    // A negative manifest_size asks for the true size; a test can set another to announce a size
    // of its own.
    if (size < 0) size = static_cast<std::int32_t>(is_split(e.manifest_name) ? split_installed(e).size() : e.content.size());
    char line[64];
    std::snprintf(line, sizeof line, "%8d %s\r\n", size, e.manifest_name.c_str());
    text += line;
  }
  text += "\r\n";
  std::vector<std::uint8_t> v(text.begin(), text.end());
  // Entry data starts at offset 512, so the manifest is brought to exactly one block.
  v.resize(512, 0x1A);
  return v;
}

std::vector<std::vector<std::uint8_t>> packdb_files(const std::vector<Entry>& entries,
                                                    std::size_t file_blocks) {
  std::vector<std::uint8_t> all = manifest_block(entries);
  for (const Entry& e : entries) {
    auto b = entry_bytes(e);
    all.insert(all.end(), b.begin(), b.end());
  }
  std::vector<std::vector<std::uint8_t>> files;
  std::size_t per = file_blocks * 512;
  for (std::size_t at = 0; at < all.size(); at += per) {
    // The cut ignores where entries begin and end, so an entry may continue in the next file, and
    // the last file may be shorter.
    std::size_t n = std::min(per, all.size() - at);
    files.emplace_back(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + n));
  }
  return files;
}

std::string packdb_name(std::size_t n) {
  std::string s = std::to_string(n);
  // Numbers have at least two digits: 1 gives PACKDB.01 and 12 gives PACKDB.12.
  if (s.size() < 2) s = "0" + s;
  return "PACKDB." + s;
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  write_file(path, std::string(bytes.begin(), bytes.end()));
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void empty_dir(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  // A directory that does not exist yet counts as empty, so tests may call this before the
  // destination has been made. Subdirectories stay, as unlink does not remove them.
  if (d == nullptr) return;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    ::unlink((path + "/" + e->d_name).c_str());
  }
  ::closedir(d);
}

void InstallerTest::SetUp() {
  char tmpl[] = "/tmp/tev_install_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  home = tmpl;
  const char* h = std::getenv("HOME");
  old_home = h != nullptr ? h : "";
  ::setenv("HOME", home.c_str(), 1);
  disk = home + "/DISK1";
  // The destination is named but not created, which is left to the installer. A test that needs
  // old files there makes the directory itself.
  dest = home + "/TEV";
  ::mkdir(disk.c_str(), 0755);
  platform::console_reset(screen, platform::kColourMode);
  // An unexpected wait for a key fails the test instead of blocking it.
  keys.on_empty = [] { throw std::runtime_error("the installer waited for a key that was never pressed"); };
  reset_installer_state(&screen, &keys, &speaker, &host);
  ASSERT_TRUE(reserve_buffers(kDefaultInputBytes));
  platform::clear_io_faults();
  platform::set_critical_error_hook(nullptr);
  g_err.clear();
}

void InstallerTest::TearDown() {
  platform::set_disk_drive_dir("");
  platform::clear_io_faults();
  platform::set_critical_error_hook(nullptr);
  // A run that ends by an exception can leave files open, and their handles must not carry over
  // into the next test.
  for (int h = 0; h < 64; ++h) platform::file_close(h);
  // The write permission is given back first, since a read-only directory would keep its contents
  // from being removed.
  std::string cmd = "chmod -R u+w '" + home + "' 2>/dev/null; rm -rf '" + home + "'";
  // If mkdtemp failed, home does not have this prefix and nothing is deleted.
  if (home.rfind("/tmp/tev_install_", 0) == 0) {
    int rc = std::system(cmd.c_str());
    (void)rc;
  }
  if (!old_home.empty()) ::setenv("HOME", old_home.c_str(), 1);
}

int InstallerTest::run(std::vector<std::string> args, bool colour) {
  StartUp start;
  start.args = std::move(args);
  start.own_path = own_path;
  start.colour_mode = colour;
  start.input_capacity = state.input_capacity;
  start.write_stderr = capture_stderr;
  int status = -1;
  g_err.clear();
  try {
    status = run_installer(start);
  } catch (const Ended& e) {
    status = e.status;
  }
  err = g_err;
  return status;
}

std::vector<std::vector<std::uint8_t>> InstallerTest::make_disk(
    const std::vector<Entry>& entries, std::size_t file_blocks,
    const std::vector<std::pair<std::string, std::string>>& plain) {
  // Files already on the disk are overwritten but not cleared away, so a test that builds a
  // smaller disk in a loop empties the directory first.
  write_file(disk + "/TEV.EXE", std::string("MZ program"));
  for (const auto& p : plain) write_file(disk + "/" + p.first, p.second);
  auto files = packdb_files(entries, file_blocks);
  for (std::size_t i = 0; i < files.size(); ++i) {
    write_file(disk + "/" + packdb_name(i + 1), files[i]);
  }
  // The contents are returned so that a test can remove a file from the disk and put it back
  // later.
  return files;
}

void InstallerTest::push_start_keys() {
  keys.push(platform::kKeyEnter);  // welcome
  keys.push(platform::kKeyEnter);  // TO prompt: C:\TEV kept
}

}  // namespace tev::install::test
