// INSTALL end to end: a distribution of a synthetic data set of 50,000
// records packed by mkpackdb over three floppy directories, installed by
// the real program in a terminal under tmux (keys sent, screens read back),
// then compared byte for byte and loaded by TEVAPI when it is built.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/tmux.h"

namespace {

const std::string kBin = TEV_BIN_DIR;

using tev::test::have_tmux;
using tev::test::output_of;
using tev::test::sh;
using tev::test::Terminal;

std::string quote(const std::string& s) { return tev::test::shell_quote(s); }

using tev::test::read_file;

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool wait_for_file(const std::string& path, int seconds = 30) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (exists(path) && !read_file(path).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class InstallE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tev_e2e_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
  }
  void TearDown() override {
    if (root.rfind("/tmp/tev_e2e_", 0) == 0) sh("rm -rf " + quote(root));
  }
  // The command that runs INSTALL from `dir` in the terminal, with drive
  // C: at root, its exit status going to root/status.
  std::string install_command(const std::string& program, const std::string& args = "",
                              const std::string& env = "TERM=xterm-256color") {
    return "cd " + quote(root) + " && env -u NO_COLOR HOME=" + quote(root) + " " + env + " " +
           quote(program) + " " + args + " >out.txt 2>err.txt; echo $? >status";
  }
  // Puts a disk in the drive: the drive directory gets that disk's files.
  void put_disk(const std::string& from, const std::string& drive = "") {
    const std::string to = drive.empty() ? root + "/FLOPPY" : drive;
    ASSERT_EQ(sh("rm -f " + quote(to) + "/* && cp -p " + quote(from) + "/* " + quote(to)), 0);
  }
  // Answers the Insert Disk boxes for disks 2 to `last` of `dist`.
  void feed_disks(Terminal& term, const std::string& dist, int last, const std::string& drive = "") {
    for (int n = 2; n <= last; ++n) {
      std::string box = "Insert Disk " + std::to_string(n) + " in A:";
      ASSERT_TRUE(term.wait_for(box, 60)) << term.screen();
      EXPECT_NE(term.screen().find("COPYING FILES"), std::string::npos);
      put_disk(dist + "/DISK" + std::to_string(n), drive);
      // The box beeps before it takes keys; a key typed meanwhile is dropped.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      // On a loaded machine the beeps may outlast the wait: ENTER again while
      // the box stands (a spare ENTER is dropped by the next box's flush, or
      // taken by the copying screen, which ignores it).
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (term.screen().find(box) != std::string::npos && std::chrono::steady_clock::now() < until) {
        term.keys("Enter");
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
      }
    }
  }
  std::string root;
};

