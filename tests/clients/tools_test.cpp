// CALLDUMP and TOWNSCAN as processes against a resident TEVAPI in a private
// runtime directory: every output line format, message and exit code.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "platform/call_gate.h"
#include "tests/service/proc_fixture.h"
#include "tests/support/records.h"

namespace proc_test {
namespace {

// Runs the two tools as child processes and checks what a user would see: output text, messages
// and exit status. SetUp installs the town_set data before a test starts, so a test that wants
// other data, or no service, calls remove_all() first and then writes and installs a set of its
// own. The early tests compare whole outputs from tables. The later ones use the large set from
// many() and leave the output unread for a while, which holds TOWNSCAN in the middle of a scan
// while a signal or a key is sent. The tests in a terminal also follow its modes from outside,
// through the master side.
class ToolsTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    write_set(town_set(), data_.path);
    install({data_.path});
  }
};

// One run of a tool: args leaves out the program name, and out is the complete standard output,
// compared byte for byte. The loops over these tables also expect empty standard error, so
// messages such as "*** Call not found" belong in out.
struct Case {
  std::vector<std::string> args;
  int code;
  std::string out;
};

TEST_F(ToolsTest, CalldumpLinesAndExitCodes) {
  const std::vector<Case> cases = {
      // one-letter prefix printed without its leading blank (the six-character
      // form keeps its trailing one); initial after the name
      {{"W1AW"}, 0, "W1AW ,E,HIRAM P,MAXIM,225 MAIN ST,NEWINGTON,CT,06111,69\n"},
      {{"w1aw"}, 0, "W1AW ,E,HIRAM P,MAXIM,225 MAIN ST,NEWINGTON,CT,06111,69\n"},
      {{"/c", "W1AW"}, 0, "W1AW ,E,HIRAM P,MAXIM,225 MAIN ST,NEWINGTON,CT,06111,69,NEWINGTON CT\n"},
      {{"K1ABC", "/C"}, 0, "K1ABC,G,JOHN J,SMITH,1 ELM ST,BOSTON,MA,02101,45,BOSTON MA\n"},
      {{"KA1ABC"}, 0, "KA1ABC,T,JOHN,SMITH,2 ELM ST,BOSTON,MA,02101,50\n"},
      // a ZIP code without text: the field is there, empty
      {{"/c", "K2ZZ"}, 0, "K2ZZ ,N,BOB,GREEN,5 PINE RD,ALBANY,NY,12201,72,\n"},
      // Canadian: no ZIP look-up, the line ends in a comma
      {{"/c", "VE3ABC"}, 0, "VE3ABC, ,JEAN,TREMBLAY,1 RUE PRINCIPALE,MONTREAL,QC,H2X1Y4,,\n"},
      // the user data base entry laid over the record
      {{"N1XYZ"}, 0, "N1XYZ,A,PAUL Q,JONES,99 USER LANE,SALEM,MA,01970,51\n"},
      // eight characters are looked up as the first six
      {{"KA1ABCDE"}, 0, "KA1ABC,T,JOHN,SMITH,2 ELM ST,BOSTON,MA,02101,50\n"},
      // a third argument /c is not looked at
      {{"W1AW", "x", "/c"}, 0, "W1AW ,E,HIRAM P,MAXIM,225 MAIN ST,NEWINGTON,CT,06111,69\n"},
      {{"W9QQQ"}, 1, "*** Call not found\n"},
      {{"/c"}, 1, "*** Call not found\n"},
      {{}, 3, "*** No call specified\n"},
  };
  for (const Case& c : cases) {
    Outcome r = calldump(c.args);
    std::string name = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.code, c.code) << name;
    EXPECT_EQ(r.out, c.out) << name;
    EXPECT_EQ(r.err, "") << name;
  }
}

