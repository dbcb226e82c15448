// The earlier installation survives every run that does not complete: a
// stop while unpacking, at an Insert Disk box or at a media error, and a
// failure, each put it back byte for byte with no hidden directory left;
// a completed run deletes it. Also: the free-space choice, the source drive
// A: of a long start directory, a destination that is the source, the
// user's USERDB.DAT and the permission bits of copies.
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <random>

#include "install/installer_state.h"
#include "platform/dos_io.h"
#include "platform/dos_path.h"
#include "platform/io_fault.h"
#include "platform/keyboard.h"
#include "tests/install/fixture.h"

namespace tev::install::test {
namespace {

using platform::IoFault;
using platform::IoOp;
using platform::kKeyEnter;
using platform::kKeyF3;

struct Kept {
  std::string bytes;
  unsigned mode;
  bool operator==(const Kept&) const = default;
};
void PrintTo(const Kept& k, std::ostream* os) {
  *os << k.bytes.size() << " bytes, mode " << std::oct << k.mode << std::dec;
}

// Every entry of a directory (hidden ones too) with its bytes and mode.
std::map<std::string, Kept> snapshot(const std::string& dir) {
  std::map<std::string, Kept> m;
  for (const std::string& n : tev::test::list_dir(dir)) {
    struct stat st;
    ::lstat((dir + "/" + n).c_str(), &st);
    m[n] = Kept{read_file(dir + "/" + n), static_cast<unsigned>(st.st_mode & 07777)};
  }
  return m;
}

std::string noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, 0);
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

Entry entry(const std::string& name, const std::string& content) {
  Entry e;
  e.manifest_name = name;
  e.content = content;
  return e;
}

class KeepingTest : public InstallerTest {
 protected:
  // An earlier installation: data files (one read-only), its programs, the
  // user's own data base and notes.
  void make_earlier() {
    ::mkdir(dest.c_str(), 0755);
    write_file(dest + "/TEVDB1.DAT", std::string("earlier one"));
    write_file(dest + "/TEVDB4.DAT", std::string("earlier four"));
    write_file(dest + "/TEVDBZ.DAT", std::string("earlier zip"));
    ::chmod((dest + "/TEVDBZ.DAT").c_str(), 0444);
    write_file(dest + "/TEV.EXE", std::string("earlier program"));
    ::chmod((dest + "/TEV.EXE").c_str(), 0755);
    write_file(dest + "/USERDB.DAT", std::string("the user's own"));
    write_file(dest + "/NOTES.TXT", std::string("notes"));
  }
  // A distribution over many PACKDB files of one disk (a file of 8 blocks).
  void make_new() {
    make_disk({entry("TEVDB1.DAZ", noise(30000, 1)), entry("TEVDB3.DAT", noise(9000, 2)),
               entry("TEVDB4.DAT", noise(5000, 3))},
              8, {{"HELP.TXT", "help"}, {"TEVDBZ.DAT", "new zip"}});
  }
  // A new run over the earlier installation; what the destination holds
  // before it.
  std::map<std::string, Kept> fresh_run() {
    restart();
    tev::test::remove_tree(dest);
    empty_dir(disk);
    make_earlier();
    make_new();
    return snapshot(dest);
  }
  void restart() {
    keys = platform::QueuedKeys();
    keys.on_empty = [] { throw std::runtime_error("no key"); };
    host.out.clear();
    platform::clear_io_faults();
    reset_installer_state(&screen, &keys, &speaker, &host);
    ASSERT_TRUE(reserve_buffers(kDefaultInputBytes));
  }
};

TEST_F(KeepingTest, EveryRunThatDoesNotCompleteLeavesTheEarlierInstallation) {
  enum Where { unpacking, insert_disk, media_error, failure, erase_box, journal_create, journal_write };
  struct Case {
    Where where;
    const char* out;
  } cases[] = {{unpacking, kStopped}, {insert_disk, kStopped}, {media_error, kError},
               {failure, kFatal}, {erase_box, kStopped}, {journal_create, kFatal}, {journal_write, kFatal}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.where));
    const auto before = fresh_run();
    push_start_keys();
    if (c.where == erase_box) {
      keys.push(kKeyF3);  // F3 in the earlier-installation box, then Y
      keys.push('y');
    } else {
      keys.push('y');  // erase the earlier installation
    }
    switch (c.where) {
      case unpacking:
        // A read of PACKDB.03 fails: R, and an F3 waiting for the next
        // check of the keyboard while the entry is written.
        platform::add_io_fault(IoFault{IoOp::read, "PACKDB.03", 0, 1, EIO, -1});
        keys.push('r');
        keys.type_ahead(kKeyF3);
        keys.push('y');
        break;
      case insert_disk:
        ::unlink((disk + "/PACKDB.04").c_str());
        keys.push_action([&] { EXPECT_EQ(row(10, 28, 52), "   Insert Disk 2 in C:   "); });
        keys.push(kKeyF3);
        keys.push('y');
        break;
      case media_error:
        platform::add_io_fault(IoFault{IoOp::read, "PACKDB.05", 0, 1, EIO, -1});
        keys.push(kKeyF3);
        break;
      case failure:
        platform::add_io_fault(IoFault{IoOp::write, "TEVDB3.DAT", 0, 1, ENOSPC, -1});
        keys.push('x');
        break;
      case erase_box:
        break;
      case journal_create:
        platform::add_io_fault(IoFault{IoOp::create, ".NAMES", 0, 1, ENOSPC, -1});
        keys.push_action([&] {
          const std::string text = "ERROR: Cannot create C:\\TEV\\.TEVKEEP\\.NAMES";
          EXPECT_EQ(row(17, 4, 3 + static_cast<int>(text.size())), text);
        });
        keys.push('x');
        break;
      case journal_write:
        platform::add_io_fault(IoFault{IoOp::write, ".NAMES", 2, 1, ENOSPC, -1});  // the third name
        keys.push_action([&] {
          const std::string text = "ERROR: Cannot write C:\\TEV\\.TEVKEEP\\.NAMES";
          EXPECT_EQ(row(17, 4, 3 + static_cast<int>(text.size())), text);
        });
        keys.push('x');
        break;
    }
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(host.out, c.out);
    EXPECT_EQ(snapshot(dest), before);
  }
}

