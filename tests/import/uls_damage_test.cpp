// The FCC files as they are found: every published layout (and the next
// one, made up), a '|' inside a text, records split over lines, lines that
// no repair makes whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/import/uls_fixture.h"
#include "tools/importer/importer.h"
#include "tools/importer/line_reader.h"
#include "tools/importer/record_lines.h"
#include "tools/importer/text_split.h"
#include "tools/importer/uls_import.h"

namespace tev::importer {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Builds FCC rows with chosen field counts and chosen damage, and checks what becomes of them at
// three depths. run_import is judged by its finished data files, import_uls by its records, counts
// and messages, and find_en_text_split and read_record_file are called directly for single cases.
// Field numbers in the maps and messages count from 1 with the record type as field 1, while split
// arrays count from 0, so field 16 is f[15]. Messages are compared whole, including line numbers,
// so the order in which rows are added matters.
std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Three licences (a person with a previous call sign, a club, a person
// with a suffix) in the given field counts.
UlsFiles three_licences(int hd, int en, int am) {
  // The arguments set only how many fields each row has; the values stay the same. Any difference
  // between two layouts' results therefore comes from the reading, not from the data.
  return {
      {hd_line({"21", "K1ABC", "A", "HA", "01/15/2020", "01/15/2030"}, hd),
       hd_line({"22", "W4CLB", "A", "HA", "07/04/2021", "07/04/2031"}, hd),
       hd_line({"23", "N3SUF", "A", "HV", "03/03/2023", "03/03/2033"}, hd)},
      {en_line({"21", "K1ABC", "L", "", "John", "Q", "Smith", "", "12 Main St", "Newington", "CT",
                "061111234", "", "I"}, en),
       en_line({"22", "W4CLB", "L", "Maple Ridge ARC", "", "", "", "", "", "Maple Ridge", "WA",
                "98001", "1234", "B"}, en),
       en_line({"23", "N3SUF", "L", "", "Ann", "", "Lee", "Jr.", "3 Elm St", "Dover", "DE", "19901",
                "", "I"}, en)},
      {am_line({"21", "K1ABC", "E", "KA1XYZ"}, am), am_line({"22", "W4CLB", "", ""}, am),
       am_line({"23", "N3SUF", "G", ""}, am)},
  };
}

TEST(UlsLayouts, EveryPublishedLayoutGivesTheSameDataFiles) {
  TempDir dir;
  struct Layout {
    int hd, en, am;
  } layouts[] = {{50, 27, 18}, {51, 27, 18}, {55, 30, 18}, {59, 30, 18}, {63, 33, 21}};
  // Holds the files of the first layout, 50-27, by name and content. It is empty only on the first
  // pass, which is how the loop knows to fill it.
  std::map<std::string, std::string> first;
  for (const Layout& l : layouts) {
    // The AM count is not part of the name, so two layouts that differed only there would share
    // their directories.
    const std::string name = std::to_string(l.hd) + "-" + std::to_string(l.en);
    write_uls_dir(dir.path / ("uls" + name), three_licences(l.hd, l.en, l.am));
    ImportOptions o{{dir.str("uls" + name)}, "", "", dir.str("out" + name)};
    std::ostringstream out, err;
    ASSERT_EQ(run_import(o, out, err), 0) << name << "\n" << err.str();
    EXPECT_NE(out.str().find("FCC ULS: 3 read, 3 went in, 0 skipped"), std::string::npos)
        << name << "\n" << out.str();
    // The summary must report no repairs, since a longer layout is not damage.
    EXPECT_EQ(out.str().find("kept "), std::string::npos) << name << ": nothing to mend\n" << out.str();
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir.path / ("out" + name)))
      files[e.path().filename().string()] = file_bytes(e.path());
    EXPECT_EQ(files.size(), 10u) << name;  // no Canada data base; TEVDBT.DAT among them
    if (first.empty()) {
      first = files;
    } else {
      // Compares the file names and every byte. EXPECT_TRUE keeps the binary contents out of the
      // failure text.
      EXPECT_TRUE(files == first) << name << " gives other data files than 50-27";
    }
  }
}

