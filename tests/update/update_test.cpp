// tevupdate as a process against a loopback HTTP server of the test's own
// (fixture_server.py), holding zips of ULS and ISED files written here from
// small tables: first run, a run with nothing new, a daily that adds,
// replaces and cancels, a daily older than the weekly, damaged downloads, a
// server that is down, refuses, fails or stalls, and a cut download resumed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/dir_lock.h"
#include "tests/import/process_util.h"
#include "tests/import/uls_fixture.h"
#include "tevupdate/zip_check.h"

namespace tev::update {
namespace {

namespace fs = std::filesystem;
using namespace tev::importer::testing;

// Runs the built tevupdate, TEVAPI and CALLDUMP as child processes and judges them by exit code,
// output and the files they leave. SetUp lays out a www tree of zips and starts a Python server on
// it, whose address goes into base; update() points tevupdate there, with cache and data
// directories inside the test's temporary directory. A test then changes the served files or
// writes faults.json, calls update() again, and looks at the request log, the data files or
// CALLDUMP's answers. calldump() starts TEVAPI at its first use and leaves it resident, so later
// answers show whether a reload took place.
std::string bin(const char* name) { return std::string(TEV_BIN_DIR) + "/" + name; }

// A file that cannot be opened reads as an empty string, not as a failure. requests() depends on
// this before the first request is logged, and so does the lock test, which polls an error file
// the shell may not have created yet.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A zip of the members given, written with libzip.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& members) {
  int code = 0;
  // ZIP_TRUNCATE drops the members of an archive already at this path. Tests write the same zip
  // name twice, and with ZIP_CREATE alone the old members would stay beside the new ones.
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, text] : members) {
    // libzip reads a buffer source at zip_close, not when it is added, so the text is copied to
    // the heap; the last argument of zip_source_buffer, 1, makes libzip free it. The extra byte
    // keeps the allocation from being of size 0 for an empty member.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.data(), text.size());
    zip_source_t* src = zip_source_buffer(z, copy, text.size(), 1);
    ASSERT_NE(src, nullptr);
    ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
  }
  // Compression and writing happen here, so an error in a source also shows up here. A failed
  // ASSERT leaves this helper, not the test that called it.
  ASSERT_EQ(zip_close(z), 0);
}

// The last record gets its CRLF too, and an empty list gives an empty string, so a member without
// records has zero bytes.
std::string lines(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += l + "\r\n";
  return s;
}

// One ULS zip: its creation date line and the three files, and HS.dat
// when there are history lines.
void write_uls_zip(const fs::path& path, const std::string& created, const UlsFiles& f,
                   const std::string& count_lines = "") {
  // SetUp makes uls/daily but not uls/complete; the weekly file's directory comes into being here.
  fs::create_directories(path.parent_path());
  // This line dates the file: "Sun Dec 27 09:05:01 EST 2026" comes back in tevupdate's output as
  // 2026-12-27. count_lines must be whole lines such as "3 HD.dat\n", since they are appended as
  // they are.
  std::string counts = "File Creation Date: " + created + "\n" + count_lines;
  // counts has to stay the first member: the damaged-download test finds its compressed data by an
  // offset from the start of the zip.
  std::vector<std::pair<std::string, std::string>> members = {
      {"counts", counts}, {"HD.dat", lines(f.hd)}, {"EN.dat", lines(f.en)}, {"AM.dat", lines(f.am)}};
  if (!f.hs.empty()) members.emplace_back("HS.dat", lines(f.hs));
  write_zip(path, members);
}

