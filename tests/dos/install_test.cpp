// INSTALL.EXE in DOSBox, beside the Linux INSTALL in tmux: a distribution
// packed by mkpackdb from a synthetic data set of our writer is installed
// by both from the same disks with the same keys; the installed files are
// compared byte for byte, the screens row by row (the DOS ones as KEYS.COM
// read them from video memory at each wait for a key, the Linux ones as
// tmux shows them), and TEVAPI.COM then loads the DOS installation and
// CALLDUMP.COM answers from it. The failures of the Linux suite that a DOS
// disk can have: a damaged PACKDB file, too little free space, a
// destination that is the source, a drive that is not ready (through
// INT 24h, which KEYS raises as DOS does).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp437.h"
#include "tests/dos/dosbox.h"
#include "tests/support/files.h"
#include "tests/support/tmux.h"

namespace dos_test {
namespace {

using tev::test::exists;
using tev::test::list_dir;
using tev::test::read_file;
using tev::test::sh;
using tev::test::shell_quote;
using tev::test::write_file;

const std::string kBin = TEV_BIN_DIR;

// A key as the BIOS keeps it: character code, scan code.
struct Key {
  std::uint8_t ascii;
  std::uint8_t scan;
};
constexpr Key kEnter{13, 0x1C};
constexpr Key kF3{0, 0x3D};
Key key(char c) { return Key{static_cast<std::uint8_t>(c), 0}; }

// The script KEYS.COM types (see dos/testtsr/keys.cpp).
class KeyScript {
 public:
  KeyScript& wait(Key k) { return add(0, 0, k, ""); }
  KeyScript& ahead(Key k) { return add(1, 0, k, ""); }
  KeyScript& text(const std::string& s) {
    for (char c : s) wait(key(c));
    return *this;
  }
  KeyScript& fail_opens(const std::string& path_end, int count) { return add(2, count, Key{0, 0}, path_end); }
  KeyScript& next_floppy(const std::string& dir) { return add(3, 0, Key{0, 0}, dir); }
  KeyScript& fail_large_read_after(int count) { return add(4, count, Key{0, 0}, ""); }
  KeyScript& fail_small_write_after(int count) { return add(5, count, Key{0, 0}, ""); }
  const std::string& bytes() const { return bytes_; }

 private:
  KeyScript& add(int type, int count, Key k, const std::string& text) {
    std::string r(24, '\0');
    r[0] = static_cast<char>(type);
    r[1] = static_cast<char>(count);
    r[2] = static_cast<char>(k.ascii);
    r[3] = static_cast<char>(k.scan);
    r.replace(4, text.size(), text);
    bytes_ += r;
    return *this;
  }
  std::string bytes_;
};

// A screen KEYS.COM took at a wait for a key.
struct Screen {
  std::uint8_t mode = 0, column = 0, row = 0;
  std::vector<int> tones;  // ms of each tone since the screen before
  std::string cells;       // 4,000 bytes: character, attribute
  // The row (1..25) as UTF-8, trailing blanks cut.
  std::string row_text(int r) const {
    std::string out;
    for (int c = 0; c < 80; ++c) {
      tev::platform::append_cp437_utf8(&out, static_cast<std::uint8_t>(cells[static_cast<std::size_t>(((r - 1) * 80 + c) * 2)]));
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  std::string text() const {
    std::string out;
    for (int r = 1; r <= 25; ++r) out += row_text(r) + "\n";
    return out;
  }
  std::uint8_t attr(int column_1, int row_1) const {
    return static_cast<std::uint8_t>(cells[static_cast<std::size_t>(((row_1 - 1) * 80 + column_1 - 1) * 2 + 1)]);
  }
};

std::vector<Screen> read_screens(const std::string& path) {
  std::vector<Screen> out;
  const std::string d = read_file(path);
  for (std::size_t at = 0; at + 4040 <= d.size(); at += 4040) {
    EXPECT_EQ(d.substr(at, 4), "SCR1");
    Screen s;
    s.mode = static_cast<std::uint8_t>(d[at + 4]);
    s.column = static_cast<std::uint8_t>(d[at + 5]);
    s.row = static_cast<std::uint8_t>(d[at + 6]);
    int tones = static_cast<std::uint8_t>(d[at + 7]);
    for (int k = 0; k < tones && k < 16; ++k) {
      s.tones.push_back(static_cast<std::uint8_t>(d[at + 8 + 2 * k]) | static_cast<std::uint8_t>(d[at + 9 + 2 * k]) << 8);
    }
    s.cells = d.substr(at + 40, 4000);
    out.push_back(s);
  }
  return out;
}

// tmux's screen with trailing blanks cut from every row, 25 rows.
std::string terminal_text(const std::string& screen) {
  std::string out;
  std::size_t at = 0;
  for (int r = 0; r < 25; ++r) {
    std::size_t end = screen.find('\n', at);
    std::string line = at < screen.size() ? screen.substr(at, end == std::string::npos ? std::string::npos : end - at) : "";
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
    at = end == std::string::npos ? screen.size() : end + 1;
  }
  return out;
}

// One step of the Linux run: wait until the screen shows `text`, keep the
// screen, then send `keys` (tmux names; empty: none). put_disk: the files
// of that directory become the drive's first.
struct Step {
  std::string text;
  std::string keys;
  std::string put_disk = "";
  int settle_ms = 300;  // before the screen is kept: a box may still be on its way
  // The keys again while the screen still shows the text: a box that
  // beeps before it flushes the keyboard may have dropped them. Only for
  // keys that end the run, which a second copy cannot answer wrongly.
  bool resend = false;
};

class DosInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    TEV_REQUIRE_DOSBOX();
    if (!tev::test::have_tmux()) GTEST_SKIP() << "tmux is not installed";
    for (const char* p : {"mktevdb", "mkpackdb", "INSTALL"}) {
      if (!exists(kBin + "/" + p)) GTEST_SKIP() << p << " is not built";
    }
    box = std::make_unique<DosBox>();
    box->cycles = "fixed 30000";  // emulated time as the speaker's tones count it
    // Allocation units of 4 KB, as the Linux file systems of the tests have
    // them, so that both show the same percentages.
    box->c_options = "-size 512,8,65535,60000";
  }