TEST_F(KeepingTest, ACompletedRunLeavesTheNewInstallationAndNoHiddenDirectory) {
  make_earlier();
  make_new();
  push_start_keys();
  keys.push('y');
  keys.push('x');
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(host.out, kDone);
  EXPECT_EQ(tev::test::list_dir(dest),
            (std::vector<std::string>{"HELP.TXT", "NOTES.TXT", "TEV.EXE", "TEVDB1.DAT", "TEVDB3.DAT", "TEVDB4.DAT",
                                      "TEVDBZ.DAT", "USERDB.DAT"}));
  EXPECT_EQ(read_file(dest + "/TEVDB1.DAT"), noise(30000, 1));
  EXPECT_EQ(read_file(dest + "/TEVDBZ.DAT"), "new zip");
  EXPECT_EQ(read_file(dest + "/USERDB.DAT"), "the user's own");
  EXPECT_EQ(read_file(dest + "/TEV.EXE"), "MZ program");
}

TEST_F(KeepingTest, AKilledRunIsFinishedByTheNextOne) {
  // What a killed run can leave: its new files beside the kept directory,
  // the earlier files half moved back, or the earlier files half deleted
  // after completing. The next run puts the earlier installation back (or
  // clears away), then goes on as usual; here it stops at the
  // earlier-installation box.
  enum Left { keeping, moving_back, deleting };
  for (Left left : {keeping, moving_back, deleting}) {
    SCOPED_TRACE(static_cast<int>(left));
    const auto before = fresh_run();
    if (left == keeping) {
      ::mkdir((dest + "/.TEVKEEP").c_str(), 0755);
      for (const char* n : {"TEVDB1.DAT", "TEVDB4.DAT", "TEVDBZ.DAT", "TEV.EXE"}) {
        ::rename((dest + "/" + n).c_str(), (dest + "/.TEVKEEP/" + n).c_str());
      }
      write_file(dest + "/TEV.EXE", std::string("new program"));
      write_file(dest + "/TEVDB1.DAT", std::string("new, half written"));
    } else if (left == moving_back) {
      ::mkdir((dest + "/.TEVBACK").c_str(), 0755);
      ::rename((dest + "/TEVDB4.DAT").c_str(), (dest + "/.TEVBACK/TEVDB4.DAT").c_str());
    } else {
      ::mkdir((dest + "/.TEVGONE").c_str(), 0755);
      write_file(dest + "/.TEVGONE/TEVDB2.DAT", std::string("earlier, going"));
    }
    push_start_keys();
    keys.push_action([&] { EXPECT_EQ(row(10, 18, 62), "  A previous INSTALL of TEV was detected     "); });
    keys.push(kKeyF3);
    keys.push('y');
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(snapshot(dest), before);
  }
}