// One licence as three records that repeat usi and call. The class is fixed at E, which is why
// CALLDUMP's lines are expected to begin like "K1ABC,E,", and the postal code is fixed at 06111,
// the one code in the gazetteer SetUp writes.
UlsFiles licence(const std::string& usi, const std::string& call, const std::string& status,
                 const std::string& last, const std::string& first, const std::string& city) {
  UlsFiles f;
  f.hd.push_back(hd_line({usi, call, status, "HA", "01/15/2020", "01/15/2030"}));
  f.en.push_back(en_line({usi, call, "L", "", first, "", last, "", "1 MAIN ST", city, "CT",
                          "06111", "", "I"}));
  f.am.push_back(am_line({usi, call, "E", ""}));
  return f;
}
// Appends the HD, EN and AM records. History lines are not carried over, so hs has to be set on
// the combined set itself, as SetUp does for the weekly file.
void add(UlsFiles& to, const UlsFiles& from) {
  to.hd.insert(to.hd.end(), from.hd.begin(), from.hd.end());
  to.en.insert(to.en.end(), from.en.begin(), from.en.end());
  to.am.insert(to.am.end(), from.am.begin(), from.am.end());
}

// Starts at sat because SetUp dates the file of index i December 19 + i, and December 19, 2026 is
// a Saturday: index 3 is l_am_tue.zip of December 22.
const char* const kDays[] = {"sat", "sun", "mon", "tue", "wed", "thu", "fri"};

// gtest makes a new object for each test, so directories, server, request log and the environment
// for the child processes are not shared between tests.
class Update : public ::testing::Test {
 protected:
  void SetUp() override {
    // A build without these programs skips the tests instead of failing them. TearDown still runs
    // after a skip; server is 0 and tevapi_started false by then, so it has nothing to stop.
    for (const char* p : {"tevupdate", "TEVAPI", "CALLDUMP"})
      if (!fs::exists(bin(p))) GTEST_SKIP() << p << " is not built";
    www = dir.path / "www";
    fs::create_directories(www / "uls" / "daily");
    fs::create_directory(dir.path / "run");
    // create_directory leaves the mode to the umask, so it is set here: the owner alone may enter.
    // TEVAPI keeps its lock file in this directory, where the reload test reads its process id.
    chmod(dir.str("run").c_str(), 0700);
    env = child_env(dir.str("run"));
    // The weekly file of Sunday, December 27, and seven older dailies.
    UlsFiles weekly = licence("1", "K1ABC", "A", "SMITH", "JOHN", "NEWINGTON");
    // K2OLD is there to be lost: one test cancels it by a daily, another drops it from a new
    // weekly file to make the set shrink from two licences to one.
    add(weekly, licence("2", "K2OLD", "A", "OLDMAN", "OSCAR", "HARTFORD"));
    // The 1998 line is older than the grant of 01/15/2020 in the HD record, so the history has an
    // earlier first licence to offer for K1ABC.
    weekly.hs = {hs_line({"1", "K1ABC", "06/01/1998", "LIISS"}), hs_line({"1", "K1ABC", "01/15/2020", "SYSREN"})};
    write_uls_zip(www / "uls/complete/l_amat.zip", "Sun Dec 27 09:05:01 EST 2026", weekly);
    // All seven names are served because a daily answered 404 makes a run fail. K9OLD is a marker:
    // if it can be looked up, a stale daily was applied.
    for (int i = 0; i < 7; ++i) {
      // Dec 19 ... Dec 25: all before the weekly file.
      UlsFiles d = licence("9" + std::to_string(i), "K9OLD", "A", "STALE", "SAM", "OLDTOWN");
      write_uls_zip(www / "uls/daily" / (std::string("l_am_") + kDays[i] + ".zip"),
                    "Sat Dec " + std::to_string(19 + i) + " 09:00:00 EST 2026", d);
    }
    std::string ised = std::string(kIsedHeader) + "\r\n" +
                       ised_line({"VE3ABC", "JEAN", "TREMBLAY", "123 RUE PRINCIPALE", "MONTREAL",
                                  "QC", "H2X1Y4"}) +
                       "\r\n";
    write_zip(www / "amateur_delim.zip", {{"amateur_delim.txt", ised}});
    // The 2025 layout of the Census Bureau's national ZCTA gazetteer.
    write_zip(www / "2025_Gaz_zcta_national.zip",
              {{"2025_Gaz_zcta_national.txt",
                "GEOID|GEOIDFQ|ALAND|AWATER|ALAND_SQMI|AWATER_SQMI|INTPTLAT|INTPTLONG\n"
                "06111|860Z200US06111|1000|0|0.4|0|41.686500|-72.730700\n"}});
    // Comes last, when the files are in place, and sets base, without which update() has no
    // addresses to give.
    start_server();
  }
  void TearDown() override {
    // The unload request needs the same env as the start, since that is how the programs find this
    // test's run directory. TearDown also runs after a failed test, so a resident TEVAPI does not
    // outlive it as long as tevapi_started is true.
    if (tevapi_started) run_program(bin("TEVAPI"), {"/r"}, env);
    stop_server();
  }