TEST(UlsLayouts, LinesShortOfTheFieldsReadAreSkippedAndCounted) {
  TempDir dir;
  UlsFiles f = three_licences(59, 30, 18);
  // Each of these three rows is one field short of the smallest layout: 49 of 50, 26 of 27 and 17
  // of 18. The HD row is a licence of its own, while the EN and AM rows repeat licences that
  // already have whole rows, so no record is lost through them.
  f.hd.push_back(hd_line({"24", "K9SHO", "A", "HA", "01/01/2024", "01/01/2034"}, 49));
  f.en.push_back(en_line({"23", "N3SUF", "L", "", "Ann", "", "Lee", "", "", "", "", "", "", "I"}, 26));
  f.am.push_back(am_line({"21", "K1ABC", "E", ""}, 17));
  write_uls_dir(dir.path, f);
  UlsData data;
  Summary summary;
  std::string error;
  ASSERT_TRUE(import_uls(dir.str(), data, summary, error)) << error;
  EXPECT_EQ(data.records.size(), 3u);
  // A short HD line costs a licence and is counted under skipped. Short EN and AM lines are
  // counted apart, under lines_ignored, so that skipped still counts licences.
  EXPECT_EQ(summary.uls.skipped.at("HD line with too few fields"), 1);
  EXPECT_EQ(summary.uls.lines_ignored.at("EN line with too few fields"), 1);
  EXPECT_EQ(summary.uls.lines_ignored.at("AM line with too few fields"), 1);
  EXPECT_NE(std::find(summary.messages.begin(), summary.messages.end(),
                      "HD.dat:4: HD line with too few fields: 49 fields, at least 50 needed"),
            summary.messages.end());

  // Half of the lines short is still a file of the layout; more is not.
  write_lines(dir.str("AM.dat"), {am_line({"21", "K1ABC", "E", ""}), am_line({"22", "W4CLB", "", ""}, 17)});
  // One short line of two is exactly half, which is still accepted.
  EXPECT_TRUE(import_uls(dir.str(), data, summary, error)) << error;
  write_lines(dir.str("AM.dat"), {am_line({"21", "K1ABC", "E", ""}, 17), am_line({"22", "W4CLB", "", ""}, 17),
                                  am_line({"23", "N3SUF", "G", ""})});
  // Two short lines of three are more than half, so the whole file is refused and the error gives
  // both numbers.
  EXPECT_FALSE(import_uls(dir.str(), data, summary, error));
  EXPECT_NE(error.find("2 of 3 lines are not AM records of 18 fields or more"), std::string::npos) << error;
}

