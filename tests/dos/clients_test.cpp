// CALLDUMP.COM and TOWNSCAN.COM against TEVAPI.COM in DOSBox print what
// CALLDUMP and TOWNSCAN print against the Linux TEVAPI on the same data
// set, line for line, with CR LF line ends, and end with the same exit code.
#include <string>
#include <vector>

#include "tests/dos/dosbox.h"
#include "tests/engine/fixture.h"
#include "tests/service/proc_fixture.h"

namespace dos_test {
namespace {

struct ToolCase {
  bool townscan;
  std::vector<std::string> args;
};

std::string dos_command(const ToolCase& c) {
  std::string s = c.townscan ? "TOWNSCAN" : "CALLDUMP";
  for (const std::string& a : c.args) s += " " + (a.find(' ') != std::string::npos ? "\"" + a + "\"" : a);
  return s;
}

class DosClients : public proc_test::ProcessTest {
 protected:
  void SetUp() override {
    TEV_REQUIRE_DOSBOX();
    proc_test::ProcessTest::SetUp();
  }

  // Runs each case with the DOS tools against TEVAPI.COM on the set, then
  // with the Linux tools against the Linux TEVAPI on the same set.
  void expect_same_output(const tev::writer::DataSet& set, const std::vector<ToolCase>& cases) {
    DosBox box;
    box.write_set(set, "DATA");
    std::vector<std::string> lines = {"TEVAPI C:\\DATA"};
    for (std::size_t k = 0; k < cases.size(); ++k) {
      std::vector<std::string> c = capture(dos_command(cases[k]), "T" + std::to_string(k) + ".TXT");
      lines.insert(lines.end(), c.begin(), c.end());
    }
    box.run(lines);

    install({box.host("DATA")});
    for (std::size_t k = 0; k < cases.size(); ++k) {
      const ToolCase& c = cases[k];
      proc_test::Outcome linux_run = c.townscan ? townscan(c.args) : calldump(c.args);
      const std::string dos = tev::test::read_file(box.host("T" + std::to_string(k) + ".TXT"));
      EXPECT_EQ(dos, [&] {
        std::string crlf;
        for (char ch : linux_run.out + "[exit " + std::to_string(linux_run.code) + "]\n") {
          if (ch == '\n') crlf += '\r';
          crlf += ch;
        }
        return crlf;
      }()) << dos_command(c);
    }
  }
};

TEST_F(DosClients, PrintWhatTheLinuxToolsPrint) {
  const std::vector<ToolCase> cases = {
      {false, {"W1AW"}},
      {false, {"/c", "W1AW"}},
      {false, {"K1ABC", "/c"}},
      {false, {"/C", "N1XYZ"}},
      {false, {"k2zz", "/c"}},           // a user entry over the record
      {false, {"W1USR", "/c"}},          // in the user data base alone
      {false, {"VE3ABC", "/c"}},         // Canadian: an empty ZIP text field
      {false, {"N0M", "/c"}},            // one-letter prefix, a ZIP text
      {false, {"KA1ABCDEF"}},            // looked up as its first six
      {false, {"W1AW", "x", "/c"}},      // a third /c is no flag
      {false, {"NOONE1"}},
      {false, {"/c"}},
      {false, {}},
      {true, {"BOSTON", "MA"}},
      {true, {"*", "NY"}},
      {true, {"chicago", "il"}},
      {true, {"NEW YORK", "NY"}},
      {true, {"BOSTON", "ZZ"}},
      {true, {"/v", "*", "QC"}},
      {true, {"/V", "HALIFAX", "NS"}},
      {true, {"/v", "BOSTON"}},
      {true, {"BOSTON"}},
      {true, {}},
  };
  expect_same_output(engine_test::small_set(), cases);
}

// Texts with commas and quotes come out quoted, a quote doubled, and the
// usage is asked for with /? or -h, as with the Linux CALLDUMP.
TEST_F(DosClients, CalldumpQuotesFieldsAndGivesItsUsageAsOnLinux) {
  tev::writer::DataSet set = proc_test::town_set();
  set.main.push_back(proc_test::rec("W1QQ", 'E', "O\"NEIL", "ANN", "", "1 ELM ST, APT 2", "NEWINGTON", "CT", "06111"));
  set.main.push_back(proc_test::rec("K1QQ", 'G', "SMITH, JR", "JO\"E\"", "Q", "\"THE LODGE\"", "BOSTON", "MA", "02101"));
  set.zips = {{"06111", "NEWINGTON, CT", ""}, {"02101", "SAY \"HI\"", ""}};
  expect_same_output(set, {
                              {false, {"/c", "W1QQ"}},
                              {false, {"K1QQ", "/c"}},
                              {false, {"/?"}},
                              {false, {"-h"}},
                          });
}

// The usage and the version asked for, as every TEV program answers them:
// the same text and exit code 0 from the DOS tools as from the Linux ones.
TEST_F(DosClients, ToolsAnswerHelpAndVersionAsOnLinux) {
  expect_same_output(engine_test::small_set(), {
                                                   {false, {"--help"}},
                                                   {false, {"--version"}},
                                                   {true, {"/?"}},
                                                   {true, {"-h"}},
                                                   {true, {"--help"}},
                                                   {true, {"--version"}},
                                               });
}

// TEVAPI.COM answers them before anything else, as the Linux TEVAPI does.
TEST_F(DosClients, TevapiAnswersHelpAndVersionAsOnLinux) {
  DosBox box;
  std::vector<std::string> lines;
  const std::vector<std::string> asks = {"/?", "--help", "--version"};
  for (std::size_t k = 0; k < asks.size(); ++k) {
    std::vector<std::string> c = capture("TEVAPI " + asks[k], "A" + std::to_string(k) + ".TXT");
    lines.insert(lines.end(), c.begin(), c.end());
  }
  box.run(lines);
  for (std::size_t k = 0; k < asks.size(); ++k) {
    proc_test::Outcome linux_run = tevapi({asks[k]});
    EXPECT_EQ(unix_lines(tev::test::read_file(box.host("A" + std::to_string(k) + ".TXT"))),
              linux_run.out + "[exit " + std::to_string(linux_run.code) + "]\n")
        << asks[k];
    EXPECT_EQ(linux_run.code, 0) << asks[k];
  }
}

// A key typed before the scan is taken at record 0: Esc ends TOWNSCAN with
// exit code 1 after the two header lines; any other key is read and the
// listing goes on.
TEST_F(DosClients, TownscanTakesEscFromTheBiosKeyboard) {
  DosBox box;
  box.write_set(engine_test::small_set(), "DATA");
  std::vector<std::string> lines = {"TEVAPI C:\\DATA", "DRIVER /key 27"};
  for (const std::string& l : capture("TOWNSCAN * NY", "ESC.TXT")) lines.push_back(l);
  lines.push_back("DRIVER /key 120");
  for (const std::string& l : capture("TOWNSCAN * NY", "X.TXT")) lines.push_back(l);
  box.run(lines);
  EXPECT_EQ(unix_lines(tev::test::read_file(box.host("ESC.TXT"))),
            "Searching 13 records for *, NY, please wait\nEsc quits\n[exit 1]\n");
  std::string listing = unix_lines(tev::test::read_file(box.host("X.TXT")));
  EXPECT_NE(listing.find("3 matches in 13 records\n[exit 0]\n"), std::string::npos) << listing;
}

}  // namespace
}  // namespace dos_test
