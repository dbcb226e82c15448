// A weekly FCC file followed by daily transaction files: rows of a licence
// replaced by later ones, licences added and cancelled, a call sign that
// moves to another licence, and what the summary says of each directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "tests/import/uls_fixture.h"
#include "tools/importer/importer.h"
#include "tools/importer/uls_import.h"

namespace tev::importer {
namespace {

using namespace testing;

// Imports a weekly directory followed by daily ones and checks the merged records, the counts for
// each directory and the printed summary. The UlsUpdates fixture writes three directories and
// imports them in date order before each of its tests, which then look at the shared data, summary
// and by_call. Two separate tests build their own pair of directories, one for a licence passing
// from a person to a club and one for a run through run_import. This helper supplies the EN row of
// a person, with fixed state and postal code, for all of them.
En person(const std::string& usi, const std::string& call, const std::string& first,
          const std::string& last, const std::string& street, const std::string& city) {
  return {usi, call, "L", "", first, "", last, "", street, city, "CT", "06111", "", "I"};
}

// The import is repeated for each test, so no test sees another's changes. If the ASSERT in SetUp
// fails, GoogleTest does not run the test body, and by_call.at is not reached with an empty map.
class UlsUpdates : public ::testing::Test {
 protected:
  void SetUp() override {
    // Four active licences and one expired, 106. The expired one still has EN and AM rows here,
    // and these must outlive the skipped HD row because Tuesday sends only a new HD row for it.
    write_uls_dir(dir.path / "week",
                  {{hd_line({"101", "K1AAA", "A", "HA", "01/10/2020", "01/10/2030"}),
                    hd_line({"102", "K1BBB", "A", "HA", "02/10/2020", "02/10/2030"}),
                    hd_line({"103", "K1CCC", "A", "HA", "03/10/2020", "03/10/2030"}),
                    hd_line({"104", "K1MOV", "A", "HA", "04/10/2019", "04/10/2029"}),
                    hd_line({"106", "K1EXP", "E", "HA", "05/10/2014", "05/10/2024"})},
                   {en_line(person("101", "K1AAA", "Ann", "Able", "1 Old Rd", "Newington")),
                    en_line(person("102", "K1BBB", "Bob", "Baker", "2 Elm St", "Newington")),
                    en_line(person("103", "K1CCC", "Cy", "Cole", "3 Elm St", "Newington")),
                    en_line(person("104", "K1MOV", "Old", "Holder", "4 Elm St", "Newington")),
                    en_line(person("106", "K1EXP", "Eve", "Exp", "6 Elm St", "Newington"))},
                   {am_line({"101", "K1AAA", "G", ""}), am_line({"102", "K1BBB", "T", ""}),
                    am_line({"103", "K1CCC", "A", ""}), am_line({"104", "K1MOV", "E", ""}),
                    am_line({"106", "K1EXP", "T", ""})}});
    // Monday: Ann moves, Bob's licence is cancelled, a new licence.
    write_uls_dir(dir.path / "mon",
                  {{hd_line({"102", "K1BBB", "C", "HA", "02/10/2020", "02/10/2030"}),
                    hd_line({"201", "K1NEW", "A", "HA", "12/21/2026", "12/21/2036"})},
                   {en_line(person("101", "K1AAA", "Ann", "Able", "9 New Rd", "Hartford")),
                    en_line(person("201", "K1NEW", "Nia", "New", "1 Pine St", "Hartford"))},
                   {am_line({"201", "K1NEW", "T", ""})}});
    // Tuesday: Ann renews and upgrades, K1MOV goes to a new holder, Eve's
    // expired licence is reinstated by its HD row alone.
    write_uls_dir(dir.path / "tue",
                  {{hd_line({"101", "K1AAA", "A", "HA", "12/22/2026", "12/22/2036"}),
                    hd_line({"204", "K1MOV", "A", "HA", "12/22/2026", "12/22/2036"}),
                    hd_line({"106", "K1EXP", "A", "HA", "12/22/2026", "12/22/2036"})},
                   {en_line(person("204", "K1MOV", "New", "Holder", "7 Oak St", "Hartford"))},
                   {am_line({"101", "K1AAA", "E", ""}), am_line({"204", "K1MOV", "G", ""})}});
    // The order of this list decides which row is the later one; with "tue" before "week" the old
    // rows would win.
    std::string error;
    ASSERT_TRUE(import_uls({dir.str("week"), dir.str("mon"), dir.str("tue")}, data, summary,
                           nullptr, error))
        << error;
    for (const auto& r : data.records) by_call[r.call_sign] = r;
  }