// One weekly file with a line of each kind of damage.
class UlsDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    UlsFiles f;
    auto licence = [&](const std::string& usi, const std::string& call) {
      f.hd.push_back(hd_line({usi, call, "A", "HA", "05/05/2022", "05/05/2032"}));
      f.am.push_back(am_line({usi, call, "G", ""}));
    };
    const En person{"", "", "L", "", "Pat", "", "Kim", "", "9 Oak Ln", "Peoria", "IL", "61602", "", "I"};
    // Starts from the person above and then sets the changed fields by position. A '|' inside a
    // value is written as it is, so it adds a field: a row of 30 becomes one of 31.
    auto en = [&](const std::string& usi, const std::string& call, std::map<int, std::string> change) {
      En e = person;
      e.usi = usi;
      e.call = call;
      std::map<int, std::string> fields = en_fields(e);
      for (auto& [pos, value] : change) fields[pos] = value;
      return uls_line("EN", 30, fields);
    };
    licence("31", "W1CLB");  // '|' in a club's entity name
    // The person's names in fields 9 and 11 are emptied and the type in field 24 is changed, so
    // that the record's name has to come from field 8.
    f.en.push_back(en("31", "W1CLB",
                      {{8, "Hill ARC|Section 2"}, {9, ""}, {11, ""}, {24, "B"}}));
    licence("32", "K2ATT");  // '|' in the attention line
    f.en.push_back(en("32", "K2ATT", {{21, "Attn: Radio|Room 5"}}));
    licence("33", "K3TWO");  // street or city: two splits fit
    // The pieces are 12 Main St, Apt 4 and Newington for two fields. Joining the first two gives a
    // street with its apartment; joining the last two gives the city "Apt 4 Newington". Nothing in
    // the line decides between them.
    f.en.push_back(en("33", "K3TWO", {{16, "12 Main St|Apt 4"}, {17, "Newington"}}));
    licence("34", "K4SPL");  // split over two lines inside the street
    std::string whole = en("34", "K4SPL", {{16, "77 Long Meadow Rd"}});
    std::size_t cut = whole.find("Meadow");
    // Leaves out the blank before Meadow, so the line break stands in its place and the join has
    // to put one back.
    f.en.push_back(whole.substr(0, cut - 1));
    f.en.push_back(whole.substr(cut));
    f.en.push_back("a stray line of no record");  // joins nothing: the record before is whole
    licence("35", "K5TRI");  // split over three lines
    whole = en("35", "K5TRI", {{16, "5 First Ave"}, {17, "Spring Lake"}});
    std::size_t a = whole.find("First"), b = whole.find("Lake");
    // Here the blanks stay at the ends of the first two lines, unlike in the row above, and the
    // result must still have single blanks.
    f.en.push_back(whole.substr(0, a));
    f.en.push_back(whole.substr(a, b - a));
    f.en.push_back(whole.substr(b));
    licence("36", "K6NON");  // '|' in a field of a narrow form: no split fits
    f.en.push_back(en("36", "K6NON", {{18, "I|L"}}));
    // HD: a '|' in a text after field 9 costs nothing.
    f.hd.push_back(uls_line("HD", 51, {{2, "37"}, {5, "K7CRT"}, {6, "A"}, {7, "HA"},
                                       {8, "06/06/2022"}, {9, "06/06/2032"},
                                       {40, "Owner|Trustee"}}));
    f.en.push_back(en("37", "K7CRT", {}));
    f.am.push_back(am_line({"37", "K7CRT", "E", ""}));
    // Whole lines, most of the file as in a real one.
    int usi_number = 50;
    for (const char* call : {"N1AA", "N1AB", "N1AC", "N1AD", "N1AE", "N1AF"}) {
      std::string usi = std::to_string(usi_number++);
      licence(usi, call);
      f.en.push_back(en(usi, call, {}));
    }
    write_uls_dir(dir.path, f);
    std::string error;
    // A fatal failure in SetUp keeps the test body from running, so the tests never look into a
    // half-read import.
    ASSERT_TRUE(import_uls(dir.str(), data, summary, error)) << error;
    for (const auto& r : data.records) by_call[r.call_sign] = r;
  }

  // Compares the whole message, not a part of it, so file, line number, reason and detail must all
  // agree.
  bool said(const std::string& message) const {
    return std::find(summary.messages.begin(), summary.messages.end(), message) !=
           summary.messages.end();
  }
  long adjusted(const std::string& change) const { return count_of(summary.uls.adjusted, change); }
  long ignored(const std::string& reason) const { return count_of(summary.uls.lines_ignored, reason); }

  TempDir dir;
  UlsData data;
  Summary summary;
  std::map<std::string, writer::Record> by_call;
};

TEST_F(UlsDamage, APipeInsideATextIsRepairedWhenOneSplitFits) {
  ASSERT_TRUE(by_call.count("W1CLB"));
  // The '|' has become a blank, with both parts of the name kept.
  EXPECT_EQ(by_call.at("W1CLB").surname, "HILL ARC SECTION 2");
  // The city comes after the repaired name, so finding it here shows that the later fields moved
  // back into their places.
  EXPECT_EQ(by_call.at("W1CLB").city, "PEORIA");
  ASSERT_TRUE(by_call.count("K2ATT"));
  EXPECT_EQ(by_call.at("K2ATT").surname, "KIM");
  EXPECT_EQ(by_call.at("K2ATT").street, "9 OAK LN");
  EXPECT_EQ(by_call.at("K2ATT").postal_code, "61602");
  EXPECT_EQ(adjusted("EN line with a '|' inside a text, repaired"), 2);
  EXPECT_TRUE(said("EN.dat:1: EN line with a '|' inside a text, repaired: field 8"));
  // The attention line is not looked at in the record above, so this message is what shows that
  // field 21 was the one repaired.
  EXPECT_TRUE(said("EN.dat:2: EN line with a '|' inside a text, repaired: field 21"));
}