// Splits one CSV line (RFC 4180 quoting) into its fields.
std::vector<std::string> csv_fields(const std::string& line) {
  // Starts with one empty field, so a line with n commas outside quotes gives n + 1 fields and an
  // empty line gives one.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      // The doubled quote has to be tested before the closing one. In "O""NEIL" with its outer
      // quotes, the quote after O is followed by another, so one quote is stored and the second
      // skipped; the quote after L has no partner and closes the field, leaving O"NEIL.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      // A comma inside quotes never gets here, so "1 ELM ST, APT 2" stays one field. A comma at
      // the end of the line leaves an empty last field.
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

TEST_F(ToolsTest, CalldumpQuotesFieldsWithCommasOrQuotes) {
  remove_all();
  DataSet set = town_set();
  // rec takes the surname before the given name, while the output line has them the other way
  // round. The initial is joined to the given name before quoting: JO"E" and Q become the single
  // field "JO""E"" Q".
  set.main = {
      rec("W1AW", 'E', "O\"NEIL", "ANN", "", "1 ELM ST, APT 2", "NEWINGTON", "CT", "06111", 69),
      rec("K1ABC", 'G', "SMITH, JR", "JO\"E\"", "Q", "\"THE LODGE\"", "BOSTON", "MA", "02101", 45),
  };
  set.zips = {{"06111", "NEWINGTON, CT", ""}, {"02101", "SAY \"HI\"", ""}};
  TempDir dir;
  write_set(set, dir.path);
  install({dir.path});
  // Holds the expected result twice: line fixes the exact bytes, including that plain fields such
  // as BOSTON stay unquoted, and fields shows that a CSV reader gets the stored values back.
  struct Quoted {
    std::string call;
    std::string line;
    std::vector<std::string> fields;
  };
  const std::vector<Quoted> cases = {
      {"W1AW", "W1AW ,E,ANN,\"O\"\"NEIL\",\"1 ELM ST, APT 2\",NEWINGTON,CT,06111,69,\"NEWINGTON, CT\"\n",
       {"W1AW ", "E", "ANN", "O\"NEIL", "1 ELM ST, APT 2", "NEWINGTON", "CT", "06111", "69",
        "NEWINGTON, CT"}},
      {"K1ABC",
       "K1ABC,G,\"JO\"\"E\"\" Q\",\"SMITH, JR\",\"\"\"THE LODGE\"\"\",BOSTON,MA,02101,45,\"SAY \"\"HI\"\"\"\n",
       {"K1ABC", "G", "JO\"E\" Q", "SMITH, JR", "\"THE LODGE\"", "BOSTON", "MA", "02101", "45",
        "SAY \"HI\""}},
  };
  for (const Quoted& c : cases) {
    Outcome r = calldump({"/c", c.call});
    EXPECT_EQ(r.code, 0) << c.call;
    EXPECT_EQ(r.out, c.line) << c.call;
    // The newline is cut off below because csv_fields would take it as part of the last field.
    // Empty output ends the whole test here.
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(csv_fields(r.out.substr(0, r.out.size() - 1)), c.fields) << c.call;
  }
}

TEST_F(ToolsTest, CalldumpHelpPrintsUsage) {
  const std::string usage =
      "usage: CALLDUMP [/c] call\n"
      "  prints the record of a call sign as one line of comma-separated fields:\n"
      "  call sign, licence class, given name and initial, surname, street, city,\n"
      "  state, ZIP or postal code, birth year\n"
      "  /c adds the text stored for the ZIP code as a last field\n";
  for (const char* arg : {"--help", "-h", "/?"}) {
    Outcome r = calldump({arg});
    EXPECT_EQ(r.code, 0) << arg;
    EXPECT_EQ(r.out, usage) << arg;
  }
  // Also without a service.
  remove_all();
  // Help has to be answered before the service is needed: with the service gone, a call sign would
  // give exit code 2 instead of 0.
  EXPECT_EQ(calldump({"-h"}).code, 0);
  EXPECT_EQ(calldump({"-h"}).out, usage);
}

TEST_F(ToolsTest, TownscanListingsAndMessages) {
  const std::string usage =
      "usage: TOWNSCAN [/v] city state\n"
      "  use * for city to match any city\n"
      "  /v to select Canada database\n"
      "  If city name contains spaces, enclose the name in quotes.  Example\n"
      "      TOWNSCAN \"NEW YORK\" NY\n";
  // A name the data base does not know is an error with exit code 1, but a known city and state
  // that never occur together are a normal scan: BOSTON, NY gives 0 matches and exit code 0. The
  // listing keeps the leading blank of a one-letter prefix (" N2QQ "), which CALLDUMP drops, and
  // Canadian lines have no licence class column.
  const std::vector<Case> cases = {
      {{"NEW YORK", "NY"}, 0,
       "Searching 8 records for NEW YORK, NY, please wait\nEsc quits\n"
       "WA2AAA G BROWN                ANN           4 PINE RD                     10001\n"
       " N2QQ  G WHITE                CAROL         6 PARK AVE                    10001\n"
       "2 matches in 8 records\n"},
      {{"*", "NY"}, 0,
       "Searching 8 records for *, NY, please wait\nEsc quits\n"
       "WA2AAA G BROWN                ANN           4 PINE RD                     10001\n"
       " N2QQ  G WHITE                CAROL         6 PARK AVE                    10001\n"
       " K2ZZ  N GREEN                BOB           5 PINE RD                     12201\n"
       "3 matches in 8 records\n"},
      // the same town in another state does not match
      {{"SALEM", "OR"}, 0,
       "Searching 8 records for SALEM, OR, please wait\nEsc quits\n"
       " K7ORE E DOUGLAS              FIR           7 MILL ST                     97301\n"
       "1 matches in 8 records\n"},
      {{"BOSTON", "NY"}, 0,
       "Searching 8 records for BOSTON, NY, please wait\nEsc quits\n0 matches in 8 records\n"},
      {{"/V", "*", "QC"}, 0,
       "Searching 2 records for *, QC, please wait\nEsc quits\n"
       "VE3ABC TREMBLAY             JEAN          1 RUE PRINCIPALE              H2X1Y4\n"
       "1 matches in 2 records\n"},
      {{"GOTHAM", "NY"}, 1, "City GOTHAM not in database\n"},
      {{"/v", "GOTHAM", "QC"}, 1, "City GOTHAM not in database\n"},
      {{"BOSTON", "ZZ"}, 1, "State ZZ not in database\n"},
      {{}, 1, usage},
      {{"BOSTON"}, 1, usage},
      {{"/v", "BOSTON"}, 1, usage},
  };
  for (const Case& c : cases) {
    Outcome r = townscan(c.args);
    std::string name = c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(r.code, c.code) << name;
    EXPECT_EQ(r.out, c.out) << name;
    EXPECT_EQ(r.err, "") << name;
  }
}

TEST_F(ToolsTest, NotLoadedAndNoCanadaDataBase) {
  // Both tools print the same message without a service, but their exit codes differ: 2 from
  // CALLDUMP, 1 from TOWNSCAN.
  remove_all();
  EXPECT_EQ(calldump({"W1AW"}).out, "*** TEVAPI not loaded\n");
  EXPECT_EQ(calldump({"W1AW"}).code, 2);
  Outcome t = townscan({"BOSTON", "MA"});
  EXPECT_EQ(t.code, 1);
  EXPECT_EQ(t.out, "*** TEVAPI not loaded\n");

  DataSet set = town_set();
  set.with_canada = false;
  set.canada.clear();
  TempDir plain;
  write_set(set, plain.path);
  install({plain.path});
  t = townscan({"/v", "*", "QC"});
  EXPECT_EQ(t.code, 1);
  EXPECT_EQ(t.out, "Canadian Database not installed\n");
  EXPECT_EQ(townscan({"BOSTON", "MA"}).code, 0);
}

TEST_F(ToolsTest, SomethingElseAtTheAddressCountsAsAbsent) {
  // The resident service has to leave the socket path before the listener below can take it.
  remove_all();
  // A listener that takes the connection and never answers.
  int fd = tev::platform::gate_listen(runtime_.path + "/tevapi-153.sock");
  ASSERT_GE(fd, 0);
  // Nothing here accepts the connection or sends a byte, so CALLDUMP has to give up waiting by
  // itself to reach exit code 2.
  Outcome c = calldump({"W1AW"});
  EXPECT_EQ(c.code, 2);
  EXPECT_EQ(c.out, "*** TEVAPI not loaded\n");
  close(fd);
  // Closing the descriptor does not remove the file of a Unix socket, so the path is unlinked
  // separately.
  unlink((runtime_.path + "/tevapi-153.sock").c_str());
}

TEST_F(ToolsTest, OneRecordDataBase) {
  remove_all();
  DataSet set = town_set();
  set.main = {rec("W1AW", 'E', "MAXIM", "HIRAM", "", "1 ST", "NEWINGTON", "CT", "06111")};
  TempDir one;
  write_set(set, one.path);
  install({one.path});
  EXPECT_EQ(townscan({"*", "CT"}).out,
            "Searching 1 records for *, CT, please wait\nEsc quits\n"
            " W1AW  E MAXIM                HIRAM         1 ST                          06111\n"
            "1 matches in 1 records\n");
}

// Records enough for the scan to outlast a full pipe: all in AUSTIN, TX.
DataSet many(int n) {
  // The records differ in call sign alone, and the surname TEXAN occurs once in a listing line, so
  // counting it counts the records shown. At about 80 bytes a line, 3000 records make some 240,000
  // bytes, well over the 65,536 a Linux pipe holds by default.
  DataSet s = town_set();
  s.main.clear();
  for (int i = 0; i < n; ++i)
    s.main.push_back(rec(tev::test::numbered_call(i), 'G', "TEXAN", "TEX", "", "1 CONGRESS AVE",
                         "AUSTIN", "TX", "73301"));
  s.with_userdb = false;
  s.users.clear();
  return s;
}

// Standard output that cannot be written (a full disk) is exit status 4
// with a message on standard error, whatever the tool would have said.
TEST_F(ToolsTest, FullStandardOutputIsAFailure) {
  const std::vector<std::vector<std::string>> cases = {
      {"CALLDUMP", "W1AW"},        {"CALLDUMP", "/c", "W1AW"}, {"CALLDUMP", "W9QQQ"},
      {"CALLDUMP"},                {"CALLDUMP", "--help"},     {"TOWNSCAN", "*", "NY"},
      {"TOWNSCAN", "GOTHAM", "NY"}, {"TOWNSCAN", "/v", "*", "QC"}, {"TOWNSCAN"},
  };
  for (const auto& c : cases) {
    // The word sh after the script becomes $0, so "$@" is the tool and its arguments, passed on
    // unsplit and with * unexpanded. exec replaces the shell, which makes the exit status that of
    // the tool itself.
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$@\" >/dev/full", "sh", bin(c[0])};
    argv.insert(argv.end(), c.begin() + 1, c.end());
    Outcome r = run(argv);
    std::string name = c[0] + (c.size() > 1 ? " " + c[1] : "");
    // Status 4 takes the place of the usual one: CALLDUMP without arguments would end with 3 and
    // W9QQQ with 1.
    EXPECT_EQ(r.code, 4) << name;
    EXPECT_NE(r.err.find("cannot write to standard output"), std::string::npos) << name << ": " << r.err;
  }
  // A listing that outgrows the buffer fails as well.
  remove_all();
  TempDir big;
  write_set(many(3000), big.path);
  install({big.path});
  Outcome r = run({"/bin/sh", "-c", "exec \"$@\" >/dev/full", "sh", bin("TOWNSCAN"), "AUSTIN", "TX"});
  EXPECT_EQ(r.code, 4);
}

