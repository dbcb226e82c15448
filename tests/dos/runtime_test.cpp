// The DOS runtime's environment look-up: a table of blocks for the scanner
// itself, and ENVTEST.COM in DOSBox on a block it breaks.
#include <gtest/gtest.h>

#include <string>

#include "dos/rt/env_scan.h"
#include "tests/dos/dosbox.h"

namespace dos_test {
namespace {

struct EnvCase {
  const char* what;
  std::string block;
  const char* name;
  bool found;
  const char* value;
};

TEST(EnvScan, FindsOnlyWhatTheBlockHolds) {
  using namespace std::string_literals;
  const EnvCase cases[] = {
      {"set", "PATH=Z:\\\0TEVAPI=200\0\0"s, "TEVAPI", true, "200"},
      {"first entry", "TEVAPI=7\0\0"s, "TEVAPI", true, "7"},
      {"not set", "PATH=Z:\\\0\0"s, "TEVAPI", false, ""},
      {"a longer name is another name", "TEVAPIX=1\0\0"s, "TEVAPI", false, ""},
      {"a shorter name is another name", "TEVAP=1\0\0"s, "TEVAPI", false, ""},
      {"empty value", "TEVAPI=\0\0"s, "TEVAPI", true, ""},
      {"past the empty entry", "A=1\0\0TEVAPI=2\0\0"s, "TEVAPI", false, ""},
      {"empty block", "\0"s, "TEVAPI", false, ""},
      {"no bytes at all", ""s, "TEVAPI", false, ""},
      {"no empty entry: the last whole entry is found", "A=1\0TEVAPI=3\0"s, "TEVAPI", true, "3"},
      {"no end at all", std::string("TEVAPI=") + std::string(300, 'A'), "TEVAPI", false, ""},
      {"the entry runs off the end", "A=1\0TEVAPI=12345"s, "TEVAPI", false, ""},
      {"a value longer than the buffer is cut", "TEVAPI="s + std::string(40, 'B') + "\0\0"s, "TEVAPI", true,
       "BBBBBBBBBBBBBBB"},
  };
  for (const EnvCase& c : cases) {
    char out[16] = "unchanged";
    auto byte_at = [&c](std::uint32_t at) { return static_cast<std::uint8_t>(c.block.at(at)); };
    bool found = tev::dos::env_scan(byte_at, static_cast<std::uint32_t>(c.block.size()), c.name, out, sizeof out);
    EXPECT_EQ(found, c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(std::string(out), c.value) << c.what;
    }
  }
}

TEST(DosRuntime, BrokenEnvironmentBlockIsReadOnlyToItsEnd) {
  TEV_REQUIRE_DOSBOX();
  DosBox box;
  std::string out = unix_lines(box.run({"SET TEVAPI=200", "ENVTEST TEVAPI X >> OUT.TXT",
                                        "ENVTEST /break X TEVAPI >> OUT.TXT"}));
  EXPECT_EQ(out, "TEVAPI=200\nX not set\nX not set\nTEVAPI not set\n");
}

}  // namespace
}  // namespace dos_test
