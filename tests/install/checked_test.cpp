// Installs checked against the distribution's check file: a distribution
// packed by mkpackdb from a small synthetic set installs exactly; one flipped
// bit anywhere on its disk, at a few hundred fixed places, ends in an error
// box and exit status 1 with nothing of it left in the destination; without
// the check file it installs as before.
#include <sys/stat.h>

#include <cstring>
#include <sstream>

#include "install/installer_state.h"
#include "platform/keyboard.h"
#include "tests/install/fixture.h"
#include "tools/mkpackdb/mkpackdb.h"
#include "tools/writer/tevdb_writer.h"

namespace tev::install::test {
namespace {

class CheckedTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    data = home + "/data";
    ASSERT_TRUE(tev::writer::write_data_set(tev::writer::synthetic_data_set(60, 5), data).ok);
    write_file(home + "/TEV.EXE", std::string("MZ the main program"));
    write_file(home + "/TEVAPI", std::string(3000, 'T'));
    mkpackdb::Options o;
    o.data_dir = data;
    o.dist_dir = home + "/dist";
    o.program_files = {home + "/TEV.EXE", home + "/TEVAPI"};
    std::ostringstream out, err;
    ASSERT_EQ(mkpackdb::run_mkpackdb(o, out, err), 0) << err.str();
    for (const std::string& n : tev::test::list_dir(home + "/dist/DISK1")) {
      files.emplace_back(n, read_file(home + "/dist/DISK1/" + n));
    }
    ASSERT_FALSE(tev::test::exists(home + "/dist/DISK2"));
  }
  void put_disk() {
    empty_dir(disk);
    for (const auto& [name, bytes] : files) write_file(disk + "/" + name, bytes);
  }
  int install() {
    keys = platform::QueuedKeys();
    keys.on_empty = [] { throw std::runtime_error("no key"); };
    host.out.clear();
    reset_installer_state(&screen, &keys, &speaker, &host);
    EXPECT_TRUE(reserve_buffers(kDefaultInputBytes));
    tev::test::remove_tree(dest);
    push_start_keys();
    keys.push_action([&] { box = row(17, 4, 77); });
    keys.push('x');  // the fatal box or the completion screen
    box.clear();
    return run();
  }
  void expect_installed() {
    for (const std::string& n : tev::test::list_dir(data)) {
      if (n == "USERDB.DAT") continue;
      EXPECT_EQ(read_file(dest + "/" + n), read_file(data + "/" + n)) << n;
    }
    EXPECT_EQ(read_file(dest + "/TEVAPI"), std::string(3000, 'T'));
  }

  std::string data;
  std::vector<std::pair<std::string, std::string>> files;  // DISK1 as packed
  std::string box;
};

TEST_F(CheckedTest, ASoundDistributionInstallsWithOrWithoutItsCheckFile) {
  put_disk();
  EXPECT_EQ(install(), 0);
  EXPECT_EQ(host.out, kDone);
  expect_installed();
  EXPECT_FALSE(file_exists(dest + "/PACKDB.CRC"));
  ::unlink((disk + "/PACKDB.CRC").c_str());
  EXPECT_EQ(install(), 0);
  expect_installed();
}

TEST_F(CheckedTest, TheCheckFileCoversEveryFileItInstalls) {
  // With a check file, a file it does not list is refused like a damaged
  // one (whether or not its bytes were changed), and a file it lists that
  // the disk does not hold ends in "Missing file"; nothing stays.
  struct Case {
    const char* what;
    const char* drop_line;   // the check line of this file is removed
    const char* flip;        // a byte of this file is changed
    const char* add_line;    // a line for a file the disk does not hold
    const char* box;
  } const cases[] = {
      {"TEV.EXE unlisted and changed", "TEV.EXE", "TEV.EXE", nullptr, "ERROR: Damaged file C:\\TEV\\TEV.EXE"},
      {"TEV.EXE unlisted", "TEV.EXE", nullptr, nullptr, "ERROR: Damaged file C:\\TEV\\TEV.EXE"},
      {"a program unlisted", "TEVAPI", nullptr, nullptr, "ERROR: Damaged file C:\\TEV\\TEVAPI"},
      {"a data file unlisted", "TEVDB1.DAT", nullptr, nullptr, "ERROR: Damaged file C:\\TEV\\TEVDB1.DAT"},
      {"a file not on the disk", nullptr, nullptr, "0A1B2C3D 5 EXTRA.TXT", "ERROR: Missing file C:\\TEV\\EXTRA.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put_disk();
    std::string check = read_file(disk + "/PACKDB.CRC");
    if (c.drop_line != nullptr) {
      std::size_t at = check.find(std::string(" ") + c.drop_line + "\r\n");
      ASSERT_NE(at, std::string::npos);
      std::size_t begin = check.rfind('\n', at);
      begin = begin == std::string::npos ? 0 : begin + 1;
      check.erase(begin, at + std::strlen(c.drop_line) + 3 - begin);
    }
    if (c.add_line != nullptr) check += std::string(c.add_line) + "\r\n";
    write_file(disk + "/PACKDB.CRC", check);
    if (c.flip != nullptr) {
      std::string bytes = read_file(disk + "/" + c.flip);
      bytes[1] = static_cast<char>(bytes[1] ^ 0x20);
      write_file(disk + "/" + c.flip, bytes);
    }
    EXPECT_EQ(install(), 1);
    EXPECT_EQ(host.out, kFatal);
    EXPECT_EQ(box.substr(0, std::strlen(c.box)), c.box);
    EXPECT_EQ(tev::test::list_dir(dest), std::vector<std::string>{});
  }
}

TEST_F(CheckedTest, EveryFlippedBitEndsInAnErrorBox) {
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.second.size();
  ASSERT_GT(total, 10000u);
  put_disk();
  int damaged = 0, format = 0, missing = 0;
  const int kPlaces = 300;
  for (int i = 0; i < kPlaces; ++i) {
    // Fixed places spread over every file of the disk: the first bytes of
    // each file, then a stride through all of them.
    std::uint64_t at = i < 40 ? (i / 8) * (total / 5) + static_cast<std::uint64_t>(i % 8)
                              : (static_cast<std::uint64_t>(i) * 2654435761u) % total;
    std::size_t k = 0;
    while (at >= files[k].second.size()) at -= files[k++].second.size();
    const int bit = i % 8;
    std::string bytes = files[k].second;
    bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
    write_file(disk + "/" + files[k].first, bytes);
    SCOPED_TRACE(files[k].first + " byte " + std::to_string(at) + " bit " + std::to_string(bit));
    int status = -1;
    try {
      status = install();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(host.out, kFatal);
    if (box.rfind("ERROR: Damaged file ", 0) == 0) ++damaged;
    else if (box.rfind("ERROR: Bad format", 0) == 0) ++format;
    else if (box.rfind("ERROR: Missing file ", 0) == 0) ++missing;
    else ADD_FAILURE() << box;
    // Nothing of the damaged installation stays.
    EXPECT_EQ(tev::test::list_dir(dest), std::vector<std::string>{});
    write_file(disk + "/" + files[k].first, files[k].second);
  }
  EXPECT_EQ(damaged + format + missing, kPlaces);
  EXPECT_GT(damaged, 0);
}

}  // namespace
}  // namespace tev::install::test
