// Every internal error code 1 to 19, raised through the fault-injecting file
// layer or a damaged file, each followed by a normal request that is served
// as usual.
#include <cstring>

#include "platform/fault_file.h"
#include "service/context.h"
#include "tests/engine/fixture.h"

namespace engine_test {
namespace {

using tev::platform::FaultFileOps;
using tev::platform::FaultRule;
namespace rr = tev::rr;

constexpr std::uint16_t only_city = 0x7F & ~0x08;
constexpr std::uint16_t only_surname = 0x7F & ~0x01;

FaultRule cut(const char* name, std::int64_t from, long keep = 0) {
  FaultRule r;
  r.file_name = name;
  r.from_offset = from;
  r.keep_bytes = keep;
  return r;
}

// Replaces character k of the dictionary part at byte start.
void set_char(std::string& f, std::uint32_t start, std::uint32_t k, int value) {
  std::uint32_t bit = 6 * k;
  std::uint32_t b = start + bit / 8;
  unsigned v = static_cast<unsigned char>(f[b]) | (static_cast<unsigned char>(f[b + 1]) << 8);
  v = (v & ~(63u << (bit % 8))) | (static_cast<unsigned>(value) << (bit % 8));
  f[b] = static_cast<char>(v & 255);
  f[b + 1] = static_cast<char>(v >> 8);
}

// Sets code field i of record n in TEVDB1.DAT.
void set_code(std::string& f, std::uint32_t n, int i, std::uint32_t code) {
  int len = static_cast<unsigned char>(f[144]);
  int o = static_cast<unsigned char>(f[148 + 4 * i]);
  int s = static_cast<unsigned char>(f[149 + 4 * i]);
  int w = static_cast<unsigned char>(f[150 + 4 * i]);
  std::size_t at = 168 + static_cast<std::size_t>(n) * len;
  for (int k = 0; k < w; ++k) {
    int bit = o * 8 + s + k;
    char& byte = f[at + bit / 8];
    if ((code >> k) & 1)
      byte = static_cast<char>(byte | (1 << (bit % 8)));
    else
      byte = static_cast<char>(byte & ~(1 << (bit % 8)));
  }
}

class ErrorsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    write_set(small_set(), dir.path);
  }
  void load_here() { load(dir.path); }
  std::string file(const char* name) const { return dir.path + "/" + name; }
  // The request fails with code, the reply holds nothing behind the header,
  // and a normal request afterwards is served.
  void expect_error(const Request& q, int code, const char* what) {
    Reply r = call(q);
    EXPECT_EQ(r.status(), 4) << what;
    EXPECT_EQ(r.error(), code) << what;
    EXPECT_EQ(r.u16(2), 0) << what;
    EXPECT_EQ(r.b[4], 0xEE) << what;
    EXPECT_EQ(r.b[163], 0xEE) << what;
  }
  void expect_served() {
    Reply v = call(request(0));
    EXPECT_EQ(v.status(), 0);
    EXPECT_EQ(v.u16(4), 2);
    Reply c = call(findcall_req("VE3ABC"));
    EXPECT_EQ(c.status(), 0);
    EXPECT_EQ(c.rr_text(rr::surname), "TREMBLAY");
  }
  TempDir dir;
};

TEST_F(ErrorsTest, ShortReadsOfTheMainFiles) {
  struct Case {
    const char* file;
    std::int64_t from;
    Request request;
    int code;
  } cases[] = {
      {"TEVDB4.DAT", 144, getnamerecord_req(3), 1},
      {"TEVDB4.DAT", 144, findname_req("SMITH", "JOHN", ""), 1},
      {"TEVDB1.DAT", 168, findcall_req("W1AW"), 2},
      {"TEVDB1.DAT", 168, getrecord_req(0), 3},
      {"TEVDB3.DAT", 144, findcall_req("W1AW"), 4},
      {"TEVDB3.DAT", 144, getrecord_req(5), 4},
      {"TEVDB2.DAT", 184, findcall_req("W1AW"), 8},
      {"TEVDB2.DAT", 184, getdictcode_req(4, "MA"), 8},
      {"TEVDB2.DAT", 184, getdictcode_req(3, "BOSTON"), 10},
      {"TEVDBZ.DAT", 104, getziptext_req("02101"), 14},
      {"TEVDBB.DAT", 144, findcall_req("W1AW"), 16},
      {"TEVDBX.DAT", 144, getrecord_req(2), 17},
      {"TEVDBI.DAT", 144, getnamerecord_req(2), 18},
  };
  for (const Case& c : cases) {
    tev::reset_engine();
    FaultFileOps faults;
    load_here();
    faults.add_rule(cut(c.file, c.from));
    expect_error(c.request, c.code, c.file);
    EXPECT_GT(faults.cut_reads(), 0) << c.file;
    faults.clear_rules();
    expect_served();
  }
}

