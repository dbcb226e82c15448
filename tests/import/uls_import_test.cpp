// The FCC ULS reader on a small synthetic weekly file: which licences go in,
// how their fields map, and how every fault is counted.
#include <gtest/gtest.h>

#include <map>

#include "tests/import/uls_fixture.h"
#include "tools/importer/uls_import.h"

namespace tev::importer {
namespace {

using namespace testing;

// Writes small HD, EN and AM files into a temporary directory, runs import_uls on them and
// compares the records, call sign pairs and counts with fixed values. The class does this in SetUp
// before each of its tests, so they share the same input rows but no state. Field 2 ties the rows
// of a licence together across the three files, and a changed row can shift expectations in
// several tests at once. The UlsImportFiles tests write their own files, for input that must be
// refused whole and for a wider HD layout.
class UlsImport : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> hd = {
        hd_line({"1001", "K1ABC", "A", "HA", "01/15/2020", "01/15/2030"}),
        hd_line({"1002", "N2XYZ", "C", "HA", "02/01/2012", "02/01/2022"}),
        hd_line({"1003", "KB3ABC", "E", "HA", "02/01/2010", "02/01/2020"}),
        hd_line({"1004", "W4CLB", "A", "HA", "07/04/2021", "07/04/2031"}),
        hd_line({"1005", "AA5ZZ", "A", "HA", "07/04/2021", "07/04/2031"}),
        hd_line({"1006", "K6DUP", "A", "HA", "03/01/2019", "03/01/2029"}),
        hd_line({"1007", "K6DUP", "A", "HV", "03/01/2021", "03/01/2031"}),
        hd_line({"1008", "KC7ACC", "A", "HA", "12/31/2020", "12/31/2030"}),
        "HD|1009|00001009||KF7BRK|A|HA|01/01/2020",  // a line broken short
        hd_line({"1010", "WA7ABCD", "A", "HA", "01/01/2020", "01/01/2030"}),
        hd_line({"1011", "W8RAC", "A", "HA", "05/05/2015", "05/05/2025"}),
        hd_line({"1012", "KD9PAT", "A", "HA", "06/01/2022", "06/01/2032"}),
        hd_line({"1013", "K0NOS", "A", "ZA", "06/01/2022", "06/01/2032"}),
        hd_line({"1014", "N0BAD", "A", "HA", "", "06/31/2032"}),
        hd_line({"1015", "K2UTF", "A", "HA", "06/01/2022", "06/01/2032"}),
        hd_line({"1016", "K3NOC", "A", "HA", "06/01/2022", "06/01/2032"}),
        hd_line({"1017", "K4ST", "A", "HA", "06/01/2022", "06/01/2032"}),
        hd_line({"1018", "W9DUP", "A", "HA", "06/01/2022", "06/01/2032"}),
        hd_line({"1019", "W9DUP", "A", "HA", "06/01/2020", "06/01/2030"}),
        hd_line({"1020", "K7TWO", "A", "HA", "06/01/2018", "06/01/2028"}),
        hd_line({"1021", "K7TWO", "A", "HA", "06/01/2022", "06/01/2032"}),  // no EN
    };
    // 1001 has two rows, and only the one with entity type L may give the name. 1005 and 1021 have
    // none and are counted for that. 1002, 1003, 1009 and 1010 have none either but must be
    // counted under their own faults, so the count of licences without an EN record stays 2.
    std::vector<std::string> en = {
        en_line({"1001", "K1ABC", "L", "", "John", "q", "Smith", "Jr.", "12 Main St",
                 "Newington", "CT", "061111234", "99", "I"}),
        en_line({"1001", "K1ABC", "CL", "", "Contact", "", "Person", "", "1 Other Rd",
                 "Elsewhere", "NY", "10001", "", "I"}),
        en_line({"1004", "W4CLB", "L", "Maple Ridge Amateur Radio Club", "", "", "", "", "",
                 "Maple Ridge", "WA", "98001", "1234", "B"}),
        en_line({"1006", "K6DUP", "L", "", "Old", "", "Dup", "", "1 Old Rd", "Fresno", "CA",
                 "93650", "", "I"}),
        en_line({"1007", "K6DUP", "L", "", "New", "", "Dup", "", "2 New Rd", "Fresno", "CA",
                 "93650", "", "I"}),
        en_line({"1008", "KC7ACC", "L", "", "Jos\xE9", "", "Mu\xF1oz", "", "1_A Calle Real",
                 "San Jos\xE9", "CA", "95110", "", "I"}),
        en_line({"1011", "W8RAC", "L", "Metro RACES", "", "", "", "", "1 Civic Ctr",
                 "Columbus", "OH", "43215", "", "R"}),
        en_line({"1012", "KD9PAT", "L", "", "Pat", "", "Lee", "", "9 Oak Ln", "Peoria", "IL",
                 "61602", "", "I"}),
        en_line({"1013", "K0NOS", "L", "", "No", "", "Service", "", "1 Rd", "Omaha", "NE",
                 "68102", "", "I"}),
        en_line({"1014", "N0BAD", "L", "", "Bad", "", "Zip", "", "1 Rd", "Omaha", "NE", "ABC",
                 "", "I"}),
        en_line({"1015", "K2UTF", "L", "", "J\xC3\xBCrgen", "", "M\xC3\xBCller", "",
                 "3 Elm St", "Newington", "CT", "06111", "", "I"}),
        en_line({"1016", "K3NOC", "L", "", "No", "", "Class", "", "1 Rd", "Dover", "DE",
                 "19901", "", "I"}),
        en_line({"1017", "K4ST", "L", "", "No", "", "State", "", "1 Rd", "Nowhere", "", "30301",
                 "", "I"}),
        en_line({"1018", "W9DUP", "L", "", "Kept", "", "Later", "", "1 Rd", "Gary", "IN",
                 "46402", "", "I"}),
        en_line({"1019", "W9DUP", "L", "", "Lost", "", "Earlier", "", "1 Rd", "Gary", "IN",
                 "46402", "", "I"}),
        en_line({"1020", "K7TWO", "L", "", "Whole", "", "Record", "", "1 Rd", "Reno", "NV",
                 "89501", "", "I"}),
        "EN|2000|short|line",
    };
    // 1016 has no row here, which leaves K3NOC without an operator class. The clubs 1004 and 1011
    // have a row with an empty class, so theirs has to come from the applicant type in EN.
    std::vector<std::string> am = {
        am_line({"1001", "K1ABC", "E", "KA1XYZ"}), am_line({"1004", "W4CLB", "", ""}),
        am_line({"1006", "K6DUP", "G", ""}),       am_line({"1007", "K6DUP", "A", "WB6OLD"}),
        am_line({"1008", "KC7ACC", "G", ""}),      am_line({"1011", "W8RAC", "", ""}),
        am_line({"1012", "KD9PAT", "P", ""}),      am_line({"1014", "N0BAD", "T", "1234"}),
        am_line({"1015", "K2UTF", "N", "K2UTF"}),  am_line({"1017", "K4ST", "G", ""}),
        am_line({"1018", "W9DUP", "E", ""}),       am_line({"1019", "W9DUP", "E", ""}),
        am_line({"1020", "K7TWO", "G", ""}),       am_line({"1021", "K7TWO", "G", ""}),
    };
    write_lines(dir.str("HD.dat"), hd);                 // CRLF
    write_lines(dir.str("en.DAT"), en, "\r\n");         // any case of the name
    write_lines(dir.str("AM.dat"), am, "\n", false);    // LF, no end at the last line
    std::string error;
    ok = import_uls(dir.str(), data, summary, error);
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test looks up
    // records of a failed import.
    ASSERT_TRUE(ok) << error;
    // Two records with one call sign would fall together here, the last one winning; the
    // comparison with summary.uls.taken guards against that.
    for (const auto& r : data.records) by_call[r.call_sign] = r;
  }