  // A synthetic set of `records` records (our writer, through mktevdb) and
  // its distribution with the DOS programs on disk 1; disks of disk_size
  // bytes (0: one disk).
  void make_distribution(int records, std::uint64_t disk_size = 0, int extra_files = 0) {
    data = root.file("data");
    ASSERT_EQ(sh(shell_quote(kBin + "/mktevdb") + " --synthetic " + std::to_string(records) + " --seed 7 --export-csv " +
                 shell_quote(root.file("data.csv")) + " " + shell_quote(data) + " >/dev/null"),
              0);
    write_file(root.file("TEV.EXE"), "MZ the TEV program");
    std::string programs = shell_quote(root.file("TEV.EXE"));
    for (const char* p : {"INSTALL.EXE", "TEVAPI.COM", "CALLDUMP.COM", "TOWNSCAN.COM"}) {
      programs += " " + shell_quote(dos_bin(p));
    }
    for (int k = 1; k <= extra_files; ++k) {
      char name[16];
      std::snprintf(name, sizeof name, "HELP%02d.TXT", k);
      write_file(root.file(name), "help text " + std::to_string(k) + "\r\n");
      programs += " " + shell_quote(root.file(name));
    }
    std::string size = disk_size == 0 ? "" : "--disk-size " + std::to_string(disk_size) + " ";
    ASSERT_EQ(sh(shell_quote(kBin + "/mkpackdb") + " " + size + shell_quote(data) + " " + shell_quote(root.file("dist")) +
                 " " + programs + " >" + shell_quote(root.file("mkpackdb.txt")) + " 2>&1"),
              0)
        << read_file(root.file("mkpackdb.txt"));
  }
  std::string disk(int n) const { return root.file("dist/DISK" + std::to_string(n)); }

  // DOS: drive A: is a floppy holding disk 1's files (and, in DISKn, those
  // of the later disks, which KEYS moves in when told); INSTALL runs from
  // it with the script's keys.
  std::string run_dos(const KeyScript& keys, const std::string& args = "", int disks = 1) {
    const std::string floppy = box->dir.file("FLOPPY");
    EXPECT_EQ(sh("mkdir -p " + shell_quote(floppy) + " && cp " + shell_quote(disk(1)) + "/* " + shell_quote(floppy)), 0);
    for (int n = 2; n <= disks; ++n) {
      EXPECT_EQ(sh("mkdir " + shell_quote(floppy + "/DISK" + std::to_string(n)) + " && cp " + shell_quote(disk(n)) +
                   "/* " + shell_quote(floppy + "/DISK" + std::to_string(n))),
                0);
    }
    write_file(box->host("KEYS.DAT"), keys.bytes());
    box->mounts.push_back("mount a \"" + floppy + "\" -t floppy");
    std::vector<std::string> lines = {"KEYS C:\\KEYS.DAT > C:\\KEYS.TXT", "A:"};
    for (const std::string& l : capture("INSTALL" + (args.empty() ? "" : " " + args), "C:\\OUT.TXT")) lines.push_back(l);
    lines.push_back("C:");
    return unix_lines(box->run(lines, 120));
  }
  std::vector<Screen> dos_screens() { return read_screens(box->host("SCREENS.DAT")); }

