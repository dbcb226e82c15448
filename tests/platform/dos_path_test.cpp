// DOS path texts resolved against a scratch home directory.
#include "platform/dos_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using tev::platform::host_to_dos;
using tev::platform::PathStatus;
using tev::platform::resolve_dos_path;

namespace {

// Checks the translation between DOS path texts and host paths in both directions. C: stands for
// the home directory, Z: for the host's root, and the other drives tried are reported as not
// ready. Each test points HOME at a fresh scratch tree and puts the old value back afterwards,
// since the variable belongs to the whole process.
class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tev-path-XXXXXX";
    home_ = mkdtemp(tmpl);
    // Copied into a string before setenv runs, because that call may invalidate the pointer getenv
    // returned.
    old_home_ = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home_.c_str(), 1);
    fs::create_directories(home_ + "/tev");
    fs::create_directories(home_ + "/Mixed");
    std::ofstream(home_ + "/tev/TEVDB1.DAT") << "x";
    std::ofstream(home_ + "/tev/userdb.dat") << "x";
    // Two spellings of one name: the exact one wins, else byte order.
    std::ofstream(home_ + "/tev/Tevdb2.dat") << "x";
    // 'T' (0x54) sorts before 't' (0x74), so a request for TEVDB2.DAT, which matches neither
    // spelling exactly, gets Tevdb2.dat.
    std::ofstream(home_ + "/tev/tEVDB2.DAT") << "x";
  }
  void TearDown() override {
    setenv("HOME", old_home_.c_str(), 1);
    fs::remove_all(home_);
  }
  std::string home_;
  std::string old_home_;
};

TEST_F(DosPathTest, DrivesAndSeparators) {
  struct Case {
    std::string text;
    std::string expect;  // relative to home unless it starts with '/'
  } cases[] = {
      {"C:\\TEV\\TEVDB1.DAT", "/tev/TEVDB1.DAT"},
      {"c:/tev/tevdb1.dat", "/tev/TEVDB1.DAT"},
      {"C:\\TEV\\\\TEVDB1.DAT", "/tev/TEVDB1.DAT"},     // doubled backslash
      {"C:\\TEV\\USERDB.DAT", "/tev/userdb.dat"},       // case-insensitive
      {"C:\\TEV\\TEVDB2.DAT", "/tev/Tevdb2.dat"},       // first in byte order
      {"C:\\TEV\\tEVDB2.DAT", "/tev/tEVDB2.DAT"},       // exact match first
      {"C:\\TEV\\NEWDIR\\FILE.DAT", "/tev/NEWDIR/FILE.DAT"},  // keeps spelling
      {"C:\\", ""},
  };
  for (const Case& c : cases) {
    auto hp = resolve_dos_path(c.text);
    ASSERT_EQ(hp.status, PathStatus::ok) << c.text;
    EXPECT_EQ(hp.path, home_ + c.expect) << c.text;
  }
  auto z = resolve_dos_path("Z:\\TMP");
  ASSERT_EQ(z.status, PathStatus::ok);
  EXPECT_EQ(z.path, "/tmp");
  // A host path keeps working, with either separator.
  auto host = resolve_dos_path(home_ + "/tev\\TEVDB1.DAT");
  ASSERT_EQ(host.status, PathStatus::ok);
  EXPECT_EQ(host.path, home_ + "/tev/TEVDB1.DAT");
}

TEST_F(DosPathTest, RelativeTextsResolveToAbsolutePaths) {
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(chdir(home_.c_str()), 0);
  auto hp = resolve_dos_path("tev\\tevdb1.dat");
  auto dot = resolve_dos_path(".\\TEV");
  // Restored before the checks: a failed ASSERT leaves the test at once, and the process would
  // stay in a directory that TearDown deletes.
  ASSERT_EQ(chdir(old_cwd), 0);
  ASSERT_EQ(hp.status, PathStatus::ok);
  EXPECT_EQ(hp.path, home_ + "/tev/TEVDB1.DAT");
  // The dot component stays in the result; only the name after it is matched to its spelling on
  // disk.
  EXPECT_EQ(dot.path, home_ + "/./tev");
}

TEST_F(DosPathTest, OtherDrivesAreNotReady) {
  for (const char* t : {"A:\\", "d:\\tev", "B:FILE"}) {
    EXPECT_EQ(resolve_dos_path(t).status, PathStatus::drive_not_ready) << t;
  }
}

TEST_F(DosPathTest, TooLongIsRefused) {
  // Each step adds 9 characters until the text is at least 10 over the limit, so it is still too
  // long without the two of the drive prefix.
  std::string t = "Z:";
  while (t.size() < tev::platform::host_path_limit() + 10) t += "\\ABCDEFGH";
  EXPECT_EQ(resolve_dos_path(t).status, PathStatus::too_long);
}

TEST_F(DosPathTest, HostToDos) {
  // Upper-casing loses the spelling: tEVDB2.DAT would come back as TEVDB2.DAT, which resolves to
  // Tevdb2.dat instead.
  EXPECT_EQ(host_to_dos(home_ + "/tev/install"), "C:\\TEV\\INSTALL");
  EXPECT_EQ(host_to_dos(home_), "C:\\");
  EXPECT_EQ(host_to_dos("/usr/local/bin"), "Z:\\USR\\LOCAL\\BIN");
  EXPECT_EQ(host_to_dos("/"), "Z:\\");
  // A sibling whose name starts like home is not under it.
  EXPECT_EQ(host_to_dos(home_ + "x/a"), "Z:" + [&] {
    // Built at run time because mkdtemp picks the directory's suffix. A plain prefix comparison
    // with home would wrongly give a C: path here.
    std::string s;
    for (char c : home_ + "x/a") s += c == '/' ? '\\' : static_cast<char>(toupper(c));
    return s;
  }());
}

}  // namespace
