// The read-write DOS file layer: wildcard matching and search, text lines,
// attributes, free space, the fault table and critical errors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>

#include "platform/dos_dir.h"
#include "platform/dos_file.h"
#include "platform/dos_io.h"
#include "platform/dos_path.h"
#include "platform/io_fault.h"
#include "tests/install/fixture.h"

namespace tev::install::test {
namespace {

using namespace platform;

// Total calls of the critical-error hook. SetUp zeroes it, so a test in this fixture can compare
// it with absolute numbers.
int g_critical = 0;
void count_critical(int) { ++g_critical; }

// The hook goes in after the base SetUp, so nothing set there can replace the counter.
class InstallDosIoTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    g_critical = 0;
    set_critical_error_hook(count_critical);
  }
};

// The table fixes these rules: case is ignored, name and extension are matched apart, and the
// extension starts at the last dot, so "*.GZ" takes ARCHIVE.TAR.GZ. A "?" may match the end of a
// field, as in PACKDB.0, but it uses up a character where there is one: in "T?V" against TV it
// takes the V, and the pattern's own V then finds nothing.
TEST_F(InstallDosIoTest, WildcardMatching) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"tevdb*.*", "TEVDB1.DAT", true},   {"tevdb*.*", "tevdbpr.dat", true},
      {"tevdb*.*", "TEVDB", true},        {"tevdb*.*", "TEV.EXE", false},
      {"tevdb*.*", "XTEVDB1.DAT", false}, {"*.*", "README", true},
      {"*.*", "A.B", true},               {"*", "README", true},
      {"*", "A.B", false},                {"PACKDB.0?", "PACKDB.01", true},
      {"PACKDB.0?", "PACKDB.0", true},    {"PACKDB.0?", "PACKDB.012", false},
      {"T?V.EXE", "TEV.EXE", true},       {"T?V.EXE", "TV.EXE", false},
      {"*.DAT", "TEVDB1.DAT", true},      {"*.DAT", "TEVDB1.DAZ", false},
      {"TE*X.DAT", "TEVDB1.DAT", true},   // the rest of the field after "*" is not looked at
      {"*.*", "ARCHIVE.TAR.GZ", true},    {"*.GZ", "ARCHIVE.TAR.GZ", true},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_name_matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(InstallDosIoTest, DirectorySearchListsOrdinaryFiles) {
  write_file(disk + "/tevdb1.dat", std::string(700, 'x'));
  write_file(disk + "/TEVDB2.DAT", std::string("y"));
  write_file(disk + "/.hidden", std::string("h"));
  write_file(disk + "/back\\slash", std::string("b"));
  ::mkdir((disk + "/TEVDBDIR").c_str(), 0755);
  ::symlink((disk + "/TEVDB2.DAT").c_str(), (disk + "/TEVDBL.DAT").c_str());
  ::symlink((disk + "/missing").c_str(), (disk + "/TEVDBM.DAT").c_str());
  ::chmod((disk + "/TEVDB2.DAT").c_str(), 0444);
  std::vector<DirEntry> found;
  ASSERT_TRUE(dir_find("C:\\disk1\\tevdb*.*", &found));
  // The pattern also fits TEVDBDIR and TEVDBM.DAT; the directory and the link without a target are
  // left out, while the link to a real file counts.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].name, "TEVDB1.DAT");
  EXPECT_EQ(found[0].size, 700u);
  EXPECT_FALSE(found[0].read_only);
  EXPECT_EQ(found[1].name, "TEVDB2.DAT");
  EXPECT_TRUE(found[1].read_only);
  EXPECT_EQ(found[2].name, "TEVDBL.DAT");
  // The vector still holds the three entries of the first search. Getting 3 and not 6 shows that
  // dir_find replaces what is there. A host path is accepted as well as a DOS one.
  ASSERT_TRUE(dir_find(disk + "/*.*", &found));
  EXPECT_EQ(found.size(), 3u);  // no hidden file, no "\" in a name
  // A missing directory, a drive that is not ready.
  EXPECT_FALSE(dir_find("C:\\NOWHERE\\*.*", &found));
  EXPECT_EQ(g_critical, 0);
  EXPECT_FALSE(dir_find("B:\\*.*", &found));
  EXPECT_EQ(g_critical, 1);
}