  // A reason that is not in the table gives 0, so a reworded reason fails as a wrong count instead
  // of throwing as at() would.
  long skipped(const std::string& reason) const { return count_of(summary.uls.skipped, reason); }

  TempDir dir;
  UlsData data;
  Summary summary;
  bool ok = false;
  std::map<std::string, writer::Record> by_call;
};

TEST_F(UlsImport, TakesActiveAmateurLicencesOnly) {
  std::vector<std::string> calls;
  for (const auto& [call, r] : by_call) calls.push_back(call);
  // The map sorts by character code, digits before letters, which is why K7TWO stands before
  // KC7ACC.
  EXPECT_EQ(calls, (std::vector<std::string>{"K1ABC", "K2UTF", "K6DUP", "K7TWO", "KC7ACC",
                                             "KD9PAT", "N0BAD", "W4CLB", "W8RAC", "W9DUP"}));
  EXPECT_EQ(summary.uls.read, 21);
  EXPECT_EQ(summary.uls.taken, 10);
  // Each HD line ends up either taken or skipped for exactly one reason, the broken one included:
  // 21 = 10 + 11.
  EXPECT_EQ(summary.uls.read, summary.uls.taken + summary.uls.skipped_total());
}

TEST_F(UlsImport, CountsEverySkippedLicenceByReason) {
  EXPECT_EQ(skipped("licence status C (cancelled)"), 1);
  EXPECT_EQ(skipped("licence status E (expired)"), 1);
  EXPECT_EQ(skipped("licence without a licensee EN record"), 2);   // AA5ZZ, K7TWO
  EXPECT_EQ(skipped("duplicate active call sign (the later grant kept)"), 2);
  EXPECT_EQ(skipped("HD line with too few fields"), 1);
  EXPECT_EQ(skipped("call sign the six-character form cannot hold"), 1);  // WA7ABCD
  EXPECT_EQ(skipped("radio service not HA or HV"), 1);
  EXPECT_EQ(skipped("no operator class, and not a club, RACES or military licence"), 1);
  EXPECT_EQ(skipped("state not two letters"), 1);
  // A bad EN line is no licence, so it is counted apart and stays out of the sum of read, taken
  // and skipped.
  EXPECT_EQ(summary.uls.lines_ignored.at("EN line with too few fields"), 1);
  // Each reason names its first records, with file and line.
  bool named = false;
  for (const auto& m : summary.messages)
    named = named || m == "HD.dat:5: licence without a licensee EN record: AA5ZZ";
  EXPECT_TRUE(named);
}

