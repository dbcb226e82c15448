// Trustees of club licences: TEVDBT.DAT as the writer makes it (and
// refuses to), checked at load (a file of another set named as out of
// date, a damaged one left out while the rest serves) and function 68
// answering from it.
#include <string>
#include <vector>

#include "platform/fault_file.h"
#include "service/files.h"
#include "service/trustees.h"
#include "tests/engine/fixture.h"

namespace engine_test {
namespace {

using tev::platform::FaultFileOps;
using tev::platform::FaultRule;

constexpr int fn_trustee = 68;

// clang-format off
const std::vector<tev::writer::TrusteePair> trustees = {
    // licence    trustee
    {"W1AW",     "K1ABC",  ""},
    {"N1XYZ",    "kb1zzz", ""},   // small letters
    {"A1A",      "WA9ZZZ", ""},   // the shortest call
    {"KA1ABC",   "N1XYZ",  ""},   // a trustee who is a licence of the set
    {"WZ9ZZZ",   "A1A",    ""},   // the longest, last in key order
};
// clang-format on

DataSet set_with_trustees() {
  DataSet s = small_set();
  s.with_trustees = true;
  s.trustees = trustees;
  return s;
}

Request trustee_req(const std::string& call) {
  Request r = request(fn_trustee);
  put_text(r, 4, call);
  return r;
}

class TrusteesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    write_set(set_with_trustees(), dir.path);
  }
  std::string file() const { return dir.path + "/TEVDBT.DAT"; }
  std::string load_message() { return load_message_of(dir.path); }
  void expect_set_serves() {
    Reply r = call(findcall_req("W1AW"));
    EXPECT_EQ(r.status(), 0);
    EXPECT_EQ(r.rr_text(tev::rr::city), "NEWINGTON");
    EXPECT_EQ(call(getxref_req("W1AW")).status(), 0);
  }
  TempDir dir;
};

TEST_F(TrusteesTest, AnswersTheTrusteeOfEveryKindOfCall) {
  ASSERT_EQ(load_message(), "<ok>");
  EXPECT_STREQ(tev::trustees_warning(), "");
  EXPECT_EQ(tev::option_mask & tev::option_trustees, tev::option_trustees);
  struct Case {
    const char* call;
    int status;
    const char* trustee;
  };
  const Case cases[] = {
      {"W1AW", 0, "K1ABC"},
      {"w1aw", 0, "K1ABC"},     // small letters asked
      {"N1XYZ", 0, "KB1ZZZ"},   // kept in capitals
      {"A1A", 0, "WA9ZZZ"},
      {"KA1ABC", 0, "N1XYZ"},
      {"WZ9ZZZ", 0, "A1A"},
      {"K1ABC", 1, ""},         // a trustee is no licence with one
      {"W1AX", 1, ""},          // beside an entry
      {"A1", 2, ""},            // no suffix
      {"AAA1A", 2, ""},         // three letters before the digit
      {"W1ABCD", 2, ""},        // four after it
      {"1ABC", 2, ""},
      {"W11A", 2, ""},
      {"W1 A", 2, ""},
      {"W1-A", 2, ""},
      {"", 2, ""},
      {"W1AW ", 2, ""},         // a blank is no part of a call sign
  };
  for (const Case& c : cases) {
    Reply r = call(trustee_req(c.call), 0xEE);
    EXPECT_EQ(r.status(), c.status) << c.call;
    EXPECT_EQ(r.text(4), c.trustee) << c.call;
    EXPECT_EQ(r.u16(2), 0) << c.call;
    for (int k = 4 + static_cast<int>(std::string(c.trustee).size()); k < 11; ++k)
      EXPECT_EQ(r.b[k], 0) << c.call << " byte " << k;
    EXPECT_EQ(r.b[11], 0xEE) << c.call;  // nothing written behind the reply
  }
  // Seven characters with no zero: read to the field's end and refused.
  Request full = request(fn_trustee);
  put_text(full, 4, "WA1ABCD");
  EXPECT_EQ(call(full).status(), 2);
  // The data base selected does not matter: one file beside both.
  Request ve = trustee_req("W1AW");
  ve[3] = 1;
  EXPECT_EQ(call(ve).status(), 0);
}