TEST_F(ToolsTest, ServiceKilledWhileScanningEndsTheScan) {
  remove_all();
  TempDir big;
  write_set(many(3000), big.path);
  install({big.path});
  pid_t service = service_pid(runtime_.path);
  ASSERT_GT(service, 0);

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    // An empty standard input keeps the tool away from the keyboard of whoever runs the tests.
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    execl(bin("TOWNSCAN").c_str(), "TOWNSCAN", "AUSTIN", "TX", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must drop its copy of the write end; otherwise the read loop below would never see
  // end of file.
  close(out[1]);
  // Nobody reads the output yet: the tool blocks on a full pipe mid-scan.
  usleep(500000);
  kill(service, SIGKILL);
  // The output is read only once the service is gone. Reading earlier would unblock the tool while
  // it could still get answers, and the scan might finish normally.
  ASSERT_TRUE(process_gone(service, 5000));
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(text.find("*** Unexpected TEVAPI error 255\n"), std::string::npos);
  // The summary line must be missing, so that a broken-off listing cannot pass for a complete one.
  EXPECT_EQ(text.find("matches in"), std::string::npos);
}

// TOWNSCAN in a pseudo-terminal: the keyboard poll, and the terminal modes
// put back at the end.
class TerminalTest : public ToolsTest {
 protected:
  struct Session {
    int code = -1;
    std::string out;
    bool raw_seen = false;
    bool restored = false;
  };
  // Starts the scan in a terminal, waits until it is in non-canonical mode
  // and blocked on a full terminal, types the key, then reads everything.
  Session scan_and_type(char key) {
    Session s;
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
      execl(bin("TOWNSCAN").c_str(), "TOWNSCAN", "AUSTIN", "TX", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Waits up to 5 seconds (500 times 10 ms). The modes read through the master are those of the
    // terminal the child runs in, so the change made by TOWNSCAN shows here.
    for (int i = 0; i < 500 && !s.raw_seen; ++i) {
      termios t{};
      if (tcgetattr(master, &t) == 0 && !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO))
        s.raw_seen = true;
      else
        usleep(10000);
    }
    usleep(300000);
    if (write(master, &key, 1) != 1) ADD_FAILURE();
    char buf[4096];
    // Reading makes room in the terminal and lets the blocked scan go on to its next look at the
    // keyboard. The loop ends when the child's side is closed, or after 10 seconds of silence.
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) break;
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      s.out.append(buf, static_cast<std::size_t>(n));
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) s.code = WEXITSTATUS(status);
    termios t{};
    // After the end the terminal has canonical mode and echo again.
    s.restored = tcgetattr(master, &t) != 0 || ((t.c_lflag & ICANON) && (t.c_lflag & ECHO));
    close(master);
    return s;
  }
  static int count_lines(const std::string& s, const std::string& what) {
    int n = 0;
    for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
  }
};

