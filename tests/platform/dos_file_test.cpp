// Data file reads: short reads at the end of a file, the critical error
// hook, and the fault-injecting layer.
#include "platform/dos_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fault_file.h"

namespace fs = std::filesystem;
using namespace tev::platform;

namespace {

// Exercises the DOS-style and host-style file calls against a scratch directory that every test
// gets fresh and loses afterwards. The fixture's one data file holds bytes equal to their own
// offsets, so a value read back proves where it was read. Fault tests put a rule-driven layer
// under the same calls while its object lives. The hook function records into globals that outlive
// a test, so they are reset before use.
int g_hook_calls = 0;
int g_hook_errno = -1;
void count_hook(int e) {
  ++g_hook_calls;
  g_hook_errno = e;
}

class DosFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this has to be a writable array.
    char tmpl[] = "/tmp/tev-file-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::ofstream f(dir_ + "/TEVDB1.DAT", std::ios::binary);
    for (int i = 0; i < 100; ++i) f.put(static_cast<char>(i));
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(DosFileTest, ReadsAtOffsetsAndShortAtEnd) {
  int fd = dos_open_read((dir_ + "\\tevdb1.dat").c_str());
  ASSERT_GE(fd, 0);
  unsigned char buf[64];
  EXPECT_EQ(dos_pread(fd, buf, 10, 5), 10);
  EXPECT_EQ(buf[0], 5);
  EXPECT_EQ(buf[9], 14);
  EXPECT_EQ(dos_pread(fd, buf, 64, 90), 10);  // short read at the end
  EXPECT_EQ(dos_pread(fd, buf, 4, 1000), 0);
  dos_close(fd);
  dos_close(-1);  // ignored
  EXPECT_EQ(dos_pread(-1, buf, 4, 0), -1);
  EXPECT_EQ(dos_open_read((dir_ + "\\MISSING.DAT").c_str()), -1);
}

TEST_F(DosFileTest, DriveNotReadyReachesTheHook) {
  g_hook_calls = 0;
  set_critical_error_hook(count_hook);
  EXPECT_EQ(dos_open_read("A:\\TEVDB1.DAT"), -1);
  EXPECT_EQ(g_hook_calls, 1);
  // The variable starts at -1, so 0 shows that the hook was really passed 0.
  EXPECT_EQ(g_hook_errno, 0);
  // A missing file is no critical error.
  EXPECT_EQ(dos_open_read((dir_ + "/NOPE").c_str()), -1);
  EXPECT_EQ(g_hook_calls, 1);
  // The hook outlives the fixture, so it is removed here to keep later tests from calling it.
  set_critical_error_hook(nullptr);
}

TEST_F(DosFileTest, FaultRulesCutChosenReads) {
  FaultFileOps faults;
  int fd = dos_open_read((dir_ + "/TEVDB1.DAT").c_str());
  ASSERT_GE(fd, 0);
  unsigned char buf[32];

  FaultRule by_offset;
  by_offset.file_name = "tevdb1.dat";
  by_offset.from_offset = 50;
  // The second read covers bytes 45 to 54 and returns 3 because of this value, not the 5 bytes
  // that lie before offset 50.
  by_offset.keep_bytes = 3;
  faults.add_rule(by_offset);
  EXPECT_EQ(dos_pread(fd, buf, 10, 0), 10);   // ends before byte 50
  EXPECT_EQ(dos_pread(fd, buf, 10, 45), 3);   // reaches byte 50
  faults.clear_rules();

  FaultRule nth;
  nth.file_name = "TEVDB1.DAT";
  // Counted from zero and only from when the rule is added: the reads below are 0, 1 and 2, and
  // just the middle one fails.
  nth.nth_read = 1;
  nth.fail = true;
  faults.add_rule(nth);
  EXPECT_EQ(dos_pread(fd, buf, 10, 0), 10);
  EXPECT_EQ(dos_pread(fd, buf, 10, 0), -1);
  EXPECT_EQ(dos_pread(fd, buf, 10, 0), 10);
  // One shortened read plus one failed read; clearing the rules does not reset this count.
  EXPECT_EQ(faults.cut_reads(), 2);

  FaultRule other;
  other.file_name = "TEVDB2.DAT";
  // Offset 0 would catch any read, so only the file name keeps this rule from applying.
  other.from_offset = 0;
  faults.clear_rules();
  faults.add_rule(other);
  EXPECT_EQ(dos_pread(fd, buf, 10, 0), 10);  // another file's rule
  dos_close(fd);
}

TEST_F(DosFileTest, RealOpsComeBackAfterTheFaultLayer) {
  {
    FaultFileOps faults;
    EXPECT_EQ(&file_ops(), &faults);
  }
  EXPECT_EQ(&file_ops(), &real_file_ops());
}

}  // namespace

namespace {

TEST_F(DosFileTest, OnlyRegularFilesOpen) {
  // POSIX lets a directory be opened for reading, so the refusal needs a file type check and not
  // just a failed open.
  std::filesystem::create_directories(dir_ + "/TEVDB3.DAT");
  EXPECT_EQ(dos_open_read((dir_ + "\\TEVDB3.DAT").c_str()), -1);
  EXPECT_EQ(host_open_read_write((dir_ + "/TEVDB3.DAT").c_str()), -1);
  // A link to a regular file is a file.
  std::filesystem::create_symlink(dir_ + "/TEVDB1.DAT", dir_ + "/LINK.DAT");
  int fd = dos_open_read((dir_ + "\\LINK.DAT").c_str());
  EXPECT_GE(fd, 0);
  dos_close(fd);
}

TEST_F(DosFileTest, ReadWriteOpenHonoursTheReadOnlyAttribute) {
  std::string path = dir_ + "/TEVDB1.DAT";
  int fd = host_open_read_write(path.c_str());
  ASSERT_GE(fd, 0);
  dos_close(fd);
  ::chmod(path.c_str(), 0444);  // refused even for root
  EXPECT_EQ(host_open_read_write(path.c_str()), -1);
  fd = host_open_read(path.c_str());
  EXPECT_GE(fd, 0);
  dos_close(fd);
}

TEST_F(DosFileTest, FaultRuleCanRefuseTheOpen) {
  FaultFileOps faults;
  FaultRule r;
  r.file_name = "tevdb1.dat";
  r.fail_open = true;
  faults.add_rule(r);
  std::string path = dir_ + "/TEVDB1.DAT";
  EXPECT_EQ(host_open_read(path.c_str()), -1);
  EXPECT_EQ(host_open_read_write(path.c_str()), -1);
  faults.clear_rules();
  int fd = host_open_read_write(path.c_str());
  EXPECT_GE(fd, 0);
  dos_close(fd);
}

}  // namespace

namespace {

TEST_F(DosFileTest, AFifoInThePlaceOfADataFileFailsAtOnce) {
  std::string path = dir_ + "/TEVDB2.DAT";
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  EXPECT_EQ(dos_open_read((dir_ + "\\TEVDB2.DAT").c_str()), -1);  // no wait for a writer
  // On Linux a read-write open of a FIFO succeeds without a peer, so this refusal too depends on
  // the file type.
  EXPECT_EQ(host_open_read_write(path.c_str()), -1);
}

}  // namespace