  // A new directory for each test. Its path is part of the messages and summary lines, so expected
  // texts are put together from dir.str().
  TempDir dir;
  UlsData data;
  Summary summary;
  std::map<std::string, writer::Record> by_call;
};

// Ann's record is put together from three directories: address from Monday, class and dates from
// Tuesday. Each kind of row is replaced on its own, so Tuesday's HD and AM rows must not bring
// back the weekly address.
TEST_F(UlsUpdates, LaterRowsReplaceEarlierOnesOfTheSameLicence) {
  std::vector<std::string> calls;
  for (const auto& [call, r] : by_call) calls.push_back(call);
  // The map gives the calls in sorted order. K1BBB is absent because Monday's HD row has status C.
  EXPECT_EQ(calls, (std::vector<std::string>{"K1AAA", "K1CCC", "K1EXP", "K1MOV", "K1NEW"}));
  const writer::Record& ann = by_call.at("K1AAA");
  EXPECT_EQ(ann.street, "9 NEW RD");         // Monday's EN row
  EXPECT_EQ(ann.city, "HARTFORD");
  EXPECT_EQ(ann.licence_class, 'E');         // Tuesday's AM row
  EXPECT_EQ(ann.expiration_year, 36);        // Tuesday's HD row
  // 22 December 2026 is day 334 + 22 = 356. No HS.dat is written here, so the date comes from the
  // latest grant and not from the one of 2020.
  EXPECT_EQ(ann.first_licensed_day, 356);
  EXPECT_EQ(by_call.at("K1CCC").street, "3 ELM ST");  // untouched
  // Reinstated by an HD row alone: name and class from the weekly rows.
  EXPECT_EQ(by_call.at("K1EXP").surname, "EXP");
  EXPECT_EQ(by_call.at("K1EXP").licence_class, 'T');
  // The date as one number, year first: 12/22/2026 becomes 20261222.
  EXPECT_EQ(data.newest_grant, 20261222);
}

// Licences 104 and 204 are both active with the call sign K1MOV, so neither HD row replaces the
// other. The grant of 12/22/2026 beats that of 04/10/2019, and the loser is counted as skipped.
TEST_F(UlsUpdates, ACallSignFollowsItsNewestGrant) {
  const writer::Record& moved = by_call.at("K1MOV");
  EXPECT_EQ(moved.surname, "HOLDER");
  // Both holders have the surname Holder; the given name and the class, G and not E, tell them
  // apart.
  EXPECT_EQ(moved.given_name, "NEW");
  EXPECT_EQ(moved.licence_class, 'G');
  EXPECT_EQ(summary.uls.skipped.at("duplicate active call sign (the later grant kept)"), 1);
  // Messages name the files with their directories.
  const std::string said = dir.str("week") + "/HD.dat:4: duplicate active call sign (the later grant "
                           "kept): K1MOV kept from " + dir.str("tue") + "/HD.dat:2";
  EXPECT_NE(std::find(summary.messages.begin(), summary.messages.end(), said), summary.messages.end());
}

// Counts licences, not rows: Ann's new address on Monday is a replacement although no HD row came
// with it.
TEST_F(UlsUpdates, EachDirectorySaysWhatItAddedReplacedAndRemoved) {
  ASSERT_EQ(summary.uls_dirs.size(), 3u);
  struct Want {
    // Week adds 101 to 104, as 106 is expired. Monday adds 201, replaces 101 and removes 102.
    // Tuesday adds 204 and the reinstated 106 and replaces 101; licence 104 losing its call sign
    // is not a removal.
    long added, replaced, removed;
  } want[] = {{4, 0, 0}, {1, 1, 1}, {2, 1, 0}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(summary.uls_dirs[i].added, want[i].added) << summary.uls_dirs[i].dir;
    EXPECT_EQ(summary.uls_dirs[i].replaced, want[i].replaced) << summary.uls_dirs[i].dir;
    EXPECT_EQ(summary.uls_dirs[i].removed, want[i].removed) << summary.uls_dirs[i].dir;
  }
  // Every HD row read is taken, replaced by a later one or skipped.
  EXPECT_EQ(summary.uls.read, 10);
  EXPECT_EQ(summary.uls.taken, 5);
  EXPECT_EQ(summary.uls.replaced, 2);  // K1AAA's and K1BBB's weekly rows
  // 10 = 5 + 2 + 3. The three skipped rows are the expired 106, the cancelling row of 102 and the
  // outdated 104.
  EXPECT_EQ(summary.uls.read, summary.uls.taken + summary.uls.replaced + summary.uls.skipped_total());
  std::ostringstream out;
  print_summary(summary, out);
  EXPECT_NE(out.str().find("FCC ULS: 10 read, 5 went in, 2 replaced by a later HD record, 3 skipped"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("  " + dir.str("mon") + ": 1 licences added, 1 replaced, 1 removed"),
            std::string::npos)
      << out.str();
}

// A later EN row replaces the whole name: a person's licence that a daily
// file gives to a club keeps nothing of the person (given name, initial).
TEST(UlsUpdateRows, APersonsEnRowReplacedByAClubsLeavesNoneOfThePerson) {
  TempDir dir;
  En ann = person("1", "K1ONE", "Ann", "Able", "1 Rd", "Newington");
  // person() leaves the initial empty, so it is set here to give the club's row something to
  // clear.
  ann.mi = "Q";
  En club{"1", "K1ONE", "L", "Newington Amateur Radio Club", "", "", "", "", "9 Club Rd", "Hartford",
          "CT", "06106", "", "B"};
  write_uls_dir(dir.path / "week", {{hd_line({"1", "K1ONE", "A", "HA", "01/01/2020", "01/01/2030"})},
                                    {en_line(ann)},
                                    {am_line({"1", "K1ONE", "G", ""})}});
  // HD.dat is written but has no lines, so the licence stays active through its weekly HD row
  // while its EN and AM rows change.
  write_uls_dir(dir.path / "day", {{}, {en_line(club)}, {am_line({"1", "K1ONE", "", ""})}});
  UlsData data;
  Summary summary;
  std::string error;
  ASSERT_TRUE(import_uls({dir.str("week"), dir.str("day")}, data, summary, nullptr, error)) << error;
  ASSERT_EQ(data.records.size(), 1u);
  const writer::Record& r = data.records[0];
  EXPECT_EQ(r.surname, "NEWINGTON AMATEUR RADIO");
  EXPECT_EQ(r.given_name, "");
  EXPECT_EQ(r.initial, "");
  EXPECT_EQ(r.street, "9 CLUB RD");
  EXPECT_EQ(r.city, "HARTFORD");
  EXPECT_EQ(r.postal_code, "06106");
  // The club's AM row has an empty class, yet the record gets C and not the weekly G.
  EXPECT_EQ(r.licence_class, 'C');
}

// Goes through run_import and so also covers the exit status, the printed text and the progress
// lines. K1ONE is cancelled by the daily file, which leaves K1TWO as the only record.
TEST(UlsUpdateRun, AWholeRunWithDailyDirectories) {
  TempDir dir;
  write_uls_dir(dir.path / "week", {{hd_line({"1", "K1ONE", "A", "HA", "01/01/2020", "01/01/2030"})},
                                    {en_line(person("1", "K1ONE", "O", "One", "1 Rd", "Newington"))},
                                    {am_line({"1", "K1ONE", "G", ""})}});
  write_uls_dir(dir.path / "day", {{hd_line({"1", "K1ONE", "C", "HA", "01/01/2020", "01/01/2030"}),
                                    hd_line({"2", "K1TWO", "A", "HA", "12/01/2026", "12/01/2036"})},
                                   {en_line(person("2", "K1TWO", "T", "Two", "2 Rd", "Newington"))},
                                   {am_line({"2", "K1TWO", "T", ""})}});
  ImportOptions o{{dir.str("week"), dir.str("day")}, "", "", dir.str("out")};
  std::ostringstream out, err;
  ASSERT_EQ(run_import(o, out, err), 0) << err.str();
  // Read: one weekly and two daily HD rows. K1TWO went in, K1ONE's weekly row was replaced, and
  // its cancelling row was skipped.
  EXPECT_NE(out.str().find("FCC ULS: 3 read, 1 went in, 1 replaced by a later HD record, 1 skipped"),
            std::string::npos)
      << out.str();
  // The digits match K1TWO's grant, the newest one: 12/01/2026 as 261201.
  EXPECT_NE(out.str().find("data set ULS261201"), std::string::npos) << out.str();
  // One progress line per file read, off a terminal.
  for (const char* f : {"week/HD.dat: 1 lines", "day/HD.dat: 2 lines", "day/AM.dat: 1 lines"})
    EXPECT_NE(err.str().find(std::string("mktevdb: read ") + dir.str("") + "/" + f), std::string::npos)
        << f << "\n" << err.str();
}

}  // namespace
}  // namespace tev::importer