TEST_F(InstallE2E, InstallsAThreeDiskDistribution) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  if (!exists(kBin + "/mkpackdb") || !exists(kBin + "/mktevdb")) GTEST_SKIP() << "mkpackdb or mktevdb not built";
  ASSERT_TRUE(exists(kBin + "/INSTALL"));
  const std::string data = root + "/data";
  ASSERT_EQ(sh(quote(kBin + "/mktevdb") + " --synthetic 50000 --seed 1 " + quote(data) + " >/dev/null"), 0);
  std::ofstream(root + "/TEV.EXE") << "MZ the TEV program";
  ASSERT_EQ(sh(quote(kBin + "/mkpackdb") + " --disk-size 512000 " + quote(data) + " " + quote(root + "/dist") +
               " " + quote(root + "/TEV.EXE") + " >/dev/null 2>&1"),
            0);
  ASSERT_TRUE(exists(root + "/dist/DISK3"));
  ASSERT_FALSE(exists(root + "/dist/DISK4"));

  // The floppy drive: a directory that gets the next disk's files when the
  // installer asks for it. The installer runs from it, so it is the source.
  ASSERT_EQ(::mkdir((root + "/FLOPPY").c_str(), 0755), 0);
  put_disk(root + "/dist/DISK1");
  ASSERT_EQ(sh("cp " + quote(kBin + "/INSTALL") + " " + quote(root + "/FLOPPY/INSTALL")), 0);

  Terminal term("tev_install_e2e");
  ASSERT_TRUE(term.start(install_command("./FLOPPY/INSTALL")));
  ASSERT_TRUE(term.wait_for("Please press ENTER or F3:")) << term.screen();
  // The welcome screen as the terminal shows it.
  std::string welcome = term.screen();
  EXPECT_NE(welcome.find(" TEV Version 2.00"), std::string::npos);
  EXPECT_NE(welcome.find("Free software by the TEV authors"), std::string::npos);
  EXPECT_NE(welcome.find("Amateur Radio Callsign Data Base"), std::string::npos);
  EXPECT_NE(welcome.find("INSTALL for TEV programs and data"), std::string::npos);
  EXPECT_NE(welcome.find(" Press:    ENTER to continue INSTALL"), std::string::npos);
  EXPECT_NE(welcome.find(" or:       F3 to cancel INSTALL"), std::string::npos);
  EXPECT_NE(welcome.find("\u263C\u263C\u263C"), std::string::npos);  // the banner's letters
  EXPECT_NE(welcome.find("\u2500\u2500\u2500"), std::string::npos);  // and its bars

  term.keys("Enter");
  ASSERT_TRUE(term.wait_for("Enter the hard drive and directory to install TO")) << term.screen();
  EXPECT_NE(term.screen().find("C:\\TEV"), std::string::npos);
  term.keys("Enter");  // C:\TEV: the root's TEV directory

  feed_disks(term, root + "/dist", 3);
  ASSERT_TRUE(term.wait_for("Installation Complete", 60)) << term.screen();
  term.keys("x");
  ASSERT_TRUE(wait_for_file(root + "/status")) << term.screen();
  EXPECT_EQ(read_file(root + "/status"), "0\n");
  EXPECT_EQ(read_file(root + "/out.txt"), "TEV Installation completed successfully\n");
  EXPECT_EQ(read_file(root + "/err.txt"), "\n");

  // Every shipped data file, byte for byte, and the program file.
  const std::string tev = root + "/TEV";
  int compared = 0;
  for (const char* name : {"TEVDB1.DAT", "TEVDB2.DAT", "TEVDB3.DAT", "TEVDB4.DAT", "TEVDBVE.DAT", "TEVDBB.DAT",
                           "TEVDBX.DAT", "TEVDBI.DAT", "TEVDBP.DAT", "TEVDBPR.DAT", "TEVDBZ.DAT"}) {
    if (!exists(data + "/" + name)) continue;
    ++compared;
    EXPECT_EQ(sh("cmp -s " + quote(data + "/" + name) + " " + quote(tev + "/" + name)), 0) << name;
  }
  EXPECT_GE(compared, 4);
  EXPECT_EQ(read_file(tev + "/TEV.EXE"), "MZ the TEV program");
  EXPECT_FALSE(exists(tev + "/INSTALL"));
  EXPECT_FALSE(exists(tev + "/PACKDB.01"));

  if (exists(kBin + "/TEVAPI")) {
    const std::string run_dir = root + "/run";
    ASSERT_EQ(::mkdir(run_dir.c_str(), 0700), 0);
    std::string env = "env XDG_RUNTIME_DIR=" + quote(run_dir) + " " + quote(kBin + "/TEVAPI");
    EXPECT_EQ(sh(env + " " + quote(tev) + " >" + quote(root + "/tevapi.txt") + " 2>&1"), 0)
        << read_file(root + "/tevapi.txt");
    EXPECT_EQ(sh(env + " /r >>" + quote(root + "/tevapi.txt") + " 2>&1"), 0) << read_file(root + "/tevapi.txt");
  }
}

