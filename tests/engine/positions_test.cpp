// ZIP positions: TEVDBL.DAT checked at load (a file of another set named in
// the warning, a damaged one left out while the rest serves) and function 66
// answering from it.
#include <cstring>
#include <string>
#include <vector>

#include "platform/fault_file.h"
#include "service/files.h"
#include "service/positions.h"
#include "tests/engine/fixture.h"

namespace engine_test {
namespace {

using tev::platform::FaultFileOps;
using tev::platform::FaultRule;

// Function 66 takes a ZIP and answers a status, then latitude and longitude in millionths of a
// degree. The tests below pin four statuses: 0 found, 1 no position for this ZIP, 2 not five
// digits, 4 an internal error while reading the file.
constexpr int fn_position = 66;

// clang-format off
const std::vector<tev::writer::ZipPosition> positions = {
    // zip      lat_e6      lon_e6
    {"00501",  40815400,  -73045100, ""},   // first
    {"02101",  42370567,  -71026964, ""},
    {"06111",  41687000,  -72730000, ""},
    {"60601",  41886200,  -87618600, ""},
    {"80201",  -1,        1,         ""},   // just off the zero lines
    {"99950",  90000000, -180000000, ""},   // last, at the limits
};
// clang-format on

DataSet set_with_positions() {
  DataSet s = small_set();
  s.with_positions = true;
  s.positions = positions;
  return s;
}

// The ZIP text goes in at byte 4, behind the request header; byte 3 of that header stays free for
// the data base choice, which one test sets by hand.
Request position_req(const std::string& zip) {
  Request r = request(fn_position);
  put_text(r, 4, zip);
  return r;
}

// Coordinates travel as two's complement in four bytes, so 0xFFFFFFFF read back here is -1, one
// millionth of a degree south or west.
std::int32_t s32(const Reply& r, int off) { return static_cast<std::int32_t>(r.u32(off)); }

// SetUp only writes the set. Each test loads it itself, so it can first remove, patch or cut the
// positions file, or install failing file operations.
class PositionsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    write_set(set_with_positions(), dir.path);
  }
  std::string file() const { return dir.path + "/TEVDBL.DAT"; }
  std::string load_message() { return load_message_of(dir.path); }
  // The rest of the set answers as before.
  void expect_set_serves() {
    Reply r = call(findcall_req("W1AW"));
    EXPECT_EQ(r.status(), 0);
    EXPECT_EQ(r.rr_text(tev::rr::city), "NEWINGTON");
    EXPECT_EQ(call(getziptext_req("02101")).status(), 0);
  }
  TempDir dir;
};

TEST_F(PositionsTest, LooksUpEveryKindOfZip) {
  ASSERT_EQ(load_message(), "<ok>");
  EXPECT_STREQ(tev::positions_warning(), "");
  EXPECT_EQ(tev::option_mask & tev::option_zip_positions, tev::option_zip_positions);
  struct Case {
    const char* zip;
    int status;
    std::int32_t lat, lon;
  };
  const Case cases[] = {
      {"00501", 0, 40815400, -73045100},   // first entry
      {"02101", 0, 42370567, -71026964},   // present
      {"60601", 0, 41886200, -87618600},
      {"80201", 0, -1, 1},                 // signs kept
      {"99950", 0, 90000000, -180000000},  // last entry
      {"00000", 1, 0, 0},                  // below the first
      {"00500", 1, 0, 0},
      {"06110", 1, 0, 0},                  // between two
      {"12345", 1, 0, 0},
      {"99951", 1, 0, 0},                  // above the last
      {"99999", 1, 0, 0},
      {"1234", 2, 0, 0},                   // four digits, a zero after
      {"", 2, 0, 0},
      {"1234A", 2, 0, 0},
      {" 2101", 2, 0, 0},
      {"021 1", 2, 0, 0},
      {"-1234", 2, 0, 0},
      {"+2101", 2, 0, 0},
      {"0210/", 2, 0, 0},                  // the characters beside the digits
      {"0210:", 2, 0, 0},
      {"021010", 0, 42370567, -71026964},  // only five characters are read
  };
  for (const Case& c : cases) {
    // The reply buffer is filled with 0xEE beforehand, so the zero coordinates expected for
    // statuses 1 and 2 prove that the function writes them. The byte at 12 must keep the filler:
    // the reply is exactly 12 bytes long.
    Reply r = call(position_req(c.zip), 0xEE);
    EXPECT_EQ(r.status(), c.status) << c.zip;
    EXPECT_EQ(s32(r, 4), c.lat) << c.zip;
    EXPECT_EQ(s32(r, 8), c.lon) << c.zip;
    EXPECT_EQ(r.u16(2), 0) << c.zip;
    EXPECT_EQ(r.b[12], 0xEE) << c.zip;  // nothing written behind the reply
  }
  // The data base selected does not matter: one file beside both.
  Request ve = position_req("02101");
  ve[3] = 1;
  EXPECT_EQ(call(ve).status(), 0);
}