  void start_server() {
    fs::path portfile = dir.path / "port";
    // A port file left from an earlier start would end the wait below at once and give the old
    // port.
    fs::remove(portfile);
    pid_t pid = 0;
    std::string script = TEV_UPDATE_SERVER;
    std::string root = www.string(), pf = portfile.string();
    // posix_spawnp wants writable char pointers, hence the local strings whose data() is passed;
    // they live until the call has returned.
    char* argv[] = {const_cast<char*>("python3"), script.data(), root.data(), pf.data(), nullptr};
    ASSERT_EQ(posix_spawnp(&pid, "python3", nullptr, nullptr, argv, environ), 0);
    // Stored once the spawn has succeeded, so stop_server() does not signal a process that was
    // never started.
    server = pid;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(portfile) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(portfile)) << "the fixture server did not start";
    base = "http://127.0.0.1:" + read_file(portfile);
  }
  // Can be called twice: the id is set to 0, so TearDown does nothing after a test that stopped
  // the server itself. waitpid reaps the child and makes sure it is gone, so that the next
  // connection is refused.
  void stop_server() {
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
      server = 0;
    }
  }

  // Runs tevupdate with limits that keep failures quick. --retries 2 means two tries in all, as
  // the count of requests after a 500 shows, and --timeout 2 is shorter than the 6 second stall of
  // the fault test. The extra options go before the data directory, which stays the last argument.
  RunResult update(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--uls-base", base + "/uls/", "--ised-url",
                                     base + "/amateur_delim.zip", "--zip-centroids-url",
                                     base + "/2025_Gaz_zcta_national.zip", "--cache", dir.str("cache"),
                                     "--retries", "2", "--retry-pause", "0.05", "--timeout", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dir.str("data"));
    return run_program(bin("tevupdate"), args, env);
  }
  std::string requests() { return read_file(www / "requests.log"); }
  // Removing a log that does not exist yet is no error. The server starts a new one with the next
  // request, so a count taken afterwards covers just the runs since this call.
  void clear_requests() { fs::remove(www / "requests.log"); }
  // Replaces the whole fault table, and "{}" ends all faults. The temporary stream is closed at
  // the end of the statement, so the file is complete before the next run; the server need not be
  // restarted.
  void faults(const std::string& json) { std::ofstream(www / "faults.json") << json; }

  // CALLDUMP's line for call from a TEVAPI started on the data directory.
  std::string calldump(const std::string& call) {
    // TEVAPI returns to the caller while its resident copy stays, so later calls skip this. The
    // first call fixes the moment the data is loaded: made before an update it tests the reload,
    // made after it a fresh start.
    if (!tevapi_started) {
      RunResult t = run_program(bin("TEVAPI"), {dir.str("data")}, env);
      EXPECT_EQ(t.code, 0) << t.out << t.err;
      tevapi_started = t.code == 0;
    }
    return run_program(bin("CALLDUMP"), {call}, env).out;
  }
  void stop_tevapi() {
    if (tevapi_started) run_program(bin("TEVAPI"), {"/r"}, env);
    tevapi_started = false;
  }

  // Nanoseconds, because two runs can fall into the same second and a rewritten file would then
  // look untouched.
  static long mtime_ns(const fs::path& p) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return -1;
    return st.st_mtim.tv_sec * 1000000000L + st.st_mtim.tv_nsec;
  }

  TempDir dir;
  fs::path www;
  std::vector<std::string> env;
  std::string base;
  pid_t server = 0;
  // A test that starts TEVAPI itself must set this, or calldump() would start another and TearDown
  // would leave the first one running.
  bool tevapi_started = false;
};