TEST_F(KeepingTest, ARunKilledAtAnyWriteOrCreateIsUndoneByTheNextOne) {
  // The run is killed where the k-th write (of a file or of the journal),
  // or the k-th create, fails: its fatal box is never answered and nothing
  // is undone, the process's files are closed. Over an earlier installation
  // the next run puts it back byte for byte (it stops at the
  // earlier-installation box); into a destination that held none, the next
  // run of another distribution leaves exactly that one's files, none of
  // the first one's new program files.
  struct Killed {};
  struct Kill {
    IoOp op;
    long keep_bytes;
  } const kills[] = {{IoOp::write, -1}, {IoOp::write, 3}, {IoOp::create, -1}};
  for (bool earlier : {true, false}) {
    for (const Kill& kill : kills) {
      for (long k = 0;; ++k) {
        SCOPED_TRACE(std::string(earlier ? "over an earlier installation" : "fresh") + ", op " +
                     std::to_string(static_cast<int>(kill.op)) + " number " + std::to_string(k));
        const auto before = fresh_run();
        if (!earlier) tev::test::remove_tree(dest);
        IoFault f{kill.op, "", k, 1, ENOSPC, kill.keep_bytes};
        platform::add_io_fault(f);
        push_start_keys();
        if (earlier) keys.push('y');
        std::string box;
        keys.push_action([&] {
          box = row(17, 4, 10);
          throw Killed{};
        });
        bool killed = false;
        try {
          run();
        } catch (const Killed&) {
          killed = true;
        }
        for (int h = 0; h < 64; ++h) platform::file_close(h);
        if (platform::io_faults_hit() == 0) break;  // past the last one
        ASSERT_TRUE(killed);
        EXPECT_EQ(box, "ERROR: ");

        restart();
        if (earlier) {
          push_start_keys();
          keys.push(kKeyF3);  // at the earlier-installation box
          keys.push('y');
          EXPECT_EQ(run(), 1);
          EXPECT_EQ(host.out, kStopped);
          EXPECT_EQ(snapshot(dest), before);
        } else {
          empty_dir(disk);
          make_disk({entry("TEVDB1.DAZ", noise(3000, 9)), entry("TEVDB4.DAT", "four")}, 8);
          push_start_keys();
          keys.push('y');  // the first run's data files count as an installation
          keys.push('x');
          EXPECT_EQ(run(), 0);
          EXPECT_EQ(host.out, kDone);
          EXPECT_EQ(tev::test::list_dir(dest), (std::vector<std::string>{"TEV.EXE", "TEVDB1.DAT", "TEVDB4.DAT"}));
        }
      }
    }
  }
}

