// The checks of what clients send: call signs, texts, numbers, ZIP codes,
// percent-decoding.
#include <gtest/gtest.h>

#include "httpd/params.h"

namespace {

using namespace tev::httpd;

// Lower case is raised and outer spaces are trimmed, while seven characters, punctuation and
// non-ASCII bytes are refused. The last input is given its length because a plain literal would
// end at the NUL and test just W1.
TEST(Params, CallSigns) {
  struct Case {
    std::string in;
    bool ok;
    std::string out;
  } cases[] = {
      {"W1AW", true, "W1AW"},  {"w1aw", true, "W1AW"},     {" k1abc ", true, "K1ABC"}, {"VE3ABC", true, "VE3ABC"},
      {"", false, ""},         {"KA1ABCD", false, ""},    {"W1-AW", false, ""},      {"<script>", false, ""},
      {"..", false, ""},       {"W1AW/P", false, ""},     {"W\xC3\x9C", false, ""},  {std::string("W1\0AW", 5), false, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(normal_call(c.in, &out), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(out, c.out);
    }
  }
}

// The length limit is inclusive: 20 letters pass and 21 do not. The flag allows empty text, and
// without it a text of spaces alone is refused. Inner spaces are kept.
TEST(Params, Texts) {
  std::string out;
  EXPECT_TRUE(normal_text("  new york ", 20, false, &out));
  EXPECT_EQ(out, "NEW YORK");
  EXPECT_FALSE(normal_text("   ", 20, false, &out));
  EXPECT_TRUE(normal_text("", 11, true, &out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(normal_text(std::string(21, 'A'), 20, false, &out));
  EXPECT_TRUE(normal_text(std::string(20, 'A'), 20, false, &out));
  EXPECT_FALSE(normal_text("TAB\tHERE", 20, false, &out));
  EXPECT_FALSE(normal_text("M\xC3\x9CLLER", 24, false, &out));
}

// The maximum is inclusive too. 4294967296 is 2^32 and would wrap to 0 in 32 bits, so it must be
// refused rather than stored.
TEST(Params, Numbers) {
  struct Case {
    std::string in;
    std::uint32_t max;
    bool ok;
    std::uint32_t out;
  } cases[] = {
      {"0", 1000, true, 0},          {"1000", 1000, true, 1000},  {"1001", 1000, false, 0},
      {"", 1000, false, 0},          {"-1", 1000, false, 0},      {"+5", 1000, false, 0},
      {"1e3", 1000, false, 0},       {"99999999999", 0xFFFFFFFF, false, 0},
      {"4294967295", 0xFFFFFFFF, true, 4294967295u}, {"4294967296", 0xFFFFFFFF, false, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, so a parser that accepts "0" without storing it is
    // caught.
    std::uint32_t v = 7;
    EXPECT_EQ(parse_number(c.in, c.max, &v), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(v, c.out);
    }
  }
  bool flag = false;
  EXPECT_TRUE(parse_flag("1", &flag));
  EXPECT_TRUE(flag);
  EXPECT_FALSE(parse_flag("yes", &flag));
  std::string zip;
  EXPECT_TRUE(normal_zip("06111", &zip));
  EXPECT_FALSE(normal_zip("6111", &zip));
  EXPECT_FALSE(normal_zip("0611A", &zip));
}

// Decoding does not judge the result: .. and a slash come through, but %00 is refused. A plus sign
// stays a plus, unlike in form data.
TEST(Params, PercentDecoding) {
  struct Case {
    std::string in;
    bool ok;
    std::string out;
  } cases[] = {
      {"W1AW", true, "W1AW"},          {"W1%41W", true, "W1AW"},      {"%3Cscript%3E", true, "<script>"},
      {"a%2Fb", true, "a/b"},          {"%2e%2E", true, ".."},        {"%", false, ""},
      {"%4", false, ""},               {"%G1", false, ""},            {"%00", false, ""},
      {"100%25", true, "100%"},        {"+", true, "+"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(percent_decode(c.in, &out), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.in;
    }
  }
}

}  // namespace