TEST_F(Update, FirstRunBuildsTheSetAndASecondRunFetchesAndBuildsNothing) {
  RunResult first = update();
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("applied complete/l_amat.zip (2026-12-27), amateur_delim.zip"),
            std::string::npos)
      << first.out;
  // Every daily is older than the weekly file: none is applied.
  EXPECT_NE(first.out.find("not applied, not newer than the weekly file: daily/l_am_sat.zip "
                           "(2026-12-19)"),
            std::string::npos)
      << first.out;
  // Progress goes to standard error, the summary of what was applied to standard output; the tests
  // look for each text in its own stream.
  EXPECT_NE(first.err.find("complete/l_amat.zip: fetched"), std::string::npos) << first.err;
  // The gazetteer gives the set its ZIP positions.
  EXPECT_NE(first.out.find("ZIP positions: 1 from"), std::string::npos) << first.out;
  // The weekly file's history dates K1ABC's first licence.
  EXPECT_NE(first.out.find("    history: HS 2\n"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("first licensed from the history (earlier than the grant): 1\n"), std::string::npos)
      << first.out;
  EXPECT_TRUE(fs::exists(dir.path / "data" / "TEVDBL.DAT"));
  // rfind(text, 0) can match at position 0 alone, so comparing it with 0 tests for a prefix and
  // leaves the rest of CALLDUMP's line open.
  EXPECT_EQ(calldump("K1ABC").rfind("K1ABC,E,JOHN,SMITH,1 MAIN ST,NEWINGTON,CT,06111", 0), 0u);
  // The Canadian record has no licence class, so a blank stands in that column.
  EXPECT_EQ(calldump("VE3ABC").rfind("VE3ABC, ,JEAN,TREMBLAY", 0), 0u);
  EXPECT_EQ(calldump("K9OLD"), "*** Call not found\n");

  long before = mtime_ns(dir.path / "data" / "TEVDB1.DAT");
  clear_requests();
  RunResult second = update();
  ASSERT_EQ(second.code, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("is current"), std::string::npos) << second.out;
  // An unchanged time shows that the file was not written again, which equal contents would not
  // show.
  EXPECT_EQ(mtime_ns(dir.path / "data" / "TEVDB1.DAT"), before);
  // Ten conditional requests, each answered "not modified".
  std::string log = requests();
  // One weekly file, seven dailies, the ISED zip and the gazetteer: 1 + 7 + 1 + 1 = 10.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 10) << log;
  EXPECT_EQ(log.find(" 200"), std::string::npos) << log;
}

