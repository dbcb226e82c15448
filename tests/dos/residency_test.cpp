// TEVAPI.COM resident in DOSBox: the install check, a second start, removal
// and the memory it gives back, another multiplex number, removal refused
// under a later INT 2Fh handler, the caller's registers, and the programs
// that find no service.
#include <memory>
#include <string>
#include <vector>

#include "tests/dos/dosbox.h"
#include "tests/engine/fixture.h"

namespace dos_test {
namespace {

// A getversion request (64 bytes) and the reply as the caller holds it.
std::string version_call() { return std::string(64, '\0') + std::string(164, '\xEE'); }

// Each test gets its own drive C:, with the small data set in C:\DATA and the request file
// VERSION.BIN that DRIVER sends. Nothing resident outlives a test, because a DOSBox process serves
// one run() only.
class DosResidency : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp, so box stays null; that is harmless because the test body does
    // not run after a skip.
    TEV_REQUIRE_DOSBOX();
    box = std::make_unique<DosBox>();
    box->write_set(engine_test::small_set(), "DATA");
    tev::test::write_file(box->host("VERSION.BIN"), version_call());
  }
  std::unique_ptr<DosBox> box;
};

// One DOSBox session covers the whole life of the service: removal with nothing installed,
// install, a second start, use, removal, a call without service, then install and removal again.
// The order matters, as each line depends on the state left by those before it.
TEST_F(DosResidency, InstallCheckSecondStartRemovalAndFreedMemory) {
  std::string out = unix_lines(box->run(
      std::vector<std::string>{"MEMFREE >> OUT.TXT"} + capture("TEVAPI /r") + capture("TEVAPI C:\\DATA") +
      capture("TEVAPI C:\\DATA") + capture("DRIVER VERSION.BIN V1.BIN") + capture("DRIVER /regs") +
      capture("TEVAPI /r") + std::vector<std::string>{"MEMFREE >> OUT.TXT"} + capture("DRIVER VERSION.BIN V2.BIN") +
      capture("TEVAPI C:\\DATA") + capture("DRIVER VERSION.BIN V3.BIN") + capture("TEVAPI /r") +
      std::vector<std::string>{"MEMFREE >> OUT.TXT"}));
  std::vector<std::string> lines;
  // A last line without a newline is kept: end is then npos, substr takes the rest, and at moves
  // to the size to end the loop.
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find('\n', at);
    lines.push_back(out.substr(at, end - at));
    at = end == std::string::npos ? out.size() : end + 1;
  }
  ASSERT_FALSE(lines.empty());
  // The first MEMFREE line is the yardstick. The same text must come back after both removals, so
  // memory kept by TEVAPI, or by a second copy of it, shows up as a difference without any fixed
  // figure here.
  const std::string free_before = lines[0];
  EXPECT_EQ(free_before.rfind("free ", 0), 0u) << out;
  const std::vector<std::string> expected = {
      free_before,
      "TEVAPI not installed", "[exit 0]",
      "[exit 0]",
      "TEVAPI already installed", "[exit 0]",
      "1 calls", "[exit 0]",
      "install check: kept", "call AL=1: kept", "reply 0 2 1", "call AL=2: kept", "reply 0 2 1", "[exit 0]",
      "TEVAPI removed", "[exit 0]",
      free_before,
      "*** TEVAPI not loaded", "[exit 2]",
      "[exit 0]",
      "1 calls", "[exit 0]",
      "TEVAPI removed", "[exit 0]",
      free_before,
  };
  EXPECT_EQ(lines, expected) << out;
  // The length 8 is given because the literal holds NUL bytes that would otherwise cut it short.
  // The reply area starts out filled with 0xEE, so the 0xEE in second place and the 156 after the
  // first 8 bytes (164 in all) show that the service wrote nothing there.
  const std::string version = std::string("\0\xEE\0\0\2\0\1\0", 8) + std::string(156, '\xEE');
  EXPECT_EQ(tev::test::read_file(box->host("V1.BIN")), version);
  EXPECT_EQ(tev::test::read_file(box->host("V3.BIN")), version);
}

// The service is installed once, under 200, and stays resident until the last line while the
// variable changes around it. With the variable unset, TEVAPI /r finds nothing to remove, although
// the copy under 200 is still there. 63 lies just below the accepted range and "abc" has no
// number, so both stop with exit 1. " +200x" is read as 200: leading space and sign are accepted,
// the trailing letter is ignored, and the service is found and removed.
TEST_F(DosResidency, MultiplexNumberFromTheEnvironment) {
  std::string out = unix_lines(box->run(
      std::vector<std::string>{"SET TEVAPI=200"} + capture("TEVAPI C:\\DATA") + capture("DRIVER VERSION.BIN V.BIN") +
      std::vector<std::string>{"SET TEVAPI="} + capture("DRIVER VERSION.BIN V.BIN") + capture("DRIVER /regs") +
      capture("TEVAPI /r") +
      std::vector<std::string>{"SET TEVAPI=255"} + capture("DRIVER VERSION.BIN V.BIN") +
      std::vector<std::string>{"SET TEVAPI=63"} + capture("TEVAPI /r") +
      std::vector<std::string>{"SET TEVAPI=abc"} + capture("TEVAPI C:\\DATA") +
      std::vector<std::string>{"SET TEVAPI= +200x"} + capture("DRIVER VERSION.BIN V.BIN") + capture("TEVAPI /r")));
  EXPECT_EQ(out,
            "[exit 0]\n"
            "1 calls\n[exit 0]\n"
            "*** TEVAPI not loaded\n[exit 2]\n"   // unset: the clients look under 153
            "passed on: kept\n[exit 2]\n"        // through TEVAPI's handler (200) unchanged
            "TEVAPI not installed\n[exit 0]\n"
            "*** TEVAPI not loaded\n[exit 2]\n"   // 255: the clients keep 153
            "Illegal value in TEVAPI environment variable\nMust be between 64 and 255\n[exit 1]\n"
            "Illegal value in TEVAPI environment variable\nMust be between 64 and 255\n[exit 1]\n"
            "1 calls\n[exit 0]\n"
            "TEVAPI removed\n[exit 0]\n");
}