TEST_F(PositionsTest, NoFileMeansNoPosition) {
  remove_file(file());
  ASSERT_EQ(load_message(), "<ok>");
  EXPECT_EQ(tev::option_mask & tev::option_zip_positions, 0);
  EXPECT_EQ(call(position_req("02101")).status(), 1);
  // A malformed ZIP gives 2 even with no file there, so the text is judged before the file's
  // presence matters.
  EXPECT_EQ(call(position_req("0210X")).status(), 2);
  expect_set_serves();
}

TEST_F(PositionsTest, ClosedSetAnswersNoPosition) {
  ASSERT_EQ(load_message(), "<ok>");
  // This answer shows the file was in use, so the status 1 further down can only come from the
  // closing.
  ASSERT_EQ(call(position_req("02101")).status(), 0);
  tev::close_data_files();
  EXPECT_EQ(tev::positions_fd, -1);
  EXPECT_EQ(call(position_req("02101")).status(), 1);
}

TEST_F(PositionsTest, FileOfAnotherSetIsNamedAsOutOfDate) {
  // The first nine bytes tie the file to its set. A mismatch is reported in the load message
  // itself, as byte 1 followed by names that each end in a blank, whereas damage goes to
  // positions_warning.
  patch(file(), 0, "TEV999999");
  EXPECT_EQ(load_message(), "\x01" "POSITIONS ");
  EXPECT_EQ(tev::positions_fd, -1);
  EXPECT_EQ(tev::option_mask & tev::option_zip_positions, 0);
  EXPECT_EQ(call(position_req("02101")).status(), 1);
  expect_set_serves();
}

TEST_F(PositionsTest, EveryOptionFileOutOfDateFitsTheList) {
  for (const char* n : {"TEVDBI.DAT", "TEVDBX.DAT", "TEVDBB.DAT", "TEVDBL.DAT"}) patch(dir.path + "/" + n, 3, "?");
  // The literal is split after \x01 because B is a hex digit: joined, the escape would run on and
  // swallow it.
  EXPECT_EQ(load_message(), "\x01" "BIRTHDATE EXPIRATION FIRST-LICENSED POSITIONS ");
}