TEST_F(Update, ANewDailyAddsReplacesAndCancelsLicences) {
  ASSERT_EQ(update().code, 0);
  UlsFiles daily = licence("3", "K3NEW", "A", "NEWCOMER", "NORA", "BRISTOL");
  add(daily, licence("1", "K1ABC", "A", "SMITH", "JOAN", "NEWINGTON"));  // new name
  // An HD record with status C is enough to cancel; no EN or AM record comes with it.
  daily.hd.push_back(hd_line({"2", "K2OLD", "C", "HA", "01/15/2020", "01/15/2030"}));
  // Takes the place of Monday's file of December 21. December 28 is later than the weekly file's
  // December 27, so this daily has to be applied.
  write_uls_zip(www / "uls/daily/l_am_mon.zip", "Mon Dec 28 09:00:00 EST 2026", daily);
  // No TEVAPI is running yet. The calldump() calls below start it on the finished set, so this
  // test covers the build and not the reload.
  RunResult r = update({"--no-reload"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("applied complete/l_amat.zip (2026-12-27), daily/l_am_mon.zip "
                       "(2026-12-28), amateur_delim.zip"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(calldump("K3NEW").rfind("K3NEW,E,NORA,NEWCOMER", 0), 0u);
  EXPECT_EQ(calldump("K1ABC").rfind("K1ABC,E,JOAN,SMITH", 0), 0u);
  EXPECT_EQ(calldump("K2OLD"), "*** Call not found\n");
}

TEST_F(Update, AResidentTevapiReloadsTheNewSetAndAFailedReloadIsExitOneWithTheReason) {
  ASSERT_EQ(update().code, 0);
  EXPECT_EQ(calldump("K1ABC").rfind("K1ABC,E,JOHN,SMITH", 0), 0u);  // TEVAPI resident from here on
  EXPECT_EQ(calldump("K3NEW"), "*** Call not found\n");
  UlsFiles daily = licence("3", "K3NEW", "A", "NEWCOMER", "NORA", "BRISTOL");
  add(daily, licence("1", "K1ABC", "A", "SMITH", "JOAN", "NEWINGTON"));
  write_uls_zip(www / "uls/daily/l_am_mon.zip", "Mon Dec 28 09:00:00 EST 2026", daily);
  RunResult r = update();
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("tevupdate: TEVAPI reloaded " + dir.str("data")), std::string::npos) << r.out;
  // The same resident copy answers from the new set.
  EXPECT_EQ(calldump("K3NEW").rfind("K3NEW,E,NORA,NEWCOMER", 0), 0u);
  EXPECT_EQ(calldump("K1ABC").rfind("K1ABC,E,JOAN,SMITH", 0), 0u);

  // A user data base that does not load: the set is rebuilt, the reload
  // fails with the service's reason, the earlier set serves on.
  std::ofstream(dir.path / "data" / "USERDB.DAT", std::ios::binary) << "XX";
  UlsFiles tuesday = licence("4", "K4TUE", "A", "TUESDAY", "TED", "BRISTOL");
  write_uls_zip(www / "uls/daily/l_am_tue.zip", "Tue Dec 29 09:00:00 EST 2026", tuesday);
  r = update();
  // Exit code 1 although the set was built: it tells the caller that what is served is not what is
  // on disk. The next checks confirm both halves.
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("TEVAPI could not load the new set and serves the earlier one: "
                       "Corrupted file format in USERDB.DAT"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("the new set is in " + dir.str("data")), std::string::npos) << r.err;
  EXPECT_EQ(calldump("K4TUE"), "*** Call not found\n");
  EXPECT_EQ(calldump("K3NEW").rfind("K3NEW,E,NORA,NEWCOMER", 0), 0u);
  // Mended, a SIGHUP (what systemctl --user reload sends) loads it.
  fs::remove(dir.path / "data" / "USERDB.DAT");
  // The lock file begins with the resident process's id. atol gives 0 for a missing or unreadable
  // number, and the check that follows matters: kill with 0 would signal the test's own process
  // group.
  const long pid = std::atol(read_file(dir.path / "run" / "tevapi-153.lock").c_str());
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGHUP), 0);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string line;
  // The signal returns before the reload is done, so the look-up is repeated for up to 10 seconds.
  // The last answer is kept in line for the check and its message.
  while ((line = calldump("K4TUE")).rfind("K4TUE,", 0) != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(line.rfind("K4TUE,E,TED,TUESDAY", 0), 0u) << line;
}

TEST_F(Update, AFailedReloadIsAskedAgainByTheNextRunThatFindsNothingNew) {
  ASSERT_EQ(update().code, 0);
  EXPECT_EQ(calldump("K1ABC").rfind("K1ABC,E,JOHN,SMITH", 0), 0u);  // TEVAPI resident from here on
  std::ofstream(dir.path / "data" / "USERDB.DAT", std::ios::binary) << "XX";
  write_uls_zip(www / "uls/daily/l_am_tue.zip", "Tue Dec 29 09:00:00 EST 2026",
                licence("4", "K4TUE", "A", "TUESDAY", "TED", "BRISTOL"));
  RunResult r = update();
  ASSERT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_EQ(calldump("K4TUE"), "*** Call not found\n");

  // Nothing new, but the set on disk is not the one served: asked again,
  // still refused while the fault stays.
  r = update();
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("nothing rebuilt"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the last reload of TEVAPI failed; asking it again"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("TEVAPI could not load the new set"), std::string::npos) << r.err;

  // Mended: the next run's reload loads it, and the one after asks nothing.
  fs::remove(dir.path / "data" / "USERDB.DAT");
  // The server has nothing new here either, so this success comes from the repeated reload alone.
  r = update();
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("tevupdate: TEVAPI reloaded " + dir.str("data")), std::string::npos) << r.out;
  EXPECT_EQ(calldump("K4TUE").rfind("K4TUE,E,TED,TUESDAY", 0), 0u);
  r = update();
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // No mention of TEVAPI at all: the successful reload has cleared the remembered failure, so the
  // run has no reason to ask.
  EXPECT_EQ(r.out.find("TEVAPI"), std::string::npos) << r.out;
}

TEST_F(Update, ASecondRunOnTheSameCacheWaitsForTheFirstOrGivesUpAfterItsWait) {
  // The test holds the cache's lock as a running tevupdate would.
  fs::create_directories(dir.path / "cache");
  platform::DirLock lock;
  std::string message;
  ASSERT_EQ(platform::try_lock_directory(dir.str("cache"), &lock, &message), platform::DirLockResult::locked)
      << message;
  // With a wait of 0 the run gives up at once. The empty log and the absent data directory below
  // show that the lock is taken before anything is fetched or written.
  RunResult r = update({"--wait", "0"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("another tevupdate run is using the cache; the data set is unchanged"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(requests(), "") << "nothing fetched while the other run holds the cache";
  EXPECT_FALSE(fs::exists(dir.path / "data"));

  // A run with time to wait says so, and goes on once the lock is free.
  const fs::path err_file = dir.path / "waiting.err";
  RunResult waited;
  // run_program returns when its program ends, so the waiting run needs a thread of its own. Until
  // join() the test uses EXPECT and not ASSERT, because returning with the thread still joinable
  // would terminate the whole test program.
  std::thread second([&] {
    std::vector<std::string> e = env;
    e.push_back("ERR_FILE=" + err_file.string());
    // Standard error goes to a file so that it can be read while the run still waits. In sh -c the
    // first argument after the script is $0, here tevupdate, and "$@" is the rest; exec puts
    // tevupdate in the shell's place, so the exit code is its own.
    waited = run_program("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>\"$ERR_FILE\"", bin("tevupdate"),
                                     "--uls-base", base + "/uls/", "--ised-url", base + "/amateur_delim.zip",
                                     "--zip-centroids-url", base + "/2025_Gaz_zcta_national.zip", "--cache",
                                     dir.str("cache"), "--wait", "60", dir.str("data")},
                         e);
  });
  bool said = false;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !said && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(10)))
    said = read_file(err_file).find("another tevupdate run is using the cache; waiting for it to finish (up to 60 s)") !=
           std::string::npos;
  EXPECT_TRUE(said) << read_file(err_file);
  EXPECT_EQ(requests(), "");
  // Has to come before join(), which would otherwise last until the run's 60 seconds are over. It
  // is also reached when the message was not seen, so the thread can end in that case too.
  platform::unlock_directory(&lock);
  // waited is written by the thread and may be read only after this.
  second.join();
  EXPECT_EQ(waited.code, 0) << waited.out << read_file(err_file);
  EXPECT_EQ(calldump("K1ABC").rfind("K1ABC,E,JOHN,SMITH", 0), 0u);
}

TEST_F(Update, ATevapiOfAnotherDirectoryIsLeftAlone) {
  ASSERT_EQ(update().code, 0);
  TempDir other;
  // A copy with the same contents in another place, so the path is all that sets the two data
  // directories apart.
  fs::copy(dir.path / "data", other.path / "data", fs::copy_options::recursive);
  RunResult t = run_program(bin("TEVAPI"), {other.str("data")}, env);
  ASSERT_EQ(t.code, 0) << t.out << t.err;
  // Set by hand so that calldump() asks this TEVAPI instead of starting one on the test's own data
  // directory.
  tevapi_started = true;
  UlsFiles daily = licence("3", "K3NEW", "A", "NEWCOMER", "NORA", "BRISTOL");
  write_uls_zip(www / "uls/daily/l_am_mon.zip", "Mon Dec 28 09:00:00 EST 2026", daily);
  RunResult r = update();
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("the running TEVAPI serves "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("it was left alone"), std::string::npos) << r.out;
  // The new licence went into dir's data set, while the answer comes from the copy, which was
  // neither reloaded nor changed.
  EXPECT_EQ(calldump("K3NEW"), "*** Call not found\n");
}

TEST_F(Update, DamagedDownloadsAreRefusedAndTheSetKept) {
  ASSERT_EQ(update().code, 0);
  std::string good = read_file(dir.path / "data" / "TEVDB1.DAT");
  fs::path zip = www / "uls/daily/l_am_tue.zip";
  UlsFiles daily = licence("4", "K4BAD", "A", "BROKEN", "BOB", "BERLIN");
  write_uls_zip(zip, "Tue Dec 29 09:00:00 EST 2026", daily);
  std::string bytes = read_file(zip);
  struct Case {
    const char* what;
    std::string content;
  } cases[] = {
      {"truncated", bytes.substr(0, bytes.size() / 2)},
      // A byte of the first member's compressed data (after its 30-byte
      // local header and the name "counts").
      {"member damaged", [&] {
         std::string b = bytes;
         // Offset 30 + 6 + 2 = 38, the third byte of the compressed data. The directory stays
         // intact and the zip opens; the damage shows when the member is unpacked and its checksum
         // compared.
         b[30 + 6 + 2] ^= 0x55;
         return b;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(zip, std::ios::binary | std::ios::trunc) << c.content;
    RunResult r = update({"--no-reload"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("l_am_tue.zip: damaged download"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the data set is unchanged"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir.path / "data" / "TEVDB1.DAT"), good);
    // The refused bytes do not stay behind as a partial download.
    EXPECT_FALSE(fs::exists(dir.path / "cache/uls/daily/l_am_tue.zip.part"));
  }
  EXPECT_NE(check_zip(dir.path / "cache/uls/daily/l_am_tue.zip"), "x")
      << "the older good copy stays in the cache";
  // check_zip answers with an empty string for a sound archive. This one is the December 22 file
  // from the first run, which the refused downloads did not overwrite.
  EXPECT_EQ(check_zip(dir.path / "cache/uls/daily/l_am_tue.zip"), "");
}

TEST_F(Update, AServerThatIsDownRefusesFailsOrStallsLeavesTheSetAsItWas) {
  ASSERT_EQ(update().code, 0);
  std::string good = read_file(dir.path / "data" / "TEVDB1.DAT");
  // New files on the server, so that every run really asks for them.
  write_uls_zip(www / "uls/daily/l_am_wed.zip", "Wed Dec 30 09:00:00 EST 2026",
                licence("5", "K5WED", "A", "WEDNESDAY", "WES", "WATERBURY"));
  // requests_of_wed tells which failures are tried again: a 404 is final after one request, while
  // a 500 and a stall use both tries. The 6 second stall outlasts the 2 second timeout.
  struct Case {
    const char* what;
    std::string faults;
    const char* message;
    int requests_of_wed;
  } cases[] = {
      {"404", R"({"/uls/daily/l_am_wed.zip": {"status": 404}})", "answered 404", 1},
      {"500, retried", R"({"/uls/daily/l_am_wed.zip": {"status": 500}})", "answered 500", 2},
      {"stall", R"({"/uls/daily/l_am_wed.zip": {"stall": 6}})", "no answer in time", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    faults(c.faults);
    clear_requests();
    RunResult r = update({"--no-reload"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the data set is unchanged"), std::string::npos) << r.err;
    std::string log = requests();
    std::size_t n = 0;
    // Counts the log entries that name the Wednesday file; the log was cleared for this case, so
    // earlier cases do not add to it.
    for (std::size_t at = log.find("l_am_wed"); at != std::string::npos;
         at = log.find("l_am_wed", at + 1))
      ++n;
    EXPECT_EQ(n, static_cast<std::size_t>(c.requests_of_wed)) << log;
    EXPECT_EQ(read_file(dir.path / "data" / "TEVDB1.DAT"), good);
  }
  // Faults are cleared first, so that the next failure can come from the missing server alone.
  faults("{}");
  stop_server();
  RunResult down = update({"--no-reload"});
  EXPECT_EQ(down.code, 1) << down.err;
  EXPECT_NE(down.err.find("--offline"), std::string::npos) << down.err;
  EXPECT_EQ(read_file(dir.path / "data" / "TEVDB1.DAT"), good);
  // Offline: the cache alone is enough for a rebuild.
  RunResult offline = update({"--no-reload", "--offline"});
  EXPECT_EQ(offline.code, 0) << offline.out << offline.err;
}

TEST_F(Update, ACutDownloadIsResumedWhereItStopped) {
  // Set before the first run, when the cache is still empty. The answer breaks off after 100
  // bytes, once; the second of the two tries is served normally.
  faults(R"({"/uls/complete/l_amat.zip": {"cut": 100, "times": 1}})");
  RunResult r = update({"--no-reload"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::string log = requests();
  // 206 is HTTP's Partial Content: the second request asked for the rest of the file, not for all
  // of it.
  EXPECT_NE(log.find("GET /uls/complete/l_amat.zip 200\nGET /uls/complete/l_amat.zip 206"),
            std::string::npos)
      << log;
  // Equal bytes show that the rest was joined at the right place, with nothing lost or doubled.
  EXPECT_EQ(read_file(dir.path / "cache/uls/complete/l_amat.zip"),
            read_file(www / "uls/complete/l_amat.zip"));
}

TEST_F(Update, ACountsFileThatDisagreesOrASetThatShrinksIsRefused) {
  ASSERT_EQ(update().code, 0);
  std::string good = read_file(dir.path / "data" / "TEVDB1.DAT");
  // The weekly file says it holds three HD records but holds two.
  UlsFiles weekly = licence("1", "K1ABC", "A", "SMITH", "JOHN", "NEWINGTON");
  add(weekly, licence("2", "K2OLD", "A", "OLDMAN", "OSCAR", "HARTFORD"));
  // The later date makes this a new weekly file. Its zip is sound, so the false count of 3 is what
  // has to stop it.
  write_uls_zip(www / "uls/complete/l_amat.zip", "Sun Jan 03 09:05:01 EST 2027", weekly,
                "3 HD.dat\n2 EN.dat\n2 AM.dat\n");
  RunResult r = update({"--no-reload"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("HD.dat holds 2 records where its counts file says 3"), std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(dir.path / "data" / "TEVDB1.DAT"), good);

  // A whole weekly file of one licence where there were two: refused
  // unless asked for.
  write_uls_zip(www / "uls/complete/l_amat.zip", "Sun Jan 03 09:05:01 EST 2027",
                licence("1", "K1ABC", "A", "SMITH", "JOHN", "NEWINGTON"),
                "1 HD.dat\n1 EN.dat\n1 AM.dat\n");
  // The counts now agree with the contents, so the refusal comes from the fall from two licences
  // to one. The same files pass below once --allow-shrink is given.
  r = update({"--no-reload"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("--allow-shrink"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir.path / "data" / "TEVDB1.DAT"), good);
  r = update({"--no-reload", "--allow-shrink"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(calldump("K2OLD"), "*** Call not found\n");
}

TEST_F(Update, UsageErrorsExitTwo) {
  // 2 is kept apart from 1, the code of a run that was started properly and failed.
  EXPECT_EQ(run_program(bin("tevupdate"), {}, env).code, 2);
  EXPECT_EQ(run_program(bin("tevupdate"), {"--bogus", "x"}, env).code, 2);
  RunResult help = run_program(bin("tevupdate"), {"--help"}, env);
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("DATADIR"), std::string::npos);
  EXPECT_EQ(run_program(bin("tevupdate"), {"--version"}, env).code, 0);
}

}  // namespace
}  // namespace tev::update