// HOOK takes INT 2Fh after TEVAPI, so the removal is refused with exit 1. The lines after it check
// that the refusal left the service whole: it still answers a request, keeps the registers, and is
// found by a second start.
TEST_F(DosResidency, RemovalRefusedWhileAnotherProgramHookedInt2FhLater) {
  std::string out = unix_lines(box->run(
      capture("TEVAPI C:\\DATA") + capture("HOOK") + capture("ERROUT TEVAPI.COM /r") + capture("DRIVER VERSION.BIN V.BIN") +
      capture("DRIVER /regs") + capture("TEVAPI C:\\DATA")));
  EXPECT_EQ(out,
            "[exit 0]\n"
            "INT 2Fh hooked\n[exit 0]\n"
            "Cannot remove TEVAPI, not last loaded\n[exit 1]\n"
            "1 calls\n[exit 0]\n"
            "install check: kept\ncall AL=1: kept\nreply 0 2 1\ncall AL=2: kept\nreply 0 2 1\n[exit 0]\n"
            "TEVAPI already installed\n[exit 0]\n");
  // Only the 8 bytes the service fills are compared here; the untouched remainder is checked in
  // the first test.
  EXPECT_EQ(tev::test::read_file(box->host("V.BIN")).substr(0, 8), std::string("\0\xEE\0\0\2\0\1\0", 8));
}

// An option file of another data set: the warning, then the service goes
// resident without it.
TEST_F(DosResidency, OutOfDateOptionFileIsNamedAndLeftOut) {
  // Overwriting the first byte of each file before DOSBox starts is enough to make the two option
  // files count as out of date. The warning must name both, and the later "TEVAPI removed" proves
  // that the service was resident all the same.
  engine_test::patch(box->host("DATA/TEVDBB.DAT"), 0, "X");
  engine_test::patch(box->host("DATA/TEVDBI.DAT"), 0, "X");
  std::string out = unix_lines(box->run(capture("ERROUT TEVAPI.COM C:\\DATA") + capture("TEVAPI /r")));
  EXPECT_EQ(out,
            "\nWARNING: One or more option files are out of date.\n"
            "         They are: BIRTHDATE FIRST-LICENSED \n[exit 0]\n"
            "TEVAPI removed\n[exit 0]\n");
}

// Failures of start-up, with their messages on standard error (ERROUT puts
// it on standard output, which DOSBox's shell redirects), and the clients
// without a service.
TEST_F(DosResidency, StartUpFailuresAndProgramsWithoutService) {
  // No start in this list succeeds, so the later commands all run without a service. /noauto given
  // alone is taken as the path, as the message about /noauto\TEVDB1.DAT shows. The clients differ
  // in their codes: without a service CALLDUMP ends with 2 and TOWNSCAN with 1, while CALLDUMP
  // without a call ends with 3.
  std::string out = unix_lines(box->run(
      capture("ERROUT TEVAPI.COM") + capture("ERROUT TEVAPI.COM /r /x") + capture("ERROUT TEVAPI.COM C:\\NODATA") +
      capture("ERROUT TEVAPI.COM /noauto") + capture("TEVAPI /r") + capture("DRIVER VERSION.BIN V.BIN") +
      capture("CALLDUMP W1AW") + capture("CALLDUMP") + capture("TOWNSCAN BOSTON MA") + capture("TOWNSCAN")));
  const std::string usage =
      "usage: TEVAPI path [/noauto] [/o] [/e]   (install)\n"
      "   or: TEVAPI /r                         (remove)\n";
  const std::string townscan_usage =
      "usage: TOWNSCAN [/v] city state\n"
      "  use * for city to match any city\n"
      "  /v to select Canada database\n"
      "  If city name contains spaces, enclose the name in quotes.  Example\n"
      "      TOWNSCAN \"NEW YORK\" NY\n";
  // An invalid option prints its error first and then the same usage text as a start without
  // arguments.
  EXPECT_EQ(out, usage + "[exit 1]\n"
                 "ERROR: Invalid option\n" + usage + "[exit 1]\n"
                 "Cannot open file C:\\NODATA\\TEVDB1.DAT\n\n[exit 1]\n"
                 "Cannot open file /noauto\\TEVDB1.DAT\n\n[exit 1]\n"
                 "TEVAPI not installed\n[exit 0]\n"
                 "*** TEVAPI not loaded\n[exit 2]\n"
                 "*** TEVAPI not loaded\n[exit 2]\n"
                 "*** No call specified\n[exit 3]\n"
                 "*** TEVAPI not loaded\n[exit 1]\n" +
                 townscan_usage + "[exit 1]\n");
}

}  // namespace
}  // namespace dos_test