TEST_F(InstallE2E, TheDistScriptsProgramsRunFromTheDestination) {
  // scripts/dist on a 50,000-record set (with the programs of this build),
  // INSTALL started from a directory deep below the home directory, then
  // the installed TEVAPI started in the destination and asked by the
  // installed CALLDUMP.
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  if (!exists(kBin + "/mkpackdb") || !exists(kBin + "/mktevdb")) GTEST_SKIP() << "mkpackdb or mktevdb not built";
  const std::string data = root + "/data";
  ASSERT_EQ(sh(quote(kBin + "/mktevdb") + " --synthetic 50000 --seed 2 --export-csv " + quote(root + "/data.csv") +
               " " + quote(data) + " >/dev/null"),
            0);
  if (!exists(kBin + "/tev")) GTEST_SKIP() << "the tev command is not built";
  // 1.44 MB floppies, or, where the programs alone would fill one (a
  // sanitizer build), disks that leave disk 1 about 700 KB for data.
  const char* tev_exe = "tev";
  ASSERT_EQ(sh("mkdir " + quote(root + "/stripped") + " && cd " + quote(kBin) +
               " && cp INSTALL TEVAPI CALLDUMP TOWNSCAN " + tev_exe + " " + quote(root + "/stripped") +
               " && strip " + quote(root + "/stripped") + "/*"),
            0);
  std::uint64_t programs = 2 * 512;  // the check file and the manifest block
  for (const char* p : {"INSTALL", "TEVAPI", "CALLDUMP", "TOWNSCAN", tev_exe}) {
    programs += (read_file(root + "/stripped/" + p).size() + 511) / 512 * 512;
  }
  const std::uint64_t disk_size = std::max<std::uint64_t>(1457664, (programs + 700000) / 512 * 512);
  const std::string dist = root + "/dist";
  ASSERT_EQ(sh(quote(std::string(TEV_SOURCE_DIR) + "/scripts/dist") + " --disk-size " + std::to_string(disk_size) +
               " --programs " + quote(kBin) + " " + quote(data) + " " + quote(dist) + " >" +
               quote(root + "/dist.txt") + " 2>&1"),
            0)
      << read_file(root + "/dist.txt");
  int disks = 1;
  while (exists(dist + "/DISK" + std::to_string(disks + 1))) ++disks;
  ASSERT_GE(disks, 2);
  // The shipped TEV.EXE is the tev command.
  EXPECT_NE(output_of(quote(dist + "/DISK1/TEV.EXE") + " --help 2>&1").find("Usage: tev "), std::string::npos);

  const std::string drive = root + "/Downloads/tev-distribution/floppies-for-the-amateur-radio-call-sign-data-base/drive";
  ASSERT_GE(drive.size(), 100u);
  ASSERT_EQ(sh("mkdir -p " + quote(drive)), 0);
  put_disk(dist + "/DISK1", drive);
  Terminal term("tev_install_dist");
  ASSERT_TRUE(term.start(install_command(drive + "/INSTALL")));
  ASSERT_TRUE(term.wait_for("Please press ENTER or F3:")) << term.screen();
  term.keys("Enter");
  ASSERT_TRUE(term.wait_for("Enter the hard drive and directory to install TO")) << term.screen();
  term.keys("Enter");
  feed_disks(term, dist, disks, drive);
  ASSERT_TRUE(term.wait_for("Installation Complete", 60)) << term.screen();
  term.keys("x");
  ASSERT_TRUE(wait_for_file(root + "/status")) << term.screen();
  EXPECT_EQ(read_file(root + "/status"), "0\n");
  EXPECT_EQ(read_file(root + "/out.txt"), "TEV Installation completed successfully\n");

  const std::string tev = root + "/TEV";
  for (const char* p : {"TEVAPI", "CALLDUMP", "TOWNSCAN", "TEV.EXE"}) {
    struct stat st;
    ASSERT_EQ(::stat((tev + "/" + p).c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_mode & 0111, 0111u) << p << " is not runnable";
  }
  // The installed TEV.EXE is the tev command, not another program.
  const std::string help = output_of(quote(tev + "/TEV.EXE") + " --help 2>&1");
  EXPECT_NE(help.find("Usage: tev "), std::string::npos) << help;
  EXPECT_EQ(help.find("CALLDUMP"), std::string::npos) << help;
  EXPECT_FALSE(exists(tev + "/PACKDB.CRC"));
  // The first record of the set, asked of the installed programs.
  std::string csv = read_file(root + "/data.csv");
  std::size_t line = csv.find('\n') + 1;
  const std::string call = csv.substr(line, csv.find(',', line) - line);
  const std::string run_dir = root + "/run";
  ASSERT_EQ(::mkdir(run_dir.c_str(), 0700), 0);
  const std::string in_tev = "cd " + quote(tev) + " && env XDG_RUNTIME_DIR=" + quote(run_dir) + " ";
  ASSERT_EQ(sh(in_tev + "./TEVAPI . >" + quote(root + "/tevapi.txt") + " 2>&1"), 0) << read_file(root + "/tevapi.txt");
  EXPECT_EQ(sh(in_tev + "./CALLDUMP " + quote(call) + " >" + quote(root + "/calldump.txt") + " 2>&1"), 0)
      << read_file(root + "/calldump.txt");
  EXPECT_EQ(read_file(root + "/calldump.txt").rfind(call + ",", 0), 0u) << read_file(root + "/calldump.txt");
  EXPECT_EQ(sh(in_tev + "./TEVAPI /r >/dev/null 2>&1"), 0);
}

TEST_F(InstallE2E, TheRunAfterAKilledOneRemovesWhatItWrote) {
  // INSTALL killed (SIGKILL) while it waits for disk 2 has written the
  // program files and the first data files into an empty destination; the
  // next run, of a distribution without one of those program files,
  // leaves exactly its own files.
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  if (!exists(kBin + "/mkpackdb") || !exists(kBin + "/mktevdb")) GTEST_SKIP() << "mkpackdb or mktevdb not built";
  const std::string data = root + "/data";
  ASSERT_EQ(sh(quote(kBin + "/mktevdb") + " --synthetic 20000 --seed 3 " + quote(data) + " >/dev/null"), 0);
  std::ofstream(root + "/TEV.EXE") << "MZ the TEV program";
  std::ofstream(root + "/HELP.TXT") << "help of the first distribution";
  ASSERT_EQ(sh(quote(kBin + "/mkpackdb") + " --disk-size 512000 " + quote(data) + " " + quote(root + "/dist") + " " +
               quote(root + "/TEV.EXE") + " " + quote(root + "/HELP.TXT") + " >/dev/null 2>&1"),
            0);
  ASSERT_TRUE(exists(root + "/dist/DISK2"));
  ASSERT_EQ(::mkdir((root + "/FLOPPY").c_str(), 0755), 0);
  put_disk(root + "/dist/DISK1");
  ASSERT_EQ(sh("cp " + quote(kBin + "/INSTALL") + " " + quote(root + "/FLOPPY/INSTALL")), 0);

  Terminal term("tev_install_kill");
  std::string inner = "echo $$ >pid; exec ./FLOPPY/INSTALL";
  ASSERT_TRUE(term.start("cd " + quote(root) + " && env HOME=" + quote(root) + " TERM=xterm sh -c " + quote(inner) +
                         " >out.txt 2>err.txt; sleep 30"));
  ASSERT_TRUE(term.wait_for("Please press ENTER or F3:")) << term.screen();
  term.keys("Enter");
  ASSERT_TRUE(term.wait_for("Enter the hard drive and directory to install TO")) << term.screen();
  term.keys("Enter");
  ASSERT_TRUE(term.wait_for("Insert Disk 2 in A:", 60)) << term.screen();
  ASSERT_TRUE(wait_for_file(root + "/pid"));
  const long pid = std::atol(read_file(root + "/pid").c_str());
  ASSERT_GT(pid, 1);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  const std::string tev = root + "/TEV";
  ASSERT_TRUE(exists(tev + "/HELP.TXT"));
  ASSERT_TRUE(exists(tev + "/.TEVKEEP"));

  // The next distribution: one disk, no HELP.TXT.
  ASSERT_EQ(sh(quote(kBin + "/mkpackdb") + " " + quote(data) + " " + quote(root + "/dist2") + " " +
               quote(root + "/TEV.EXE") + " >/dev/null 2>&1"),
            0);
  put_disk(root + "/dist2/DISK1");
  ASSERT_EQ(sh("cp " + quote(kBin + "/INSTALL") + " " + quote(root + "/FLOPPY/INSTALL")), 0);
  Terminal again("tev_install_after_kill");
  ASSERT_TRUE(again.start(install_command("./FLOPPY/INSTALL")));
  ASSERT_TRUE(again.wait_for("Please press ENTER or F3:")) << again.screen();
  again.keys("Enter");
  ASSERT_TRUE(again.wait_for("Enter the hard drive and directory to install TO")) << again.screen();
  again.keys("Enter");
  ASSERT_TRUE(again.wait_for("Installation Complete", 60)) << again.screen();
  again.keys("x");
  ASSERT_TRUE(wait_for_file(root + "/status")) << again.screen();
  EXPECT_EQ(read_file(root + "/status"), "0\n");
  std::vector<std::string> want;
  for (const std::string& n : tev::test::list_dir(root + "/dist2/DISK1")) {
    if (n.rfind("PACKDB", 0) != 0) want.push_back(n);
  }
  for (const std::string& n : tev::test::list_dir(data)) {
    if (n != "USERDB.DAT" && std::find(want.begin(), want.end(), n) == want.end()) want.push_back(n);
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(tev::test::list_dir(tev), want);
}

TEST_F(InstallE2E, TheDistScriptShipsNoOtherProgramAsTevExe) {
  // A programs directory with every program but the tev command: nothing
  // is packed (no other program goes out as TEV.EXE), and the message
  // names what is missing.
  if (!exists(kBin + "/mkpackdb") || !exists(kBin + "/mktevdb")) GTEST_SKIP() << "mkpackdb or mktevdb not built";
  const std::string programs = root + "/bin";
  ASSERT_EQ(::mkdir(programs.c_str(), 0755), 0);
  for (const char* p : {"INSTALL", "TEVAPI", "CALLDUMP", "TOWNSCAN", "mkpackdb"}) {
    ASSERT_EQ(::symlink((kBin + "/" + p).c_str(), (programs + "/" + p).c_str()), 0) << p;
  }
  const std::string data = root + "/data";
  ASSERT_EQ(sh(quote(kBin + "/mktevdb") + " --synthetic 200 " + quote(data) + " >/dev/null"), 0);
  EXPECT_EQ(sh(quote(std::string(TEV_SOURCE_DIR) + "/scripts/dist") + " --programs " + quote(programs) + " " +
               quote(data) + " " + quote(root + "/dist") + " >" + quote(root + "/dist.txt") + " 2>&1"),
            1);
  EXPECT_NE(read_file(root + "/dist.txt").find("scripts/dist: no program " + programs + "/tev"), std::string::npos)
      << read_file(root + "/dist.txt");
  EXPECT_FALSE(exists(root + "/dist/DISK1"));
}

TEST_F(InstallE2E, StopsBeforeTheFirstScreenWithoutASuitableTerminal) {
  ASSERT_TRUE(exists(kBin + "/INSTALL"));
  // Standard input that is not a terminal.
  EXPECT_EQ(sh(quote(kBin + "/INSTALL") + " </dev/null >" + quote(root + "/out.txt") + " 2>" + quote(root + "/err.txt")), 1);
  EXPECT_NE(read_file(root + "/err.txt").find("standard input is not"), std::string::npos);
  EXPECT_EQ(read_file(root + "/out.txt"), "");
  // The usage needs no terminal: asked for, on standard output with exit
  // status 0; after an illegal option, on standard error with status 1.
  const std::string title_and_usage =
      "INSTALL for TEV - The Amateur Radio Call Sign Data Base\nFree software by the TEV authors\n\n"
      "Run INSTALL [/M] to install TEV on your hard disk\n\n/M options forces monochrome display\n";
  EXPECT_EQ(sh(quote(kBin + "/INSTALL") + " /? </dev/null >" + quote(root + "/out.txt") + " 2>" +
               quote(root + "/err.txt")),
            0);
  EXPECT_EQ(read_file(root + "/out.txt"), title_and_usage);
  EXPECT_EQ(read_file(root + "/err.txt"), "\n");
  EXPECT_EQ(sh(quote(kBin + "/INSTALL") + " /X </dev/null 2>" + quote(root + "/err.txt")), 1);
  EXPECT_EQ(read_file(root + "/err.txt"), "\n" + title_and_usage.substr(0, title_and_usage.find("Run")) +
                                              "Illegal option: /X\n" + title_and_usage.substr(title_and_usage.find("Run")));

  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Terminal term("tev_install_small");
  ASSERT_TRUE(term.start(install_command(kBin + "/INSTALL"), 70, 20));
  ASSERT_TRUE(wait_for_file(root + "/status"));
  EXPECT_EQ(read_file(root + "/status"), "1\n");
  EXPECT_NE(read_file(root + "/err.txt").find("at least 80 x 25"), std::string::npos);
}

TEST_F(InstallE2E, F3OnTheWelcomeScreenRestoresTheTerminal) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(exists(kBin + "/INSTALL"));
  Terminal term("tev_install_f3");
  // The shell prints the terminal's modes after INSTALL has ended.
  ASSERT_TRUE(term.start(install_command(kBin + "/INSTALL", "/M", "NO_COLOR=1 TERM=xterm") +
                         "; stty -a >stty.txt; sleep 30"));
  ASSERT_TRUE(term.wait_for("Please press ENTER or F3:")) << term.screen();
  term.keys("F3");
  ASSERT_TRUE(wait_for_file(root + "/stty.txt"));
  EXPECT_EQ(read_file(root + "/status"), "1\n");
  EXPECT_EQ(read_file(root + "/out.txt"), "TEV Installation stopped\n");
  std::string modes = read_file(root + "/stty.txt");
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
}

TEST_F(InstallE2E, ASignalRestoresTheTerminal) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(exists(kBin + "/INSTALL"));
  Terminal term("tev_install_sig");
  // The inner shell notes its pid and becomes INSTALL.
  std::string inner = "echo $$ >pid; exec " + quote(kBin + "/INSTALL");
  ASSERT_TRUE(term.start("cd " + quote(root) + " && env HOME=" + quote(root) + " TERM=xterm sh -c " + quote(inner) +
                         " >out.txt 2>err.txt; echo $? >status; stty -a >stty.txt; sleep 30"));
  ASSERT_TRUE(term.wait_for("Please press ENTER or F3:")) << term.screen();
  ASSERT_TRUE(wait_for_file(root + "/pid"));
  long pid = std::atol(read_file(root + "/pid").c_str());
  ASSERT_GT(pid, 1);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
  ASSERT_TRUE(wait_for_file(root + "/stty.txt"));
  EXPECT_EQ(read_file(root + "/status"), "143\n");
  std::string modes = read_file(root + "/stty.txt");
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
  // The alternate screen is left: the welcome screen is gone.
  EXPECT_EQ(term.screen().find("Please press ENTER"), std::string::npos) << term.screen();
}