TEST_F(TerminalTest, EscEndsTheScanAtA256RecordStep) {
  remove_all();
  TempDir big;
  write_set(many(3000), big.path);
  install({big.path});
  Session s = scan_and_type(27);
  EXPECT_TRUE(s.raw_seen);
  EXPECT_EQ(s.code, 1);
  EXPECT_EQ(s.out.find("matches in"), std::string::npos);
  // All records match, so lines shown equal records scanned, and a stop at a 256-record step
  // leaves a multiple of 256. A full listing would not pass: 3000 % 256 is 184.
  int shown = count_lines(s.out, "TEXAN");
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, 3000);
  EXPECT_EQ(shown % 256, 0) << shown;
  EXPECT_TRUE(s.restored);
}

// Waits for the polling modes (canonical mode and echo both off) or, with polling false, for both
// on. One on and the other off counts as neither, and false is returned after limit_ms.
bool wait_modes(int master, bool polling, int limit_ms) {
  for (int waited = 0; waited < limit_ms; waited += 10) {
    termios t{};
    if (tcgetattr(master, &t) == 0) {
      bool raw = !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO);
      bool own = (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
      if (polling ? raw : own) return true;
    }
    usleep(10000);
  }
  return false;
}

TEST_F(TerminalTest, CtrlZGivesTheTerminalBackAndContinues) {
  remove_all();
  TempDir big;
  write_set(many(3000), big.path);
  install({big.path});
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child == 0) {
    // A small job-control shell: TOWNSCAN in its own foreground group.
    int sync[2];
    // The pipe holds the job back until its group is in the foreground. A background process that
    // changes terminal modes is stopped by SIGTTOU, which would upset the scan before the test
    // begins.
    if (pipe(sync) != 0) _exit(90);
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      char c;
      if (read(sync[0], &c, 1) != 1) _exit(91);
      execl(bin("TOWNSCAN").c_str(), "TOWNSCAN", "AUSTIN", "TX", static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(job, job);
    tcsetpgrp(0, job);
    if (write(sync[1], "x", 1) != 1) _exit(92);
    int st = 0;
    // WUNTRACED makes waitpid return when the job stops as well, so the loop goes on waiting
    // through the stop until the job has really ended.
    while (waitpid(job, &st, WUNTRACED) > 0 && WIFSTOPPED(st)) {
    }
    // Hands on the exit status of TOWNSCAN, so the 1 expected below is its own; 90 to 92, 99 and
    // 127 mark a failure of the set-up or an abnormal end.
    _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 99);
  }
  ASSERT_TRUE(wait_modes(master, true, 5000));
  usleep(300000);  // the scan is now blocked on the full terminal
  pid_t job = tcgetpgrp(master);
  ASSERT_GT(job, 0);
  // The negative number signals the whole foreground group. The small shell is in another group
  // and keeps running to wait for the job.
  kill(-job, SIGTSTP);
  EXPECT_TRUE(wait_modes(master, false, 3000)) << "modes not given back while stopped";
  kill(-job, SIGCONT);
  EXPECT_TRUE(wait_modes(master, true, 3000)) << "polling modes not back after continuing";
  char esc = 27;
  if (write(master, &esc, 1) != 1) ADD_FAILURE();
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  int shown = count_lines(out, "TEXAN");
  EXPECT_EQ(shown % 256, 0) << shown;
  EXPECT_LT(shown, 3000);
  EXPECT_TRUE(wait_modes(master, false, 1000));
  close(master);
}

TEST_F(TerminalTest, OtherKeysAreIgnored) {
  remove_all();
  TempDir big;
  write_set(many(3000), big.path);
  install({big.path});
  Session s = scan_and_type('q');
  // The key is typed at the same point as Esc in the test above, but the scan must run to its end
  // with no line lost.
  EXPECT_EQ(s.code, 0);
  EXPECT_NE(s.out.find("3000 matches in 3000 records"), std::string::npos);
  EXPECT_EQ(count_lines(s.out, "TEXAN"), 3000);
  EXPECT_TRUE(s.restored);
}

}  // namespace
}  // namespace proc_test
