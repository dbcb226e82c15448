// Bad input: each fault gets a message naming the place, the field and the
// problem, and nothing is written at all.
#include <gtest/gtest.h>

#include <functional>

#include "tests/writer/helpers.h"
#include "tools/writer/output_dir.h"
#include "tools/writer/prepare.h"

namespace writer_test {
namespace {

using tev::writer::write_data_set;

// Feeds the writer faulty data sets and checks that it refuses them with a useful message and
// leaves the disk as it was. Each row of the table holds a function that spoils a fresh
// small_set() and a piece of the message that write_data_set must then return. The tests after it
// probe the size limits on both sides of their edges, make a write fail half-way over an existing
// set, and replace one set by another. They list the parent directory as well as the target, so
// leftovers beside the target are noticed too.
struct BadCase {
  const char* name;
  std::function<void(DataSet&)> spoil;
  const char* message;  // expected part of the message
};

Record& m(DataSet& s, int i) {
  s.main[i].where = "main.csv:" + std::to_string(i + 2);
  return s.main[i];
}

// Used for texts one character over a limit, such as 25 for a surname of at most 24; being plain
// capitals, they can fail only by their length.
std::string letters(int n) { return std::string(n, 'A'); }

// The rows depend on the contents of small_set(): "w1aw" clashes only because record 0 holds that
// call sign, and the small letters show that case is ignored. Rows that set no place expect a name
// counted from 1, so main[2] is "main record 3". Where a row expects only the field and the
// problem, the place is not checked.
const BadCase bad_cases[] = {
    {"grave accent", [](DataSet& s) { m(s, 3).surname = "SMI`TH"; }, "main.csv:5: surname: character \"`\""},
    {"underscore", [](DataSet& s) { m(s, 0).street = "1_MAIN"; }, "main.csv:2: street: character \"_\""},
    {"tab", [](DataSet& s) { m(s, 0).city = "NEW\tYORK"; }, "main.csv:2: city: character \"\\x09\""},
    {"byte above 127", [](DataSet& s) { m(s, 0).given_name = "JOS\xC3\xA9"; }, "main.csv:2: given_name: character"},
    {"surname 25", [](DataSet& s) { m(s, 1).surname = letters(25); }, "main.csv:3: surname: \"" "AAAAAAAAAAAAAAAAAAAAAAAAA\" is longer than 24"},
    {"given 12", [](DataSet& s) { m(s, 1).given_name = letters(12); }, "given_name: \"AAAAAAAAAAAA\" is longer than 11"},
    {"street 36", [](DataSet& s) { m(s, 1).street = letters(36); }, "main.csv:3: street:"},
    {"city 21", [](DataSet& s) { m(s, 1).city = letters(21); }, "city: \"AAAAAAAAAAAAAAAAAAAAA\" is longer than 20"},
    {"state one", [](DataSet& s) { m(s, 1).state = "N"; }, "main.csv:3: state: \"N\" is not exactly two characters"},
    {"state three", [](DataSet& s) { m(s, 1).state = "NYC"; }, "main.csv:3: state: \"NYC\" is longer than 2"},
    {"state empty", [](DataSet& s) { m(s, 1).state = ""; }, "main.csv:3: state: \"\" is not exactly two"},
    {"initial two", [](DataSet& s) { m(s, 2).initial = "AB"; }, "main.csv:4: initial: \"AB\" is not empty or one letter"},
    {"initial digit", [](DataSet& s) { m(s, 2).initial = "1"; }, "main.csv:4: initial: \"1\""},
    {"call no digit", [](DataSet& s) { m(s, 4).call_sign = "KABC"; }, "main.csv:6: call_sign: \"KABC\" is not a call sign"},
    {"call long suffix", [](DataSet& s) { m(s, 4).call_sign = "K1ABCD"; }, "call_sign: \"K1ABCD\" is not a call sign"},
    {"call empty", [](DataSet& s) { m(s, 4).call_sign = ""; }, "main.csv:6: call_sign: \"\" is not a call sign"},
    {"call twice", [](DataSet& s) { m(s, 0); m(s, 5).call_sign = "w1aw"; }, "call_sign: \"w1aw\" appears twice (also at main.csv:2)"},
    {"zip four", [](DataSet& s) { m(s, 0).postal_code = "6111"; }, "main.csv:2: postal_code: \"6111\" is not a five-digit ZIP code"},
    {"zip letter", [](DataSet& s) { m(s, 0).postal_code = "0611A"; }, "postal_code: \"0611A\" is not a five-digit"},
    {"zip plus four", [](DataSet& s) { m(s, 0).postal_code = "06111-1234"; }, "is not a five-digit ZIP code"},
    {"class", [](DataSet& s) { m(s, 0).licence_class = 'Z'; }, "main.csv:2: licence_class: \"Z\" is not one of N T G A E C R M"},
    {"V call in main", [](DataSet& s) { m(s, 0).call_sign = "VE1AB"; }, "main.csv:2: call_sign: \"VE1AB\" begins with V"},
    {"birth year", [](DataSet& s) { m(s, 0).birth_year = 100; }, "main.csv:2: birth_year: 100 is outside 0 to 99"},
    {"birth day", [](DataSet& s) { m(s, 0).birth_day = 512; }, "birth_day: 512 is outside 0 to 511"},
    {"expiration year", [](DataSet& s) { m(s, 0).expiration_year = 128; }, "expiration_year: 128"},
    {"first licensed day", [](DataSet& s) { m(s, 0).first_licensed_day = -1; }, "first_licensed_day: -1"},
    {"record without where", [](DataSet& s) { s.main[2].city = letters(21); }, "main record 3: city:"},
    {"no main records", [](DataSet& s) { s.main.clear(); }, "main data base: no records"},
    {"Canada postal", [](DataSet& s) { s.canada[1].postal_code = "V6B1A"; }, "Canada record 2: postal_code: \"V6B1A\" is not a Canadian postal code"},
    {"Canada postal order", [](DataSet& s) { s.canada[1].postal_code = "6VB1A1"; }, "is not a Canadian postal code"},
    {"Canada non-V call", [](DataSet& s) { s.canada[0].call_sign = "K1ZZ"; }, "Canada record 1: call_sign: \"K1ZZ\" does not begin with V"},
    {"Canada duplicate", [](DataSet& s) { s.canada[2].call_sign = "ve3xyz"; }, "Canada record 3: call_sign: \"ve3xyz\" appears twice"},
    {"ZIP text 32", [](DataSet& s) { s.zips[0].where = "zip.csv:2"; s.zips[0].text = letters(32); }, "zip.csv:2: text: \"" "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\" is longer than 31"},
    {"ZIP text control", [](DataSet& s) { s.zips[0].text = "A\nB"; }, "ZIP record 1: text: character \"\\x0A\""},
    {"ZIP code", [](DataSet& s) { s.zips[1].zip = "ABCDE"; }, "ZIP record 2: zip: \"ABCDE\" is not a five-digit ZIP code"},
    {"ZIP twice", [](DataSet& s) { s.zips[3].zip = "06111"; }, "ZIP record 4: zip: \"06111\" appears twice (also at ZIP record 1)"},
    {"xref first", [](DataSet& s) { s.xrefs[1].first = "K1"; }, "cross-reference record 2: first: \"K1\" is not a call sign"},
    {"xref second", [](DataSet& s) { s.xrefs[2].where = "x.csv:9"; s.xrefs[2].second = "12AB"; }, "x.csv:9: second: \"12AB\""},
    {"user call", [](DataSet& s) { s.users[0].call_sign = "USER"; }, "user record 1: call_sign: \"USER\" is not a call sign"},
    {"user twice", [](DataSet& s) { s.users[2].call_sign = "k4onl"; }, "user record 3: call_sign: \"k4onl\" appears twice (also at user record 1)"},
    {"user surname", [](DataSet& s) { s.users[1].surname = letters(25); }, "user record 2: surname:"},
    {"user state", [](DataSet& s) { s.users[1].state = "X"; }, "user record 2: state:"},
    {"too many users", [](DataSet& s) { s.users.resize(1001, s.users[0]); }, "user data base: 1001 entries, more than its capacity of 1000"},
    {"label", [](DataSet& s) { s.label = "TOOLONGLABEL"; }, "label: \"TOOLONGLABEL\" must be 1 to 9 characters"},
    {"description", [](DataSet& s) { s.description = letters(25); }, "description:"},
    {"description control", [](DataSet& s) { s.description = "A\rB"; }, "description: \"A\\x0DB\" holds a character"},
    {"version", [](DataSet& s) { s.version = 3; }, "version: 3 is not 1 or 2"},
};

TEST(WriterErrors, EachBadInputIsNamedAndNothingIsWritten) {
  for (const BadCase& c : bad_cases) {
    SCOPED_TRACE(c.name);
    TempDir parent;
    // The set is built anew for every case, so each run contains one fault and the message cannot
    // come from an earlier one.
    DataSet s = small_set();
    c.spoil(s);
    auto r = write_data_set(s, parent.file("out"));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    // The parent is listed, not "out", so a target directory or a temporary one left beside it
    // would both fail the case.
    EXPECT_TRUE(list_dir(parent.path).empty()) << "something was written";
  }
}

TEST(WriterErrors, LimitsOfTheIndexTablesAndTheZipFile) {
  // The count check is called directly, which tests the edge without building a million records.
  // Twenty bits hold values up to 1048575, so that count passes and the next one does not.
  EXPECT_EQ(tev::writer::record_count_problem(1048575, false), "");
  EXPECT_EQ(tev::writer::record_count_problem(1048576, false),
            "main data base: 1048576 records, more than the 1048575 that 20-bit index entries can address");
  EXPECT_NE(tev::writer::record_count_problem(0, true).find("Canada data base: no records"), std::string::npos);

  TempDir parent;
  DataSet s = small_set();
  s.zips.clear();
  for (int i = 0; i < 30000; ++i) {
    // Adding 100000 and dropping the leading 1 pads the number with zeros to five digits: 7
    // becomes "00007".
    std::string z = std::to_string(100000 + i).substr(1);
    // Each text has 12 + 5 + 1 + 13 = 31 characters, the longest one allowed, and its number makes
    // it different from all others. No single record is at fault, so the refusal must come from
    // the texts taken together.
    s.zips.push_back({z, "TEXT NUMBER " + z + " " + letters(13), ""});
  }
  auto r = write_data_set(s, parent.file("out"));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("no longer fit the 20-bit text offsets"), std::string::npos) << r.message;

