// Whole runs of the installer through the in-memory console: stored, packed
// and split entries across PACKDB files and floppies, plain files, the
// earlier installation, the percentage.
#include <sys/stat.h>

#include <random>

#include "install/installer_state.h"
#include "install/screens.h"
#include "platform/keyboard.h"
#include "tests/install/fixture.h"

namespace tev::install::test {
namespace {

using platform::kKeyEnter;
using platform::kKeyF3;

std::string random_text(std::size_t n, unsigned seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  std::string s(n, 0);
  for (char& c : s) c = static_cast<char>(rng() % static_cast<unsigned>(alphabet));
  return s;
}

// Somewhat compressible bytes: words from a small vocabulary.
std::string wordy_text(std::size_t n, unsigned seed) {
  static const char* const kWords[] = {"SMITH ", "JONES ", "MAIN ST ", "W1AW ", "NEWINGTON ", "CT ", "06111 "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += kWords[rng() % 7];
  s.resize(n);
  return s;
}

std::vector<std::uint8_t> six_bit(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& s : v) s = static_cast<std::uint8_t>(rng() % 8 == 0 ? rng() % 64 : 7);
  return v;
}

std::vector<Entry> three_forms() {
  std::vector<Entry> e(4);
  e[0].manifest_name = "VORNA1.DAZ";  // packed, installs as TEVDB1.DAT
  e[0].content = wordy_text(150000, 1);
  e[1].manifest_name = "vorna2.daz";  // split, installs as TEVDB2.DAT
  e[1].content = wordy_text(1000, 2);
  e[1].sections[0] = six_bit(1000, 3);   // 750 bytes
  e[1].sections[1] = six_bit(4000, 4);
  e[1].sections[2] = six_bit(3, 5);
  e[1].sections[3] = six_bit(90000, 6);
  e[2].manifest_name = "TEVDBZ.DAT";     // stored
  e[2].content = random_text(70000, 7);
  e[3].manifest_name = "README.TXZ";     // packed, installs as README.TXT
  e[3].content = "";
  return e;
}

TEST_F(InstallerTest, InstallsEveryFormAcrossFilesAndDisks) {
  std::vector<Entry> entries = three_forms();
  // Files of 60 blocks: PACKDB.01 and .02 on disk 1, the rest on disk 2.
  auto files = packdb_files(entries, 60);
  ASSERT_GE(files.size(), 4u);
  write_file(disk + "/TEV.EXE", std::string("MZ program"));
  write_file(disk + "/HELP.TXT", wordy_text(70000, 9));
  write_file(disk + "/EMPTY.TXT", std::string());
  write_file(disk + "/INSTALL.EXE", std::string("self"));
  write_file(disk + "/INSTALL", std::string("self"));
  write_file(disk + "/PACKDB.01", files[0]);
  write_file(disk + "/PACKDB.02", files[1]);
  std::string help = read_file(disk + "/HELP.TXT");

  push_start_keys();
  // The Insert Disk box for PACKDB.03: the first ENTER finds the same
  // floppy, the second one the new floppy.
  keys.push(kKeyEnter);
  keys.push_action([&] {
    empty_dir(disk);
    for (std::size_t i = 2; i < files.size(); ++i) {
      write_file(disk + "/" + packdb_name(i + 1), files[i]);
    }
    // The box stands over the copying screen.
    EXPECT_EQ(row(10, 27, 53), "\xB3   Insert Disk 2 in C:   \xB3");
  });
  keys.push(kKeyEnter);
  keys.push('x');  // completion screen: any key

  EXPECT_EQ(run(), 0);
  EXPECT_EQ(host.out, "TEV Installation completed successfully\n");
  EXPECT_EQ(state.input.disk_number, 2);

  EXPECT_EQ(read_file(dest + "/TEVDB1.DAT"), entries[0].content);
  EXPECT_EQ(read_file(dest + "/TEVDB2.DAT"), split_installed(entries[1]));
  EXPECT_EQ(read_file(dest + "/TEVDBZ.DAT"), entries[2].content);
  EXPECT_TRUE(file_exists(dest + "/README.TXT"));
  EXPECT_EQ(read_file(dest + "/README.TXT"), "");
  EXPECT_EQ(read_file(dest + "/HELP.TXT"), help);
  EXPECT_TRUE(file_exists(dest + "/EMPTY.TXT"));
  EXPECT_EQ(read_file(dest + "/TEV.EXE"), "MZ program");
  EXPECT_FALSE(file_exists(dest + "/INSTALL.EXE"));
  EXPECT_FALSE(file_exists(dest + "/INSTALL"));
  EXPECT_FALSE(file_exists(dest + "/PACKDB.01"));
  EXPECT_FALSE(file_exists(dest + "/TEV.$$$"));
  // Two boxes, each with its beep pattern.
  EXPECT_NE(speaker.log.find("T750 W120 Q W26 T750 W40 Q W26 T750 W120 Q W26"), std::string::npos);
  EXPECT_EQ(keys.left(), 0u);
}

TEST_F(InstallerTest, SplitSectionsArePaddedOrSteppedBack) {
  // A first part of 100 bytes, then section 0 of 156 bytes ends 256 bytes
  // into the block and steps back to 0; section 1 (300 bytes) ends at 300
  // and is padded with 212 zero bytes; section 2 (1536 bytes) ends on a
  // boundary; section 3 (255 bytes) steps back but stays at the file's end.
  Entry e;
  e.manifest_name = "TEVDB2.DAZ";
  e.content = wordy_text(100, 11);
  e.sections[0] = six_bit(208, 12);
  e.sections[1] = six_bit(400, 13);
  e.sections[2] = six_bit(2048, 14);
  e.sections[3] = six_bit(339, 15);  // completed with one zero symbol
  std::string expected = split_installed(e);
  ASSERT_EQ(expected.size(), 2048u + 255u);
  make_disk({e});
  push_start_keys();
  keys.push('x');
  ASSERT_EQ(run(), 0);
  std::string got = read_file(dest + "/TEVDB2.DAT");
  EXPECT_EQ(got, expected);
  ASSERT_EQ(got.size(), 2303u);
  EXPECT_EQ(got.substr(300, 212), std::string(212, '\0'));
}

TEST_F(InstallerTest, EarlierInstallationIsRemovedAfterY) {
  ::mkdir(dest.c_str(), 0755);
  write_file(dest + "/TEVDB1.DAT", std::string(5000, 'o'));
  write_file(dest + "/tevdbx.dat", std::string(10, 'o'));
  write_file(dest + "/USERDB.DAT", std::string("mine"));
  ::chmod((dest + "/TEVDB1.DAT").c_str(), 0444);
  Entry e;
  e.manifest_name = "TEVDB4.DAT";
  e.content = "four";
  make_disk({e});
  push_start_keys();
  keys.push('n');  // only Y answers the box
  keys.push_action([&] {
    EXPECT_EQ(row(10, 17, 63), "\xB3  A previous INSTALL of TEV was detected     \xB3");
    EXPECT_EQ(row(11, 17, 63), "\xB3  Press Y to erase previous and install new  \xB3");
    EXPECT_EQ(attr(30, 10), ((state.colours.box_back & 7) << 4) | state.colours.box_text);
  });
  keys.push('y');
  keys.push(kKeyEnter);
  ASSERT_EQ(run(), 0);
  EXPECT_FALSE(file_exists(dest + "/TEVDB1.DAT"));
  EXPECT_FALSE(file_exists(dest + "/tevdbx.dat"));
  EXPECT_EQ(read_file(dest + "/USERDB.DAT"), "mine");
  EXPECT_EQ(read_file(dest + "/TEVDB4.DAT"), "four");
}

TEST_F(InstallerTest, DestinationWithOnlyProgramFilesShowsNoBox) {
  ::mkdir(dest.c_str(), 0755);
  write_file(dest + "/TEV.EXE", std::string("old program"));
  Entry e;
  e.manifest_name = "TEVDB4.DAT";
  e.content = "four";
  make_disk({e});
  push_start_keys();
  keys.push('x');  // the completion screen takes it, no box before
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(read_file(dest + "/TEV.EXE"), "MZ program");
}

TEST_F(InstallerTest, ManifestEntryReplacesPlainFileOfSameName) {
  Entry e;
  e.manifest_name = "README.TXZ";
  e.content = "unpacked text";
  make_disk({e}, 1000, {{"README.TXT", "plain text"}});
  push_start_keys();
  keys.push('x');
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(read_file(dest + "/README.TXT"), "unpacked text");
}

TEST_F(InstallerTest, FromPromptWithS) {
  std::string other = home + "/SRC";
  ::mkdir(other.c_str(), 0755);
  Entry e;
  e.manifest_name = "TEVDB4.DAT";
  e.content = "four";
  make_disk({e});
  ::rename(disk.c_str(), other.c_str());
  keys.push(kKeyEnter);
  keys.push_action([&] {
    EXPECT_EQ(row(16, 18, 62), "Enter the drive and directory to install FROM");
    EXPECT_EQ(row(18, 20, 27), "C:\\DISK1");
  });
  keys.push_text("c:\\src");
  keys.push(kKeyEnter);
  keys.push(kKeyEnter);
  keys.push('x');
  ASSERT_EQ(run({"/s"}), 0);
  EXPECT_EQ(state.source_dir, "C:\\SRC\\");
  EXPECT_EQ(state.dest_dir, "C:\\TEV\\");
  EXPECT_EQ(read_file(dest + "/TEVDB4.DAT"), "four");
}

TEST_F(InstallerTest, SameFloppyHoldsLaterFilesAfterOneBox) {
  // PACKDB.02 missing: the box asks for disk 2; the new floppy holds .02
  // and .03, and .03 needs no box of its own.
  Entry e;
  e.manifest_name = "TEVDB1.DAZ";
  e.content = random_text(200000, 21);
  auto files = packdb_files({e}, 150);
  ASSERT_EQ(files.size(), 3u);
  write_file(disk + "/TEV.EXE", std::string("MZ"));
  write_file(disk + "/PACKDB.01", files[0]);
  push_start_keys();
  keys.push_action([&] {
    EXPECT_EQ(row(10, 27, 53), "\xB3   Insert Disk 2 in C:   \xB3");
    empty_dir(disk);
    write_file(disk + "/PACKDB.02", files[1]);
    write_file(disk + "/PACKDB.03", files[2]);
  });
  keys.push(kKeyEnter);
  keys.push('x');
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(read_file(dest + "/TEVDB1.DAT"), e.content);
  EXPECT_EQ(state.input.disk_number, 2);
}

TEST_F(InstallerTest, PercentageRounds) {
  state.cluster_bytes = 512;
  struct Case {
    std::uint64_t needed, done_units;
    const char* shown;
  } cases[] = {
      {1000, 5, "01"}, {1000, 4, "00"}, {1000, 999, "99"}, {1000, 1000, "99"},
      {1000, 500, "50"}, {3, 1, "33"}, {3, 2, "67"}, {0, 0, "99"},
  };
  for (const Case& c : cases) {
    show_copying();
    state.needed_clusters = c.needed;
    state.done_clusters = 0;
    state.byte_remainder = 0;
    state.shown_percent = 0;
    add_progress(static_cast<std::uint32_t>(c.done_units * 512));
    EXPECT_EQ(row(4, 34, 46), std::string(c.shown) + "% Completed") << c.needed << " " << c.done_units;
    EXPECT_EQ(screen.column, 1);
    EXPECT_EQ(screen.row, 1);
  }
  // Bytes below a unit wait in the remainder.
  show_copying();
  state.needed_clusters = 100;
  state.done_clusters = 0;
  state.byte_remainder = 0;
  state.shown_percent = 0;
  add_progress(511);
  EXPECT_EQ(state.done_clusters, 0u);
  add_progress(1);
  EXPECT_EQ(state.done_clusters, 1u);
  EXPECT_EQ(row(4, 34, 35), "01");
}

TEST_F(InstallerTest, EveryKeyStopsAtTheCompletionScreen) {
  Entry e;
  e.manifest_name = "TEVDB4.DAT";
  e.content = "four";
  make_disk({e});
  push_start_keys();
  keys.push_action([&] {
    EXPECT_EQ(row(2, 30, 50), "Installation Complete");
    EXPECT_EQ(row(4, 30, 50), "Press any key to exit");
  });
  keys.push(kKeyF3);
  ASSERT_EQ(run(), 0);
  EXPECT_TRUE(host.restored);
  EXPECT_EQ(row(1), std::string(80, ' '));
  EXPECT_EQ(attr(1, 1), 0x07);
}

}  // namespace
}  // namespace tev::install::test