TEST_F(ErrorsTest, ARecordBlockCutShortNearTheEnd) {
  FaultFileOps faults;
  load_here();
  // The block read returns fewer bytes than the records it must cover.
  faults.add_rule(cut("TEVDB1.DAT", 0, 168 + 3));
  expect_error(getrecord_req(0, 127), 3, "block");
  faults.clear_rules();
  EXPECT_EQ(call(getrecord_req(0, 127)).status(), 0);  // the block was emptied
  expect_served();
}

TEST_F(ErrorsTest, NoBucketHoldsTheRecord) {
  std::string f = read_file(file("TEVDB3.DAT"));
  std::memset(f.data() + 144, 0, f.size() - 144);  // every bucket empty
  write_file(file("TEVDB3.DAT"), f);
  load_here();
  expect_error(getrecord_req(3, 127), 5, "getrecord");
  expect_error(findcall_req("W1AW", 127), 5, "findcall, empty bucket");
  expect_served();
}

TEST_F(ErrorsTest, NameIndexEntryBehindTheRecords) {
  std::string f = read_file(file("TEVDB4.DAT"));
  f[144] = static_cast<char>(0xFF);  // entry 0 = 0xFFFFF
  f[145] = static_cast<char>(0xFF);
  f[146] = static_cast<char>(f[146] | 0x0F);
  write_file(file("TEVDB4.DAT"), f);
  load_here();
  expect_error(getnamerecord_req(0), 2, "entry 0xFFFFF");
  expect_served();
}

TEST_F(ErrorsTest, BadCallSignCharacters) {
  load_here();
  expect_error(getxref_req("w1aw"), 6, "xref");
  expect_error(getxrefrev_req("K1aBC"), 6, "xrefrev");
  // A record whose c1 letter code is 27 gives a call sign with "[", which
  // the user data base look-up refuses.
  std::string f = read_file(file("TEVDB1.DAT"));
  int len = static_cast<unsigned char>(f[144]);
  std::size_t at = 168 + 4 * static_cast<std::size_t>(len);  // W1AW
  unsigned w = static_cast<unsigned char>(f[at]) | (static_cast<unsigned char>(f[at + 1]) << 8);
  w = (w & ~(31u << 5)) | (27u << 5);
  f[at] = static_cast<char>(w & 255);
  f[at + 1] = static_cast<char>(w >> 8);
  write_file(file("TEVDB1.DAT"), f);
  tev::reset_engine();
  load_here();
  expect_error(getrecord_req(4), 6, "record");
  expect_served();
}