TEST_F(InstallDosIoTest, TextLines) {
  std::string long_line(150, 'L');
  // The literal is cut after \x1a because a hex escape takes all the hex digits that follow it;
  // joined up, it would swallow the "af" of "after".
  write_file(disk + "/T.TXT", "one\r\ntwo\n\r\n" + long_line + "\nlone\rcr\n\x1a" + "after\n");
  int h = file_open("C:\\DISK1\\T.TXT", OpenMode::read_text);
  ASSERT_GE(h, 0);
  std::string line;
  std::vector<std::string> lines;
  while (file_read_line(h, &line, 99)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "one\n");
  EXPECT_EQ(lines[1], "two\n");
  EXPECT_EQ(lines[2], "\n");
  // The limit of 99 counts characters: 150 letters come as 99 without a newline, then 51 with it.
  // A missing newline thus tells a caller that the line goes on.
  EXPECT_EQ(lines[3], std::string(99, 'L'));
  EXPECT_EQ(lines[4], std::string(51, 'L') + "\n");
  EXPECT_EQ(lines[5], "lone\rcr\n");  // Ctrl-Z ends the text
  EXPECT_EQ(file_close(h), 0);
  // A CR LF split across the layer's 512-byte reads.
  std::string text(511, 'a');
  // 511 letters put the CR in the last byte of the first 512-byte block and the LF in the first
  // byte of the second, so the reader cannot decide about the CR until it has the next block.
  write_file(disk + "/S.TXT", text + "\r\nb\n");
  h = file_open("C:\\DISK1\\S.TXT", OpenMode::read_text);
  lines.clear();
  while (file_read_line(h, &line, 1000)) lines.push_back(line);
  file_close(h);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], text + "\n");
  EXPECT_EQ(lines[1], "b\n");
}

TEST_F(InstallDosIoTest, CreateReadWriteSeek) {
  int h = file_create("C:\\DISK1\\NEW.BIN");
  ASSERT_GE(h, 0);
  EXPECT_EQ(file_write(h, "abcdef", 6), 6);
  EXPECT_EQ(file_tell(h), 6);
  EXPECT_EQ(file_seek(h, -2, SEEK_CUR), 4);
  EXPECT_EQ(file_write(h, "XY", 2), 2);
  EXPECT_EQ(file_close(h), 0);
  EXPECT_EQ(read_file(disk + "/NEW.BIN"), "abcdXY");
  EXPECT_EQ(file_close(h), -1);  // already closed
  // Closing -1, unlike closing a handle twice, counts as success, so the result of a failed open
  // can be closed without a check.
  EXPECT_EQ(file_close(-1), 0);
  h = file_open("C:\\DISK1\\new.bin", OpenMode::read);
  char buf[16];
  EXPECT_EQ(file_read(h, buf, sizeof buf), 6);
  EXPECT_EQ(file_read(h, buf, sizeof buf), 0);
  file_close(h);
  EXPECT_LT(file_open("C:\\DISK1", OpenMode::read), 0);  // a directory is no file
  // Nor is a FIFO or a device: opening one fails at once instead of waiting.
  ASSERT_EQ(::mkfifo((disk + "/PACKDB.01").c_str(), 0644), 0);
  EXPECT_LT(file_open("C:\\DISK1\\PACKDB.01", OpenMode::read), 0);
  ::symlink("/dev/zero", (disk + "/TEV.EXE").c_str());
  EXPECT_LT(file_open("C:\\DISK1\\TEV.EXE", OpenMode::read), 0);
  EXPECT_LT(file_open("C:\\DISK1\\NONE", OpenMode::read), 0);
  EXPECT_EQ(file_read(12345, buf, 1), -1);
  // Create does not follow a link into another directory.
  write_file(home + "/outside", std::string("keep"));
  ::symlink((home + "/outside").c_str(), (disk + "/LINK.DAT").c_str());
  EXPECT_LT(file_create("C:\\DISK1\\LINK.DAT"), 0);
  EXPECT_EQ(read_file(home + "/outside"), "keep");
}