  s.zips.clear();
  // Empty texts keep the limit on text offsets out of play, so only the number of codes, 00000 to
  // 65535, can be refused.
  for (int i = 0; i < 65536; ++i) s.zips.push_back({std::to_string(100000 + i).substr(1), "", ""});
  r = write_data_set(s, parent.file("out"));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("65536 ZIP codes, more than the 65535"), std::string::npos) << r.message;
  // With one code less the count is exactly 65535, which must still be written; this shows that
  // the limit itself is included.
  s.zips.pop_back();
  r = write_data_set(s, parent.file("out"));
  EXPECT_TRUE(r.ok) << r.message;
}

TEST(WriterErrors, AFailedRunLeavesTheOldSetUntouched) {
  TempDir parent;
  std::string out = parent.file("data");
  DataSet good = small_set();
  ASSERT_TRUE(write_data_set(good, out).ok);
  auto before = list_dir(out);
  // The contents are kept along with the names, since a file rewritten in place would leave the
  // directory listing unchanged.
  std::string tevdb1 = read_file(out + "/TEVDB1.DAT");

  DataSet bad = small_set();
  bad.description = "NEW";
  bad.main[7].surname = "~";
  EXPECT_FALSE(write_data_set(bad, out).ok);
  EXPECT_EQ(list_dir(out), before);
  EXPECT_EQ(read_file(out + "/TEVDB1.DAT"), tevdb1);
  // Only the target may be in the parent, so the refused run has left no directory of its own next
  // to it.
  EXPECT_EQ(list_dir(parent.path), std::vector<std::string>{"data"});

  // A write that fails half-way: the temporary directory goes away too.
  tev::writer::fail_write_of("TEVDB3.DAT");
  auto r = write_data_set(good, out);
  // The forced failure stays set until it is cleared. It is removed right after the one call,
  // before any check, so that later writes of TEVDB3.DAT in this process are not hit by it.
  tev::writer::fail_write_of("");
  EXPECT_FALSE(r.ok);
  // The set itself is good and was written before, so only the forced failure can stop this run,
  // and the message must name the file concerned.
  EXPECT_NE(r.message.find("TEVDB3.DAT: cannot write file"), std::string::npos) << r.message;
  EXPECT_EQ(list_dir(out), before);
  EXPECT_EQ(read_file(out + "/TEVDB1.DAT"), tevdb1);
  EXPECT_EQ(list_dir(parent.path), std::vector<std::string>{"data"});

  // The target exists but is a file.
  write_file(parent.file("plain"), "x");
  r = write_data_set(good, parent.file("plain"));
  EXPECT_FALSE(r.ok);
  // A plain file in the target's place is refused and keeps its contents; it is not replaced by a
  // directory.
  EXPECT_EQ(read_file(parent.file("plain")), "x");
}