// Every letter place of the record's call sign (c2 in bits 0-4, c1 in 5-9,
// c6 in 10-14) with each code that is no letter there, and the edge codes
// that are: refused by the user data base look-up of every record returned
// exactly when the text made from it holds a character that is not a blank
// or a capital.
TEST_F(ErrorsTest, CallSignLetterCodesOfARecord) {
  struct Case {
    unsigned shift;
    unsigned code;
    bool refused;
  } cases[] = {
      {0, 0, true},   {0, 1, false},  {0, 26, false}, {0, 27, true},  {0, 31, true},
      {5, 0, false},  {5, 26, false}, {5, 27, true},  {5, 31, true},
      {10, 0, false}, {10, 26, false}, {10, 27, true}, {10, 30, true},
  };
  const std::string whole = read_file(file("TEVDB1.DAT"));
  for (const Case& c : cases) {
    std::string f = whole;
    int len = static_cast<unsigned char>(f[144]);
    std::size_t at = 168 + 4 * static_cast<std::size_t>(len);  // W1AW
    unsigned w = static_cast<unsigned char>(f[at]) | (static_cast<unsigned char>(f[at + 1]) << 8);
    w = (w & ~(31u << c.shift)) | (c.code << c.shift);
    f[at] = static_cast<char>(w & 255);
    f[at + 1] = static_cast<char>(w >> 8);
    write_file(file("TEVDB1.DAT"), f);
    tev::reset_engine();
    load_here();
    Reply r = call(getrecord_req(4));
    EXPECT_EQ(r.status(), c.refused ? 4 : 0) << c.shift << " " << c.code;
    if (c.refused) {
      EXPECT_EQ(r.error(), 6) << c.shift << " " << c.code;
    }
    Reply n = call(getnamerecord_req(0));
    EXPECT_LE(n.status(), 4);
    expect_served();
  }
  write_file(file("TEVDB1.DAT"), whole);
}

TEST_F(ErrorsTest, DamagedDictionaries) {
  load_here();
  std::uint32_t city = tev::main_context.dict_start[3];
  std::string original = read_file(file("TEVDB2.DAT"));

  // prefix length 62 for the first city entry: longer than the field
  std::string f = original;
  set_char(f, city, 1, 62);
  write_file(file("TEVDB2.DAT"), f);
  tev::reset_engine();
  load_here();
  expect_error(getrecord_req(6, only_city), 12, "long");  // ALBANY, code 0
  expect_served();

  // after a short first entry, no separator for more than a window: the
  // walk through the following entries runs past the block
  f = original;
  set_char(f, city, 1, 1);  // L = 1, text "AA"
  set_char(f, city, 2, 33);
  set_char(f, city, 3, 33);
  set_char(f, city, 4, 63);
  set_char(f, city, 5, 40);  // the next entry shares more
  for (std::uint32_t k = 6; k < 1500; ++k) set_char(f, city, k, 33);
  write_file(file("TEVDB2.DAT"), f);
  tev::reset_engine();
  load_here();
  expect_error(getrecord_req(6, only_city), 7, "overrun");
  expect_served();

  // a dictionary start far beyond the file is refused at load; reads that
  // come back short there all the same (the file cut after loading) are
  // internal errors
  f = original;
  f[144 + 8 * 3 + 3] = 0x70;
  write_file(file("TEVDB2.DAT"), f);
  tev::reset_engine();
  EXPECT_STREQ(tev::load_data_files(dir.path.c_str()), ("Cannot read file " + dir.path + "\\TEVDB2.DAT").c_str());
  write_file(file("TEVDB2.DAT"), original);
  tev::reset_engine();
  FaultFileOps faults;
  load_here();
  faults.add_rule(cut("TEVDB2.DAT", city));
  expect_error(getrecord_req(6, only_city), 8, "start beyond");
  expect_error(getdictcode_req(3, "ALBANY"), 10, "start beyond");
  faults.clear_rules();
  expect_served();
}

// A data set whose dictionaries span many windows.
DataSet wide_set() {
  DataSet s;
  for (int k = 0; k < 2000; ++k) {
    char call[8], surname[32], street[40];
    std::snprintf(call, sizeof call, "K%dA%c%c", k % 10, 'A' + (k / 10) % 26, 'A' + (k / 260) % 26);
    std::snprintf(surname, sizeof surname, "SURNAME%05d", k);
    std::snprintf(street, sizeof street, "%d STREET", k % 70);
    s.main.push_back(rec(call, surname, "GIVEN", "", street, "CITY", "NY", "10001"));
  }
  return s;
}