TEST_F(TrusteesTest, NoFileOrAClosedSetMeansNoTrustee) {
  remove_file(file());
  ASSERT_EQ(load_message(), "<ok>");
  EXPECT_EQ(tev::option_mask & tev::option_trustees, 0);
  EXPECT_EQ(call(trustee_req("W1AW")).status(), 1);
  EXPECT_EQ(call(trustee_req("W1")).status(), 2);
  expect_set_serves();
  write_set(set_with_trustees(), dir.path);
  ASSERT_EQ(load_message(), "<ok>");
  ASSERT_EQ(call(trustee_req("W1AW")).status(), 0);
  tev::close_data_files();
  EXPECT_EQ(tev::trustees_fd, -1);
  EXPECT_EQ(call(trustee_req("W1AW")).status(), 1);
}

TEST_F(TrusteesTest, FileOfAnotherSetIsNamedAsOutOfDate) {
  patch(file(), 0, "TEV999999");
  EXPECT_EQ(load_message(), "\x01" "TRUSTEES ");
  EXPECT_EQ(tev::trustees_fd, -1);
  EXPECT_EQ(call(trustee_req("W1AW")).status(), 1);
  expect_set_serves();
}

TEST_F(TrusteesTest, EveryOptionFileOutOfDateFitsTheList) {
  DataSet s = set_with_trustees();
  s.with_positions = true;
  s.positions = {{"02101", 42370567, -71026964, ""}};
  write_set(s, dir.path);
  for (const char* n : {"TEVDBI.DAT", "TEVDBX.DAT", "TEVDBB.DAT", "TEVDBL.DAT", "TEVDBT.DAT"})
    patch(dir.path + "/" + n, 3, "?");
  EXPECT_EQ(load_message(), "\x01" "BIRTHDATE EXPIRATION FIRST-LICENSED POSITIONS TRUSTEES ");
}

