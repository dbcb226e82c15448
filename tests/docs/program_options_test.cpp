// What every program says about itself: --help, -h and /? give its usage
// (exit 0), --version the one version of TEV (exit 0), the same for all
// programs and for the Debian package; and each man page lists the options
// the program's usage names, and no long option the program lacks.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/service/proc_fixture.h"
#include "tev_version.h"

namespace proc_test {
namespace {

using tev::test::exists;
using tev::test::read_file;

struct Program {
  std::string name;
  std::string usage_start;  // how its usage begins (after blank lines)
};

const std::vector<Program>& programs() {
  static const std::vector<Program> all = {
      {"TEVAPI", "usage: TEVAPI path [/noauto] [/o] [/e]   (install)\n"},
      {"INSTALL", "INSTALL for TEV - The Amateur Radio Call Sign Data Base\n"},
      {"TOWNSCAN", "usage: TOWNSCAN [/v] city state\n"},
      {"CALLDUMP", "usage: CALLDUMP [/c] call\n"},
      {"tev", "Looks up amateur radio call signs"},
      {"tevhttpd", "tevhttpd: the TEV call sign data base over HTTP"},
      {"mktevdb", "usage: mktevdb [options] OUTDIR\n"},
      {"mkpackdb", "usage: mkpackdb [--disk-size BYTES] DATADIR DISTDIR PROGRAMFILE...\n"},
      {"tevupdate", "Fetches the FCC ULS amateur licence files"},
  };
  return all;
}

std::string without_leading_blank_lines(std::string s) {
  return s.substr(std::min(s.find_first_not_of('\n'), s.size()));
}

class ProgramOptionsTest : public ProcessTest {};

// The programs of this build that answer: tev and tevhttpd need packages a
// build may lack.
std::vector<Program> built() {
  std::vector<Program> out;
  for (const Program& p : programs())
    if (exists(bin(p.name))) out.push_back(p);
  return out;
}

TEST_F(ProgramOptionsTest, HelpFlagsPrintTheUsageAndExitZero) {
  for (const Program& p : built()) {
    for (const char* flag : {"--help", "-h", "/?"}) {
      // No service runs, and no data directory is spelled so: the usage
      // comes first, whatever else the program would do.
      Outcome r = run({bin(p.name), flag}, {}, 20);
      EXPECT_EQ(r.code, 0) << p.name << " " << flag << "\n" << r.out << r.err;
      EXPECT_EQ(without_leading_blank_lines(r.out).rfind(p.usage_start, 0), 0u)
          << p.name << " " << flag << " printed:\n" << r.out << "--- stderr\n" << r.err;
      EXPECT_EQ(without_leading_blank_lines(r.err), "") << p.name << " " << flag;
    }
  }
}

TEST_F(ProgramOptionsTest, EveryProgramPrintsTheSameVersion) {
  std::set<std::string> versions;
  for (const Program& p : built()) {
    Outcome r = run({bin(p.name), "--version"}, {}, 20);
    EXPECT_EQ(r.code, 0) << p.name << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, p.name + " " TEV_VERSION_STRING "\n") << p.name;
    EXPECT_EQ(without_leading_blank_lines(r.err), "") << p.name;
    // "NAME VERSION\n": the version as the program says it.
    if (r.out.rfind(p.name + " ", 0) == 0 && !r.out.empty() && r.out.back() == '\n')
      versions.insert(r.out.substr(p.name.size() + 1, r.out.size() - p.name.size() - 2));
  }
  EXPECT_EQ(versions, (std::set<std::string>{TEV_VERSION_STRING}));
}

TEST(PackageVersion, PackageAndChangelogCarryTheProgramsVersion) {
  // CPack's configuration beside build/bin: the Debian package's version.
  std::string cpack = read_file(std::string(TEV_BIN_DIR) + "/../CPackConfig.cmake");
  ASSERT_FALSE(cpack.empty());
  EXPECT_NE(cpack.find("set(CPACK_PACKAGE_VERSION \"" TEV_VERSION_STRING "\")"), std::string::npos);
  // The newest entry of the package's changelog.
  std::string changelog = read_file(std::string(TEV_SOURCE_DIR) + "/packaging/changelog");
  EXPECT_EQ(changelog.substr(0, changelog.find('\n')).rfind("tev (" TEV_VERSION_STRING ") ", 0), 0u)
      << changelog.substr(0, changelog.find('\n'));
}

// Options named in a text: long ones (--name) and, when asked, the DOS
// programs' slash options (/x), each standing after a blank, a bracket, a
// comma or scdoc's bold mark, or at the start of a line.
std::set<std::string> options_in(const std::string& text, bool slash) {
  auto starts_word = [&](std::size_t i) {
    return i == 0 || std::string(" \t\n[*,").find(text[i - 1]) != std::string::npos;
  };
  auto is_lower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto is_letter = [&](char c) { return is_lower(c) || (c >= 'A' && c <= 'Z'); };
  std::set<std::string> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!starts_word(i)) continue;
    std::size_t end = i;
    if (text.compare(i, 2, "--") == 0 && i + 2 < text.size() && is_lower(text[i + 2])) {
      end = i + 2;
      while (end < text.size() && (is_lower(text[end]) || text[end] == '-' || (text[end] >= '0' && text[end] <= '9')))
        ++end;
    } else if (slash && text[i] == '/' && i + 1 < text.size() && is_letter(text[i + 1])) {
      end = i + 1;
      while (end < text.size() && is_letter(text[end])) ++end;
      // A path (/usr/lib/tev) is no option.
      if (end < text.size() && text[end] == '/') continue;
    } else {
      continue;
    }
    out.insert(text.substr(i, end - i));
    i = end - 1;
  }
  return out;
}

// The OPTIONS section of a man page source.
std::string options_section(const std::string& page) {
  std::size_t begin = page.find("\n# OPTIONS\n");
  if (begin == std::string::npos) return "";
  std::size_t end = page.find("\n# ", begin + 1);
  return page.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

TEST_F(ProgramOptionsTest, ManPagesListTheOptionsOfTheUsage) {
  for (const Program& p : built()) {
    std::string page = read_file(std::string(TEV_SOURCE_DIR) + "/man/" + p.name + ".1.scd");
    ASSERT_FALSE(page.empty()) << p.name;
    std::string help = run({bin(p.name), "--help"}, {}, 20).out;
    if (p.name == "tev") {
      for (const char* sub : {"call", "name", "town", "xref", "zip", "info", "adif"})
        help += run({bin("tev"), sub, "--help"}, {}, 20).out;
    }
    std::set<std::string> in_usage = options_in(help, true);
    // Every program has these two (the tests above), though the seed
    // programs' own usage texts do not name them.
    in_usage.insert({"--help", "--version"});
    std::set<std::string> in_page = options_in(options_section(page), true);
    for (const std::string& o : in_usage) EXPECT_TRUE(in_page.count(o)) << p.name << "(1) does not list " << o;
    for (const std::string& o : options_in(options_section(page), false))
      EXPECT_TRUE(in_usage.count(o)) << p.name << "(1) lists " << o << ", which its usage does not name";
    EXPECT_NE(page.find("\n# EXAMPLES\n"), std::string::npos) << p.name << "(1) has no EXAMPLES section";
  }
}

}  // namespace
}  // namespace proc_test