TEST(WriterErrors, ANewSetReplacesTheOldOneAndKeepsTheUserDataBase) {
  TempDir parent;
  std::string out = parent.file("data");
  ASSERT_TRUE(write_data_set(small_set(), out).ok);
  // This name differs from the writer's own only in case. It must be gone after the next run, or
  // an old file would remain beside a set that has no such part.
  write_file(out + "/tevdbb.dat", "stale copy in small letters");
  write_file(out + "/README.TXT", "mine");
  std::string userdb = read_file(out + "/USERDB.DAT");
  // Only the main records and a label are filled in, so the optional files of the first set have
  // no successor and must disappear.
  DataSet plain;
  plain.main = small_set().main;
  plain.label = "NEWSET";
  ASSERT_TRUE(write_data_set(plain, out).ok);
  // README.TXT stays because it is not part of a set, and USERDB.DAT stays although the new set
  // has no user entries.
  EXPECT_EQ(list_dir(out), (std::vector<std::string>{"README.TXT", "TEVDB1.DAT", "TEVDB2.DAT", "TEVDB3.DAT",
                                                     "TEVDB4.DAT", "USERDB.DAT"}));
  EXPECT_EQ(read_file(out + "/USERDB.DAT"), userdb);
  // The new label has six characters, so only that many bytes are compared.
  EXPECT_EQ(read_file(out + "/TEVDB1.DAT").substr(0, 6), "NEWSET");
}

}  // namespace
}  // namespace writer_test