TEST_F(InstallE2E, EditingKeysOfARealTerminal) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(exists(kBin + "/INSTALL"));
  Terminal term("tev_install_keys");
  ASSERT_TRUE(term.start(install_command(kBin + "/INSTALL", "/S")));
  ASSERT_TRUE(term.wait_for("Please press ENTER or F3:")) << term.screen();
  term.keys("Enter");
  ASSERT_TRUE(term.wait_for("Enter the drive and directory to install FROM")) << term.screen();
  term.keys("a b c d");      // the first printable key replaces the text: ABCD
  term.keys("Escape");       // a lone Esc is ignored
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  term.keys("Home DC");      // BCD
  term.keys("End BSpace");   // BC
  term.keys("Left IC q");    // overwrite: BQ
  term.keys("IC Home c :");  // insert again: C:BQ
  ASSERT_TRUE(term.wait_for("   C:BQ\n")) << term.screen();
  term.keys("Enter");
  ASSERT_TRUE(term.wait_for("Enter the hard drive and directory to install TO")) << term.screen();
  term.keys("F3");
  ASSERT_TRUE(term.wait_for("Press Y to stop INSTALL")) << term.screen();
  term.keys("n");
  ASSERT_TRUE(term.wait_for("C:\\TEV")) << term.screen();
  term.keys("F3");
  ASSERT_TRUE(term.wait_for("(Any other key resumes)")) << term.screen();
  term.keys("y");
  ASSERT_TRUE(wait_for_file(root + "/status"));
  EXPECT_EQ(read_file(root + "/status"), "1\n");
  EXPECT_EQ(read_file(root + "/out.txt"), "TEV Installation stopped\n");
}

}  // namespace
