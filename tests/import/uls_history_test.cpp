// What the importer takes beside the licence record: the trustee of a club
// licence (AM field 9) and the date of first licence from the licence's
// history (HS.dat), on small weekly files written from tables.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/import/uls_fixture.h"
#include "tools/importer/uls_import.h"

namespace tev::importer {
namespace {

using namespace testing;

// Builds small ULS directories, imports them and checks which trustee and which first-licence date
// each call sign ends up with. A test describes licences as rows, files_of turns them into HD, EN
// and AM lines, write_uls_dir puts those on disk, and import_dirs runs the importer and indexes
// its result by call sign in an Imported. The trustee tests then compare the whole trustee map,
// while the history tests read dates through first_licensed. Directories are passed oldest first,
// since a later one overrides an earlier one.
struct Imported {
  UlsData data;
  Summary summary;
  std::map<std::string, writer::Record> by_call;
  std::map<std::string, std::string> trustees;
};

// One directory of HD, EN, AM rows (every licence active, a person or a
// club) and the history lines given.
struct Licence {
  // An applicant of "B" makes the row a club; files_of treats other values as a person. The
  // trustee goes into the AM line exactly as given, blanks and case included.
  std::string usi, call, grant, applicant, trustee;
};

// Pushes one HD, one EN and one AM line per licence in the same order, so the nth licence is line
// n of each file. Tests that expect a place such as "AM.dat:1" depend on this.
UlsFiles files_of(const std::vector<Licence>& licences, std::vector<std::string> hs) {
  UlsFiles f;
  for (const Licence& l : licences) {
    f.hd.push_back(hd_line({l.usi, l.call, "A", "HA", l.grant, "12/31/2033"}));
    bool club = l.applicant == "B";
    f.en.push_back(en_line({l.usi, l.call, "L", club ? "Hilltop Radio Club" : "", club ? "" : "Pat", "",
                            club ? "" : "Lee", "", "1 Main St", "Dover", "DE", "19901", "", l.applicant}));
    Am am{l.usi, l.call, club ? "" : "G", ""};
    am.trustee = l.trustee;
    am.trustee_name = l.trustee.empty() ? "" : "Smith, John";
    f.am.push_back(am_line(am));
  }
  // With no history lines write_uls_dir creates no HS.dat at all, which is a different case for
  // the importer than a file with lines in it.
  f.hs = std::move(hs);
  return f;
}

// Returns void and fills out because ASSERT_TRUE needs a void function. A failed import leaves
// only this helper, so the calling test goes on with empty maps. Use a new Imported for each call,
// as entries from an earlier one would stay in the maps.
void import_dirs(const std::vector<std::string>& dirs, Imported& out) {
  std::string error;
  ASSERT_TRUE(import_uls(dirs, out.data, out.summary, nullptr, error)) << error;
  for (const auto& r : out.data.records) out.by_call[r.call_sign] = r;
  for (const auto& t : out.data.trustees) out.trustees[t.call_sign] = t.trustee;
}

// Six licences, two trustees kept. KA1ABCD has seven characters and is dropped with a count, W4CLB
// names itself and is dropped with another, and an empty field counts under neither reason.
TEST(UlsTrustee, ClubLicencesKeepTheirTrusteeWhereItCanBeHeld) {
  TempDir dir;
  write_uls_dir(dir.path, files_of({{"1", "W1CLB", "01/15/2020", "B", "K1TRU"},
                                    {"2", "W2CLB", "01/15/2020", "B", ""},          // none named
                                    {"3", "W3CLB", "01/15/2020", "B", "KA1ABCD"},   // damaged
                                    {"4", "W4CLB", "01/15/2020", "B", "W4CLB"},     // its own
                                    {"5", "W5CLB", "01/15/2020", "B", " kb5xyz "},  // blanks, small letters
                                    {"6", "K6PER", "01/15/2020", "I", ""}},
                                   {}));
  Imported got;
  import_dirs({dir.str()}, got);
  // Comparing whole maps also proves that W2CLB, W3CLB, W4CLB and K6PER have no entry, and that "
  // kb5xyz " was trimmed and put in capitals.
  EXPECT_EQ(got.trustees, (std::map<std::string, std::string>{{"W1CLB", "K1TRU"}, {"W5CLB", "KB5XYZ"}}));
  EXPECT_EQ(got.by_call.count("W3CLB"), 1u);  // the licence itself stays
  EXPECT_EQ(count_of(got.summary.uls.adjusted, "trustee call sign the six-character form cannot hold, not kept"), 1);
  EXPECT_EQ(count_of(got.summary.uls.adjusted, "trustee call sign is the licence's own, not kept"), 1);
  for (const auto& t : got.data.trustees) {
    if (t.call_sign == "W1CLB") {
      EXPECT_EQ(t.where, "AM.dat:1");
    }
  }
  std::ostringstream out;
  print_summary(got.summary, out);
  EXPECT_NE(out.str().find("\ntrustees: 2\n"), std::string::npos) << out.str();
}

// The daily AM row counts as a whole, its empty trustee too: W1CLB changes from K1TRU to N1NEW,
// and W2CLB loses K2TRU instead of keeping the weekly value.
TEST(UlsTrustee, ALaterAmRowReplacesTheTrustee) {
  TempDir dir;
  write_uls_dir(dir.path / "weekly", files_of({{"1", "W1CLB", "01/15/2020", "B", "K1TRU"},
                                               {"2", "W2CLB", "01/15/2020", "B", "K2TRU"}},
                                              {}));
  UlsFiles daily = files_of({{"1", "W1CLB", "01/15/2020", "B", "N1NEW"}, {"2", "W2CLB", "01/15/2020", "B", ""}}, {});
  write_uls_dir(dir.path / "daily", daily);
  Imported got;
  import_dirs({dir.str("weekly"), dir.str("daily")}, got);
  EXPECT_EQ(got.trustees, (std::map<std::string, std::string>{{"W1CLB", "N1NEW"}}));
}

// The date each licence gets as first licensed: (day of year, two-digit
// year).
std::pair<int, int> first_licensed(const Imported& got, const std::string& call) {
  // at() throws for a call sign that was not imported, so a missing licence fails the test instead
  // of yielding a date of zeros.
  const writer::Record& r = got.by_call.at(call);
  return {r.first_licensed_day, r.first_licensed_year};
}

// K1REN's rows are out of date order, so the earliest must be picked by date and not by position.
// The row of licence 99 carries K1NEW's call sign, which shows that history is matched by licence
// number. In the other cases the grant date stands.
TEST(UlsHistory, TheEarliestHistoryDateOfTheSameLicence) {
  TempDir dir;
  write_uls_dir(dir.path, files_of({{"11", "K1REN", "03/01/2021", "I", ""},   // renewed twice
                                    {"12", "K1NEW", "03/01/2021", "I", ""},   // no history
                                    {"13", "K1LAT", "03/01/2021", "I", ""},   // history only later
                                    {"14", "K1OLD", "03/01/2021", "I", ""},   // too far back
                                    {"15", "K1BAD", "03/01/2021", "I", ""}},  // a bad date only
                                   {hs_line({"11", "K1REN", "03/01/2021", "SYSREN"}),
                                    hs_line({"11", "K1REN", "02/10/2001", "LIISS"}),
                                    hs_line({"11", "K1REN", "02/15/2011", "LIREN"}),
                                    hs_line({"99", "K1NEW", "01/01/1990", "LIISS"}),  // another licence
                                    hs_line({"13", "K1LAT", "04/01/2021", "LIMOD"}),
                                    hs_line({"14", "K1OLD", "05/05/1905", "LIISS"}),
                                    hs_line({"15", "K1BAD", "13/45/1999", "LIISS"}),
                                    "HS|15|short"}));
  Imported got;
  import_dirs({dir.str()}, got);
  EXPECT_EQ(first_licensed(got, "K1REN"), std::make_pair(41, 1));  // 10 February 2001
  // Day 60 is 31 + 28 + 1, as 2021 is no leap year.
  EXPECT_EQ(first_licensed(got, "K1NEW"), std::make_pair(60, 21));  // the grant, 1 March 2021
  EXPECT_EQ(first_licensed(got, "K1LAT"), std::make_pair(60, 21));
  // The record holds a two-digit year, in which 1905 and 2005 would look alike.
  EXPECT_EQ(first_licensed(got, "K1OLD"), std::make_pair(60, 21));
  EXPECT_EQ(first_licensed(got, "K1BAD"), std::make_pair(60, 21));
  // Only K1REN counts; K1LAT has a readable history date, but it is later than its grant.
  EXPECT_EQ(got.summary.dated_from_history, 1);
  EXPECT_EQ(count_of(got.summary.uls.adjusted, "history date more than 99 years back, the grant date kept"), 1);
  EXPECT_EQ(count_of(got.summary.uls.lines_ignored, "HS log date unreadable"), 1);
  EXPECT_EQ(count_of(got.summary.uls.lines_ignored, "HS line with too few fields"), 1);
  ASSERT_EQ(got.summary.uls_dirs.size(), 1u);
  // Lines read, not lines used: the unreadable date and the short line are among the eight.
  EXPECT_EQ(got.summary.uls_dirs[0].history, 8);
  bool named = false;
  for (const auto& m : got.summary.messages) named = named || m == "HS.dat:7: HS log date unreadable: '13/45/1999'";
  EXPECT_TRUE(named);
}

// The same licence is imported twice, first without any history and then with a daily directory
// that brings some, so that the two results can be compared.
TEST(UlsHistory, ADirectoryWithoutHistoryKeepsTheGrantAndSaysSo) {
  TempDir dir;
  write_uls_dir(dir.path / "weekly", files_of({{"11", "K1REN", "03/01/2021", "I", ""}}, {}));
  write_uls_dir(dir.path / "daily", files_of({{"12", "K1NEW", "03/01/2022", "I", ""}},
                                             {hs_line({"11", "K1REN", "02/10/2001", "LIISS"}),
                                              hs_line({"12", "K1NEW", "02/10/2002", "LIISS"})}));
  Imported got;
  import_dirs({dir.str("weekly")}, got);
  EXPECT_EQ(first_licensed(got, "K1REN"), std::make_pair(60, 21));
  EXPECT_EQ(got.summary.dated_from_history, 0);
  std::ostringstream out;
  print_summary(got.summary, out);
  EXPECT_NE(out.str().find("    history: no HS.dat, none read\n"), std::string::npos) << out.str();

  // A daily file's history dates the licences of the weekly one too.
  Imported both;
  // Licence 11 has its HD row in one directory and its history in the other, so its date moves
  // from day 60 of 2021 to day 41 of 2001 only if history is joined across directories.
  import_dirs({dir.str("weekly"), dir.str("daily")}, both);
  EXPECT_EQ(first_licensed(both, "K1REN"), std::make_pair(41, 1));
  EXPECT_EQ(first_licensed(both, "K1NEW"), std::make_pair(41, 2));
  std::ostringstream out2;
  print_summary(both.summary, out2);
  EXPECT_NE(out2.str().find("    history: HS 2\n"), std::string::npos) << out2.str();
}

// One bad line among good ones is counted and passed over, but here no line is a usable history
// record, not even the third, which starts with HS but has three fields. The import then fails
// with an error.
TEST(UlsHistory, AFileOfNoHistoryAtAllIsRefused) {
  TempDir dir;
  write_uls_dir(dir.path, files_of({{"11", "K1REN", "03/01/2021", "I", ""}}, {"garbage", "more garbage", "HS|11|x"}));
  UlsData data;
  Summary summary;
  std::string error;
  EXPECT_FALSE(import_uls(dir.str(), data, summary, error));
  EXPECT_NE(error.find("not a HS file"), std::string::npos) << error;
}

}  // namespace
}  // namespace tev::importer