TEST_F(KeepingTest, EarlierFilesThatCannotBePutBackAreNamed) {
  // The run fails (a write of TEVDB3.DAT) or is stopped, and some of the
  // earlier files cannot be moved back (their renames fail from the last
  // key on, when the run is undone), or the kept directory cannot be
  // renamed at all. The run ends in the fatal closing line, and after it, on the
  // standard error stream, a note names every file that could not be put
  // back and where it is. The next run puts them back.
  struct Case {
    const char* what;
    std::vector<const char*> stuck;  // files whose move back fails
    bool keep_dir_stuck;             // the rename of .TEVKEEP fails
    bool stop;                       // F3 while unpacking instead of a failure
    const char* names;
    const char* where;
  } const cases[] = {
      {"two files", {"TEVDB1.DAT", "TEV.EXE"}, false, false, "TEV.EXE TEVDB1.DAT", ".TEVBACK"},
      {"the kept directory", {}, true, false, "TEV.EXE TEVDB1.DAT TEVDB4.DAT TEVDBZ.DAT", ".TEVKEEP"},
      {"a stop", {"TEVDBZ.DAT"}, false, true, "TEVDBZ.DAT", ".TEVBACK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = fresh_run();
    auto stick = [&] {
      for (const char* n : c.stuck) platform::add_io_fault(IoFault{IoOp::rename, n, 0, -1, EPERM, -1});
      if (c.keep_dir_stuck) platform::add_io_fault(IoFault{IoOp::rename, ".TEVKEEP", 0, -1, EPERM, -1});
    };
    push_start_keys();
    keys.push('y');
    if (c.stop) {
      platform::add_io_fault(IoFault{IoOp::read, "PACKDB.03", 0, 1, EIO, -1});
      keys.push('r');
      keys.type_ahead(kKeyF3);
      keys.push_action(stick);
      keys.push('y');
    } else {
      platform::add_io_fault(IoFault{IoOp::write, "TEVDB3.DAT", 0, 1, ENOSPC, -1});
      keys.push_action(stick);
      keys.push('x');
    }
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(host.out, kFatal);
    EXPECT_EQ(err, std::string("\nINSTALL could not put back these files of the earlier installation: ") + c.names +
                       ". They are in C:\\TEV\\" + c.where +
                       "\\; the next INSTALL into C:\\TEV\\ puts them back.\n");
    for (const char* n : c.stuck) EXPECT_TRUE(file_exists(dest + "/" + c.where + "/" + n)) << n;

    restart();  // the cause is gone
    push_start_keys();
    keys.push(kKeyF3);  // at the earlier-installation box
    keys.push('y');
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(host.out, kStopped);
    EXPECT_EQ(err, "\n");
    EXPECT_EQ(snapshot(dest), before);
  }
}

TEST_F(KeepingTest, OnlyTheWholeLinesOfAKilledRunsJournalAreTaken) {
  // The journal of a killed run names HELP.TXT; a damaged or cut one may
  // hold lines that are no names of this run: a line longer than a name
  // (whose last piece would read as NOTES.TXT), a path, a hidden name,
  // control bytes, the user's own data base, and a last line without its
  // line feed. Only HELP.TXT goes; the user's NOTES.TXT, USERDB.DAT and
  // TEVAP stay.
  auto before = fresh_run();
  write_file(dest + "/TEVAP", std::string("the user's"));
  before = snapshot(dest);
  ::mkdir((dest + "/.TEVKEEP").c_str(), 0755);
  for (const char* n : {"TEVDB1.DAT", "TEVDB4.DAT", "TEVDBZ.DAT"}) {
    ::rename((dest + "/" + n).c_str(), (dest + "/.TEVKEEP/" + n).c_str());
  }
  write_file(dest + "/HELP.TXT", std::string("new help"));
  write_file(dest + "/.TEVKEEP/.NAMES", "HELP.TXT\r\n" + std::string(99, 'A') + "NOTES.TXT\r\n" +
                                            "..\\NOTES.TXT\r\n.TEVKEEP\r\nNO\x01TES\r\nUSERDB.DAT\r\nTEVAP");
  push_start_keys();
  keys.push(kKeyF3);  // at the earlier-installation box
  keys.push('y');
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(host.out, kStopped);
  EXPECT_EQ(snapshot(dest), before);
}

TEST_F(KeepingTest, AKilledRunsFilesThatCannotBePutBackStopTheNextRun) {
  // A killed run left its kept directory, and the next run cannot move one
  // of the earlier files back: it ends in a fatal box before it changes
  // anything, and names the file and where it is after the closing line.
  // The run after that, with the cause gone, puts it back.
  const auto before = fresh_run();
  ::mkdir((dest + "/.TEVKEEP").c_str(), 0755);
  for (const char* n : {"TEVDB1.DAT", "TEVDB4.DAT", "TEVDBZ.DAT"}) {
    ::rename((dest + "/" + n).c_str(), (dest + "/.TEVKEEP/" + n).c_str());
  }
  write_file(dest + "/TEVDB1.DAT", std::string("new, half written"));
  platform::add_io_fault(IoFault{IoOp::rename, "TEVDB4.DAT", 0, -1, EPERM, -1});
  push_start_keys();
  keys.push_action([&] {
    const std::string text = "ERROR: Cannot put back the earlier installation from C:\\TEV\\.TEVBACK\\";
    EXPECT_EQ(row(17, 4, 3 + static_cast<int>(text.size())), text);
  });
  keys.push('x');
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(host.out, kFatal);
  EXPECT_EQ(err, "\nINSTALL could not put back these files of the earlier installation: TEVDB4.DAT. They are in "
                 "C:\\TEV\\.TEVBACK\\; the next INSTALL into C:\\TEV\\ puts them back.\n");
  EXPECT_TRUE(file_exists(dest + "/.TEVBACK/TEVDB4.DAT"));
  EXPECT_FALSE(file_exists(dest + "/TEVDB4.DAT"));

  restart();
  push_start_keys();
  keys.push(kKeyF3);  // at the earlier-installation box
  keys.push('y');
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(host.out, kStopped);
  EXPECT_EQ(snapshot(dest), before);
}

TEST_F(KeepingTest, TheNewFilesFitOnlyOnceTheEarlierOnesAreGone) {
  // 30000 + 9000 + 5000 bytes of entries and three plain files: 90 units
  // needed, 88 free; the earlier data files free three more.
  for (bool erase : {false, true}) {
    SCOPED_TRACE(erase ? "erased for good" : "kept");
    const auto before = fresh_run();
    platform::set_free_space_override(88, 512);
    push_start_keys();
    keys.push('y');
    keys.push_action([&] {
      EXPECT_EQ(row(10, 17, 63), "\xB3  The new files fit only once it is erased   \xB3");
      EXPECT_EQ(row(11, 17, 63), "\xB3  Press Y to erase it for good, N to stop    \xB3");
    });
    keys.push('x');  // ignored
    keys.push(erase ? 'Y' : 'n');
    if (erase) keys.push('x');
    EXPECT_EQ(run(), erase ? 0 : 1);
    EXPECT_EQ(state.needed_clusters, 90u);
    if (erase) {
      EXPECT_EQ(host.out, kDone);
      EXPECT_EQ(read_file(dest + "/TEVDB3.DAT"), noise(9000, 2));
      EXPECT_FALSE(file_exists(dest + "/.TEVKEEP"));
    } else {
      EXPECT_EQ(host.out, kStopped);
      EXPECT_EQ(snapshot(dest), before);
    }
  }
}

TEST_F(KeepingTest, ALongStartDirectoryIsDriveA) {
  // INSTALL lies 100 characters deep; its own path is A:\INSTALL whatever
  // the host path, the source is A:\ and the Insert Disk box says A:.
  std::string deep = home;
  while (deep.size() < home.size() + 100) {
    deep += "/floppies-of-tev";
    ::mkdir(deep.c_str(), 0755);
  }
  disk = deep + "/DISK1";
  ::mkdir(disk.c_str(), 0755);
  ASSERT_GE(disk.size(), 100u);
  make_disk({entry("TEVDB1.DAZ", noise(3000, 4)), entry("TEVDB4.DAT", "four")}, 4);
  ::unlink((disk + "/" + packdb_name(2)).c_str());
  platform::set_disk_drive_dir(disk);
  own_path = "A:\\INSTALL";
  push_start_keys();
  keys.push_action([&] {
    EXPECT_EQ(state.source_dir, "A:\\");
    EXPECT_EQ(row(10, 28, 52), "   Insert Disk 2 in A:   ");
    write_file(disk + "/" + packdb_name(2), packdb_files({entry("TEVDB1.DAZ", noise(3000, 4)), entry("TEVDB4.DAT", "four")}, 4)[1]);
  });
  keys.push(kKeyEnter);
  keys.push('x');
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(read_file(dest + "/TEVDB1.DAT"), noise(3000, 4));
  EXPECT_EQ(read_file(dest + "/TEV.EXE"), "MZ program");
}

TEST_F(KeepingTest, TheSourceIsNoDestination) {
  // The source directory named another way: in small letters, through
  // "..", through a link. Each is refused with nothing deleted, and the
  // TO prompt comes back.
  ASSERT_EQ(::symlink(disk.c_str(), (home + "/FLOPPY").c_str()), 0);
  for (const char* other : {"C:\\disk1", "C:\\TEV\\..\\DISK1", "C:\\NEW\\LEVELS\\..\\..\\DISK1", "C:\\FLOPPY\\"}) {
    SCOPED_TRACE(other);
    restart();
    tev::test::remove_tree(dest);
    empty_dir(disk);
    make_disk({entry("TEVDB4.DAT", "four")}, 1000, {{"TEVDBZ.DAT", "zip on the disk"}});
    ::mkdir(dest.c_str(), 0755);
    const auto source = snapshot(disk);
    keys.push(kKeyEnter);
    keys.push_text(other);
    keys.push(kKeyEnter);
    std::string shown = std::string(other).back() == '\\' ? other : std::string(other) + "\\";
    for (char& ch : shown) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    keys.push_action([&, shown] {
      EXPECT_EQ(row(17, 4, 3 + static_cast<int>(shown.size()) + 32), "ERROR: Cannot install to source " + shown);
      EXPECT_EQ(snapshot(disk), source);
    });
    keys.push('r');
    keys.push_action([&] { EXPECT_EQ(row(17), std::string(80, ' ')); });
    keys.push_text("C:\\TEV");
    keys.push(kKeyEnter);
    keys.push('x');
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(snapshot(disk), source);
    EXPECT_EQ(read_file(dest + "/TEVDBZ.DAT"), "zip on the disk");
  }
}

TEST_F(KeepingTest, TheUsersDataBaseIsNeverWritten) {
  // A USERDB.DAT in the source (any case) next to the user's own: never
  // copied. A manifest entry installed as USERDB.DAT is a damaged
  // distribution.
  make_earlier();
  make_disk({entry("TEVDB4.DAT", "four")}, 1000, {{"userdb.dat", "someone else's"}});
  push_start_keys();
  keys.push('y');
  keys.push('x');
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(read_file(dest + "/USERDB.DAT"), "the user's own");

  restart();
  empty_dir(disk);
  make_disk({entry("TEVDB4.DAT", "four"), entry("USERDB.DAZ", "someone else's")});
  push_start_keys();
  keys.push_action([&] {
    const std::string text = "ERROR: Bad format in line 2 of C:\\DISK1\\PACKDB.01";
    EXPECT_EQ(row(17, 4, 3 + static_cast<int>(text.size())), text);
  });
  keys.push('x');
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(host.out, kFatal);
  EXPECT_EQ(read_file(dest + "/USERDB.DAT"), "the user's own");
}

TEST_F(KeepingTest, CopiesKeepTheirSourcesPermissionBitsAndAreWritable) {
  // Each copy gets its source's bits, and always the owner's write bit:
  // a read-only file of the disk is installed as a file the user can
  // replace (a second run over it works).
  struct Case {
    const char* name;
    unsigned source, installed;
  } const cases[] = {
      {"TEVAPI", 0755, 0755},  {"README.TXT", 0640, 0640}, {"TEV.EXE", 0555, 0755},
      {"HELP.TXT", 0444, 0644}, {"TOWNSCAN", 0500, 0700},
  };
  ::umask(077);
  make_disk({entry("TEVDB1.DAZ", "one"), entry("TEVDB4.DAT", "four")}, 1000,
            {{"TEVAPI", "program"}, {"README.TXT", "text"}, {"TEVDBZ.DAT", "zip"}, {"HELP.TXT", "help"},
             {"TOWNSCAN", "scan"}});
  for (const Case& c : cases) ::chmod((disk + "/" + c.name).c_str(), c.source);
  auto mode = [&](const char* n) {
    struct stat st;
    ::stat((dest + "/" + n).c_str(), &st);
    return st.st_mode & 0777;
  };
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "first run" : "second run over the first");
    restart();
    push_start_keys();
    if (pass == 1) keys.push('y');  // the earlier installation goes
    keys.push('x');
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(host.out, kDone);
    for (const Case& c : cases) EXPECT_EQ(mode(c.name), c.installed) << c.name;
    EXPECT_EQ(mode("TEVDBZ.DAT"), 0600u);  // a plain file as its source, made under the umask
    EXPECT_EQ(mode("TEVDB1.DAT"), 0644u);
    EXPECT_EQ(mode("TEVDB4.DAT"), 0644u);
  }
  ::umask(022);
}

}  // namespace
}  // namespace tev::install::test
