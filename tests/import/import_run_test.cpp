// Whole import runs: the options, the files written, a failed run that
// writes nothing, and the data set served by the real TEVAPI.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/import/process_util.h"
#include "tests/import/uls_fixture.h"
#include "tools/importer/importer.h"
#include "tools/importer/progress.h"

namespace tev::importer {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// A small weekly file and ISED list: two Newington holders, a club, a
// cancelled licence, a Canadian and two Canadian clubs.
void write_inputs(const TempDir& dir) {
  // An existing directory is no error here, so a test may call this function again to restore its
  // inputs.
  fs::create_directory(dir.path / "uls");
  write_lines(dir.str("uls/HD.dat"),
              {hd_line({"11", "K1ABC", "A", "HA", "01/15/2020", "01/15/2030"}),
               hd_line({"12", "K2UTF", "A", "HA", "02/01/2021", "02/01/2031"}),
               hd_line({"13", "W4CLB", "A", "HA", "07/04/2021", "07/04/2031"}),
               hd_line({"14", "N2XYZ", "C", "HA", "02/01/2012", "02/01/2022"})});
  // K1ABC has a nine-digit ZIP and K2UTF the first five digits of it, so both must end up under
  // 06111.
  write_lines(dir.str("uls/EN.dat"),
              {en_line({"11", "K1ABC", "L", "", "John", "Q", "Smith", "Jr", "12 Main St",
                        "Newington", "CT", "061111234", "", "I"}),
               en_line({"12", "K2UTF", "L", "", "J\xC3\xBCrgen", "", "M\xC3\xBCller", "",
                        "3 Elm St", "Newington", "CT", "06111", "", "I"}),
               en_line({"13", "W4CLB", "L", "Maple Ridge ARC", "", "", "", "", "", "Maple Ridge",
                        "WA", "98001", "1234", "B"}),
               en_line({"14", "N2XYZ", "L", "", "Gone", "", "Away", "", "1 Rd", "Albany", "NY",
                        "12201", "", "I"})});
  // Only K1ABC has a previous call sign, which gives the single cross-reference pair. The club has
  // no licence class.
  write_lines(dir.str("uls/AM.dat"),
              {am_line({"11", "K1ABC", "E", "KA1XYZ"}), am_line({"12", "K2UTF", "G", ""}),
               am_line({"13", "W4CLB", "", ""}), am_line({"14", "N2XYZ", "T", ""})});
  write_lines(dir.str("amateur_delim.txt"),
              {kIsedHeader,
               ised_line({"VE3ABC", "Jean", "Tremblay", "123 Rue Principale",
                          "Montr\xC3\xA9" "al", "QC", "H2X 1Y4"}),
               ised_line({"VA3CLB", "", "", "", "", "", "", "Ottawa Valley ARC", "", "PO Box 5",
                          "Ottawa", "ON", "K1A 0B1"}),
               // A club whose holder lives elsewhere: found in its own town.
               ised_line({"VA3OWN", "Ann", "Home", "1 Home St", "Kanata", "ON", "K2K 1A1",
                          "Capital ARC", "", "50 Club Rd", "Ottawa", "ON", "K1A 0B2"})});
}

// What a run with both sources writes. TEVDBVE.DAT depends on the ISED list and is absent from a
// run without one.
const char* const kFullSet[] = {"TEVDB1.DAT", "TEVDB2.DAT", "TEVDB3.DAT",  "TEVDB4.DAT",
                                "TEVDBVE.DAT", "TEVDBX.DAT", "TEVDBI.DAT", "TEVDBP.DAT",
                                "TEVDBPR.DAT", "TEVDBZ.DAT"};

TEST(ImportArgs, ParsesTheCommandLine) {
  std::string error;
  // Options may stand on either side of the output directory, which is the one argument without an
  // option name.
  auto o = parse_import_args({"--uls", "d", "--zip", "z.csv", "out", "--ised", "a.txt"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->uls_dirs, (std::vector<std::string>{"d"}));
  EXPECT_EQ(o->ised_file, "a.txt");
  EXPECT_EQ(o->zip_file, "z.csv");
  EXPECT_EQ(o->outdir, "out");
  // The option counts wherever it stands. Without --uls, as in the check further down, the command
  // line isn't an import even if it has --zip.
  EXPECT_TRUE(wants_import({"x", "--uls", "d"}));
  // The weekly directory, then the daily ones, in the order given.
  o = parse_import_args({"--uls", "week", "out", "--uls", "mon", "--uls", "tue"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->uls_dirs, (std::vector<std::string>{"week", "mon", "tue"}));
  EXPECT_FALSE(wants_import({"--zip", "z.csv", "out"}));

  // --uls may be repeated but --ised may not. An option at the end of the line lacks its value,
  // and that is reported before the missing output directory.
  const std::pair<std::vector<std::string>, const char*> bad[] = {
      {{"--uls"}, "--uls needs a value"},
      {{"--uls", "d"}, "no output directory"},
      {{"--uls", "d", "o1", "o2"}, "more than one output directory"},
      {{"--uls", "d", "--ised", "a", "--ised", "b", "o"}, "--ised given twice"},
      {{"--uls", "d", "--uls"}, "--uls needs a value"},
      {{"--uls", "d", "--frob", "o"}, "unknown option --frob"},
      {{"out"}, "--uls DIR is required"},
  };
  for (const auto& [args, want] : bad) {
    // Emptied each time, so that a message left from the previous case can't satisfy the search.
    error.clear();
    EXPECT_FALSE(parse_import_args(args, error));
    EXPECT_NE(error.find(want), std::string::npos) << error;
  }
}

TEST(RunImport, WritesTheWholeSetAndSaysWhatWentIn) {
  TempDir dir;
  write_inputs(dir);
  // The members in order: the ULS directories, the ISED file, the ZIP file and the output
  // directory. An empty string means that source isn't given.
  ImportOptions o{{dir.str("uls")}, dir.str("amateur_delim.txt"), "", dir.str("out")};
  std::ostringstream out, err;
  ASSERT_EQ(run_import(o, out, err), 0) << err.str();
  for (const char* name : kFullSet) EXPECT_TRUE(fs::exists(dir.path / "out" / name)) << name;
  EXPECT_FALSE(fs::exists(dir.path / "out" / "TEVDBB.DAT"));
  const std::string s = out.str();
  // Four licences are read and the cancelled N2XYZ is left out, which makes three.
  EXPECT_NE(s.find("FCC ULS: 4 read, 3 went in, 1 skipped"), std::string::npos) << s;
  EXPECT_NE(s.find("skipped 1: licence status C (cancelled)"), std::string::npos) << s;
  EXPECT_NE(s.find("ISED: 3 read, 3 went in, 0 skipped"), std::string::npos) << s;
  EXPECT_NE(s.find("cross-reference pairs: 1"), std::string::npos) << s;
  // 06111, shared by two holders, and 98001 of the club. The ZIP of the cancelled licence and the
  // Canadian postal codes don't count.
  EXPECT_NE(s.find("ZIP texts: 2"), std::string::npos) << s;
  // The digits match 07/04/2021, the latest grant date in HD.dat.
  EXPECT_NE(s.find("data set ULS210704"), std::string::npos) << s;
}

TEST(RunImport, AFailedRunLeavesTheOutputAsItWas) {
  TempDir dir;
  write_inputs(dir);
  // Without one of the three ULS files the run must fail before it creates even the output
  // directory.
  fs::remove(dir.path / "uls" / "AM.dat");
  ImportOptions o{{dir.str("uls")}, "", "", dir.str("out")};
  std::ostringstream out, err;
  EXPECT_EQ(run_import(o, out, err), 1);
  EXPECT_NE(err.str().find("no AM.dat"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("nothing written"), std::string::npos) << err.str();
  EXPECT_FALSE(fs::exists(dir.path / "out"));

  // An earlier set in the output directory survives a run that fails.
  fs::create_directory(dir.path / "out");
  write_lines(dir.str("out/TEVDB1.DAT"), {"earlier"});
  o.ised_file = dir.str("missing.txt");
  // Brings AM.dat back, so that the ISED file is the only input still lacking and the failure can
  // come only from there.
  write_inputs(dir);
  // The stream still holds the first run's messages, and they must not count for the second.
  err.str("");
  EXPECT_EQ(run_import(o, out, err), 1);
  EXPECT_NE(err.str().find("missing.txt: no such file"), std::string::npos) << err.str();
  std::ifstream in(dir.str("out/TEVDB1.DAT"));
  std::string line;
  std::getline(in, line);
  // write_lines ends its lines with CR LF unless told otherwise, and getline removes only the LF.
  EXPECT_EQ(line, "earlier\r");
  EXPECT_FALSE(fs::exists(dir.path / "out" / "TEVDB2.DAT"));
}

TEST(RunImport, ZipTextsFromACsvInsteadOfTheHolders) {
  TempDir dir;
  write_inputs(dir);
  write_lines(dir.str("zips.csv"), {"zip,text", "06111,\"NEWINGTON, CONN\""}, "\n");
  ImportOptions o{{dir.str("uls")}, "", dir.str("zips.csv"), dir.str("out")};
  std::ostringstream out, err;
  ASSERT_EQ(run_import(o, out, err), 0) << err.str();
  // The CSV replaces the texts made from the holders and doesn't add to them: 98001, which isn't
  // in it, has no text now.
  EXPECT_NE(out.str().find("ZIP texts: 1"), std::string::npos) << out.str();
  EXPECT_FALSE(fs::exists(dir.path / "out" / "TEVDBVE.DAT"));
}

// The first argument of update is the line count. The second is measured against the total given
// to start, so 400 of 1000 shows as 40%.
TEST(ImportProgress, UpdatedInPlaceOnATerminalOneLinePerFileElsewhere) {
  std::ostringstream plain, term;
  Progress off(plain, false), on(term, true);
  for (Progress* p : {&off, &on}) {
    p->start("HD.dat", 1000);
    p->update(4096, 400);
    // 401 of 1000 is still 40%, so nothing is written although the line count has doubled.
    p->update(8192, 401);  // the same percent: nothing new
    p->update(12288, 1000);
    p->finish(12290);
    // A total of 0 must not be divided by: an empty file shows as 100% at once.
    p->start("EN.dat", 0);
    p->finish(0);
  }
  EXPECT_EQ(plain.str(), "mktevdb: read HD.dat: 12290 lines\nmktevdb: read EN.dat: 0 lines\n");
  // Each update goes back to the start of the line with a CR. The closing text is shorter than the
  // progress text, so the escape sequence erases what would be left of it.
  EXPECT_EQ(term.str(),
            "\rmktevdb: reading HD.dat: 0 lines, 0%"
            "\rmktevdb: reading HD.dat: 4096 lines, 40%"
            "\rmktevdb: reading HD.dat: 12288 lines, 100%"
            "\rmktevdb: read HD.dat: 12290 lines\x1b[K\n"
            "\rmktevdb: reading EN.dat: 0 lines, 100%"
            "\rmktevdb: read EN.dat: 0 lines\x1b[K\n");
}

// The exit codes are 2 for a wrong command line, 1 for a run that failed and 0 for one that wrote
// its set.
TEST(MktevdbProcess, HandsUlsOverWithItsExitCodes) {
  const std::string mktevdb = std::string(TEV_BIN_DIR) + "/mktevdb";
  if (!fs::exists(mktevdb)) GTEST_SKIP() << "mktevdb is not built yet";
  TempDir dir;
  RunResult usage = run_program(mktevdb, {"--uls"}, child_env(""));
  EXPECT_EQ(usage.code, 2) << usage.err;
  EXPECT_NE(usage.err.find("usage: mktevdb --uls DIR"), std::string::npos) << usage.err;

  RunResult missing = run_program(mktevdb, {"--uls", dir.str("none"), dir.str("out")}, child_env(""));
  EXPECT_EQ(missing.code, 1) << missing.err;
  EXPECT_NE(missing.err.find("not a directory"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(dir.path / "out"));

  write_inputs(dir);
  RunResult done = run_program(mktevdb, {"--uls", dir.str("uls"), dir.str("out")}, child_env(""));
  EXPECT_EQ(done.code, 0) << done.err;
  EXPECT_NE(done.out.find("FCC ULS: 4 read, 3 went in, 1 skipped"), std::string::npos) << done.out;
  // The summary goes to standard output, while the single skipped record is named with file and
  // line on standard error.
  EXPECT_NE(done.err.find("HD.dat:4: licence status C (cancelled): N2XYZ"), std::string::npos)
      << done.err;
  EXPECT_TRUE(fs::exists(dir.path / "out" / "TEVDB1.DAT"));
}

// ---- The set served by the real programs ---------------------------------

class ServedImport : public ::testing::Test {
 protected:
  // Builds a data set with the real mktevdb, then starts TEVAPI on it. Programs not built yet skip
  // the test instead of failing it.
  void SetUp() override {
    for (const char* p : {"mktevdb", "TEVAPI", "CALLDUMP", "TOWNSCAN"}) {
      if (!fs::exists(bin(p))) GTEST_SKIP() << p << " is not built yet";
    }
    write_inputs(dir);
    fs::create_directory(dir.path / "run");
    // The mode create_directory gives depends on the umask; this one opens the directory to its
    // owner alone.
    chmod(dir.str("run").c_str(), 0700);
    env = child_env(dir.str("run"));
    RunResult m = run_program(bin("mktevdb"),
                              {"--uls", dir.str("uls"), "--ised", dir.str("amateur_delim.txt"),
                               dir.str("data")},
                              env);
    // Skips only when mktevdb turned down the option itself: its message names --uls, doesn't ask
    // for a value, and no data directory was made. Other failures go on to the assertion below.
    if (m.code != 0 && m.err.find("--uls") != std::string::npos &&
        m.err.find("needs a value") == std::string::npos && !fs::exists(dir.path / "data"))
      GTEST_SKIP() << "mktevdb does not hand --uls over yet: " << m.err;
    ASSERT_EQ(m.code, 0) << m.out << m.err;
    RunResult t = run_program(bin("TEVAPI"), {dir.str("data")}, env);
    ASSERT_EQ(t.code, 0) << t.out << t.err;
    // GoogleTest calls TearDown even after SetUp has skipped or failed, so this flag keeps it from
    // running TEVAPI /r when nothing was started.
    started = true;
  }
  void TearDown() override {
    if (started) {
      RunResult r = run_program(bin("TEVAPI"), {"/r"}, env);
      EXPECT_EQ(r.code, 0) << r.out << r.err;
    }
  }
  static std::string bin(const char* name) { return std::string(TEV_BIN_DIR) + "/" + name; }
  std::string socket_path() const { return dir.str("run/tevapi-153.sock"); }

  // Destroyed only after TearDown, so the data and the socket directory outlast the service.
  TempDir dir;
  std::vector<std::string> env;
  bool started = false;
};

TEST_F(ServedImport, CallsNamesTownsAndPreviousCallSigns) {
  // The lower-case call sign is accepted. In the reply the suffix has joined the surname and the
  // ZIP is down to five digits.
  RunResult us = run_program(bin("CALLDUMP"), {"/c", "k1abc"}, env);
  EXPECT_EQ(us.code, 0) << us.out;
  // The ZIP text holds a comma: that field is quoted.
  EXPECT_EQ(us.out, "K1ABC,E,JOHN Q,SMITH JR,12 MAIN ST,NEWINGTON,CT,06111,00,\"NEWINGTON, CT\"\n");

  RunResult ca = run_program(bin("CALLDUMP"), {"VE3ABC"}, env);
  EXPECT_EQ(ca.code, 0) << ca.out;
  // Only the start of the line is compared. The licence class is a blank, and the postal code has
  // lost its inner space.
  EXPECT_EQ(ca.out.rfind("VE3ABC, ,JEAN,TREMBLAY,123 RUE PRINCIPALE,MONTREAL,QC,H2X1Y4", 0), 0u)
      << ca.out;

  RunResult clubs = run_program(bin("TOWNSCAN"), {"/v", "Ottawa", "ON"}, env);
  EXPECT_EQ(clubs.code, 0) << clubs.out;
  EXPECT_NE(clubs.out.find("VA3CLB"), std::string::npos) << clubs.out;
  EXPECT_NE(clubs.out.find("VA3OWN"), std::string::npos) << clubs.out;
  // Three is the number of Canadian records, two of them in Ottawa. VA3OWN counts there through
  // its club, although its holder lives in Kanata.
  EXPECT_NE(clubs.out.find("2 matches in 3 records"), std::string::npos) << clubs.out;

  RunResult gone = run_program(bin("CALLDUMP"), {"N2XYZ"}, env);
  EXPECT_EQ(gone.code, 1) << gone.out;  // cancelled: not in the data set

  RunResult town = run_program(bin("TOWNSCAN"), {"Newington", "CT"}, env);
  EXPECT_EQ(town.code, 0) << town.out;
  EXPECT_NE(town.out.find(" K1ABC E SMITH JR"), std::string::npos) << town.out;
  EXPECT_NE(town.out.find(" K2UTF G MULLER"), std::string::npos) << town.out;
  EXPECT_NE(town.out.find("2 matches in 3 records"), std::string::npos) << town.out;

  GateSocket gate(socket_path());
  ASSERT_TRUE(gate.ok());
  ASSERT_TRUE(gate.install_check());

  // findname: surname with its suffix, given name, initial.
  std::vector<std::uint8_t> req(40, 0);
  // The first byte selects the function. The surname takes bytes 6 to 26, the given name 27 to 38
  // and the initial the last one.
  req[0] = 6;
  put_text(req, 6, "SMITH JR");
  put_text(req, 27, "JOHN");
  req[39] = 'Q';
  auto reply = gate.call(req, 164);
  ASSERT_EQ(reply.size(), 164u);
  EXPECT_EQ(reply[0], 0);
  // The record starts at byte 4 of the reply, hence the sums. The call sign has a leading blank so
  // that its digit falls in the third place; KA1XYZ needs none.
  EXPECT_EQ(block_text(reply, 4 + 36, 7), " K1ABC");
  EXPECT_EQ(block_text(reply, 4 + 45, 21), "SMITH JR");

  // The buffer is used again, so it is cleared first: the old initial Q would otherwise stay in
  // the search for a holder who has none.
  std::fill(req.begin(), req.end(), 0);
  req[0] = 6;
  put_text(req, 6, "MULLER");
  put_text(req, 27, "JURGEN");
  reply = gate.call(req, 164);
  ASSERT_EQ(reply.size(), 164u);
  EXPECT_EQ(reply[0], 0);
  EXPECT_EQ(block_text(reply, 4 + 36, 7), " K2UTF");

  // getxref: current call sign to the previous one; getxrefrev back.
  std::vector<std::uint8_t> x(11, 0);
  x[0] = 23;
  put_text(x, 4, "K1ABC");
  reply = gate.call(x, 11);
  ASSERT_EQ(reply.size(), 11u);
  EXPECT_EQ(reply[0], 0);
  EXPECT_EQ(block_text(reply, 4, 7), "KA1XYZ");

  std::vector<std::uint8_t> xr(13, 0);
  xr[0] = 24;
  put_text(xr, 6, "KA1XYZ");
  reply = gate.call(xr, 15);
  ASSERT_EQ(reply.size(), 15u);
  EXPECT_EQ(reply[0], 0);
  EXPECT_EQ(reply[4], 1);
  EXPECT_EQ(block_text(reply, 8, 7), " K1ABC");

  // The dates: expiration and first licence (the grant) of K1ABC.
  std::vector<std::uint8_t> f(13, 0);
  f[0] = 4;
  put_text(f, 6, "K1ABC");
  reply = gate.call(f, 164);
  ASSERT_EQ(reply.size(), 164u);
  // Puts together a 16-bit value stored low byte first, counted from the start of the record:
  // bytes 15 and 0 give 15.
  auto word = [&](std::size_t at) { return reply[4 + at] | (reply[4 + at + 1] << 8); };
  EXPECT_EQ(word(151), 15);       // expiration_day: January 15
  // Years are stored without the century, so 2030 is 30 and the grant year 2020 is 20.
  EXPECT_EQ(reply[4 + 153], 30);  // expiration_year
  EXPECT_EQ(word(154), 15);       // first_licensed_day
  EXPECT_EQ(reply[4 + 156], 20);  // first_licensed_year
}

}  // namespace
}  // namespace tev::importer
