// Installs checked against the distribution's check file: a distribution
// packed by mkpackdb from a small synthetic set installs exactly; one flipped
// bit anywhere on its disk, at a few hundred fixed places, ends in an error
// box and exit status 1 with nothing of it left in the destination; without
// the check file it installs as before.
#include <sys/stat.h>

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
