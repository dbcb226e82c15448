// Every failure of a run with the box, label and closing line it ends in,
// the failures injected through the file layer's fault table.
#include <sys/stat.h>

#include <random>

#include "install/destination.h"
#include "install/installer_state.h"
#include "install/manifest.h"
#include "install/screens.h"
#include "platform/dos_file.h"
#include "platform/io_fault.h"
#include "platform/keyboard.h"
#include "tests/install/fixture.h"

namespace tev::install::test {
namespace {

using platform::IoFault;
using platform::IoOp;
using platform::kKeyEnter;
using platform::kKeyF3;

// The default is installed under its own name. Tests that pass a .DAZ name find the file in the
// destination as .DAT.
Entry small_entry(const std::string& name = "TEVDB4.DAT", const std::string& content = "four") {
  Entry e;
  e.manifest_name = name;
  e.content = content;
  return e;
}

// By default the first matching operation fails, once. A skip lets that many matching operations
// through first, so skip 1 hits the second one. The name has no directory, so a source file and
// its copy in the destination match the same fault.
IoFault fault(IoOp op, const std::string& name, int error = EIO, long times = 1, long skip = 0) {
  IoFault f;
  f.op = op;
  f.file_name = name;
  f.error = error;
  f.times = times;
  f.skip = skip;
  return f;
}

// Adds the check of the error box, which fills rows 16 to 19. expect_error_box looks at the screen
// at once and so fits only a moment when the box is up; check_box puts the same check into the key
// queue.
class InstallerFailureTest : public InstallerTest {
 protected:
  // Checks the error box on the screen as it stands now.
  void expect_error_box(const std::string& message, bool retry, bool label) {
    // A text mode attribute holds the background in bits 4 to 6 and the text colour below it. The
    // mask with 7 keeps bit 7 clear.
    std::uint8_t alert = static_cast<std::uint8_t>(((state.colours.alert_back & 7) << 4) | state.colours.alert_text);
    EXPECT_EQ(ch(2, 16), 0xDA);
    EXPECT_EQ(ch(79, 16), 0xBF);
    EXPECT_EQ(ch(2, 19), 0xC0);
    EXPECT_EQ(ch(79, 19), 0xD9);
    EXPECT_EQ(ch(2, 17), 0xB3);
    EXPECT_EQ(ch(79, 18), 0xB3);
    EXPECT_EQ(attr(40, 16), alert);
    // Columns 3 to 78 between the two corners are 76 cells.
    EXPECT_EQ(row(16, 3, 78), std::string(76, '\xC4'));
    std::string text = "ERROR: " + message;
    if (!text.empty() && text.back() == '\n') text.pop_back();  // a line feed moves, shows nothing
    // Text starts in column 4, so its last column is 3 plus its length: the 30 characters of the
    // "any key" prompt fill columns 4 to 33.
    EXPECT_EQ(row(17, 4, 3 + static_cast<int>(text.size())), text);
    EXPECT_EQ(attr(4, 17), alert);
    std::string prompt = retry ? "Press R to retry or F3 to exit INSTALL " : "Press any key to exit INSTALL ";
    EXPECT_EQ(row(18, 4, 3 + static_cast<int>(prompt.size())), prompt);
    if (label) {
      // The label takes 13 cells in the colours of an ordinary box, not those of the alert. Where
      // none is due the cells must be blank, which also catches a label left over from an earlier
      // box.
      EXPECT_EQ(row(18, 66, 78), " MEDIA ERROR ");
      EXPECT_EQ(attr(66, 18), ((state.colours.box_back & 7) << 4) | state.colours.box_text);
    } else {
      EXPECT_EQ(row(18, 66, 78), std::string(13, ' '));
    }
  }
  // Queues a check of the error box at the point the program waits.
  void check_box(const std::string& message, bool retry, bool label) {
    // The action runs when the program asks for a key and reaches it in the queue, so it must be
    // pushed before the key that answers the box. The message is captured by copy because the
    // queue outlives this call.
    keys.push_action([=, this] { expect_error_box(message, retry, label); });
  }
};

// In the retry box R works in either case and other keys are ignored. A retry that fails brings
// the same box back, and one that succeeds carries on to a normal end.
TEST_F(InstallerFailureTest, MissingTevExeIsRetried) {
  make_disk({small_entry()});
  ::unlink((disk + "/TEV.EXE").c_str());
  push_start_keys();
  check_box("Cannot open C:\\DISK1\\TEV.EXE", true, false);
  keys.push('x');  // ignored
  keys.push('r');  // still missing: the same box again
  check_box("Cannot open C:\\DISK1\\TEV.EXE", true, false);
  // The file appears after the second box has been checked and before R, so this retry finds it.
  keys.push_action([&] { write_file(disk + "/TEV.EXE", std::string("MZ")); });
  keys.push('R');
  // The last key leaves the completion screen.
  keys.push('x');
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(host.out, kDone);
  EXPECT_EQ(speaker.log.substr(0, 40), "T750 W40 Q W26 W40 Q W26 T750 W40 Q W26 ");
}

// F3 in a retry box ends the run directly, without the stop box, and with the closing line kError
// instead of kFatal or kStopped. What the installer changed on the host must be put back on this
// way out too.
TEST_F(InstallerFailureTest, F3InRetryBoxEndsWithError) {
  make_disk({small_entry()});
  ::unlink((disk + "/PACKDB.01").c_str());
  push_start_keys();
  check_box("Cannot open C:\\DISK1\\PACKDB.01", true, false);
  keys.push(kKeyF3);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(host.out, kError);
  EXPECT_TRUE(host.restored);
}

// A manifest line is a number, a space and a name of up to 19 characters without path parts or
// control characters. Lines may end in CR LF or LF, and an empty line must close the list. Five
// entries are the limit, and it is tested before the sixth line is parsed: "bad" in sixth place
// gives "Too many packed data files", not a format error.
TEST_F(InstallerFailureTest, BadManifests) {
  struct Case {
    std::string text;
    std::string message;  // empty: accepted
    int entries;
  } cases[] = {
      {"       4 A\r\n\r\n", "", 1},
      {"  123456 A\n\n", "", 1},
      {"       1 A\n       1 B\n       1 C\n       1 D\n       1 E\n\n", "", 5},
      {"       1 A\n       1 B\n       1 C\n       1 D\n       1 E\n       1 F\n\n", "Too many packed data files", 0},
      {"       1 A\n       1 B\n       1 C\n       1 D\n       1 E\nbad\n\n", "Too many packed data files", 0},
      {"       4 A\r\n", "Bad format in C:\\DISK1\\PACKDB.01", 0},
      {"", "Bad format in C:\\DISK1\\PACKDB.01", 0},
      {"\r\n", "Bad format in C:\\DISK1\\PACKDB.01", 0},  // lists no packed data file
      {"\x1a\r\n\r\n", "Bad format in C:\\DISK1\\PACKDB.01", 0},
      {"      12 \n\n", "Bad format in line 1 of C:\\DISK1\\PACKDB.01", 0},
      {"       1 A\n      12X NAME\n\n", "Bad format in line 2 of C:\\DISK1\\PACKDB.01", 0},
      {"       1 ABCDEFGHIJKLMNOPQRST\n\n", "Bad format in line 1 of C:\\DISK1\\PACKDB.01", 0},
      {"       1 ABCDEFGHIJKLMNOPQRS\n\n", "", 1},
      {"       1 ..\\..\\EVIL.EXE\n\n", "Bad format in line 1 of C:\\DISK1\\PACKDB.01", 0},
      {"       1 ../EVIL\n\n", "Bad format in line 1 of C:\\DISK1\\PACKDB.01", 0},
      {"       1 ..\n\n", "Bad format in line 1 of C:\\DISK1\\PACKDB.01", 0},
      {"       1 \x01NAME\n\n", "Bad format in line 1 of C:\\DISK1\\PACKDB.01", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    host.out.clear();
    write_file(disk + "/TEV.EXE", std::string("MZ"));
    std::string block = c.text;
    // The text is filled up to one block of 512 bytes with the DOS end-of-file character. The
    // empty case is cleared again, so that it tests a file of no bytes and not a block of padding.
    block.resize(512, '\x1a');
    if (c.text.empty()) block.clear();
    write_file(disk + "/PACKDB.01", block);
    // read_manifest is called here without run, so the source is set by hand, and the count is
    // cleared so that entries of the last case don't add up.
    state.source_dir = "C:\\DISK1\\";
    state.entry_count = 0;
    if (c.message.empty()) {
      // step gives -1 when the function returns normally and the exit status when it ends the
      // program.
      EXPECT_EQ(step(read_manifest), -1);
      EXPECT_EQ(state.entry_count, c.entries);
    } else {
      keys.push_action([&] { expect_error_box(c.message, false, false); });
      keys.push(kKeyF3);  // any key ends the fatal box
      EXPECT_EQ(step(read_manifest), 1);
      EXPECT_EQ(host.out, kFatal);
    }
  }
}

// Sizes keep their sign: -5000 stays negative and +12 is read as 12. Several spaces before the
// name are skipped. The padding is zeros here, as what follows the empty line does not matter.
TEST_F(InstallerFailureTest, ManifestNamesAreUpperCaseWithVornaReplaced) {
  write_file(disk + "/TEV.EXE", std::string("MZ"));
  std::string block = "   -5000 vorna1.daz\r\n   +12   Readme.txz\r\n\r\n";
  block.resize(512, 0);
  write_file(disk + "/PACKDB.01", block);
  state.source_dir = "C:\\DISK1\\";
  ASSERT_EQ(step(read_manifest), -1);
  ASSERT_EQ(state.entry_count, 2);
  EXPECT_STREQ(state.entries[0].name, "TEVDB1.DAZ");
  EXPECT_EQ(state.entries[0].size, -5000);
  EXPECT_STREQ(state.entries[1].name, "README.TXZ");
  EXPECT_EQ(state.entries[1].size, 12);
}

TEST_F(InstallerFailureTest, ReadFailureIsRetriedAtTheSamePlace) {
  // The different bytes at the end make a lost or repeated piece show in the comparison below.
  Entry e = small_entry("TEVDB1.DAZ", std::string(300000, 'a') + std::string(100, 'b'));
  make_disk({e});
  // The manifest is read first; the second read of PACKDB.01 fails.
  platform::add_io_fault(fault(IoOp::read, "PACKDB.01", EIO, 1, 2));
  push_start_keys();
  check_box("Cannot read C:\\DISK1\\PACKDB.01\n", true, true);
  keys.push('r');
  keys.push('x');
  EXPECT_EQ(run(), 0);
  // Proves that the fault struck; without it the test would also pass on a run that read
  // everything at the first try.
  EXPECT_EQ(platform::io_faults_hit(), 1);
  EXPECT_EQ(read_file(dest + "/TEVDB1.DAT"), e.content);
}

// The installer creates a temporary file to find out whether the destination can be written. Three
// attempts fail, two with EROFS and one with EACCES, and the fourth succeeds. The media label must
// go away again in the third box.
TEST_F(InstallerFailureTest, UnwritableDestinationOffersRetry) {
  make_disk({small_entry()});
  // A write-protected disk counts as a critical error, a denied access not.
  platform::add_io_fault(fault(IoOp::create, "TEV.$$$", EROFS, 2));
  platform::add_io_fault(fault(IoOp::create, "TEV.$$$", EACCES, 1));
  push_start_keys();
  check_box("Cannot open temporary file C:\\TEV\\TEV.$$$", true, true);
  keys.push('r');
  check_box("Cannot open temporary file C:\\TEV\\TEV.$$$", true, true);
  keys.push('r');
  check_box("Cannot open temporary file C:\\TEV\\TEV.$$$", true, false);
  keys.push('r');
  keys.push('x');
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(host.out, kDone);
}

TEST_F(InstallerFailureTest, DriveNotReadyShowsTheLabelInTheNextBox) {
  make_disk({small_entry()});
  keys.push(kKeyEnter);
  // The typed text replaces the offered C:\TEV, as the path in the message shows.
  keys.push_text("B:\\TEV");
  keys.push(kKeyEnter);
  check_box("Cannot open temporary file B:\\TEV\\TEV.$$$", true, true);
  keys.push(kKeyF3);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(host.out, kError);
}

TEST_F(InstallerFailureTest, NotEnoughSpace) {
  // 10,240 bytes of data (20 units of 512) and TEV.EXE (1 unit).
  Entry e = small_entry("TEVDB4.DAT", std::string(10240, 'x'));
  make_disk({e});
  // 20 units of 512 bytes are free, which is 10 KB. The 21 needed are 10,752 bytes or 10.5 KB,
  // shown rounded up as 11.
  platform::set_free_space_override(20, 512);
  push_start_keys();
  check_box("Need 11 KB on hard disk, only 10 KB available", false, false);
  keys.push('x');
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(host.out, kFatal);
  // Space is checked before the first file is installed, so a refused run leaves no data file
  // behind.
  EXPECT_FALSE(file_exists(dest + "/TEVDB4.DAT"));
}

// The old file's 2600 bytes round up to 6 units. With the 15 free ones that makes 21, just what
// the 20 units of data and the one of TEV.EXE need.
TEST_F(InstallerFailureTest, ExactlyEnoughSpacePassesAndOldFilesCount) {
  Entry e = small_entry("TEVDB4.DAT", std::string(10240, 'x'));
  make_disk({e});
  ::mkdir(dest.c_str(), 0755);
  write_file(dest + "/TEVDB1.DAT", std::string(2600, 'o'));  // 6 units
  platform::set_free_space_override(15, 512);
  push_start_keys();
  keys.push('y');  // the earlier-installation box
  keys.push('y');  // it fits only once erased: for good
  keys.push('x');
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(state.needed_clusters, 21u);
  EXPECT_FALSE(file_exists(dest + "/TEVDB1.DAT"));
}

// Once files are being installed, a failed create or write in the destination can't be retried:
// the box takes any key and the run ends. The cases cover stored, packed and split entries and a
// plain file. The last one lets the first write of TEVDB2.DAT pass and fails the second.
TEST_F(InstallerFailureTest, DestinationFaultsAreFatal) {
  struct Case {
    IoFault f;
    std::string message;
  } cases[] = {
      {fault(IoOp::create, "TEVDB4.DAT", EACCES), "Cannot create C:\\TEV\\TEVDB4.DAT"},
      {fault(IoOp::create, "HELP.TXT", EACCES), "Cannot create C:\\TEV\\HELP.TXT"},
      {fault(IoOp::write, "TEVDB4.DAT", ENOSPC), "Cannot write C:\\TEV\\TEVDB4.DAT"},
      {fault(IoOp::write, "TEVDB1.DAT", ENOSPC), "Cannot write C:\\TEV\\TEVDB1.DAT"},
      {fault(IoOp::write, "HELP.TXT", ENOSPC), "Cannot write C:\\TEV\\HELP.TXT"},
      {fault(IoOp::write, "TEVDB2.DAT", ENOSPC, 1, 1), "Cannot write C:\\TEV\\TEVDB2.DAT"},
  };
  Entry split;
  split.manifest_name = "TEVDB2.DAZ";
  split.content = "first part";
  for (auto& s : split.sections) s.assign(800, 9);
  for (const Case& c : cases) {
    // A write case runs twice, first with an error from the write, then with a write that takes
    // fewer bytes than asked. Both must end in the same message. Create cases have no short form
    // and are skipped the second time.
    for (bool short_write : {false, true}) {
      SCOPED_TRACE(c.message + (short_write ? " (short)" : ""));
      // A failed run can leave files behind, and an old data file would bring up the
      // earlier-installation box, which no key here is meant for.
      empty_dir(dest);
      empty_dir(disk);
      make_disk({small_entry("TEVDB1.DAZ", std::string(70000, 'q')), split, small_entry()}, 1000,
                {{"HELP.TXT", "help"}});
      platform::clear_io_faults();
      IoFault f = c.f;
      if (short_write) {
        if (f.op != IoOp::write) continue;
        f.keep_bytes = 1;  // the disk filled after one byte
      }
      platform::add_io_fault(f);
      host.out.clear();
      // A new queue drops keys the last run did not use. The handler has to be set again with it:
      // a run that asks for an unexpected key then throws instead of waiting.
      keys = platform::QueuedKeys();
      keys.on_empty = [] { throw std::runtime_error("no key"); };
      push_start_keys();
      check_box(c.message, false, false);
      // R has no special meaning in a fatal box and must end the run like any other key.
      keys.push('r');
      EXPECT_EQ(run(), 1);
      EXPECT_EQ(host.out, kFatal);
      reset_installer_state(&screen, &keys, &speaker, &host);
      ASSERT_TRUE(reserve_buffers(kDefaultInputBytes));
    }
  }
}

TEST_F(InstallerFailureTest, OldFileThatCannotBeDeleted) {
  // Kept aside (moved by rename), or, where the space is only there once it
  // is gone, deleted for good: either failing ends the run, and the earlier
  // files are all there again.
  struct Case {
    IoOp op;
    bool for_good;
  } cases[] = {{IoOp::rename, false}, {IoOp::remove, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.for_good ? "deleted for good" : "kept aside");
    reset_installer_state(&screen, &keys, &speaker, &host);
    ASSERT_TRUE(reserve_buffers(kDefaultInputBytes));
    platform::clear_io_faults();
    host.out.clear();
    make_disk({small_entry("TEVDB4.DAT", std::string(5000, 'n'))});
    ::mkdir(dest.c_str(), 0755);
    write_file(dest + "/TEVDB0.DAT", std::string("zero"));
    write_file(dest + "/TEVDB1.DAT", std::string("old"));
    // The new 5000 bytes take 10 units and TEV.EXE one, so 10 free units are too few. The two
    // small old files give back one each, which makes 12, so erasing for good is offered and needs
    // a second Y.
    if (c.for_good) platform::set_free_space_override(10, 512);  // 11 needed, 12 with the old
    platform::add_io_fault(fault(c.op, "TEVDB1.DAT", EACCES, -1));
    push_start_keys();
    keys.push('Y');
    if (c.for_good) keys.push('Y');
    check_box("Cannot delete old file TEVDB1.DAT", false, false);
    keys.push(kKeyEnter);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(host.out, kFatal);
    EXPECT_EQ(read_file(dest + "/TEVDB1.DAT"), "old");
    std::vector<std::string> left = {"TEVDB1.DAT"};
    // Files kept aside are moved back when the run fails. Deleted for good, TEVDB0.DAT is already
    // gone when TEVDB1.DAT refuses, and only the latter is left.
    if (!c.for_good) {
      EXPECT_EQ(read_file(dest + "/TEVDB0.DAT"), "zero");
      left.insert(left.begin(), "TEVDB0.DAT");
    }
    // The whole directory is compared, so a temporary or half-installed file left behind fails the
    // test too.
    EXPECT_EQ(tev::test::list_dir(dest), left);
  }
}

// R after a failed close does not repeat the close but goes on with the next file. The plain
// file's box comes first because plain files are copied before the packed data. TEVDB3.DAT,
// installed after both failures, shows that the run really continued.
TEST_F(InstallerFailureTest, FailedCloseGoesOnAfterR) {
  make_disk({small_entry(), small_entry("TEVDB3.DAT", "three")}, 1000, {{"HELP.TXT", "help"}});
  platform::add_io_fault(fault(IoOp::close, "TEVDB4.DAT", EIO));
  // The source HELP.TXT closes first, unchecked; the destination's close fails.
  platform::add_io_fault(fault(IoOp::close, "HELP.TXT", ENOSPC, 1, 1));
  push_start_keys();
  check_box("Cannot close C:\\TEV\\HELP.TXT", true, false);
  keys.push('r');
  check_box("Cannot close C:\\TEV\\TEVDB4.DAT", true, true);
  keys.push('r');
  keys.push('x');
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(read_file(dest + "/TEVDB3.DAT"), "three");
}

// The open fails once, and after its retry the first read passes and the second fails. The retry
// therefore comes when part of the file is already copied, and the comparison at the end shows
// that nothing was lost or written twice.
TEST_F(InstallerFailureTest, PlainFileOpenAndReadAreRetried) {
  make_disk({small_entry()}, 1000, {{"HELP.TXT", std::string(100000, 'h')}});
  platform::add_io_fault(fault(IoOp::open, "HELP.TXT", EIO));
  platform::add_io_fault(fault(IoOp::read, "HELP.TXT", EIO, 1, 1));
  push_start_keys();
  check_box("Cannot open C:\\DISK1\\HELP.TXT", true, true);
  keys.push('r');
  check_box("Cannot read C:\\DISK1\\HELP.TXT", true, true);
  keys.push('r');
  keys.push('x');
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(read_file(dest + "/HELP.TXT"), std::string(100000, 'h'));
}

TEST_F(InstallerFailureTest, ASourceThatCannotBeSearchedIsRetried) {
  // The search of the source for its program files fails once (the sixth
  // search of "*.*": five look for the hidden directories, one counts the
  // space): the retry box, not an installation without them.
  make_disk({small_entry()}, 1000, {{"HELP.TXT", "help"}});
  // Skip 6 lets the five directory searches and the space count through, so the next search, the
  // one for the program files, fails.
  platform::add_io_fault(fault(IoOp::find, "*.*", EIO, 1, 6));
  push_start_keys();
  check_box("Cannot read C:\\DISK1\\", true, true);
  keys.push('r');
  keys.push('x');
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(platform::io_faults_hit(), 1);
  EXPECT_EQ(read_file(dest + "/HELP.TXT"), "help");
  // TEV.EXE comes from the repeated search like HELP.TXT, so both must have arrived.
  EXPECT_EQ(read_file(dest + "/TEV.EXE"), read_file(disk + "/TEV.EXE"));
}

TEST_F(InstallerFailureTest, WrongDiskKeepsAskingForTheSameNumber) {
  Entry e = small_entry("TEVDB1.DAZ", std::string(1000, 'z'));
  // The small limit spreads the data over at least three PACKDB files. Their contents stay in
  // files, where index 0 is PACKDB.01, so the test can put the disks in later.
  auto files = make_disk({e, small_entry("TEVDB3.DAT", std::string(3000, '3'))}, 2);
  ASSERT_GE(files.size(), 3u);
  for (std::size_t i = 2; i <= files.size(); ++i) ::unlink((disk + "/" + packdb_name(i)).c_str());
  push_start_keys();
  // Enter without the right disk must bring the same box back, still asking for number 2.
  for (int i = 0; i < 3; ++i) {
    keys.push_action([&] { EXPECT_EQ(row(10, 27, 53), "\xB3   Insert Disk 2 in C:   \xB3"); });
    keys.push(kKeyEnter);
  }
  keys.push_action([&] { write_file(disk + "/PACKDB.02", files[1]); });
  keys.push(kKeyEnter);  // .02 found; .03 missing: the box for disk 3
  keys.push_action([&] { EXPECT_EQ(row(10, 27, 53), "\xB3   Insert Disk 3 in C:   \xB3"); });
  // The rest is written in one go, so no further box may appear after disk 3.
  keys.push_action([&] {
    for (std::size_t i = 3; i <= files.size(); ++i) write_file(disk + "/" + packdb_name(i), files[i - 1]);
  });
  keys.push(kKeyEnter);
  keys.push('x');
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(read_file(dest + "/TEVDB1.DAT"), e.content);
  EXPECT_EQ(read_file(dest + "/TEVDB3.DAT"), std::string(3000, '3'));
}

// F3 followed by Y at every place that offers the stop box, and F3 on the
// welcome screen, which ends at once.
TEST_F(InstallerFailureTest, StopEverywhere) {
  enum Where { welcome, prompt, after_manifest, insert_disk, erase_box, copying };
  for (Where where : {welcome, prompt, after_manifest, insert_disk, erase_box, copying}) {
    SCOPED_TRACE(static_cast<int>(where));
    empty_dir(dest);
    empty_dir(disk);
    // The fixed seed gives the same bytes in each run. Random data hardly packs, so the entry
    // needs more than one PACKDB file and there is a second one to take away below.
    std::mt19937 rng(3);
    std::string noise(200000, 0);
    for (char& c : noise) c = static_cast<char>(rng());
    make_disk({small_entry("TEVDB1.DAZ", noise)}, 100, {{"HELP.TXT", std::string(200000, 'h')}});
    if (where == insert_disk) ::unlink((disk + "/PACKDB.02").c_str());
    if (where == erase_box) {
      ::mkdir(dest.c_str(), 0755);
      write_file(dest + "/TEVDB9.DAT", std::string("old"));
    }
    keys = platform::QueuedKeys();
    keys.on_empty = [] { throw std::runtime_error("no key"); };
    host.out.clear();
    // The queue is replaced before the state is reset, and the buffers are reserved again for the
    // new state.
    reset_installer_state(&screen, &keys, &speaker, &host);
    ASSERT_TRUE(reserve_buffers(kDefaultInputBytes));
    if (where == welcome) {
      keys.push(kKeyF3);
    } else {
      keys.push(kKeyEnter);
      // This place is tried twice: the first stop box is answered with N to see the screen and the
      // cursor come back, the second with Y.
      if (where == prompt) {
        keys.push(kKeyF3);
        keys.push_action([&] {
          EXPECT_EQ(row(19, 27, 53), "\xB3 Press Y to stop INSTALL \xB3");
          EXPECT_EQ(row(20, 27, 53), "\xB3 (Any other key resumes) \xB3");
          EXPECT_EQ(ch(27, 18), 0xDA);
          EXPECT_EQ(ch(53, 21), 0xD9);
        });
        keys.push('n');  // resumes: the field is back
        keys.push_action([&] {
          EXPECT_EQ(row(19, 27, 53), std::string(27, ' '));
          EXPECT_EQ(screen.row, 22);
          // The field starts in column 20, and the six characters of C:\TEV put the cursor in
          // column 26.
          EXPECT_EQ(screen.column, 20 + 6);  // after C:\\TEV
          EXPECT_EQ(screen.attr, ((state.colours.field_back & 7) << 4) | state.colours.field_text);
        });
        keys.push(kKeyF3);
      } else {
        keys.push(kKeyEnter);
        // A key typed ahead is already waiting when the program looks for one without stopping, as
        // the check for F3 between two steps does. A pushed key answers a place that waits.
        if (where == after_manifest || where == copying) keys.type_ahead(kKeyF3);
        if (where == insert_disk || where == erase_box) keys.push(kKeyF3);
        if (where == copying) {
          // Dropped by check_stop_key: only F3 opens the box.
          keys.type_ahead('y');
        }
      }
      // The Y that confirms the stop box, shared by the cases. On the welcome screen F3 has
      // already ended the run, so it is left unread there.
      keys.push('y');
    }
    if (where == copying) {
      // Let the first two check_stop_key calls pass: the keys arrive once
      // the copying screen shows.
      keys = platform::QueuedKeys();
      keys.on_empty = [] { throw std::runtime_error("no key"); };
      reset_installer_state(&screen, &keys, &speaker, &host);
      ASSERT_TRUE(reserve_buffers(kDefaultInputBytes));
      keys.push(kKeyEnter);
      keys.push(kKeyEnter);
      platform::IoFault f = fault(IoOp::open, "HELP.TXT", EACCES);
      platform::add_io_fault(f);  // a retry box, then F3 waiting at the first block
      keys.push('r');
      keys.type_ahead(kKeyF3);
      keys.push('y');
    }
    EXPECT_EQ(run(), 1);
    // Wherever the run is stopped, the status and the closing line are the same.
    EXPECT_EQ(host.out, kStopped);
    platform::clear_io_faults();
  }
}

TEST_F(InstallerFailureTest, BoxesDropKeysTypedBeforeThem) {
  // The box for a disk names the drive of the source, so a source has to be set before
  // ask_for_disk is called.
  state.source_dir = "A:\\";
  show_copying();
  // If the waiting Y were taken as the answer, confirm_stop would end the program and step would
  // not give -1.
  keys.type_ahead('y');
  keys.push('n');
  EXPECT_EQ(step(confirm_stop), -1);
  keys.type_ahead(kKeyEnter);
  keys.push(kKeyEnter);
  EXPECT_EQ(step([] { ask_for_disk(2); }), -1);
  EXPECT_EQ(keys.reads, 4);  // two of them dropped by the flushes
  keys.type_ahead('y');
  keys.push('Y');
  EXPECT_EQ(step(confirm_erase), -1);
  // The typed-ahead Y was dropped and the pushed one used, so the queue is empty.
  EXPECT_EQ(keys.left(), 0u);
  // Each box put back what it covered.
  EXPECT_EQ(row(10), std::string(80, ' '));
  EXPECT_EQ(row(19), std::string(80, ' '));
  // The title of the copying screen must have outlasted all three boxes.
  EXPECT_EQ(row(2, 34, 46), "COPYING FILES");
}

// Whatever the packed data holds, the run must come to an end of its own with a status and a
// closing line. The manifest block is left whole, so the damage reaches the unpacking code instead
// of being refused at the start.
TEST_F(InstallerFailureTest, DamagedPackedDataNeverCrashes) {
  Entry split;
  split.manifest_name = "TEVDB2.DAZ";
  split.content = std::string(3000, 's');
  for (auto& s : split.sections) s.assign(3000, 5);
  std::vector<Entry> entries = {small_entry("TEVDB1.DAZ", std::string(50000, 'p')), split};
  auto clean = packdb_files(entries, 1000);
  // Everything fits in one file, so damaging clean[0] covers both the packed and the split entry.
  ASSERT_EQ(clean.size(), 1u);
  std::mt19937 rng(7);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // A fresh copy per round keeps the damage from adding up, and the fixed seed makes a failing
    // round repeatable.
    std::vector<std::uint8_t> damaged = clean[0];
    // Damage bytes past the manifest block: the counts, offsets and streams.
    int hits = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < hits; ++i) {
      // Offsets start at 512, just after the manifest block.
      std::size_t at = 512 + rng() % (damaged.size() - 512);
      damaged[at] = static_cast<std::uint8_t>(rng());
    }
    // Rounds 0, 3, 6 and 9 lose their last 300 bytes; round 1 keeps 519 bytes in all.
    if (round % 3 == 0) damaged.resize(damaged.size() - 300);  // no longer whole blocks
    if (round == 1) damaged.resize(512 + 7);                   // cut inside the first header
    empty_dir(dest);
    empty_dir(disk);
    write_file(disk + "/TEV.EXE", std::string("MZ"));
    write_file(disk + "/PACKDB.01", damaged);
    keys = platform::QueuedKeys();
    keys.on_empty = [] { throw std::runtime_error("no key"); };
    host.out.clear();
    reset_installer_state(&screen, &keys, &speaker, &host);
    ASSERT_TRUE(reserve_buffers(kDefaultInputBytes));
    // Plenty of free space, so the space check does not end the run before the data is unpacked.
    platform::set_free_space_override(1 << 30, 4096);
    push_start_keys();
    keys.push(kKeyF3);  // Insert Disk box (data ran out), a fatal box, or completion
    keys.push('y');
    int status = run();
    // Either status will do, since some damage may go unnoticed. A run that asked for more keys
    // than were queued would throw before it got here.
    EXPECT_TRUE(status == 0 || status == 1);
    EXPECT_FALSE(host.out.empty());
  }
}

}  // namespace
}  // namespace tev::install::test