TEST_F(UlsDamage, NoneOrSeveralFittingSplitsSkipTheLineByName) {
  EXPECT_FALSE(by_call.count("K3TWO"));
  EXPECT_EQ(ignored("EN line with a '|' that more than one split fits"), 1);
  // The 31 fields are the layout's 30 and one more from the '|' in the street.
  EXPECT_TRUE(said("EN.dat:3: EN line with a '|' that more than one split fits: 31 fields, the "
                   "file's lines have 30"));
  EXPECT_FALSE(by_call.count("K6NON"));
  EXPECT_EQ(ignored("EN line with more fields than its layout that no split fits"), 1);
  // Without their EN row both licences are skipped, named by their HD line.
  EXPECT_EQ(summary.uls.skipped.at("licence without a licensee EN record"), 2);
  // One damaged EN row is reported twice: the line itself as ignored, and the licence as skipped
  // because no licensee is left for it. This is the second report, and it gives the call sign.
  EXPECT_TRUE(said("HD.dat:3: licence without a licensee EN record: K3TWO"));
}

TEST_F(UlsDamage, SplitRecordsAreJoinedAndStrayLinesSkippedByName) {
  ASSERT_TRUE(by_call.count("K4SPL"));
  EXPECT_EQ(by_call.at("K4SPL").street, "77 LONG MEADOW RD");
  EXPECT_EQ(by_call.at("K4SPL").city, "PEORIA");
  ASSERT_TRUE(by_call.count("K5TRI"));
  EXPECT_EQ(by_call.at("K5TRI").street, "5 FIRST AVE");
  EXPECT_EQ(by_call.at("K5TRI").city, "SPRING LAKE");
  // Counts the lines joined, not the records mended: one for K4SPL and two for K5TRI.
  EXPECT_EQ(adjusted("split line joined to the line before it"), 3);
  EXPECT_TRUE(said("EN.dat:5: split line joined to the line before it: to line 4"));
  EXPECT_EQ(ignored("broken line that joins no record line"), 1);
  EXPECT_TRUE(said("EN.dat:6: broken line that joins no record line: 'a stray line of no record'"));
}

TEST_F(UlsDamage, HdTextsAfterTheFieldsReadCostNothing) {
  ASSERT_TRUE(by_call.count("K7CRT"));
  EXPECT_EQ(by_call.at("K7CRT").licence_class, 'E');
  // The year is kept as its last two digits, so 2032 is 32.
  EXPECT_EQ(by_call.at("K7CRT").expiration_year, 32);
  // The '|' in field 40 makes 52 fields of 51. Everything read from the line stands before it, so
  // the line is neither repaired nor skipped.
  EXPECT_EQ(adjusted("HD line with more fields than its layout, read as it is"), 1);
  EXPECT_EQ(summary.uls.taken, 11);  // all but K3TWO and K6NON
  // Thirteen licences were read, 31 to 37 and 50 to 55; with two skipped and no call sign given
  // twice, 11 remain.
  EXPECT_EQ(summary.uls.read, summary.uls.taken + summary.uls.replaced + summary.uls.skipped_total());
}