TEST_F(InstallDosIoTest, AttributesDeleteAndDirectories) {
  write_file(disk + "/RO.DAT", std::string("r"));
  EXPECT_EQ(file_set_read_only("C:\\DISK1\\RO.DAT", true), 0);
  // Three answers: 1 for read-only, 0 for writable, -1 when there is no such file. A plain truth
  // test would take the missing file for read-only.
  EXPECT_EQ(file_read_only("C:\\DISK1\\RO.DAT"), 1);
  EXPECT_EQ(file_set_read_only("C:\\DISK1\\RO.DAT", false), 0);
  EXPECT_EQ(file_read_only("C:\\DISK1\\RO.DAT"), 0);
  EXPECT_EQ(file_read_only("C:\\DISK1\\NONE"), -1);
  // The attribute of a link's target is left alone.
  write_file(home + "/target", std::string("t"));
  ::chmod((home + "/target").c_str(), 0444);
  ::symlink((home + "/target").c_str(), (disk + "/L.DAT").c_str());
  // The call reports success although it changes nothing: the target keeps 0444, as the stat below
  // shows.
  EXPECT_EQ(file_set_read_only("C:\\DISK1\\L.DAT", false), 0);
  struct stat st;
  ASSERT_EQ(::stat((home + "/target").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(file_delete("C:\\DISK1\\L.DAT"), 0);
  EXPECT_TRUE(file_exists(home + "/target"));
  EXPECT_EQ(file_delete("C:\\DISK1\\RO.DAT"), 0);
  EXPECT_EQ(file_delete("C:\\DISK1\\RO.DAT"), -1);
  EXPECT_EQ(file_delete("C:\\DISK1"), -1);
  EXPECT_EQ(dir_make("C:\\NEWDIR"), 0);
  EXPECT_TRUE(file_exists(home + "/NEWDIR"));
  // The host could hold both NEWDIR and newdir, so the layer has to look for an existing name
  // without regard to case before it creates one.
  EXPECT_EQ(dir_make("C:\\newdir"), -1);  // exists already
  EXPECT_EQ(g_critical, 0);
  EXPECT_EQ(dir_make("D:\\X"), -1);
  EXPECT_LT(file_create("A:\\X"), 0);
  // The failures on C: above left the count at 0; the calls on D: and A: add the two.
  EXPECT_EQ(g_critical, 2);
}

TEST_F(InstallDosIoTest, FreeSpaceOfTheDeepestExistingDirectory) {
  FreeSpace fs;
  ASSERT_TRUE(disk_free_space("C:\\NOT\\YET\\THERE\\", &fs));
  EXPECT_GT(fs.bytes_per_sector, 0u);
  EXPECT_EQ(fs.sectors_per_unit, 1u);
  set_free_space_override(7, 4096);
  ASSERT_TRUE(disk_free_space("C:\\", &fs));
  EXPECT_EQ(fs.free_units, 7u);
  EXPECT_EQ(fs.bytes_per_sector, 4096u);
  clear_io_faults();
  EXPECT_FALSE(disk_free_space("Q:\\", &fs));
  EXPECT_FALSE(program_dos_path().empty());
  EXPECT_EQ(program_dos_path().substr(1, 2), ":\\");
}

TEST_F(InstallDosIoTest, FaultTable) {
  write_file(disk + "/F.DAT", std::string(1000, 'f'));
  IoFault f;
  f.op = IoOp::read;
  f.file_name = "f.dat";
  // With skip 1 and times 2, the first read passes, the second and third fail, and the fourth
  // passes again.
  f.skip = 1;
  f.times = 2;
  f.error = EIO;
  add_io_fault(f);
  int h = file_open("C:\\DISK1\\F.DAT", OpenMode::read);
  char buf[100];
  EXPECT_EQ(file_read(h, buf, 100), 100);  // skipped
  EXPECT_EQ(file_read(h, buf, 100), -1);
  EXPECT_EQ(file_read(h, buf, 100), -1);
  EXPECT_EQ(file_read(h, buf, 100), 100);  // passes again
  EXPECT_EQ(g_critical, 2);
  EXPECT_EQ(io_faults_hit(), 2);
  IoFault cut;
  cut.op = IoOp::read;
  cut.keep_bytes = 10;
  add_io_fault(cut);
  EXPECT_EQ(file_read(h, buf, 100), 10);
  file_close(h);
  IoFault full;
  full.op = IoOp::write;
  full.keep_bytes = 3;
  full.error = ENOSPC;
  add_io_fault(full);
  h = file_create("C:\\DISK1\\W.DAT");
  // The first write stores 3 bytes and returns 3; the fault is then used up, so the second stores
  // all 6, which makes "abc" + "abcdef".
  EXPECT_EQ(file_write(h, "abcdef", 6), 3);
  EXPECT_EQ(file_write(h, "abcdef", 6), 6);
  file_close(h);
  EXPECT_EQ(read_file(disk + "/W.DAT"), "abcabcdef");
  EXPECT_EQ(g_critical, 2);  // a full disk is no device failure
}

}  // namespace
}  // namespace tev::install::test

