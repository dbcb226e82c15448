// Text cleaning and the value mappings of the importer, as tables of cases.
#include <gtest/gtest.h>

#include "tools/importer/mapping.h"
#include "tools/mktevdb/text_clean.h"

namespace tev::importer {
namespace {

// Runs the importer's text and value conversions over tables of raw inputs and wanted results.
// clean_text folds text into a small upper-case alphabet and tallies its changes in a TextCounts
// handed in by the caller; the name and street helpers take the same kind of tally, and a test
// that keeps one for several calls sees running totals. A value that cannot be mapped comes back
// as an empty result, an empty string or a zero, depending on the function.
struct CleanCase {
  const char* raw;
  std::size_t max;
  const char* want;
  long plain, blanked, cut;
};

// The tallies count characters read, not written: sharp s gives two letters but adds one, so
// MULLER STRASSE has plain 2. A cut counts once however much is lost, as with the 13 letters cut
// to 11. Upper-casing and dropping extra blanks count as nothing, as the O'BRIEN JR row shows. A
// max of 0 sets no limit.
TEST(CleanText, FoldsIntoTheAlphabetAndCountsEachChange) {
  const CleanCase cases[] = {
      {"  o'brien   jr ", 0, "O'BRIEN JR", 0, 0, 0},
      {"Montr\xC3\xA9" "al", 0, "MONTREAL", 1, 0, 0},              // UTF-8 e acute
      {"Montr\xE9" "al", 0, "MONTREAL", 1, 0, 0},                  // Latin-1 e acute
      {"Mu\xF1oz", 0, "MUNOZ", 1, 0, 0},                           // Latin-1 n tilde
      {"M\xC3\xBCller Stra\xC3\x9F" "e", 0, "MULLER STRASSE", 2, 0, 0},  // u umlaut, sharp s
      {"\xC5\x81" "\xC3\xB3" "d\xC5\xBA", 0, "LODZ", 3, 0, 0},     // L stroke, o acute, z acute
      {"\x8A" "koda \x9C" "uvre", 0, "SKODA OEUVRE", 2, 0, 0},     // Windows-1252 S caron, oe
      {"O\xE2\x80\x99" "Neil", 0, "O'NEIL", 1, 0, 0},              // typographic apostrophe
      {"e\xCC\x81" "cole", 0, "ECOLE", 1, 0, 0},                   // combining acute accent
      {"12_B MAIN", 0, "12 B MAIN", 0, 1, 0},                      // underscore: the separator
      {"A{B}C~D|E`F", 0, "A B C D E F", 0, 5, 0},
      {"TAB\tHERE", 0, "TAB HERE", 0, 1, 0},
      {"\xE2\x82\xAC" "5", 0, "5", 0, 1, 0},                       // euro sign then blank dropped
      {"ABCDEFGHIJKLM", 11, "ABCDEFGHIJK", 0, 0, 1},
      {"ABCDEFGHIJ LM", 11, "ABCDEFGHIJ", 0, 0, 1},                // no trailing blank after a cut
      {"", 5, "", 0, 0, 0},
      {"\xFF\xFE", 0, "YTH", 2, 0, 0},  // Latin-1 y diaeresis, thorn
  };
  for (const CleanCase& c : cases) {
    // A new tally for each case, so the wanted counts are those of one text.
    TextCounts n;
    EXPECT_EQ(clean_text(c.raw, c.max, n), c.want) << c.raw;
    EXPECT_EQ(n.made_plain, c.plain) << c.raw;
    EXPECT_EQ(n.blanked, c.blanked) << c.raw;
    EXPECT_EQ(n.cut, c.cut) << c.raw;
  }
}

TEST(CleanText, EveryResultStaysInsideTheAlphabet) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  TextCounts n;
  // The second text puts a whole UTF-8 e acute and then a lone lead byte before byte 1, which
  // cannot continue it.
  for (const std::string& s : {all, std::string("\xC3\xA9\xC3") + all}) {
    for (char c : clean_text(s, 0, n)) {
      // The two bounds also catch a byte of 128 or more left unchanged: where char is signed it is
      // negative and fails here, where char is unsigned it fails the next check.
      EXPECT_GE(c, ' ');
      EXPECT_LT(c, '_');
    }
  }
}

// The accepted forms have one or two letters, one digit and one to three letters. Length alone
// does not decide: K1ABCD has six characters but four letters after the digit. Short ones such as
// N0A come back without padding.
TEST(CallSignForm, TakesWhatTheSixCharacterFormHolds) {
  const std::pair<const char*, const char*> cases[] = {
      {"K1ABC", "K1ABC"}, {"w1aw", "W1AW"},  {" KA1ABC ", "KA1ABC"}, {"N0A", "N0A"},
      {"KH6XY", "KH6XY"}, {"VE3ABC", "VE3ABC"}, {"K1ABCD", nullptr}, {"KAB1C", nullptr},
      {"1ABC", nullptr},  {"K1", nullptr},    {"K12AB", nullptr},    {"", nullptr},
      {"K1A/B", nullptr}, {"KA1ABCD", nullptr}};
  for (auto [raw, want] : cases) {
    auto got = call_sign_form(raw);
    if (want) {
      ASSERT_TRUE(got) << raw;
      EXPECT_EQ(*got, want);
    } else {
      EXPECT_FALSE(got) << raw;
    }
  }
}

// March 1 shows the leap year rule: 31 + 29 + 1 = 61 in 2000, but 31 + 28 + 1 = 60 in 1900. Both
// years come back as 0, so the century is lost.
TEST(UsDate, GivesDayOfYearAndTwoDigitYear) {
  struct Case {
    const char* raw;
    int day, year;  // day 0: refused
  } cases[] = {{"01/01/2020", 1, 20},  {"12/31/2019", 365, 19}, {"12/31/2020", 366, 20},
               {"03/01/2000", 61, 0},  {"03/01/1900", 60, 0},   {"02/29/2021", 0, 0},
               {"13/01/2020", 0, 0},   {"2020-01-01", 0, 0},    {"", 0, 0},
               {"1/1/2020", 0, 0},     {"00/10/2020", 0, 0}};
  for (const Case& c : cases) {
    auto d = parse_us_date(c.raw);
    if (c.day == 0) {
      EXPECT_FALSE(d) << c.raw;
      continue;
    }
    ASSERT_TRUE(d) << c.raw;
    EXPECT_EQ(d->day, c.day) << c.raw;
    EXPECT_EQ(d->year, c.year) << c.raw;
  }
}

TEST(PostalCodes, ZipAndCanadianForms) {
  EXPECT_EQ(zip5("06111"), "06111");
  EXPECT_EQ(zip5("061111234"), "06111");
  EXPECT_EQ(zip5("06111-1234"), "06111");
  // Seven digits are refused rather than cut to five, and a blank does not stand in for the
  // hyphen.
  for (const char* bad : {"", "6111", "0611112", "ABCDE", "06111 1234"}) EXPECT_FALSE(zip5(bad)) << bad;

  EXPECT_EQ(canadian_postal_code("K1A0B1"), "K1A0B1");
  EXPECT_EQ(canadian_postal_code(" k1a 0b1 "), "K1A0B1");
  EXPECT_EQ(canadian_postal_code("K1A-0B1"), "K1A0B1");
  // One blank or hyphen in the middle is accepted, two blanks are not.
  for (const char* bad : {"", "K1A0B", "K1A  0B1", "11A0B1", "K1A0BB", "K1A0B12"})
    EXPECT_FALSE(canadian_postal_code(bad)) << bad;

  EXPECT_EQ(province_of_postal_code("H2X1Y4", "VE2AB"), "QC");
  EXPECT_EQ(province_of_postal_code("V6B1A1", "VE7AB"), "BC");
  // The first letter does not settle it: X gives NU here and NT in the next line.
  EXPECT_EQ(province_of_postal_code("X0A0H0", "VY0AB"), "NU");
  EXPECT_EQ(province_of_postal_code("X1A2B3", "VE8AB"), "NT");
  EXPECT_EQ(province_of_postal_code("Z1A2B3", "VE8AB"), "");
}

// A filled operator class decides, even an unknown one: X with applicant B gives 0 and does not
// fall back to C.
TEST(LicenceClass, OperatorClassElseApplicantType) {
  struct Case {
    const char* op;
    const char* applicant;
    char want;
  } cases[] = {{"N", "I", 'N'}, {"T", "I", 'T'}, {"G", "", 'G'},  {"A", "I", 'A'},
               {"E", "I", 'E'}, {"P", "I", 'T'}, {"", "B", 'C'},  {"", "C", 'C'},
               {"", "R", 'R'},  {"", "M", 'M'},  {"", "I", 0},    {"", "", 0},
               {"X", "B", 0},   {"e", "I", 'E'}, {" ", " r ", 'R'}};
  for (const Case& c : cases)
    EXPECT_EQ(licence_class(c.op, c.applicant), c.want) << c.op << "/" << c.applicant;
}

TEST(Names, SuffixAfterOneBlankAndKeptWhenCut) {
  TextCounts n;
  EXPECT_EQ(surname_with_suffix("Smith", "Jr.", n), "SMITH JR");
  EXPECT_EQ(surname_with_suffix("Jones", "III", n), "JONES III");
  EXPECT_EQ(surname_with_suffix("de la Rosa", "", n), "DE LA ROSA");
  EXPECT_EQ(surname_with_suffix("", "Sr", n), "SR");
  EXPECT_EQ(n.cut, 0);
  // The suffix and its blank take 4 of the 24 characters, so the name is cut to 20.
  EXPECT_EQ(surname_with_suffix("Wolfeschlegelsteinhausen", "III", n), "WOLFESCHLEGELSTEINHA III");
  EXPECT_EQ(n.cut, 1);
  EXPECT_EQ(surname_with_suffix("Wolfeschlegelsteinhausenberger", "", n), "WOLFESCHLEGELSTEINHAUSEN");
  // The tally runs on through the test: this is the second cut name, not two cuts in one.
  EXPECT_EQ(n.cut, 2);

  EXPECT_EQ(middle_initial("q", n), "Q");
  EXPECT_EQ(middle_initial("", n), "");
  EXPECT_EQ(middle_initial("9", n), "");
}

TEST(Street, StreetElsePoBox) {
  TextCounts n;
  EXPECT_EQ(street_or_po_box("12 Main St", "55", n), "12 MAIN ST");
  // A bare number gets PO BOX in front; a text that already says Box, as in the next two, is left
  // as it is.
  EXPECT_EQ(street_or_po_box("", "55", n), "PO BOX 55");
  EXPECT_EQ(street_or_po_box("  ", "P.O. Box 55", n), "P.O. BOX 55");
  EXPECT_EQ(street_or_po_box("", "Box 7", n), "BOX 7");
  EXPECT_EQ(street_or_po_box("", "", n), "");
  EXPECT_EQ(street_or_po_box(std::string(40, 'X'), "", n), std::string(35, 'X'));
  EXPECT_EQ(n.cut, 1);
  EXPECT_EQ(state_code(" ct "), "CT");
  EXPECT_EQ(state_code("C"), "");
  EXPECT_EQ(state_code("C1"), "");
}

}  // namespace
}  // namespace tev::importer