TEST(EnTextSplit, FindsTheOneSplitOrSaysWhyNot) {
  // A whole row from which each case changes a few fields. The number 61 also fixes the value
  // expected in field 23 at the end of the loop.
  const En club{"61", "W6CLB", "L", "Bay ARC", "", "", "", "", "9 Oak Ln", "Peoria", "IL", "61602",
                "", "B"};
  struct Case {
    const char* what;
    int layout;
    std::map<int, std::string> change;
    TextSplit want;
    int field;           // a field to look at after the repair (1-based), 0: none
    const char* text;
  } cases[] = {
      {"two '|' in one text", 30, {{8, "Bay|Area|ARC"}}, TextSplit::kOne, 8, "Bay Area ARC"},
      {"one '|' in each of two texts", 30, {{8, "Bay|ARC"}, {21, "Attn|Desk"}}, TextSplit::kOne, 21,
       "Attn Desk"},
      {"'|' after the fields read", 30, {{25, "Other|Kind"}}, TextSplit::kOne, 24, "B"},
      {"the older layout", 27, {{21, "c/o|Desk"}}, TextSplit::kOne, 21, "c/o Desk"},
      {"street or city", 30, {{17, "Spring|field"}}, TextSplit::kSeveral, 0, ""},
      {"a '|' at the end of a text", 30, {{8, "Bay ARC|"}, {16, ""}}, TextSplit::kOne, 8, "Bay ARC"},
      {"a '|' at the end, the street may float", 30, {{8, "Bay ARC|"}}, TextSplit::kSeveral, 0, ""},
      {"a '|' in a field of a narrow form", 30, {{18, "I|L"}}, TextSplit::kNone, 0, ""},
      {"more pieces than are searched", 30, {{8, "a|b|c|d|e|f|g|h"}}, TextSplit::kNone, 0, ""},
  };
  for (const Case& c : cases) {
    std::map<int, std::string> fields = en_fields(club);
    for (const auto& [pos, value] : c.change) fields[pos] = value;
    const std::string line = uls_line("EN", c.layout, fields);
    std::vector<std::string_view> f;
    split_fields(line, '|', f);
    std::vector<std::size_t> joins;
    // When one split fits, joins receives the index of each piece whose following '|' belongs to
    // the text. For "Bay|Area|ARC" in field 8 the pieces are 7, 8 and 9, so the joins are 7 and 8.
    EXPECT_EQ(find_en_text_split(f, static_cast<std::size_t>(c.layout), joins), c.want) << c.what;
    // Where no split or several fit there is nothing to mend, so only the answer itself is
    // checked.
    if (c.field == 0) continue;
    std::string mended;
    for (std::size_t i = 0; i < f.size(); ++i) {
      // The separator before piece i is the one after piece i - 1, hence the search for i - 1. A
      // joined separator becomes a blank and the others stay '|'.
      if (i > 0) mended += std::find(joins.begin(), joins.end(), i - 1) != joins.end() ? ' ' : '|';
      mended.append(f[i]);
    }
    // Until here the views in f point into line; from here on they point into mended, which must
    // stay unchanged while they are used.
    split_fields(mended, '|', f);
    EXPECT_EQ(f[static_cast<std::size_t>(c.field - 1)], c.text) << c.what;
    // Field 23 stands behind the names and the address, so it is found at index 22 only if the
    // right number of pieces was joined before it.
    EXPECT_EQ(f[22], frn_of("61")) << c.what;
  }
}

TEST(UlsRecordLines, ABrokenLineJoinsOnlyToAShortRecordAndOnlyToAKnownCount) {
  TempDir dir;
  // The unbroken row, which serves both as the source of the halves and as the whole record put
  // between them.
  const std::string whole = en_line({"41", "K1JN", "L", "", "Al", "", "Bo", "", "1 Elm St",
                                     "Hartford", "CT", "06101", "", "I"});
  const std::size_t at = whole.find("Elm");  // the break stood for the blank before
  const std::size_t cut = at - 1;
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    // skipped counts lines, not records. Two halves with a whole record between them give one
    // record and two skipped lines, because a join does not reach across a finished record.
    long records, skipped;
  } cases[] = {
      {"two halves", {whole.substr(0, cut), whole.substr(at)}, 1, 0},
      {"the second half alone", {whole.substr(at)}, 0, 1},
      {"halves with a record between", {whole.substr(0, cut), whole, whole.substr(at)}, 1, 2},
      {"a half too long for the layout", {whole.substr(0, cut), whole.substr(at) + "|x|y"}, 0, 2},
      {"a half short of the layout", {whole.substr(0, cut), whole.substr(at, 10)}, 0, 2},
      {"empty lines between halves", {whole.substr(0, cut), "", "  ", whole.substr(at)}, 1, 0},
      // Lines without a '|' add no field: a record is made of eight lines at
      // most, so this one is not made, and every line is skipped.
      {"a run of lines without a '|'",
       {whole.substr(0, cut), "a", "b", "c", "d", "e", "f", "g", "h", "i", whole.substr(at)}, 0, 11},
  };
  for (const Case& c : cases) {
    write_lines(dir.str("EN.dat"), c.lines);
    // Made anew for each case so that the counts do not add up over the loop.
    RecordFile file;
    std::vector<std::string> streets;
    std::string error;
    read_record_file(
        dir.str("EN.dat"), "EN.dat", kEnType,
        [&](const std::vector<std::string_view>& f, long) { streets.emplace_back(f[15]); },
        [](const LineNote&) {}, nullptr, file, error);
    EXPECT_EQ(file.records, c.records) << c.what;
    EXPECT_EQ(file.skipped, c.skipped) << c.what;
    // Only the cases that join without loss are looked at. The street shows that exactly one blank
    // was put where the break stood, even with empty lines in between.
    if (c.records == 1 && c.skipped == 0) {
      EXPECT_EQ(streets, (std::vector<std::string>{"1 Elm St"})) << c.what;
    }
  }
}

}  // namespace
}  // namespace tev::importer