TEST_F(UlsImport, PersonWithSuffixInitialAndDates) {
  const writer::Record& r = by_call.at("K1ABC");
  EXPECT_EQ(r.surname, "SMITH JR");
  EXPECT_EQ(r.given_name, "JOHN");
  EXPECT_EQ(r.initial, "Q");
  EXPECT_EQ(r.street, "12 MAIN ST");  // the street, not the PO box beside it
  EXPECT_EQ(r.city, "NEWINGTON");
  EXPECT_EQ(r.state, "CT");
  EXPECT_EQ(r.postal_code, "06111");
  EXPECT_EQ(r.licence_class, 'E');
  // Dates are held as a day of the year and a two-digit year: 01/15/2020 gives 15 and 20.
  EXPECT_EQ(r.first_licensed_day, 15);
  EXPECT_EQ(r.first_licensed_year, 20);
  EXPECT_EQ(r.expiration_day, 15);
  EXPECT_EQ(r.expiration_year, 30);
  EXPECT_EQ(r.birth_year, 0);
  EXPECT_EQ(r.where, "en.DAT:1");
}

TEST_F(UlsImport, ClubsAndOtherEntitiesByApplicantType) {
  const writer::Record& club = by_call.at("W4CLB");
  EXPECT_EQ(club.surname, "MAPLE RIDGE AMATEUR RADI");  // cut to 24
  EXPECT_EQ(club.given_name, "");
  // With no street in the EN row, the PO box takes its place; K1ABC has both and keeps the street.
  EXPECT_EQ(club.street, "PO BOX 1234");
  EXPECT_EQ(club.licence_class, 'C');
  const writer::Record& races = by_call.at("W8RAC");
  EXPECT_EQ(races.surname, "METRO RACES");
  EXPECT_EQ(races.licence_class, 'R');
  EXPECT_EQ(by_call.at("KD9PAT").licence_class, 'T');  // P is taken as T
}

TEST_F(UlsImport, AccentedLettersInLatin1AndUtf8) {
  const writer::Record& a = by_call.at("KC7ACC");
  EXPECT_EQ(a.surname, "MUNOZ");
  EXPECT_EQ(a.given_name, "JOSE");
  EXPECT_EQ(a.city, "SAN JOSE");
  // The underscore of 1_A is turned into a blank, which is what the blanked count below must
  // include.
  EXPECT_EQ(a.street, "1 A CALLE REAL");
  // 12/31/2020 is the last day of a leap year, the highest day number there can be.
  EXPECT_EQ(a.first_licensed_day, 366);
  // The same letters arrive here as two UTF-8 bytes each, in a file that also holds single Latin-1
  // bytes, so one encoding cannot be assumed for the whole file. Each pair must become one plain
  // letter: C3 BC gives U.
  const writer::Record& u = by_call.at("K2UTF");
  EXPECT_EQ(u.surname, "MULLER");
  EXPECT_EQ(u.given_name, "JURGEN");
  EXPECT_EQ(summary.uls.text.made_plain, 5);  // E, N, E, U, U
  EXPECT_GE(summary.uls.text.blanked, 1);
}

// K6DUP has the older grant first in the file and W9DUP the newer one, so neither "first wins" nor
// "last wins" would pass both checks.
TEST_F(UlsImport, DuplicateKeepsTheLaterGrantWhicheverComesFirst) {
  EXPECT_EQ(by_call.at("K6DUP").given_name, "NEW");
  EXPECT_EQ(by_call.at("W9DUP").given_name, "KEPT");
  // A later grant that cannot make a record does not push out a whole one.
  EXPECT_EQ(by_call.at("K7TWO").given_name, "WHOLE");
}