  // Linux: INSTALL in tmux from a floppy directory holding disk 1's files
  // and the Linux INSTALL; drive C: is linux_home. The screens at each
  // step, the exit status and standard output.
  struct LinuxRun {
    std::vector<std::string> screens;
    std::string status, out;
  };
  LinuxRun run_linux(const std::vector<Step>& steps, const std::string& args = "") {
    LinuxRun r;
    const std::string home = root.file("linux");
    const std::string floppy = home + "/FLOPPY";
    EXPECT_EQ(sh("mkdir -p " + shell_quote(floppy) + " && cp " + shell_quote(disk(1)) + "/* " + shell_quote(floppy) +
                 " && cp " + shell_quote(kBin + "/INSTALL") + " " + shell_quote(floppy + "/INSTALL")),
              0);
    tev::test::Terminal term("tev_dos_install");
    std::string command = "cd " + shell_quote(home) + " && env -u NO_COLOR HOME=" + shell_quote(home) + " " +
                          linux_env + " ./FLOPPY/INSTALL " + args + " >out.txt 2>err.txt; echo $? >status";
    EXPECT_TRUE(term.start(command));
    for (const Step& s : steps) {
      if (!term.wait_for(s.text, 60)) {
        ADD_FAILURE() << "the Linux INSTALL did not show \"" << s.text << "\":\n" << term.screen();
        return r;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(s.settle_ms));
      r.screens.push_back(terminal_text(term.screen()));
      if (!s.put_disk.empty()) {
        EXPECT_EQ(sh("rm -f " + shell_quote(floppy) + "/PACKDB.* && cp " + shell_quote(s.put_disk) + "/* " +
                     shell_quote(floppy)),
                  0);
        // The Insert Disk box takes keys once it has beeped (about 1.1 s of
        // tones and pauses; the key must not come before the flush that
        // follows them). Sending it again while the box stands could answer
        // the completion screen after it, so it is sent once, late enough.
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
      }
      if (!s.keys.empty()) term.keys(s.keys);
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (s.resend && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        if (term.screen().find(s.text) == std::string::npos) break;
        term.keys(s.keys);
      }
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (read_file(home + "/status").empty() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    r.status = read_file(home + "/status");
    r.out = read_file(home + "/out.txt");
    return r;
  }

  // Every file of the two destinations, by name and byte for byte.
  void expect_same_installation(const std::string& dos_dir, const std::string& linux_dir) {
    std::vector<std::string> dos_files = list_dir(dos_dir), linux_files = list_dir(linux_dir);
    EXPECT_EQ(dos_files, linux_files);
    EXPECT_GE(dos_files.size(), 8u);
    for (const std::string& f : dos_files) {
      EXPECT_TRUE(read_file(dos_dir + "/" + f) == read_file(linux_dir + "/" + f)) << f << " differs";
    }
  }

  // An earlier installation in a directory of the DOS box (and the same in
  // the Linux home): the data files of another set and an older TEV.EXE.
  void make_earlier_installation(const std::string& dos_dir, bool for_linux = false) {
    const std::string other = root.file("earlier");
    if (!exists(other)) {
      ASSERT_EQ(sh(shell_quote(kBin + "/mktevdb") + " --synthetic 3000 --seed 9 " + shell_quote(other) + " >/dev/null"), 0);
      write_file(other + "/TEV.EXE", "MZ the earlier TEV program");
    }
    ASSERT_EQ(sh("mkdir -p " + shell_quote(dos_dir) + " && cp " + shell_quote(other) + "/* " + shell_quote(dos_dir)), 0);
    if (for_linux) {
      ASSERT_EQ(sh("mkdir -p " + shell_quote(root.file("linux/TEV")) + " && cp " + shell_quote(other) + "/* " +
                   shell_quote(root.file("linux/TEV"))),
                0);
    }
  }
  std::string earlier() { return root.file("earlier"); }

  // The first call sign of the set.
  std::string first_call() {
    std::string csv = read_file(root.file("data.csv"));
    std::size_t line = csv.find('\n') + 1;
    return csv.substr(line, csv.find(',', line) - line);
  }

  tev::test::TempDir root{"tev-dos-install"};
  std::string linux_env = "TERM=xterm-256color";
  std::string data;
  std::unique_ptr<DosBox> box;
};

void expect_same_screen(const Screen& dos, const std::string& linux_screen, const std::string& what) {
  EXPECT_EQ(dos.text(), linux_screen) << what;
}

TEST_F(DosInstall, InstallsWhatTheLinuxInstallInstallsAndTevapiAnswersFromIt) {
  make_distribution(3000);
  std::string out = run_dos(KeyScript().wait(kEnter).wait(kEnter).wait(key('x')));
  EXPECT_EQ(out, "TEV Installation completed successfully\n[exit 0]\n");
  std::vector<Screen> dos = dos_screens();
  ASSERT_EQ(dos.size(), 3u) << out;

  LinuxRun linux = run_linux({{"Please press ENTER or F3:", "Enter"},
                              {"Enter the hard drive and directory to install TO", "Enter"},
                              {"Installation Complete", "x"}});
  EXPECT_EQ(linux.status, "0\n");
  ASSERT_EQ(linux.screens.size(), 3u);
  expect_same_screen(dos[0], linux.screens[0], "welcome screen");
  expect_same_screen(dos[1], linux.screens[1], "TO prompt");
  expect_same_screen(dos[2], linux.screens[2], "completion screen");
  // The colour text mode: the banner's letters yellow on blue, the field
  // black on white.
  EXPECT_EQ(dos[0].mode, 3);
  EXPECT_EQ(dos[0].attr(2, 1), 0x1F);
  EXPECT_EQ(dos[1].attr(20, 22), 0x70);
  EXPECT_TRUE(dos[0].tones.empty());

  expect_same_installation(box->host("TEV"), root.file("linux/TEV"));
  EXPECT_FALSE(exists(box->host("TEV/INSTALL.EXE")));
  EXPECT_FALSE(exists(box->host("TEV/PACKDB.CRC")));

  // TEVAPI.COM on what was installed, CALLDUMP.COM asking it.
  const std::string call = first_call();
  std::string answer = unix_lines(box->run(capture("TEVAPI C:\\TEV") + capture("CALLDUMP /c " + call) + capture("TEVAPI /r")));
  EXPECT_EQ(answer.rfind("[exit 0]\n" + call + ",", 0), 0u) << answer;
  EXPECT_NE(answer.find("\n[exit 0]\nTEVAPI removed\n[exit 0]\n"), std::string::npos) << answer;
}

TEST_F(DosInstall, SecondDiskFromAnotherDirectoryWithTheFromPromptAndTheDiskBoxBeeps) {
  // Disks that leave about half of PACKDB.01's data for disk 2.
  make_distribution(3000);
  std::uint64_t whole = 0;
  for (const std::string& f : list_dir(disk(1))) whole += (read_file(disk(1) + "/" + f).size() + 511) / 512 * 512;
  const std::uint64_t packed = read_file(disk(1) + "/PACKDB.01").size();
  make_distribution(3000, (whole - packed / 2) / 512 * 512);
  ASSERT_TRUE(exists(disk(2)));
  ASSERT_FALSE(exists(disk(3)));
  std::string out = run_dos(
      KeyScript().wait(kEnter).wait(kEnter).wait(kEnter).next_floppy("A:\\DISK2").wait(kEnter).wait(key('x')), "/S", 2);
  EXPECT_EQ(out, "TEV Installation completed successfully\n[exit 0]\n");
  std::vector<Screen> dos = dos_screens();
  ASSERT_EQ(dos.size(), 5u) << out;

  LinuxRun linux = run_linux({{"Please press ENTER or F3:", "Enter"},
                              {"Enter the drive and directory to install FROM", "Enter"},
                              {"Enter the hard drive and directory to install TO", "Enter"},
                              {"Insert Disk 2 in A:", "Enter", disk(2)},
                              {"Installation Complete", "x"}},
                             "/S");
  EXPECT_EQ(linux.status, "0\n");
  ASSERT_EQ(linux.screens.size(), 5u);
  expect_same_screen(dos[1], linux.screens[1], "FROM prompt");
  expect_same_screen(dos[2], linux.screens[2], "both prompts");
  expect_same_screen(dos[3], linux.screens[3], "Insert Disk box");
  // "-.-. --.-": long tones of 120 ms, short ones of 40.
  ASSERT_EQ(dos[3].tones.size(), 8u);
  const int pattern[8] = {120, 40, 120, 40, 120, 120, 40, 120};
  for (int k = 0; k < 8; ++k) {
    EXPECT_NEAR(dos[3].tones[static_cast<std::size_t>(k)], pattern[k], 12) << "tone " << k;
  }
  EXPECT_TRUE(dos[2].tones.empty());
  expect_same_installation(box->host("TEV"), root.file("linux/TEV"));
}

TEST_F(DosInstall, ADriveThatIsNotReadyShowsTheMediaErrorBoxUntilF3) {
  make_distribution(300);
  // FROM D:\, a drive that is not ready: on DOS INT 24h (raised by KEYS as
  // DOS raises it), on Linux a drive letter that names nothing.
  std::string out = run_dos(KeyScript()
                                .wait(kEnter)
                                .text("D:\\")
                                .wait(kEnter)
                                .fail_opens("D:\\TEV.EXE", 2)
                                .wait(kEnter)
                                .wait(key('r'))
                                .wait(kF3),
                            "/S");
  EXPECT_EQ(out, "TEV Installation terminated with error\n[exit 1]\n");
  std::vector<Screen> dos = dos_screens();
  ASSERT_EQ(dos.size(), 8u) << out;
  LinuxRun linux = run_linux({{"Please press ENTER or F3:", "Enter"},
                              {"Enter the drive and directory to install FROM", "D : '\\' Enter"},
                              {"Enter the hard drive and directory to install TO", "Enter"},
                              {"MEDIA ERROR", "r"},
                              // The same box again, once R has been taken.
                              {"MEDIA ERROR", "F3", "", 1500, true}},
                             "/S");
  EXPECT_EQ(linux.status, "1\n");
  EXPECT_EQ(linux.out, "TEV Installation terminated with error\n");
  ASSERT_EQ(linux.screens.size(), 5u);
  expect_same_screen(dos[6], linux.screens[3], "retry box");
  expect_same_screen(dos[7], linux.screens[4], "retry box after R");
  EXPECT_EQ(dos[6].row_text(17), " \u2502 ERROR: Cannot open D:\\TEV.EXE" + std::string(46, ' ') + "\u2502");
  EXPECT_NE(dos[6].row_text(18).find(" MEDIA ERROR "), std::string::npos);
  // The retry box beeps ". ." before it shows.
  EXPECT_EQ(dos[6].tones.size(), 2u);
}

TEST_F(DosInstall, StopBoxTakesYAndAnyOtherKeyResumes) {
  make_distribution(300);
  std::string out = run_dos(KeyScript().wait(kEnter).wait(kF3).wait(key('n')).wait(kF3).wait(key('Y')));
  EXPECT_EQ(out, "TEV Installation stopped\n[exit 1]\n");
  std::vector<Screen> dos = dos_screens();
  ASSERT_EQ(dos.size(), 5u) << out;
  LinuxRun linux = run_linux({{"Please press ENTER or F3:", "Enter"},
                              {"Enter the hard drive and directory to install TO", "F3"},
                              {"Press Y to stop INSTALL", "n"},
                              {"Enter the hard drive and directory to install TO", "F3"},
                              {"Press Y to stop INSTALL", "Y"}});
  EXPECT_EQ(linux.status, "1\n");
  ASSERT_EQ(linux.screens.size(), 5u);
  expect_same_screen(dos[2], linux.screens[2], "stop box");
  expect_same_screen(dos[3], linux.screens[3], "prompt after the stop box");
  EXPECT_FALSE(exists(box->host("TEV")));
}

TEST_F(DosInstall, ADamagedPackdbFileEndsInItsBoxWithoutSuccess) {
  make_distribution(300);
  std::string packdb = read_file(disk(1) + "/PACKDB.01");
  ASSERT_GT(packdb.size(), 700u);
  packdb[600] = static_cast<char>(packdb[600] ^ 0x10);
  write_file(disk(1) + "/PACKDB.01", packdb);
  std::string out = run_dos(KeyScript().wait(kEnter).wait(kEnter).wait(key('x')));
  EXPECT_EQ(out, "TEV Installation terminated with fatal error\n[exit 1]\n");
  std::vector<Screen> dos = dos_screens();
  ASSERT_EQ(dos.size(), 3u) << out;
  LinuxRun linux = run_linux({{"Please press ENTER or F3:", "Enter"},
                              {"Enter the hard drive and directory to install TO", "Enter"},
                              {"Press any key to exit INSTALL", "x"}});
  EXPECT_EQ(linux.status, "1\n");
  ASSERT_EQ(linux.screens.size(), 3u);
  expect_same_screen(dos[2], linux.screens[2], "damaged file box");
  EXPECT_NE(dos[2].text().find("ERROR: Damaged file A:\\PACKDB.01"), std::string::npos);
  for (const std::string& f : list_dir(box->host("TEV"))) EXPECT_NE(f.rfind("TEVDB", 0), 0u) << f;
}

TEST_F(DosInstall, TheSourceIsNoDestination) {
  make_distribution(300);
  std::string out = run_dos(KeyScript().wait(kEnter).text("A:\\").wait(kEnter).wait(key('R')).wait(kF3).wait(key('y')));
  EXPECT_EQ(out, "TEV Installation stopped\n[exit 1]\n");
  std::vector<Screen> dos = dos_screens();
  ASSERT_EQ(dos.size(), 8u) << out;
  LinuxRun linux = run_linux({{"Please press ENTER or F3:", "Enter"},
                              {"Enter the hard drive and directory to install TO", "A : '\\' Enter"},
                              {"Press R to retry", "R"},
                              {"Enter the hard drive and directory to install TO", "F3"},
                              {"Press Y to stop INSTALL", "y"}});
  EXPECT_EQ(linux.status, "1\n");
  ASSERT_EQ(linux.screens.size(), 5u);
  expect_same_screen(dos[5], linux.screens[2], "source box");
  EXPECT_NE(dos[5].text().find("ERROR: Cannot install to source A:\\"), std::string::npos);
  EXPECT_EQ(list_dir(box->host("FLOPPY")), list_dir(disk(1)));
}

TEST_F(DosInstall, NotEnoughFreeSpaceEndsBeforeAnythingIsWritten) {
  make_distribution(3000);
  // Drive D: with 100 KB free (DOSBox's free size of a floppy drive).
  ASSERT_EQ(::mkdir(box->host("SMALL").c_str(), 0755), 0);
  box->mounts.push_back("mount d \"" + box->host("SMALL") + "\" -t floppy -freesize 100");
  std::string out = run_dos(KeyScript().wait(kEnter).text("D:\\TEV").wait(kEnter).wait(key('x')));
  EXPECT_EQ(out, "TEV Installation terminated with fatal error\n[exit 1]\n");
  std::vector<Screen> dos = dos_screens();
  ASSERT_FALSE(dos.empty());
  // "ERROR: Need N KB on hard disk, only 100 KB available" in the box.
  const std::string message = dos.back().row_text(17);
  const std::string need = "ERROR: Need ", rest = " KB on hard disk, only 100 KB available";
  const std::size_t at = message.find(need);
  ASSERT_NE(at, std::string::npos) << message;
  std::size_t digits = at + need.size();
  while (digits < message.size() && message[digits] >= '0' && message[digits] <= '9') ++digits;
  EXPECT_GT(digits, at + need.size()) << message;
  EXPECT_EQ(message.compare(digits, rest.size(), rest), 0) << message;
  EXPECT_TRUE(list_dir(box->host("SMALL/TEV")).empty());
}

TEST_F(DosInstall, TheEarlierInstallationComesBackWhenTheRunStops) {
  make_distribution(300);
  make_earlier_installation(box->host("TEV"), true);
  // Y in the earlier-installation box, then F3 typed while the earlier
  // files are moved aside: the stop box after the destination is ready.
  std::string out = run_dos(KeyScript().wait(kEnter).wait(kEnter).wait(key('Y')).ahead(kF3).wait(key('Y')));
  EXPECT_EQ(out, "TEV Installation stopped\n[exit 1]\n");
  std::vector<Screen> dos = dos_screens();
  ASSERT_EQ(dos.size(), 4u) << out;
  EXPECT_NE(dos[3].text().find("Press Y to stop INSTALL"), std::string::npos) << dos[3].text();
  // Everything as it was, and no directory of the installer's left.
  expect_same_installation(box->host("TEV"), earlier());

  LinuxRun linux = run_linux({{"Please press ENTER or F3:", "Enter"},
                              {"Enter the hard drive and directory to install TO", "Enter"},
                              {"A previous INSTALL of TEV was detected", "F3"},
                              {"Press Y to stop INSTALL", "Y"}});
  EXPECT_EQ(linux.status, "1\n");
  ASSERT_EQ(linux.screens.size(), 4u);
  expect_same_screen(dos[2], linux.screens[2], "earlier-installation box");
}

TEST_F(DosInstall, ACompletedRunLeavesTheNewInstallationOnly) {
  make_distribution(300);
  make_earlier_installation(box->host("TEV"), true);
  std::string out = run_dos(KeyScript().wait(kEnter).wait(kEnter).wait(key('y')).wait(key('x')));
  EXPECT_EQ(out, "TEV Installation completed successfully\n[exit 0]\n");
  LinuxRun linux = run_linux({{"Please press ENTER or F3:", "Enter"},
                              {"Enter the hard drive and directory to install TO", "Enter"},
                              {"A previous INSTALL of TEV was detected", "y"},
                              {"Installation Complete", "x"}});
  EXPECT_EQ(linux.status, "0\n");
  expect_same_installation(box->host("TEV"), root.file("linux/TEV"));
  EXPECT_EQ(read_file(box->host("TEV/TEV.EXE")), "MZ the TEV program");
  for (const char* name : {"TEVDB1.DAT", "TEVDB2.DAT", "TEVDB3.DAT"}) {
    EXPECT_TRUE(read_file(box->host(std::string("TEV/") + name)) == read_file(data + "/" + name)) << name;
  }
}

TEST_F(DosInstall, TheNewFilesFitOnlyOnceTheEarlierOnesAreErased) {
  make_distribution(300);
  // Drive D: with 20 KB free and a large earlier installation.
  ASSERT_EQ(::mkdir(box->host("SMALL").c_str(), 0755), 0);
  make_earlier_installation(box->host("SMALL/TEV"));
  box->mounts.push_back("mount d \"" + box->host("SMALL") + "\" -t floppy -freesize 20");
  std::string out = run_dos(
      KeyScript().wait(kEnter).text("D:\\TEV").wait(kEnter).wait(key('Y')).wait(key('Y')).wait(key('x')));
  EXPECT_EQ(out, "TEV Installation completed successfully\n[exit 0]\n");
  std::vector<Screen> dos = dos_screens();
  ASSERT_EQ(dos.size(), 11u) << out;
  EXPECT_NE(dos[8].text().find("A previous INSTALL of TEV was detected"), std::string::npos) << dos[8].text();
  EXPECT_NE(dos[9].text().find("The new files fit only once it is erased"), std::string::npos) << dos[9].text();
  EXPECT_NE(dos[9].text().find("Press Y to erase it for good, N to stop"), std::string::npos);
  const std::string dest = box->host("SMALL/TEV");
  // The new data files, the programs, and the user's own data base, which
  // no run touches.
  for (const std::string& f : list_dir(dest)) {
    const std::string from = f == "USERDB.DAT" ? earlier() : data;
    EXPECT_TRUE(f == "TEV.EXE" || f == "TEVAPI.COM" || f == "CALLDUMP.COM" || f == "TOWNSCAN.COM" ||
                read_file(dest + "/" + f) == read_file(from + "/" + f))
        << f;
  }
  EXPECT_TRUE(exists(dest + "/USERDB.DAT"));
  EXPECT_FALSE(exists(dest + "/TEVKEEP"));
}

TEST_F(DosInstall, ADosDistributionOnAFloppyImageInstallsAndItsTevExeSaysWhatItIs) {
  if (tev::test::sh("command -v mformat >/dev/null && command -v mcopy >/dev/null") != 0) {
    GTEST_SKIP() << "mtools is not installed";
  }
  data = root.file("data");
  ASSERT_EQ(sh(shell_quote(kBin + "/mktevdb") + " --synthetic 2000 --seed 7 --export-csv " +
               shell_quote(root.file("data.csv")) + " " + shell_quote(data) + " >/dev/null"),
            0);
  const std::string dist = root.file("dist");
  ASSERT_EQ(sh(shell_quote(std::string(TEV_SOURCE_DIR) + "/scripts/dist") + " --dos --images --programs " +
               shell_quote(kBin) + " --dos-programs " + shell_quote(std::string(TEV_DOS_BIN_DIR)) + " " +
               shell_quote(data) + " " + shell_quote(dist) + " >" + shell_quote(root.file("dist.txt")) + " 2>&1"),
            0)
      << read_file(root.file("dist.txt"));
  std::vector<std::string> disk1 = list_dir(dist + "/DISK1");
  for (const char* p : {"INSTALL.EXE", "TEVAPI.COM", "CALLDUMP.COM", "TOWNSCAN.COM", "TEV.EXE", "PACKDB.01", "PACKDB.CRC"}) {
    EXPECT_NE(std::find(disk1.begin(), disk1.end(), p), disk1.end()) << p;
  }
  EXPECT_EQ(read_file(dist + "/DISK1/TEV.EXE"), read_file(dos_bin("TEV.EXE")));
  ASSERT_EQ(read_file(dist + "/DISK1.IMG").size(), 1474560u);

  write_file(box->host("KEYS.DAT"), KeyScript().wait(kEnter).wait(kEnter).wait(key('x')).bytes());
  box->mounts.push_back("imgmount a \"" + dist + "/DISK1.IMG\" -t floppy");
  const std::string call = first_call();
  std::string out = unix_lines(box->run(std::vector<std::string>{"KEYS C:\\KEYS.DAT > C:\\KEYS.TXT", "A:"} +
                                            capture("INSTALL", "C:\\OUT.TXT") + std::vector<std::string>{"C:"} +
                                            capture("C:\\TEV\\TEV") + capture("TEVAPI C:\\TEV") +
                                            capture("CALLDUMP /c " + call) + capture("TEVAPI /r"),
                                        120));
  EXPECT_EQ(out.rfind("TEV Installation completed successfully\n[exit 0]\n"
                      "TEV - The Amateur Radio Call Sign Data Base, for DOS\n",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("  TEVAPI /r              removes the resident service\n[exit 1]\n[exit 0]\n" + call + ","),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nTEVAPI removed\n[exit 0]\n"), std::string::npos) << out;
}

TEST_F(DosInstall, AMonochromeAdapterGetsTheMonochromeColoursAtB000) {
  make_distribution(300);
  // A Hercules card: text mode 7, video memory at B000h.
  box->machine = "hercules";
  std::string out = run_dos(KeyScript().wait(kEnter).wait(kF3).wait(key('Y')));
  EXPECT_EQ(out, "TEV Installation stopped\n[exit 1]\n");
  std::vector<Screen> dos = dos_screens();
  ASSERT_EQ(dos.size(), 3u) << out;
  EXPECT_EQ(dos[0].mode, 7);
  linux_env = "TERM=xterm-256color NO_COLOR=1";
  LinuxRun linux = run_linux({{"Please press ENTER or F3:", "Enter"},
                              {"Enter the hard drive and directory to install TO", "F3"},
                              {"Press Y to stop INSTALL", "Y"}});
  EXPECT_EQ(linux.status, "1\n");
  ASSERT_EQ(linux.screens.size(), 3u);
  expect_same_screen(dos[0], linux.screens[0], "welcome screen");
  expect_same_screen(dos[2], linux.screens[2], "stop box");
  // Light grey on black; the banner's letters white; the stop box white on
  // black (the monochrome colour set).
  EXPECT_EQ(dos[0].attr(2, 1), 0x07);
  const std::string banner = dos[0].row_text(4);
  const std::size_t letter = banner.find("\u263C");
  ASSERT_NE(letter, std::string::npos);
  int column = 0;
  for (std::size_t k = 0; k < letter; ++k) column += (static_cast<unsigned char>(banner[k]) & 0xC0) != 0x80;
  EXPECT_EQ(dos[0].attr(column + 1, 4), 0x0F);
  EXPECT_EQ(dos[2].attr(30, 19), 0x0F);
}

// The paragraphs INSTALL.EXE's program takes, from its header: the PSP, the
// image and the header's allocation.
unsigned program_paragraphs(const std::string& exe) {
  auto word = [&exe](std::size_t at) {
    return static_cast<unsigned>(static_cast<std::uint8_t>(exe[at]) | static_cast<std::uint8_t>(exe[at + 1]) << 8);
  };
  unsigned bytes = word(4) * 512 - (word(2) != 0 ? 512 - word(2) : 0) - word(8) * 16;
  return 16 + (bytes + 15) / 16 + word(10);
}

TEST(DosInstallMemory, TheProgramAndItsTwoBuffersMustFit) {
  TEV_REQUIRE_DOSBOX();
  DosBox box;
  const unsigned program = program_paragraphs(read_file(dos_bin("INSTALL.EXE")));
  ASSERT_GT(program, 4000u);
  // Besides the program: two buffers of 61,440 bytes (3,840 paragraphs and
  // a memory control block each) and the environment.
  const unsigned buffers = 2 * 3841;
  auto run = [&box](const std::vector<std::string>& lines) { return unix_lines(box.run(lines)); };
  EXPECT_EQ(run(std::vector<std::string>{"LEAVEMEM " + std::to_string(program + buffers + 64) + " > NUL"} +
                capture("INSTALL /?")),
            "INSTALL for TEV - The Amateur Radio Call Sign Data Base\nFree software by the TEV authors\n\n"
            "Run INSTALL [/M] to install TEV on your hard disk\n\n/M options forces monochrome display\n[exit 0]\n");
  EXPECT_EQ(run(std::vector<std::string>{"LEAVEMEM " + std::to_string(program + buffers - 64) + " > NUL"} +
                capture("INSTALL /?")),
            "[exit 1]\n");
  // The program loads, its buffers do not fit (ERROUT, which shows
  // standard error, takes about 800 paragraphs of its own).
  EXPECT_EQ(run(std::vector<std::string>{"LEAVEMEM " + std::to_string(program + 4500) + " > NUL"} +
                capture("ERROUT INSTALL.EXE")),
            "INSTALL for TEV - The Amateur Radio Call Sign Data Base\nFree software by the TEV authors\n\n"
            "\nNot enough memory to run INSTALL\n[exit 1]\n");
}

TEST_F(DosInstall, AFloppyReadFaultIsRetriedAtTheSamePlace) {
  make_distribution(3000);
  // Every plain file is copied with one read of up to 61,440 bytes; the
  // read after them is the first of PACKDB.01's data.
  int plain = 0;
  for (const std::string& f : list_dir(disk(1))) {
    if (f.rfind("PACKDB", 0) != 0 && f != "INSTALL.EXE") ++plain;
  }
  ASSERT_GT(plain, 4);
  std::string out = run_dos(KeyScript()
                                .wait(kEnter)
                                .fail_large_read_after(plain)
                                .wait(kEnter)
                                .wait(key('R'))
                                .wait(key('x')));
  EXPECT_EQ(out, "TEV Installation completed successfully\n[exit 0]\n");
  std::vector<Screen> dos = dos_screens();
  ASSERT_EQ(dos.size(), 4u) << out;
  // "Cannot read %s\n": the line feed after the path, the key prompt
  // still at row 18 by position.
  EXPECT_EQ(dos[2].row_text(17), " \u2502 ERROR: Cannot read A:\\PACKDB.01" + std::string(44, ' ') + "\u2502");
  EXPECT_NE(dos[2].row_text(18).find("Press R to retry or F3 to exit INSTALL"), std::string::npos);
  EXPECT_NE(dos[2].row_text(18).find(" MEDIA ERROR "), std::string::npos);
  EXPECT_EQ(dos[2].tones.size(), 2u);
  // Read again where it failed: every file as the set has it.
  for (const std::string& f : list_dir(data)) {
    if (f == "USERDB.DAT") continue;
    EXPECT_TRUE(read_file(box->host("TEV/" + f)) == read_file(data + "/" + f)) << f;
  }
}

TEST_F(DosInstall, WhatAKilledRunLeftIsUndoneByTheNextRun) {
  make_distribution(300);
  // As a run killed while it wrote leaves the destination: the earlier
  // files in TEVKEEP with the journal of the names it created, its own
  // files beside them (one of them new to the destination).
  const std::string keep = box->host("TEV/TEVKEEP");
  make_earlier_installation(keep);
  write_file(keep + "/NAMES", "TEV.EXE\r\nHELP.TXT\r\nTEVDB1.DAT\r\nTEVD");
  write_file(box->host("TEV/TEV.EXE"), "half of a new TEV.EXE");
  write_file(box->host("TEV/HELP.TXT"), "new");
  write_file(box->host("TEV/TEVDB1.DAT"), "half of a new data file");
  // The next run puts the earlier installation back first, so the
  // earlier-installation box comes; F3 and Y stop it there.
  std::string out = run_dos(KeyScript().wait(kEnter).wait(kEnter).wait(kF3).wait(key('Y')));
  EXPECT_EQ(out, "TEV Installation stopped\n[exit 1]\n");
  std::vector<Screen> dos = dos_screens();
  ASSERT_EQ(dos.size(), 4u) << out;
  EXPECT_NE(dos[2].text().find("A previous INSTALL of TEV was detected"), std::string::npos) << dos[2].text();
  expect_same_installation(box->host("TEV"), earlier());
}

TEST_F(DosInstall, AJournalThatCannotBeWrittenEndsWithTheEarlierInstallationBack) {
  // The first small write after the welcome screen is the first line of
  // the journal, while the earlier files are kept aside: the fatal box,
  // then the roll-back, the deepest way through the installer.
  make_distribution(300);
  make_earlier_installation(box->host("TEV"));
  std::string out = run_dos(
      KeyScript().wait(kEnter).fail_small_write_after(0).wait(kEnter).wait(key('Y')).wait(key('x')));
  EXPECT_EQ(out, "TEV Installation terminated with fatal error\n[exit 1]\n");
  std::vector<Screen> dos = dos_screens();
  ASSERT_EQ(dos.size(), 4u) << out;
  EXPECT_NE(dos[3].text().find("ERROR: Cannot write C:\\TEV\\TEVKEEP\\NAMES"), std::string::npos) << dos[3].text();
  EXPECT_NE(dos[3].row_text(18).find(" MEDIA ERROR "), std::string::npos);
  expect_same_installation(box->host("TEV"), earlier());
}

TEST_F(DosInstall, ADiskOfManyFilesInstallsWhole) {
  // 40 more plain files: with the data files and programs more than the
  // DOS build's lists held before they were sized for a disk.
  make_distribution(300, 0, 40);
  std::string out = run_dos(KeyScript().wait(kEnter).wait(kEnter).wait(key('x')));
  EXPECT_EQ(out, "TEV Installation completed successfully\n[exit 0]\n");
  LinuxRun linux = run_linux({{"Please press ENTER or F3:", "Enter"},
                              {"Enter the hard drive and directory to install TO", "Enter"},
                              {"Installation Complete", "x"}});
  EXPECT_EQ(linux.status, "0\n");
  expect_same_installation(box->host("TEV"), root.file("linux/TEV"));
  EXPECT_GE(list_dir(box->host("TEV")).size(), 50u);
}

TEST_F(DosInstall, ADiskWithMoreFilesThanASearchHoldsIsNotInstalledInPart) {
  // 70 more: more than the 64 files one directory search of the DOS build
  // holds. The source cannot be read whole: the retry box, again after R.
  make_distribution(300, 0, 70);
  std::string out = run_dos(KeyScript().wait(kEnter).wait(kEnter).wait(key('R')).wait(kF3));
  EXPECT_EQ(out, "TEV Installation terminated with error\n[exit 1]\n");
  std::vector<Screen> dos = dos_screens();
  ASSERT_EQ(dos.size(), 4u) << out;
  EXPECT_NE(dos[2].text().find("ERROR: Cannot read A:\\"), std::string::npos) << dos[2].text();
  EXPECT_EQ(dos[3].text(), dos[2].text());
  EXPECT_TRUE(list_dir(box->host("TEV")).empty());
}

}  // namespace
}  // namespace dos_test
