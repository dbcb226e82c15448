// The counts file of an FCC directory: each file checked against the record
// count it gives, in whichever of the plain forms it is written, a file cut
// short refused with its name; and a run whose set holds far fewer licences
// than the one it replaces refused unless --allow-shrink is given.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/import/uls_fixture.h"
#include "tests/support/files.h"
#include "tests/support/records.h"
#include "tools/importer/importer.h"
#include "tools/importer/uls_import.h"

namespace tev::importer {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// n licences of persons in Newington, numbered from `first`.
UlsFiles licences(int n, int first = 0) {
  // Each licence gets one row in each of HD, EN and AM under the same number and call sign, so all
  // three files hold exactly n records. The counts in the tests below rely on that.
  UlsFiles f;
  for (int i = first; i < first + n; ++i) {
    const std::string usi = std::to_string(1000 + i), call = tev::test::numbered_call(i);
    f.hd.push_back(hd_line({usi, call, "A", "HA", "01/10/2020", "01/10/2030"}));
    f.en.push_back(en_line({usi, call, "L", "", "Ann", "", "Able", "", "1 Main St", "Newington", "CT",
                            "06111", "", "I"}));
    f.am.push_back(am_line({usi, call, "G", ""}));
  }
  return f;
}

struct Read {
  bool ok = false;
  std::string error;
  UlsData data;
  Summary summary;
};

// Runs only the reading step, so no data files are written. The error and the summary come back
// even when the directory is refused.
Read read_dir(const TempDir& dir) {
  Read r;
  r.ok = import_uls(dir.str("uls"), r.data, r.summary, r.error);
  return r;
}

TEST(UlsCounts, EachPlainFormOfTheCountsFileIsReadAndChecked) {
  // The name may stand before or after its count, with or without .dat or a path, in either case,
  // and with a blank, a colon or a '|' between. The numbers in the date line must not be taken for
  // counts, and the CO.dat line adds nothing to the files checked.
  const std::string forms[] = {
      "HD.dat 3\nEN.dat 3\nAM.dat 3\n",
      "3 HD.dat\n3 EN.dat\n3 AM.dat\n",
      "File Creation Date: Sun Dec 27 2026\n   3 /mnt/uls/l_amat/HD.dat\n   3 /mnt/uls/l_amat/EN.dat\n"
      "   3 /mnt/uls/l_amat/AM.dat\n  17 /mnt/uls/l_amat/CO.dat\n",
      "HD|3\r\nEN|3\r\nAM|3\r\n",
      "hd 3\nen 3\nam 3\n",
      "HD.dat: 3 records\n",  // only HD.dat counted: EN.dat and AM.dat are not checked
  };
  for (const std::string& counts : forms) {
    SCOPED_TRACE(counts);
    TempDir dir;
    write_uls_dir(dir.path / "uls", licences(3));
    tev::test::write_file(dir.str("uls/counts"), counts);
    Read r = read_dir(dir);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.data.records.size(), 3u);
    ASSERT_EQ(r.summary.uls_dirs.size(), 1u);
    EXPECT_TRUE(r.summary.uls_dirs[0].counts_file);
    // The expected number is worked out from the text: only the last form names no EN file, so
    // there one file is checked, and three in the others.
    EXPECT_EQ(r.summary.uls_dirs[0].checked, counts.find("EN") == std::string::npos &&
                                                     counts.find("en") == std::string::npos ? 1 : 3);
  }
}

TEST(UlsCounts, AFileThatDoesNotHoldItsCountIsRefusedByName) {
  // A mismatch is refused in both directions, with too few records (3 against 4) and too many (3
  // against 2). Two different counts for one file are refused even though one of them, 3, is
  // right.
  struct Case {
    std::string counts;
    std::string said;
  } cases[] = {
      {"HD.dat 4\nEN.dat 3\nAM.dat 3\n", "HD.dat holds 3 records where its counts file says 4"},
      {"HD.dat 3\nEN.dat 3\nAM.dat 2\n", "AM.dat holds 3 records where its counts file says 2"},
      {"HD.dat 3\nEN.dat 30\n", "EN.dat holds 3 records where its counts file says 30"},
      {"HD.dat 3\nHD.dat 4\n", "counts: HD.dat is given two counts, 3 and 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counts);
    TempDir dir;
    write_uls_dir(dir.path / "uls", licences(3));
    tev::test::write_file(dir.str("uls/counts"), c.counts);
    Read r = read_dir(dir);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.said), std::string::npos) << r.error;
    // The directory is named as well, since several can be given and each has files of the same
    // names.
    EXPECT_NE(r.error.find("--uls " + dir.str("uls")), std::string::npos) << r.error;
  }
}

// The count 3 matches the records after joining, the count 4 the lines as they stand in the file;
// either one is accepted.
TEST(UlsCounts, ARecordBrokenOverTwoLinesMatchesByRecordsOrByLines) {
  for (const char* en_count : {"3", "4"}) {
    SCOPED_TRACE(en_count);
    TempDir dir;
    UlsFiles f = licences(3);
    // A line break inside a free text of the second EN row: 4 lines, 3 records.
    std::string& en = f.en[1];
    en.replace(en.find("1 Main St"), 9, "1 Main\r\nSt");
    write_uls_dir(dir.path / "uls", f);
    tev::test::write_file(dir.str("uls/counts"), std::string("EN.dat ") + en_count +
                                                     "\nHD.dat 3\nAM.dat 3\n");
    Read r = read_dir(dir);
    EXPECT_TRUE(r.ok) << r.error;
  }
}