TEST_F(ErrorsTest, WindowReadsOfTheDictionarySearch) {
  write_set(wide_set(), dir.path);
  {
    FaultFileOps faults;
    load_here();
    ASSERT_GT(tev::main_context.dict_extent[0], 2048u);
    faults.add_rule(cut("TEVDB2.DAT", 184));
    expect_error(getdictcode_req(0, "SURNAME01000"), 9, "binary phase");
    faults.clear_rules();
    EXPECT_EQ(call(getdictcode_req(0, "SURNAME01000")).status(), 0);
  }
  // The street part is scanned linearly only; its scan moves the window
  // once it passes the middle, and that window lies past the end of the
  // file cut here.
  tev::reset_engine();
  load_here();
  std::uint32_t S = tev::main_context.dict_start[2];
  std::uint32_t X = tev::main_context.dict_extent[2];
  ASSERT_GT(X, 700u);
  ASSERT_LT(X, 1024u);
  std::uint32_t A = S & ~511u;
  // The file cut there after loading (a cut before loading is refused,
  // since the city dictionary lies behind it).
  tev::reset_engine();
  load_here();
  truncate_file(file("TEVDB2.DAT"), A + 1024);
  expect_error(getdictcode_req(2, "9 STREET"), 11, "linear phase");
  EXPECT_EQ(call(getrecord_req(5, 127)).status(), 0);
}

TEST_F(ErrorsTest, WindowMoveOfReadEntry) {
  write_set(wide_set(), dir.path);
  load_here();
  std::uint32_t S = tev::main_context.dict_start[0];
  std::uint32_t X = tev::main_context.dict_extent[0];
  // A character position p of phase 2 whose byte is the last of a window's
  // first half: a separator there is consumed at offset 512.
  std::uint32_t p = 0;
  for (std::uint32_t k = 2; k + 40 < X; k += 4) {
    if ((S + 3 * k / 4) % 512 == 511) {
      p = k;
      break;
    }
  }
  ASSERT_NE(p, 0u);
  std::string d = read_file(file("TEVDB2.DAT"));
  set_char(d, S, p, 63);
  write_file(file("TEVDB2.DAT"), d);
  std::string r = read_file(file("TEVDB1.DAT"));
  set_code(r, 0, 0, p / 2);  // record 0's surname code points there
  write_file(file("TEVDB1.DAT"), r);
  // The window that holds p is whole; the one after it is cut short
  // (after loading: the file itself must hold every dictionary).
  tev::reset_engine();
  load_here();
  truncate_file(file("TEVDB2.DAT"), ((S + 3 * p / 4) & ~511u) + 1024);
  expect_error(getrecord_req(0, only_surname), 13, "window move");
  EXPECT_EQ(call(getrecord_req(1, 127)).status(), 0);
}

TEST_F(ErrorsTest, ZipAndUserFiles) {
  std::string z = read_file(file("TEVDBZ.DAT"));
  load_here();
  // A text record of L = 40 where the index points.
  std::uint32_t index = static_cast<unsigned char>(z[90]) | (static_cast<unsigned char>(z[91]) << 8) |
                        (static_cast<unsigned char>(z[92]) << 16);
  std::size_t e = index;  // entry 0: 00501
  std::uint32_t text = static_cast<unsigned char>(z[e + 3]) | (static_cast<unsigned char>(z[e + 4]) << 8) |
                       ((static_cast<unsigned char>(z[e + 2]) >> 4) << 16);
  z[text + 3] = 40;
  write_file(file("TEVDBZ.DAT"), z);
  expect_error(getziptext_req("00501"), 15, "zip text");
  EXPECT_EQ(call(getziptext_req("02101")).text(4), "BOSTON MA");

  remove_file(file("USERDB.DAT"));  // gone after loading
  expect_error(findcall_req("K2ZZ"), 19, "userdb");
  EXPECT_EQ(call(findcall_req("W1AW")).status(), 0);  // a miss opens nothing
  expect_served();
}

TEST_F(ErrorsTest, ErrorInsideFindcallLeavesTheReplyBodyUntouched) {
  FaultFileOps faults;
  load_here();
  faults.add_rule(cut("TEVDB1.DAT", 168));
  Reply r;
  r.b.fill(0x11);
  tev::service_pass(findcall_req("K1ABC").data(), r.b.data());
  EXPECT_EQ(r.status(), 4);
  EXPECT_EQ(r.error(), 2);
  for (int k = 4; k < 164; ++k) ASSERT_EQ(r.b[k], 0x11) << k;
  faults.clear_rules();
  EXPECT_EQ(call(findcall_req("W1AW")).rr_text(rr::surname), "MAXIM");
}

}  // namespace
}  // namespace engine_test
