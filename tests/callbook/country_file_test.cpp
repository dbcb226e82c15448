/*
 * Checks how a country table, parsed from text or loaded from a file, resolves call signs to an
 * entity, its zones and its position. The tests build their own CountryTable objects and fill them
 * with parse or load before they call resolve, so no table passes from one test to another. Small
 * tables written into the source pin down exact calls, longest prefixes, overrides, portable forms
 * and the reports on damaged lines. The last test reads a file installed on the machine and skips
 * itself when there is none.
 */
#include "clients/callbook/country_file.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tev::callbook {
namespace {

// A few entities in the country file's own form (longitude and offset
// positive to the west).
const char kTable[] =
    "K,United States,291,NA,5,8,37.60,91.87,5.0,AA K N W =N2NL/MM(7) KL7(1)[1]<61.0/150.0>{NA}~9.0~ K0(4)[7];\n"
    "KH6,Hawaii,110,OC,31,61,21.12,157.48,10.0,AH6 KH6 NH6 WH6;\n"
    "VE,Canada,1,NA,5,9,44.35,78.75,5.0,VA VE VE3(4)[4] =VE2EM/M;\n"
    "DL,Fed. Rep. of Germany,230,EU,14,28,51.00,-10.00,-1.0,DA DL;\n"
    "*4U1V,Vienna Intl Ctr,206,EU,15,28,48.20,-16.30,-1.0,=4U1VIC;\n";

// The zones expected are those left after overrides: the United States line has 5 and 8, but its
// K0(4)[7] turns them into 4 and 7 for k0xyz, which is also matched in spite of its small letters.
TEST(CountryTable, ResolvesCallsAsLoggersDo) {
  CountryTable t;
  std::string error;
  ASSERT_TRUE(t.parse(kTable, error)) << error;
  EXPECT_EQ(t.entity_count(), 5u);
  EXPECT_EQ(t.skipped(), 0);
  // With a null entity resolve has to find nothing, and the other columns are not compared. The
  // last column is the table's own token that decided the match, with its = when it was an exact
  // call.
  struct Case {
    const char* call;
    const char* entity;  // nullptr: none
    int dxcc, cq, itu;
    const char* matched;
  } cases[] = {
      {"K1ABC", "United States", 291, 5, 8, "K"},
      {"k0xyz", "United States", 291, 4, 7, "K0"},         // prefix override of the zones
      {"KH6ABC", "Hawaii", 110, 31, 61, "KH6"},            // the longest prefix wins
      {"VE3ABC", "Canada", 1, 4, 4, "VE3"},
      {"VE2EM/M", "Canada", 1, 5, 9, "=VE2EM/M"},          // an exact call first
      {"DL/K1ABC", "Fed. Rep. of Germany", 230, 14, 28, "DL"},
      {"K1ABC/P", "United States", 291, 5, 8, "K"},
      {"K1ABC/0", "United States", 291, 4, 7, "K0"},      // another call area
      {"VE3ABC/W4", "United States", 291, 5, 8, "W"},
      {"DL/K1ABC/P", "Fed. Rep. of Germany", 230, 14, 28, "DL"},
      {"4U1VIC", "Vienna Intl Ctr", 206, 15, 28, "=4U1VIC"},
      {"K1ABC/MM", nullptr, 0, 0, 0, ""},
      {"N2NL/MM", "United States", 291, 7, 8, "=N2NL/MM"}, // an exact call beats /MM
      {"ZZ9ZZ", nullptr, 0, 0, 0, ""},
      {"", nullptr, 0, 0, 0, ""},
      {"K1A;BC", nullptr, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    auto a = t.resolve(c.call);
    if (!c.entity) {
      EXPECT_FALSE(a);
      continue;
    }
    // Stops the test here on a miss, before the lines below read through an empty result.
    ASSERT_TRUE(a);
    EXPECT_EQ(a->entity->name, c.entity);
    EXPECT_EQ(a->entity->dxcc, c.dxcc);
    EXPECT_EQ(a->cq, c.cq);
    EXPECT_EQ(a->itu, c.itu);
    EXPECT_EQ(a->matched, c.matched);
  }
  // West-positive longitudes and offsets come out east-positive.
  auto us = t.resolve("W1AW");
  ASSERT_TRUE(us);
  EXPECT_DOUBLE_EQ(us->lon, -91.87);
  EXPECT_DOUBLE_EQ(us->utc_offset, -5.0);
  auto dl = t.resolve("DL1ABC");
  EXPECT_DOUBLE_EQ(dl->lon, 10.0);
  EXPECT_DOUBLE_EQ(dl->utc_offset, 1.0);
  EXPECT_EQ(dl->continent, "EU");
  // The Vienna line is the one whose first field starts with *, and its entity has to carry the
  // flag.
  EXPECT_TRUE(t.resolve("4U1VIC")->entity->wae_only);
}

// The longest prefix wins also where the prefixes in between are missing:
// KC4AA stands for itself, KC4A and KC4 are no prefixes.
TEST(CountryTable, TheLongestPrefixAcrossGaps) {
  // KC4 in the first field of the second line does not count as a prefix; only KC4USV from its
  // list does. So KC4USX falls back to K, and AB1CD finds nothing because no entry starts with A.
  CountryTable t;
  std::string error;
  ASSERT_TRUE(t.parse("K,United States,291,NA,5,8,37.60,91.87,5.0,K KC4AA(13)[74] W;\n"
                      "KC4,Antarctica,13,SA,13,74,-90.00,0.00,0.0,KC4USV;\n",
                      error))
      << error;
  struct Case {
    const char* call;
    const char* matched;  // "": none
  } cases[] = {
      {"KC4AAA", "KC4AA"}, {"KC4AA", "KC4AA"}, {"KC4ABC", "K"},  {"KC4A", "K"},
      {"KC1ABC", "K"},     {"KC4USV", "KC4USV"}, {"KC4USX", "K"}, {"W1AW", "W"},
      {"AB1CD", ""},       {"K", "K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    auto a = t.resolve(c.call);
    if (*c.matched == 0) {
      EXPECT_FALSE(a);
      continue;
    }
    ASSERT_TRUE(a);
    EXPECT_EQ(a->matched, c.matched);
  }
}

// Columns are the comma-separated fields counted from 1, so the x in place of 291 is reported at
// column 3. The cases break one field at a time, which ties each message to its own check.
TEST(CountryTable, DamagedLinesAreSkippedAndCountedWithLineAndColumn) {
  struct Case {
    const char* line;
    const char* problem;
  } cases[] = {
      {"K,United States,291,NA,5,8,37.60,91.87,5.0", "line 2, column 10: fewer than ten fields"},
      {"K,United States,291,NA,5,8,37.60,91.87,5.0,K", "line 2, column 10: the prefix list does not end"},
      {"K,United States,x,NA,5,8,37.60,91.87,5.0,K;", "line 2, column 3: not a DXCC number"},
      {"K,United States,291,XX,5,8,37.60,91.87,5.0,K;", "line 2, column 4: not a continent"},
      {"K,United States,291,NA,99,8,37.60,91.87,5.0,K;", "line 2, column 5: not a CQ zone"},
      {"K,United States,291,NA,5,8,97.60,91.87,5.0,K;", "line 2, column 7: not a latitude"},
      {"K,United States,291,NA,5,8,37.60,191.87,5.0,K;", "line 2, column 8: not a longitude"},
      {"K,United States,291,NA,5,8,37.60,91.87,5.0,K(99);", "line 2, column 10: a bad override"},
      {"K,United States,291,NA,5,8,37.60,91.87,5.0,K<1/2;", "line 2, column 10: a bad override"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CountryTable t;
    std::string error;
    ASSERT_TRUE(t.parse(std::string("DL,Germany,230,EU,14,28,51.00,-10.00,-1.0,DL;\n") + c.line + "\n", error));
    EXPECT_EQ(t.skipped(), 1);
    // rfind with position 0 can match only at the start, so the report may go on after the
    // expected words.
    EXPECT_EQ(t.first_problem().rfind(c.problem, 0), 0u) << t.first_problem();
    EXPECT_TRUE(t.resolve("DL1ABC"));
  }
  CountryTable empty;
  std::string error;
  // With no good line at all parse fails instead of counting a skip, and the error names the line.
  EXPECT_FALSE(empty.parse("not a country file\n", error));
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  EXPECT_FALSE(empty.load("/nonexistent/cty.csv", error));
  EXPECT_EQ(error, "/nonexistent/cty.csv: cannot be read");
}

// The file Debian's hamradio-files package ships, when it is installed.
TEST(CountryTable, ThePackagedFile) {
  const char* path = "/usr/share/hamradio-files/cty.csv";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "hamradio-files is not installed";
  CountryTable t;
  std::string error;
  ASSERT_TRUE(t.load(path, error)) << error;
  // A lower bound, not an exact number, because the content depends on the package installed.
  EXPECT_GT(t.entity_count(), 300u);
  EXPECT_EQ(t.skipped(), 0) << t.first_problem();
  EXPECT_EQ(t.resolve("W1AW")->entity->dxcc, 291);
  EXPECT_EQ(t.resolve("VE3ABC")->entity->dxcc, 1);
  EXPECT_EQ(t.resolve("KH6ABC")->entity->dxcc, 110);
  EXPECT_EQ(t.resolve("DL/K1ABC")->entity->dxcc, 230);
  EXPECT_EQ(t.resolve("G4ABC")->entity->dxcc, 223);
  EXPECT_EQ(t.resolve("JA1ABC")->entity->dxcc, 339);
}

}  // namespace
}  // namespace tev::callbook
