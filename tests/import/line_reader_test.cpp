// The block-wise line reader: lines across block boundaries, both line ends,
// a last line without its end, a line too long to be one.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/import/uls_fixture.h"
#include "tools/importer/line_reader.h"

namespace tev::importer {
namespace {

using namespace testing;

TEST(LineReader, ReadsEveryLineWhateverTheBlocks) {
  TempDir dir;
  std::vector<std::string> want;
  std::string text;
  // 6000 lines of varying length, CRLF and LF mixed: well over one block,
  // so lines and CR LF pairs fall across block ends.
  for (int i = 0; i < 6000; ++i) {
    std::string line = "L" + std::to_string(i) + "|" + std::string(static_cast<std::size_t>(i % 97), 'a' + i % 26);
    if (i % 500 == 7) line += "\rinside";  // a CR that does not end a line stays
    want.push_back(line);
    text += line + (i % 3 ? "\r\n" : "\n");
  }
  want.push_back("last line without its end\r");
  text += "last line without its end\r\r";
  {
    std::ofstream out(dir.str("f.txt"), std::ios::binary);
    out << text;
  }
  LineReader in(dir.str("f.txt"));
  ASSERT_TRUE(in.ok());
  std::vector<std::string> got;
  std::string_view line;
  while (in.next(line)) got.emplace_back(line);
  EXPECT_FALSE(in.failed());
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "line " << i + 1;
  EXPECT_EQ(in.line_number(), 6001);
}

TEST(LineReader, EmptyMissingAndOverlongFiles) {
  TempDir dir;
  write_lines(dir.str("empty"), {});
  LineReader empty(dir.str("empty"));
  std::string_view line;
  EXPECT_TRUE(empty.ok());
  EXPECT_FALSE(empty.next(line));
  EXPECT_FALSE(empty.failed());

  EXPECT_FALSE(LineReader(dir.str("missing")).ok());

  write_lines(dir.str("long"), {"short", std::string(LineReader::kMaxLine + 10, 'x'), "after"});
  LineReader lng(dir.str("long"));
  ASSERT_TRUE(lng.next(line));
  EXPECT_EQ(line, "short");
  EXPECT_FALSE(lng.next(line));
  EXPECT_TRUE(lng.failed());
  EXPECT_NE(lng.failure().find("line 2 is longer than"), std::string::npos) << lng.failure();
}

TEST(SplitFields, KeepsEmptyFields) {
  std::vector<std::string_view> f;
  split_fields("HD||x|", '|', f);
  EXPECT_EQ(f, (std::vector<std::string_view>{"HD", "", "x", ""}));
  split_fields("", '|', f);
  EXPECT_EQ(f.size(), 1u);
}

}  // namespace
}  // namespace tev::importer
