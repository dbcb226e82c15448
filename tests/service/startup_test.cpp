// TEVAPI's command line, environment and start-up failures, run as a
// process in a private runtime directory.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "tests/service/proc_fixture.h"

namespace proc_test {
namespace {

// Runs the TEVAPI program as a child process with chosen arguments and environment, and checks its
// exit code and output. Once a service is up, the tests look at its socket, lock file and pid in
// the runtime directory, and use calldump or a raw connection to show that it answers. The socket
// is tevapi-153.sock unless the TEVAPI variable gives another number. One service holds a number
// at a time, so a test must remove or kill the first before it can start another there.
const std::string usage =
    "usage: TEVAPI path [/noauto] [/o] [/e]   (install)\n"
    "   or: TEVAPI /r                         (remove)\n";
// Expected on standard output, while the usage text after a wrong option is expected on standard
// error.
const std::string illegal =
    "Illegal value in TEVAPI environment variable\nMust be between 64 and 255\n";

class StartupTest : public ProcessTest {
 protected:
  // The data set is written again before each test, so a test may damage or replace the files in
  // place.
  void SetUp() override {
    ProcessTest::SetUp();
    write_set(town_set(), data_.path);
  }
  // Looks only for a directory entry of that name. A socket left by a killed service or a plain
  // file counts too, so true does not prove that a service is running.
  bool socket_exists(int n) {
    struct stat st{};
    return lstat((runtime_.path + "/tevapi-" + std::to_string(n) + ".sock").c_str(), &st) == 0;
  }
};

// The table fills the fields by position, so their order matters. Both output streams are compared
// whole, which also catches text sent to the wrong one.
struct Case {
  const char* name;
  std::vector<std::string> args;  // "DATA" stands for the data directory
  std::vector<std::string> env;
  int code;
  std::string out;
  std::string err;
};

TEST_F(StartupTest, FailuresAndMessagesBeforeAnythingIsInstalled) {
  const std::string missing = data_.path + "/nothing";
  // The first argument decides the mode: help, /r, or else a data directory, which is why -r and
  // /noauto end up in a file name. 63 and 256 are the nearest values outside the accepted range.
  const std::vector<Case> cases = {
      {"no argument", {}, {}, 1, "", usage},
      {"--help", {"--help"}, {}, 0, usage, ""},
      {"-h", {"-h"}, {}, 0, usage, ""},
      {"/?", {"/?"}, {}, 0, usage, ""},
      {"help first, whatever follows", {"-h", "/x"}, {}, 0, usage, ""},
      {"help as a later argument is an option", {"DATA", "-h"}, {}, 1, "",
       "ERROR: Invalid option\n" + usage},
      {"unknown option", {"DATA", "/x"}, {}, 1, "", "ERROR: Invalid option\n" + usage},
      {"options parsed before /r", {"/r", "/x"}, {}, 1, "", "ERROR: Invalid option\n" + usage},
      {"noautox is no noauto", {"DATA", "/noautox"}, {}, 1, "", "ERROR: Invalid option\n" + usage},
      {"TEVAPI below range", {"DATA"}, {"TEVAPI=63"}, 1, illegal, ""},
      {"TEVAPI below range for /r", {"/r"}, {"TEVAPI=63"}, 1, illegal, ""},
      {"TEVAPI above range", {"DATA"}, {"TEVAPI=256"}, 1, illegal, ""},
      {"TEVAPI not a number", {"DATA"}, {"TEVAPI=abc"}, 1, illegal, ""},
      {"TEVAPI empty", {"/r"}, {"TEVAPI="}, 1, illegal, ""},
      {"/r with nothing installed", {"/r"}, {}, 0, "TEVAPI not installed\n", ""},
      {"/R works as /r", {"/R"}, {}, 0, "TEVAPI not installed\n", ""},
      {"/r under 64", {"/r"}, {"TEVAPI=64"}, 0, "TEVAPI not installed\n", ""},
      {"directory missing", {missing}, {}, 1, "", "Cannot open file " + missing + "\\TEVDB1.DAT\n\n"},
      {"-r is a directory", {"-r"}, {}, 1, "", "Cannot open file -r\\TEVDB1.DAT\n\n"},
      {"/noauto alone is the directory", {"/noauto"}, {}, 1, "",
       "Cannot open file /noauto\\TEVDB1.DAT\n\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a == "DATA" ? data_.path : a);
    // The cases share one runtime directory, so a case that left a service behind would change
    // what the later /r cases print.
    Outcome r = tevapi(args, c.env);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
  EXPECT_FALSE(socket_exists(153));
}

TEST_F(StartupTest, InstallAlreadyInstalledRemoveAndInstallAgain) {
  install({data_.path, "extra"});  // a word that is no option is ignored
  EXPECT_TRUE(socket_exists(153));
  pid_t pid = service_pid(runtime_.path);
  ASSERT_GT(pid, 0);

  // The second copy touches no data files: it is refused before loading,
  // even with a directory that does not exist.
  Outcome again = tevapi({data_.path + "/nothing"});
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(again.out, "TEVAPI already installed\n");
  EXPECT_EQ(again.err, "");

  Outcome removed = tevapi({"/r"});
  EXPECT_EQ(removed.code, 0);
  EXPECT_EQ(removed.out, "TEVAPI removed\n");
  // The message alone does not show that the process ended, so the pid taken before the removal is
  // watched until it is gone.
  EXPECT_TRUE(process_gone(pid, 5000));
  EXPECT_FALSE(socket_exists(153));
  struct stat st{};
  EXPECT_NE(lstat((runtime_.path + "/tevapi-153.lock").c_str(), &st), 0);

  Outcome none = tevapi({"/r"});
  EXPECT_EQ(none.out, "TEVAPI not installed\n");
  // Straight after the removal a new copy installs.
  install({data_.path});
  EXPECT_NE(service_pid(runtime_.path), pid);
}

TEST_F(StartupTest, MultiplexNumberFromTheVariable) {
  numbers_ = {64, 255, 153};
  install({data_.path}, {"TEVAPI=64"});
  // Leading blanks and a plus sign are accepted and reading stops at the first non-digit, so this
  // is 255. Text without any digits, such as abc in the table above, is refused.
  install({data_.path}, {"TEVAPI=  +255xyz"});
  EXPECT_TRUE(socket_exists(64));
  EXPECT_TRUE(socket_exists(255));
  EXPECT_FALSE(socket_exists(153));
  // Clients take 1 to 254 only: under 255 they look for 153.
  EXPECT_EQ(calldump({"W1AW"}, {"TEVAPI=255"}).out, "*** TEVAPI not loaded\n");
  EXPECT_EQ(calldump({"W1AW"}, {"TEVAPI=64"}).code, 0);
  // The number 64 is still held from the first install, although 255 could be taken beside it.
  EXPECT_EQ(tevapi({data_.path}, {"TEVAPI=64"}).out, "TEVAPI already installed\n");
}

TEST_F(StartupTest, TwoStartsAtOnceGiveOneService) {
  Outcome a, b;
  std::thread ta([&] { a = tevapi({data_.path}); });
  std::thread tb([&] { b = tevapi({data_.path}); });
  ta.join();
  tb.join();
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(b.code, 0);
  // The winner prints nothing, so the joined text is the same whichever start wins. Two winners
  // would give an empty string, two refusals the message twice.
  EXPECT_EQ(a.out + b.out, "TEVAPI already installed\n");
  EXPECT_GT(service_pid(runtime_.path), 0);
}

TEST_F(StartupTest, OutOfDateOptionFilesWarnAndStartUpGoesOn) {
  DataSet set = town_set();
  set.with_birth = true;
  set.with_first_licensed = true;
  set.with_expiration = true;
  write_set(set, data_.path);
  // Only two of the three option files are spoiled. The expiration file stays intact, and the
  // warning must not name it.
  for (const char* name : {"TEVDBB.DAT", "TEVDBI.DAT"}) {
    // Opening for both reading and writing keeps the old contents, so just the first nine bytes
    // change and the file keeps its length.
    std::fstream f(data_.path + "/" + name, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0);
    f.write("XXX999999", 9);
  }
  Outcome r = tevapi({data_.path});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "\nWARNING: One or more option files are out of date.\n"
            "         They are: BIRTHDATE FIRST-LICENSED \n");
  EXPECT_EQ(calldump({"W1AW"}).code, 0);
}

TEST_F(StartupTest, UserDataBaseFailureAndTheOptionWithoutIt) {
  // Capacity word 999 instead of 1000.
  {
    std::fstream f(data_.path + "/USERDB.DAT", std::ios::in | std::ios::out | std::ios::binary);
    // Low byte first: 999 is 0x03E7, so the bytes are E7 and 03.
    const char bad[2] = {static_cast<char>(999 & 0xFF), static_cast<char>(999 >> 8)};
    f.seekp(0);
    f.write(bad, 2);
  }
  Outcome r = tevapi({data_.path});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Corrupted file format in USERDB.DAT\n");
  EXPECT_FALSE(socket_exists(153));

  // The damaged file is still in place, so this start succeeds only because of the option. Letters
  // after the e are accepted, unlike those after /noauto.
  install({data_.path, "/everything"});
  // Without the user data base N1XYZ shows its own record.
  EXPECT_EQ(calldump({"N1XYZ"}).out, "N1XYZ,A,PAUL,JONES,3 OAK ST,SALEM,MA,01970,51\n");
}

// getoptions and a findcall of a Canadian call sign under db_select 0, over
// a raw connection to the service started with the options.
struct Probe {
  // Values read from the reply bytes cannot be negative, so -1 in both fields means that the
  // exchange failed.
  int options = -1;
  int canada_status = -1;
};

// Sends both requests in one write and reads both replies in one go. The first reply fills bytes 0
// to 5 of the buffer and the second starts at byte 6.
Probe probe(const std::string& runtime) {
  Probe p;
  int fd = connect_raw(runtime);
  if (fd < 0) return p;
  std::vector<std::uint8_t> f = frame({22, 0, 0, 0}, 6);
  std::vector<std::uint8_t> find = frame({4, 0, 0, 0, 0, 0, 'V', 'E', '3', 'A', 'B', 'C', 0}, 164);
  f.insert(f.end(), find.begin(), find.end());
  std::uint8_t r[6 + 164];
  if (write_all(fd, f.data(), f.size()) && read_exact(fd, r, sizeof r)) {
    // The mask comes low byte first: 0x25 followed by 0 gives 0x25.
    p.options = r[4] | r[5] << 8;
    p.canada_status = r[6];
  }
  close(fd);
  return p;
}

TEST_F(StartupTest, OptionsReachTheService) {
  DataSet set = town_set();
  // With all the optional files present, a bit missing from the mask is due to the options and not
  // to an absent file.
  set.with_birth = set.with_expiration = set.with_first_licensed = true;
  set.with_xref = true;
  set.xrefs = {{"W1AW", "K1ABC", ""}};
  write_set(set, data_.path);
  struct {
    std::vector<std::string> options;
    // On top of 0x20, /obx adds 0x05, /oi adds 0x02 and /oP adds 0x18; together they make 0x3F,
    // the mask without options.
    int mask;
    int canada_status;  // findcall VE3ABC with db_select 0
  } cases[] = {
      {{}, 0x3F, 0},
      {{"/o"}, 0x20, 0},        // no date file, no cross-reference; ZIP whatever
      {{"/obx"}, 0x25, 0},
      {{"-OQ"}, 0x20, 0},       // Q is skipped
      {{"/oP", "/e"}, 0x38, 0},
      {{"-NoAuto"}, 0x3F, 1},   // the call sign no longer chooses the data base
      {{"/noauto", "/oi"}, 0x22, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{data_.path};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::string name = c.options.empty() ? "(none)" : c.options[0];
    install(args);
    Probe p = probe(runtime_.path);
    EXPECT_EQ(p.options, c.mask) << name;
    EXPECT_EQ(p.canada_status, c.canada_status) << name;
    // Each round must free number 153, or the next install would be refused and the probe would
    // read the old options.
    EXPECT_EQ(tevapi({"/r"}).out, "TEVAPI removed\n") << name;
  }
}

TEST_F(StartupTest, RuntimeDirectoryOthersCanWriteIsRefused) {
  ASSERT_EQ(chmod(runtime_.path.c_str(), 0777), 0);
  Outcome r = tevapi({data_.path});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("can be written by others"), std::string::npos) << r.err;
  // The client checks the directory for itself: it gives the reason on standard error besides its
  // usual message.
  Outcome c = calldump({"W1AW"});
  EXPECT_EQ(c.code, 2);
  EXPECT_EQ(c.out, "*** TEVAPI not loaded\n");
  EXPECT_NE(c.err.find("can be written by others"), std::string::npos) << c.err;
  chmod(runtime_.path.c_str(), 0700);
}

TEST_F(StartupTest, RuntimeDirectoryOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the directory away";
  // Root could still write here, so the refusal has to come from a comparison of owners and not
  // from a failed access.
  ASSERT_EQ(chown(runtime_.path.c_str(), 65534, 65534), 0);
  Outcome r = tevapi({data_.path});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("is not owned by this user"), std::string::npos) << r.err;
  // Code 1 tells this refusal from a plain "not installed", which exits with 0.
  EXPECT_EQ(tevapi({"/r"}).code, 1);
  ASSERT_EQ(chown(runtime_.path.c_str(), 0, 0), 0);
}

TEST_F(StartupTest, StaleAddressIsTakenOverAndOtherFilesAreRefused) {
  install({data_.path});
  pid_t pid = service_pid(runtime_.path);
  // kill with 0 or a negative number would signal a whole group of processes, the test's own
  // included for 0.
  ASSERT_GT(pid, 0);
  // SIGKILL leaves the service no chance to tidy up, which is how the socket stays behind.
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_TRUE(process_gone(pid, 5000));
  ASSERT_TRUE(socket_exists(153));  // left behind, nobody holds the lock
  install({data_.path});
  EXPECT_EQ(calldump({"K2ZZ"}).code, 0);
  EXPECT_EQ(tevapi({"/r"}).out, "TEVAPI removed\n");
  EXPECT_FALSE(socket_exists(153));

  const std::string sock = runtime_.path + "/tevapi-153.sock";
  { std::ofstream f(sock); f << "not a socket\n"; }
  Outcome r = tevapi({data_.path});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, sock + " exists and is not a socket; refused\n");
  struct stat st{};
  ASSERT_EQ(stat(sock.c_str(), &st), 0);
  // The file must survive the refusal as it was, neither deleted nor replaced by a socket.
  EXPECT_TRUE(S_ISREG(st.st_mode));
  unlink(sock.c_str());
}

TEST_F(StartupTest, RelativeRuntimeVariableIsIgnored) {
  // A relative XDG_RUNTIME_DIR is not valid: both sides use /tmp/tevapi-UID.
  // A number of its own keeps this test clear of anything else there.
  const std::vector<std::string> env = {"XDG_RUNTIME_DIR=rel", "TEVAPI=211"};
  const std::string dir = "/tmp/tevapi-" + std::to_string(geteuid());
  // Its destructor removes the service even when an ASSERT leaves the test early. After a full run
  // there is nothing left to remove, and the outcome is ignored.
  struct Remove {
    std::vector<std::string> env;
    ~Remove() { run({bin("TEVAPI"), "/r"}, env); }
  } remove{env};
  // Started inside runtime_.path, so a relative value taken at its word would show up there as
  // "rel", which is checked below.
  Outcome r = run({bin("TEVAPI"), data_.path}, env, 60, runtime_.path);
  ASSERT_EQ(r.code, 0) << r.err;
  struct stat st{};
  EXPECT_EQ(lstat((dir + "/tevapi-211.sock").c_str(), &st), 0);
  EXPECT_NE(lstat((runtime_.path + "/rel").c_str(), &st), 0);
  EXPECT_EQ(run({bin("CALLDUMP"), "K2ZZ"}, env, 60, "/").code, 0);
  Outcome gone = run({bin("TEVAPI"), "/r"}, env, 60, "/");
  EXPECT_EQ(gone.code, 0);
  EXPECT_EQ(gone.out, "TEVAPI removed\n");
  EXPECT_NE(lstat((dir + "/tevapi-211.sock").c_str(), &st), 0);
  EXPECT_NE(lstat((dir + "/tevapi-211.lock").c_str(), &st), 0);
}

TEST_F(StartupTest, MissingRuntimeDirectoryIsCreatedPrivate) {
  std::string dir = runtime_.path + "/sub";
  install({data_.path}, {"XDG_RUNTIME_DIR=" + dir});
  struct stat st{};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The removal needs the same variable as the install, since the directory is part of the
  // service's address.
  EXPECT_EQ(tevapi({"/r"}, {"XDG_RUNTIME_DIR=" + dir}).out, "TEVAPI removed\n");
}

TEST_F(StartupTest, RelativeDirectoryIsKeptAbsolute) {
  // Splits at the last slash, so /tmp/abc gives the parent /tmp and the leaf abc, which is valid
  // only from that parent.
  std::string parent = data_.path.substr(0, data_.path.rfind('/'));
  std::string leaf = data_.path.substr(data_.path.rfind('/') + 1);
  Outcome r = run({bin("TEVAPI"), leaf}, {}, 60, parent);
  ASSERT_EQ(r.code, 0) << r.err;
  pid_t pid = service_pid(runtime_.path);
  ASSERT_GT(pid, 0);
  char cwd[4096] = {0};
  // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
  ASSERT_GT(readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), cwd, sizeof cwd - 1), 0);
  EXPECT_STREQ(cwd, "/");
  // The user data base is read per request, by its absolute path.
  EXPECT_EQ(calldump({"N1XYZ"}).out, "N1XYZ,A,PAUL Q,JONES,99 USER LANE,SALEM,MA,01970,51\n");
}

}  // namespace
}  // namespace proc_test