namespace tev::install::test {
namespace {

TEST_F(InstallerTest, StoredEntriesTakeWholeBlocks) {
  // Size 0 takes no input, 513 bytes take two blocks; the entries after
  // them start where the padding ended. The smallest input buffer is used.
  ASSERT_TRUE(reserve_buffers(61440));
  std::vector<Entry> e(4);
  e[0].manifest_name = "EMPTY.DAT";
  e[1].manifest_name = "B513.DAT";
  e[1].content = random_text(513, 31);
  e[2].manifest_name = "BIG.DAT";
  e[2].content = random_text(61440 * 2 + 700, 32);
  e[3].manifest_name = "LAST.DAZ";
  e[3].content = wordy_text(5000, 33);
  auto files = make_disk(e, 37);  // files that end inside entries
  EXPECT_GE(files.size(), 7u);
  push_start_keys();
  keys.push('x');
  ASSERT_EQ(run(), 0);
  EXPECT_TRUE(file_exists(dest + "/EMPTY.DAT"));
  EXPECT_EQ(read_file(dest + "/EMPTY.DAT"), "");
  EXPECT_EQ(read_file(dest + "/B513.DAT"), e[1].content);
  EXPECT_EQ(read_file(dest + "/BIG.DAT"), e[2].content);
  EXPECT_EQ(read_file(dest + "/LAST.DAT"), e[3].content);
  EXPECT_EQ(row(1), std::string(80, ' '));
}

}  // namespace
}  // namespace tev::install::test