TEST(UlsCounts, TheSummarySaysTheCountsWithOrWithoutACountsFile) {
  for (bool with : {true, false}) {
    TempDir dir;
    write_uls_dir(dir.path / "uls", licences(2));
    // The name is in capitals here and in small letters in the other tests; both must be found.
    if (with) tev::test::write_file(dir.str("uls/COUNTS"), "HD.dat 2\nEN.dat 2\nAM.dat 2\n");
    Read r = read_dir(dir);
    ASSERT_TRUE(r.ok) << r.error;
    std::ostringstream out;
    print_summary(r.summary, out);
    // The whole line is compared, so the file order HD, EN, AM and the ending for each case are
    // fixed too.
    const std::string line = "  " + dir.str("uls") + ": 2 licences added, 0 replaced, 0 removed; records: HD 2, EN 2, AM 2" +
                             (with ? " (3 files checked against its counts file)\n" : " (no counts file)\n");
    EXPECT_NE(out.str().find(line), std::string::npos) << out.str();
  }
}

// ---- A set that shrinks ------------------------------------------------

struct ImportRun {
  int code = -1;
  std::string out, err;
};

// Replaces the input but leaves the out directory alone, so a second call with the same dir meets
// the set the first one wrote. That is what the shrink check compares against.
ImportRun import_into(const TempDir& dir, int n, bool allow_shrink, int canada = 0) {
  tev::test::remove_tree(dir.str("uls"));
  write_uls_dir(dir.path / "uls", licences(n));
  ImportOptions o{{dir.str("uls")}, "", "", dir.str("out")};
  if (canada > 0) {
    std::vector<std::string> lines{kIsedHeader};
    for (int i = 0; i < canada; ++i) {
      // The first character of the numbered call gives way to VE, because the list importer takes
      // only call signs beginning with V.
      std::string call = "VE" + tev::test::numbered_call(i).substr(1);
      lines.push_back(ised_line({call, "Jean", "Roy", "1 Rue", "Laval", "QC", "H7A 1A1"}));
    }
    write_lines(dir.str("amateur_delim.txt"), lines);
    // Set only when a list was asked for, so a list file left by an earlier call is not read
    // again.
    o.ised_file = dir.str("amateur_delim.txt");
  }
  o.allow_shrink = allow_shrink;
  std::ostringstream out, err;
  ImportRun r;
  r.code = run_import(o, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

TEST(ImportShrink, FarFewerLicencesThanTheSetReplacedAreRefusedUnlessAllowed) {
  // The limit is 90 % of the earlier set and is itself allowed: of 20 licences, 18 pass and 17,
  // which is 85 %, are refused.
  struct Case {
    int earlier, now;
    bool allow;
    int code;
  } cases[] = {
      {20, 18, false, 0},   // 90 %: a week's changes
      {20, 17, false, 1},   // fewer than 90 %
      {20, 1, false, 1},    // a cut weekly file
      {20, 1, true, 0},     // asked for
      {20, 40, false, 0},   // growing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.earlier) + " -> " + std::to_string(c.now) + (c.allow ? " allowed" : ""));
    TempDir dir;
    // The first run finds no earlier set to compare with, so it needs no permission.
    ASSERT_EQ(import_into(dir, c.earlier, false).code, 0);
    const std::string before = tev::test::read_file(dir.str("out/TEVDB1.DAT"));
    ImportRun r = import_into(dir, c.now, c.allow);
    EXPECT_EQ(r.code, c.code) << r.err;
    if (c.code == 1) {
      // The 20 is written out because every case starts from 20; a case with another earlier
      // number needs this text changed.
      EXPECT_NE(r.err.find(dir.str("out") + " holds 20 US licences, the new set only " + std::to_string(c.now) +
                           " (fewer than 90 %): an input may be cut short; --allow-shrink replaces it all the same"),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
      // Compared inside EXPECT_TRUE so that a failure does not print the binary contents of both
      // files.
      EXPECT_TRUE(tev::test::read_file(dir.str("out/TEVDB1.DAT")) == before) << "the earlier set replaced";
      // A refused run must not leave files with a leading dot behind in the output directory
      // either.
      for (const std::string& n : tev::test::list_dir(dir.str("out"))) EXPECT_NE(n[0], '.') << n;
    } else {
      // This works because every accepted case changes the number of licences; a case with equal
      // numbers could give the same bytes.
      EXPECT_FALSE(tev::test::read_file(dir.str("out/TEVDB1.DAT")) == before) << "the set not replaced";
    }
  }
}

TEST(ImportShrink, TheCanadaDataBaseIsCheckedWhenTheIsedListIsGiven) {
  TempDir dir;
  ASSERT_EQ(import_into(dir, 10, false, 20).code, 0);
  // The US number stays at 10, so only the Canadian fall from 20 to 3 can cause the refusal. Each
  // data base is held to the limit on its own.
  ImportRun r = import_into(dir, 10, false, 3);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(" holds 20 Canadian licences, the new set only 3 (fewer than 90 %)"), std::string::npos)
      << r.err;
  // Without the list the set has no Canada data base: that is asked for.
  EXPECT_EQ(import_into(dir, 10, false).code, 0);
  // The earlier Canada file must be gone, not left over beside a newer US set.
  EXPECT_FALSE(fs::exists(dir.path / "out" / "TEVDBVE.DAT"));
}

TEST(ImportShrink, TheOptionIsParsed) {
  std::string error;
  // The option stands between the input and the output directory and must not be taken for either.
  // Without it the flag stays false.
  auto o = parse_import_args({"--uls", "d", "--allow-shrink", "out"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->allow_shrink);
  o = parse_import_args({"--uls", "d", "out"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_FALSE(o->allow_shrink);
}

}  // namespace
}  // namespace tev::importer