TEST_F(PositionsTest, DamagedFileIsLeftOutAndTheRestServes) {
  // Entries start after a 144-byte header and a four-byte count. Each takes 12 bytes: ZIP,
  // latitude, longitude. Six entries make 148 + 72 = 220 bytes.
  const long entries = 148;
  const long size = entries + 12 * static_cast<long>(positions.size());
  struct Case {
    const char* what;
    long truncate_to;      // -1: keep the size
    long patch_at;         // -1: no patch
    std::string bytes;
    const char* says;
  };
  // The size must match the count exactly: a count of 7 wants 232 bytes and 5 wants 208, and both
  // are refused against 220. Counts above 100000, the number of five-digit codes, get their own
  // message. A ZIP of 501 in the second entry repeats the first, so equal codes are out of order
  // too. 100000 in the last entry keeps the order, so only the range check can catch it.
  const Case cases[] = {
      {"header cut short", 100, -1, "", "cut short"},
      {"no entry count", 146, -1, "", "cut short"},
      {"one byte short", size - 1, -1, "", "size"},
      {"one entry short", size - 12, -1, "", "size"},
      {"count one more", -1, 144, le32(7), "size"},
      {"count one less", -1, 144, le32(5), "size"},
      {"count past any ZIP", -1, 144, le32(100001), "more entries"},
      {"count all ones", -1, 144, le32(0xFFFFFFFFu), "more entries"},
      {"two entries swapped", -1, entries + 12, le32(6111), "out of order"},
      {"ZIP given twice", -1, entries + 12, le32(501), "out of order"},
      {"ZIP above 99999", -1, entries + 5 * 12, le32(100000), "above 99999"},
      {"latitude above 90", -1, entries + 4, le32(90000001), "out of range"},
      {"latitude below -90", -1, entries + 4, le32(static_cast<std::uint32_t>(-90000001)), "out of range"},
      {"longitude above 180", -1, entries + 12 + 8, le32(180000001), "out of range"},
      {"longitude below -180", -1, entries + 5 * 12 + 8, le32(static_cast<std::uint32_t>(-180000001)),
       "out of range"},
  };
  const std::string good = read_file(file());
  ASSERT_EQ(static_cast<long>(good.size()), size);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tev::reset_engine();
    write_file(file(), good);
    if (c.truncate_to >= 0) truncate_file(file(), c.truncate_to);
    if (c.patch_at >= 0) patch(file(), c.patch_at, c.bytes);
    // Damage does not fail the load: the message stays "<ok>" and the reason is found in the
    // warning.
    EXPECT_EQ(load_message(), "<ok>");
    const std::string warning = tev::positions_warning();
    EXPECT_NE(warning.find("TEVDBL.DAT"), std::string::npos) << warning;
    EXPECT_NE(warning.find(c.says), std::string::npos) << warning;
    EXPECT_EQ(tev::positions_fd, -1);
    EXPECT_EQ(tev::option_mask & tev::option_zip_positions, 0);
    // 00501 must be missing even where the damage sits in the last entry: one bad entry drops the
    // whole file.
    EXPECT_EQ(call(position_req("00501")).status(), 1);
    EXPECT_EQ(call(position_req("02101")).status(), 1);
    expect_set_serves();
  }
  // A sound file loaded after a damaged one answers again, with no warning.
  tev::reset_engine();
  write_file(file(), good);
  EXPECT_EQ(load_message(), "<ok>");
  EXPECT_STREQ(tev::positions_warning(), "");
  EXPECT_EQ(call(position_req("02101")).status(), 0);
}

TEST_F(PositionsTest, EmptyFileIsSound) {
  DataSet s = set_with_positions();
  s.positions.clear();
  write_set(s, dir.path);
  ASSERT_EQ(load_message(), "<ok>");
  EXPECT_STREQ(tev::positions_warning(), "");
  // With a count of zero the file is still in use and its option bit is set, which tells it apart
  // from an absent file although both answer status 1.
  EXPECT_EQ(tev::option_mask & tev::option_zip_positions, tev::option_zip_positions);
  EXPECT_EQ(call(position_req("02101")).status(), 1);
}

TEST_F(PositionsTest, EntryThatCannotBeReadRaisesItsCode) {
  FaultFileOps faults;
  ASSERT_EQ(load_message(), "<ok>");
  FaultRule r;
  r.file_name = "TEVDBL.DAT";
  r.from_offset = 148;
  r.keep_bytes = 5;
  // The rule is added only after the load, so the checks there pass and the failure hits the
  // request's own read of an entry.
  faults.add_rule(r);
  Reply reply = call(position_req("02101"));
  EXPECT_EQ(reply.status(), 4);
  EXPECT_EQ(reply.error(), 20);
  // A bad request is answered before any read.
  EXPECT_EQ(call(position_req("0210X")).status(), 2);
  faults.clear_rules();
  // The failed read did not put the file out of use: the next request is answered without a new
  // load.
  EXPECT_EQ(call(position_req("02101")).status(), 0);
}

TEST_F(PositionsTest, ReadFailureAtLoadLeavesTheFileOut) {
  FaultFileOps faults;
  FaultRule r;
  r.file_name = "TEVDBL.DAT";
  r.from_offset = 148 + 12;
  r.fail = true;
  // Here the rule is in place before loading, so the failure at the second entry (148 + 12) is met
  // by the load checks and ends in a warning, not in error 20.
  faults.add_rule(r);
  EXPECT_EQ(load_message(), "<ok>");
  EXPECT_NE(std::string(tev::positions_warning()).find("TEVDBL.DAT"), std::string::npos);
  EXPECT_EQ(call(position_req("02101")).status(), 1);
  expect_set_serves();
}

}  // namespace
}  // namespace engine_test