namespace tev::install::test {
namespace {

using namespace tev::platform;

TEST_F(InstallerTest, DriveAIsTheStartDirectoryWithItsLinksKept) {
  // The directory part of the path the program was run by, made absolute
  // against the current directory ($PWD when it names it, so a link in it
  // stays), "." parts dropped, ".." and links kept.
  ASSERT_EQ(::symlink(disk.c_str(), (home + "/drive").c_str()), 0);
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const char* pwd = std::getenv("PWD");
  // Copied, because the setenv below may overwrite the storage that getenv's pointer refers to.
  std::string old_pwd = pwd != nullptr ? pwd : "";
  ASSERT_EQ(::chdir((home + "/drive").c_str()), 0);
  ::setenv("PWD", (home + "/drive").c_str(), 1);
  struct Case {
    std::string argv0, dir;
  } cases[] = {
      {home + "/drive/INSTALL", home + "/drive"},
      {"./INSTALL", home + "/drive"},
      {".//INSTALL", home + "/drive"},
      {"../drive/./INSTALL", home + "/drive/../drive"},
      {"sub/INSTALL", home + "/drive/sub"},
      {"/INSTALL", "/"},
  };
  // For "../drive/./INSTALL" the file name goes, then the ".", and the current directory is put in
  // front: home/drive/../drive. The ".." is not folded, since behind a link the parent directory
  // need not be the one the text suggests.
  for (const Case& c : cases) EXPECT_EQ(start_directory(c.argv0), c.dir) << c.argv0;
  ::setenv("PWD", "/somewhere/else", 1);  // not the current directory: the kernel's name
  EXPECT_EQ(start_directory("./INSTALL"), disk);
  EXPECT_FALSE(start_directory("INSTALL").empty());  // found on PATH: the executable's own
  // The current directory and PWD belong to the whole process, so both are put back for the tests
  // that follow.
  ASSERT_EQ(::chdir(cwd), 0);
  if (old_pwd.empty()) ::unsetenv("PWD"); else ::setenv("PWD", old_pwd.c_str(), 1);

  // A: and B: resolve through the link afresh at every call; unset, they
  // are not ready.
  write_file(disk + "/TEV.EXE", std::string("one"));
  ::mkdir((home + "/DISK2").c_str(), 0755);
  write_file(home + "/DISK2/tev.exe", std::string("two"));
  EXPECT_EQ(resolve_dos_path("A:\\TEV.EXE").status, PathStatus::drive_not_ready);
  set_disk_drive_dir(home + "/drive");
  // The path names the link, not its target, which is what lets the swap of the link below act as
  // a change of disk.
  EXPECT_EQ(resolve_dos_path("A:\\TEV.EXE").path, home + "/drive/TEV.EXE");
  EXPECT_EQ(resolve_dos_path("b:tev.exe").path, home + "/drive/TEV.EXE");
  std::vector<DirEntry> found;
  ASSERT_TRUE(dir_find("A:\\*.*", &found));
  ASSERT_EQ(found.size(), 1u);
  ::unlink((home + "/drive").c_str());
  ASSERT_EQ(::symlink((home + "/DISK2").c_str(), (home + "/drive").c_str()), 0);
  int h = file_open("A:\\TEV.EXE", OpenMode::read);
  // Zero-filled, so that after the 3 bytes read the text is terminated for std::string.
  char buf[8] = {};
  EXPECT_EQ(file_read(h, buf, sizeof buf), 3);
  file_close(h);
  EXPECT_EQ(std::string(buf), "two");
  set_disk_drive_dir("");
  EXPECT_EQ(resolve_dos_path("A:\\").status, PathStatus::drive_not_ready);
}

}  // namespace
}  // namespace tev::install::test