// Unlike a bad state or call sign, these faults do not cost the licence its record. Each count is
// 1 over the whole file, so N0BAD must stay the only row with such values.
TEST_F(UlsImport, BadValuesKeptWithACount) {
  const writer::Record& r = by_call.at("N0BAD");
  EXPECT_EQ(r.postal_code, "00000");
  EXPECT_EQ(r.first_licensed_day, 0);
  EXPECT_EQ(r.expiration_day, 0);  // June 31 is no date
  EXPECT_EQ(summary.uls.adjusted.at("ZIP code not of 5 or 9 digits, stored as 00000"), 1);
  EXPECT_EQ(summary.uls.adjusted.at("grant date unreadable, stored as 0"), 1);
  EXPECT_EQ(summary.uls.adjusted.at("expiration date unreadable, stored as 0"), 1);
  EXPECT_EQ(summary.uls.adjusted.at(
                "previous call sign the six-character form cannot hold, not paired"),
            1);
}

TEST_F(UlsImport, PreviousCallSignsBecomePairs) {
  // Copied in the importer's own order, unsorted, so the comparison checks the order of data.xrefs
  // as well. N0BAD's previous call sign 1234 gives no pair, only a count.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& x : data.xrefs) pairs.emplace_back(x.first, x.second);
  // K2UTF names itself, the lost K6DUP's pair went with it.
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{{"K1ABC", "KA1XYZ"},
                                                                     {"K6DUP", "WB6OLD"}}));
  EXPECT_EQ(data.newest_grant, 20220601);
}

TEST(UlsImportFiles, MissingOrForeignFilesAreRefused) {
  TempDir dir;
  UlsData data;
  Summary summary;
  std::string error;
  EXPECT_FALSE(import_uls(dir.str("nothere"), data, summary, error));
  EXPECT_NE(error.find("not a directory"), std::string::npos) << error;

  write_lines(dir.str("HD.dat"), {hd_line({"1", "K1AA", "A", "HA", "", ""})});
  write_lines(dir.str("AM.dat"), {am_line({"1", "K1AA", "E", ""})});
  // Emptied so that the text found below can only come from the next call.
  error.clear();
  EXPECT_FALSE(import_uls(dir.str(), data, summary, error));
  EXPECT_NE(error.find("no EN.dat"), std::string::npos) << error;

  // An AM file given as EN.dat: every line of the wrong type and width.
  write_lines(dir.str("EN.dat"), {am_line({"1", "K1AA", "E", ""}), am_line({"2", "K1AB", "E", ""})});
  error.clear();
  EXPECT_FALSE(import_uls(dir.str(), data, summary, error));
  EXPECT_NE(error.find("2 of 2 lines are not EN records"), std::string::npos) << error;
}

TEST(UlsImportFiles, AFileWithoutLineBreaksIsRefusedNotHeldWhole) {
  TempDir dir;
  write_lines(dir.str("HD.dat"), {hd_line({"1", "K1AA", "A", "HA", "", ""}),
                                  std::string(3 << 20, 'x')});
  // Empty but present, so that a missing file cannot be the cause of the refusal.
  write_lines(dir.str("EN.dat"), {});
  write_lines(dir.str("AM.dat"), {});
  UlsData data;
  Summary summary;
  std::string error;
  EXPECT_FALSE(import_uls(dir.str(), data, summary, error));
  EXPECT_NE(error.find("line 2 is longer than"), std::string::npos) << error;
}

TEST(UlsImportFiles, LaterHdLayoutWithMoreFieldsIsRead) {
  TempDir dir;
  // 51 fields are a minimum and not an exact width; the extra ones up to 59 do not move those read
  // by position. The dates are left empty, which does not stop the record either.
  write_lines(dir.str("HD.dat"),
              {uls_line("HD", 59, {{2, "7"}, {5, "K1LAY"}, {6, "A"}, {7, "HA"}})});
  write_lines(dir.str("EN.dat"), {en_line({"7", "K1LAY", "L", "", "Lay", "", "Out", "", "1 Rd",
                                           "Hartford", "CT", "06101", "", "I"})});
  write_lines(dir.str("AM.dat"), {am_line({"7", "K1LAY", "G", ""})});
  UlsData data;
  Summary summary;
  std::string error;
  ASSERT_TRUE(import_uls(dir.str(), data, summary, error)) << error;
  // Must be fatal, since the next line indexes the first record.
  ASSERT_EQ(data.records.size(), 1u);
  EXPECT_EQ(data.records[0].licence_class, 'G');
}

}  // namespace
}  // namespace tev::importer
