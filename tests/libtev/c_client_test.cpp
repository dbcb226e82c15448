// The library from C: a program compiled as C against the header and the
// shared library, and the example of docs/libtev.md built with pkg-config.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "clients/include/tev/tev.h"
#include "tests/service/proc_fixture.h"

namespace proc_test {
namespace {

// Runs C programs as child processes against an installed service and compares their exit codes
// and printed text exactly. SetUp installs the same small set before each test, and both tests
// rely on its records. One test runs a client built beforehand; the other extracts the guide's
// example, compiles it and runs it.
class CClientTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    DataSet s = town_set();
    s.with_birth = true;
    s.main[0].birth_day = 32;  // W1AW: 1 February 1969
    write_set(s, data_.path);
    install({data_.path});
  }
};

const std::string lib_path = "LD_LIBRARY_PATH=" TEV_LIB_DIR;

TEST_F(CClientTest, ProgramCompiledAsC) {
  Outcome r = run({TEV_C_CLIENT, "W1AW", "VE3ABC"}, {lib_path});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // The total adds both data bases, 8 main records and 2 Canadian. VE3ABC has no licence class,
  // which the client prints as a dash.
  EXPECT_EQ(r.out,
            "W1AW E MAXIM NEWINGTON CT 1969-02-01\n"
            "VE3ABC - TREMBLAY MONTREAL QC 0000-00-00\n"
            "records 10\n"
            "version " TEV_VERSION_STRING " 1\n");
  r = run({TEV_C_CLIENT, "W9QQQ"}, {lib_path});
  EXPECT_EQ(r.code, TEV_NOT_FOUND);
  EXPECT_EQ(r.out, "W9QQQ: not found\n");
  // With no service the client stops at its install check, so no call sign precedes the message.
  remove_all();
  r = run({TEV_C_CLIENT, "W1AW"}, {lib_path});
  EXPECT_EQ(r.code, TEV_NO_SERVICE);
  EXPECT_EQ(r.out, "no service running\n");
}

// The first ```c block of the library's guide (docs/libtev.md).
std::string readme_example() {
  std::ifstream in(std::string(TEV_SOURCE_DIR) + "/docs/libtev.md");
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  std::size_t section = text.find("<!-- section: library -->");
  std::size_t begin = text.find("```c\n", section);
  std::size_t end = text.find("```\n", begin + 5);
  // If begin is npos, begin + 5 wraps to 4 and end may still be found, so each position is tested.
  if (section == std::string::npos || begin == std::string::npos || end == std::string::npos)
    return "";
  return text.substr(begin + 5, end - begin - 5);
}

TEST_F(CClientTest, ReadmeExampleBuildsWithPkgConfig) {
  std::string example = readme_example();
  ASSERT_FALSE(example.empty());
  TempDir work;
  {
    // The inner block closes the stream, so the source is on disk before the compiler reads it.
    std::ofstream out(work.path + "/lookup.c");
    out << example;
  }
  const std::string pc_path = "PKG_CONFIG_PATH=" TEV_LIB_DIR "/pkgconfig";
  Outcome flags = run({"/usr/bin/pkg-config", "--cflags", "--libs", "tev"}, {pc_path});
  ASSERT_EQ(flags.code, 0) << flags.err;
  std::vector<std::string> cc{TEV_C_COMPILER, "-std=c99", "-Wall", "-Wextra", "-Werror",
                              work.path + "/lookup.c", "-o", work.path + "/lookup"};
  // Flags become separate arguments, placed after the source because linkers may resolve libraries
  // in order.
  std::istringstream words(flags.out);
  for (std::string w; words >> w;) cc.push_back(w);
  std::istringstream sanitize(TEV_C_SANITIZE);
  for (std::string w; sanitize >> w;) cc.push_back(w);
  Outcome built = run(cc);
  ASSERT_EQ(built.code, 0) << built.out << built.err;

  Outcome r = run({work.path + "/lookup", "W1AW"}, {lib_path});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "W1AW HIRAM MAXIM, NEWINGTON CT\n");
  r = run({work.path + "/lookup", "W9QQQ"}, {lib_path});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "not found\n");
}

}  // namespace
}  // namespace proc_test