TEST_F(TrusteesTest, DamagedFileIsLeftOutAndTheRestServes) {
  const long entries = 148;
  const long size = entries + 8 * static_cast<long>(trustees.size());
  const std::string good = read_file(file());
  ASSERT_EQ(static_cast<long>(good.size()), size);
  const std::string first_key = good.substr(entries, 4), second_key = good.substr(entries + 8, 4);
  struct Case {
    const char* what;
    long truncate_to;  // -1: keep the size
    long patch_at;     // -1: no patch
    std::string bytes;
    const char* says;
  };
  const Case cases[] = {
      {"header cut short", 100, -1, "", "cut short"},
      {"no entry count", 146, -1, "", "cut short"},
      {"one byte short", size - 1, -1, "", "size"},
      {"one entry short", size - 8, -1, "", "size"},
      {"a byte behind", size + 1, -1, "", "size"},
      {"count one more", -1, 144, le32(6), "size"},
      {"count one less", -1, 144, le32(4), "size"},
      {"count all ones", -1, 144, le32(0xFFFFFFFFu), "more entries"},
      {"two entries swapped", -1, entries, second_key + "\0\0\0\0" + first_key, "out of order"},
      {"a licence twice", -1, entries + 8, first_key, "out of order"},
      {"a licence key with bit 31", -1, entries + 16 + 3, "\x80", "no call sign"},
      {"a trustee key with bit 15", -1, entries + 4 + 1, "\x80", "no call sign"},
      {"a letter code of 27", -1, entries + 4, "\x1B", "no call sign"},
      {"a digit of 10", -1, entries + 4 + 3, "\x28", "no call sign"},
      {"a key of no suffix", -1, entries + 4, le32(1 | (1u << 26)), "no call sign"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tev::reset_engine();
    write_file(file(), good);
    if (c.truncate_to >= 0) truncate_file(file(), c.truncate_to);
    if (c.patch_at >= 0) patch(file(), c.patch_at, c.bytes);
    EXPECT_EQ(load_message(), "<ok>");
    const std::string warning = tev::trustees_warning();
    EXPECT_NE(warning.find("TEVDBT.DAT"), std::string::npos) << warning;
    EXPECT_NE(warning.find(c.says), std::string::npos) << warning;
    EXPECT_EQ(tev::trustees_fd, -1);
    EXPECT_EQ(tev::option_mask & tev::option_trustees, 0);
    EXPECT_EQ(call(trustee_req("W1AW")).status(), 1);
    expect_set_serves();
  }
  // A sound file loaded after a damaged one answers again, with no warning.
  tev::reset_engine();
  write_file(file(), good);
  EXPECT_EQ(load_message(), "<ok>");
  EXPECT_STREQ(tev::trustees_warning(), "");
  EXPECT_EQ(call(trustee_req("W1AW")).status(), 0);
}

TEST_F(TrusteesTest, EmptyFileIsSound) {
  DataSet s = set_with_trustees();
  s.trustees.clear();
  write_set(s, dir.path);
  EXPECT_EQ(file_size(file()), 148);
  ASSERT_EQ(load_message(), "<ok>");
  EXPECT_EQ(tev::option_mask & tev::option_trustees, tev::option_trustees);
  EXPECT_EQ(call(trustee_req("W1AW")).status(), 1);
}

TEST_F(TrusteesTest, EntryThatCannotBeReadRaisesItsCode) {
  FaultFileOps faults;
  ASSERT_EQ(load_message(), "<ok>");
  FaultRule r;
  r.file_name = "TEVDBT.DAT";
  r.from_offset = 148;
  r.keep_bytes = 5;
  faults.add_rule(r);
  Reply reply = call(trustee_req("W1AW"));
  EXPECT_EQ(reply.status(), 4);
  EXPECT_EQ(reply.error(), 21);
  // A bad request is answered before any read.
  EXPECT_EQ(call(trustee_req("W1")).status(), 2);
  faults.clear_rules();
  EXPECT_EQ(call(trustee_req("W1AW")).status(), 0);
}

TEST(TrusteeWriter, RefusesWhatTheFileCannotHold) {
  struct Case {
    const char* what;
    std::vector<tev::writer::TrusteePair> pairs;
    const char* says;
  };
  const Case cases[] = {
      {"a licence call no call sign", {{"W1", "K1ABC", "t.csv:2"}}, "t.csv:2: call_sign: \"W1\" is not a call sign"},
      {"a trustee no call sign", {{"W1AW", "K1ABCD", "t.csv:2"}}, "t.csv:2: trustee: \"K1ABCD\" is not a call sign"},
      {"the licence's own call", {{"W1AW", "w1aw", "t.csv:2"}}, "t.csv:2: trustee: \"w1aw\" is the licence's own"},
      {"a licence twice",
       {{"W1AW", "K1ABC", "t.csv:2"}, {"N1XYZ", "K1ABC", "t.csv:3"}, {"w1aw", "N1XYZ", "t.csv:4"}},
       "t.csv:4: call_sign: \"w1aw\" has a trustee twice (also at t.csv:2)"},
      {"no where given", {{"", "K1ABC", ""}}, "trustee record 1: call_sign"},
  };
  for (const Case& c : cases) {
    TempDir out;
    DataSet s = small_set();
    s.with_trustees = true;
    s.trustees = c.pairs;
    tev::writer::WriteResult w = tev::writer::write_data_set(s, out.path);
    EXPECT_FALSE(w.ok) << c.what;
    EXPECT_EQ(w.message.find(c.says), 0u) << c.what << ": " << w.message;
    EXPECT_FALSE(tev::test::exists(out.path + "/TEVDB1.DAT")) << c.what;
  }
}

}  // namespace
}  // namespace engine_test
