// The option files: ZIP texts, the user data base and the call sign
// cross-reference, with call_key and its reverse.
#include <sys/stat.h>

#include <cstring>

#include "platform/fault_file.h"
#include "service/callsign.h"
#include "service/userdb.h"
#include "tests/engine/fixture.h"

namespace engine_test {
namespace {

namespace rr = tev::rr;

TEST(CallKey, WorkedExamples) {
  std::uint32_t k = 0;
  ASSERT_TRUE(tev::call_key_checked(" K1ABC", &k));
  EXPECT_EQ(k, 69340171u);
  EXPECT_EQ(k, 0x4220C0Bu);
  ASSERT_TRUE(tev::call_key_checked("KA1ABC", &k));
  EXPECT_EQ(k, 69340513u);
  char out[7];
  tev::decode_call_key(69340171u, out);
  EXPECT_STREQ(out, " K1ABC");
  tev::decode_call_key(69340513u, out);
  EXPECT_STREQ(out, "KA1ABC");
  tev::decode_call_key(0, out);
  EXPECT_STREQ(out, "  0   ");
  EXPECT_FALSE(tev::call_key_checked(" w1AW ", &k));
  EXPECT_FALSE(tev::call_key_checked(" W1A# ", &k));
}

class OptionsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    write_set(small_set(), dir.path);
    load(dir.path);
  }
  std::string file(const char* name) const { return dir.path + "/" + name; }
  TempDir dir;
};

TEST_F(OptionsTest, ZipTexts) {
  struct Case {
    std::string zip;
    int status;
    const char* text;
  } cases[] = {
      {"12345", 0, "SCHENECTADY GENERAL ELECTRIC CO"},  // 31 characters
      {"00501", 0, "HOLTSVILLE IRS"},                   // the lowest key
      {"99950", 0, "KETCHIKAN AK"},                     // the highest key
      {"02101", 0, "BOSTON MA"},
      {"0210", 1, ""},     // four digits
      {"0210 ", 1, ""},    // and a blank
      {"02A01", 1, ""},    // a letter
      {"02102", 1, ""},    // not in the index
      {"00000", 1, ""},
      {"021011", 0, "BOSTON MA"},  // only five characters are taken
  };
  for (const Case& c : cases) {
    Reply r = call(getziptext_req(c.zip));
    EXPECT_EQ(r.status(), c.status) << c.zip;
    EXPECT_EQ(r.text(4), c.text) << c.zip;
    EXPECT_EQ(r.b[4 + std::strlen(c.text) + 1], 0xEE) << c.zip;  // nothing behind the zero
  }
}

TEST_F(OptionsTest, ZipCacheAnswersRepeatsWithoutReading) {
  CountingOps ops;
  tev::reset_engine();
  load(dir.path);
  ops.clear();
  EXPECT_EQ(call(getziptext_req("02101")).text(4), "BOSTON MA");
  long first = ops.reads("TEVDBZ.DAT");
  EXPECT_GT(first, 0);
  EXPECT_EQ(call(getziptext_req("02101")).text(4), "BOSTON MA");
  EXPECT_EQ(ops.reads("TEVDBZ.DAT"), first);
  call(getziptext_req("02102"));  // a miss does not replace the cache
  long after_miss = ops.reads("TEVDBZ.DAT");
  call(getziptext_req("02101"));
  EXPECT_EQ(ops.reads("TEVDBZ.DAT"), after_miss);
  call(getziptext_req("0210x"));  // not a key: the file is not read
  EXPECT_EQ(ops.reads("TEVDBZ.DAT"), after_miss);
  tev::reset_engine();
}

// A hand-made ZIP file: index entries and text records exactly as wanted,
// for the cases the writer never writes.
std::string zip_file(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& index,
                     const std::string& texts, std::uint32_t texts_at) {
  std::string f(104, '\0');
  std::uint32_t index_at = 104;
  f[90] = static_cast<char>(index_at);
  f[94] = static_cast<char>(index.size());
  f[102] = 31;
  for (auto [key, off] : index) {
    f += static_cast<char>(key & 255);
    f += static_cast<char>((key >> 8) & 255);
    f += static_cast<char>(((key >> 16) & 15) | ((off >> 16) << 4));
    f += static_cast<char>(off & 255);
    f += static_cast<char>((off >> 8) & 255);
  }
  f.resize(texts_at, '\0');
  return f + texts;
}

std::string text_record(int L, const std::string& text) {
  return std::string("\xFF\xFF\xFF", 3) + static_cast<char>(L) + std::string(3, '\0') + text;
}

TEST_F(OptionsTest, ZipTextRecordBounds) {
  std::string t31(31, 'T');
  struct Case {
    std::string record;
    int status;
    int error;
    std::string text;
  } cases[] = {
      {text_record(33, t31), 0, 0, t31},                         // ends at the end of the file
      {text_record(34, t31 + "U"), 4, 15, ""},                   // L above 33
      {text_record(33, t31.substr(0, 30)), 4, 15, ""},           // fewer than L + 5 bytes
      {text_record(2, ""), 1, 0, ""},                            // L = 2: the empty text
      {text_record(1, ""), 4, 15, ""},                           // L below 2: malformed
      {std::string("\xFF\xFE\xFF\x05\0\0\0ABC", 10), 4, 15, ""},  // no FF FF FF
  };
  for (const Case& c : cases) {
    write_file(file("TEVDBZ.DAT"), zip_file({{1234, 200}, {5678, 0xFFFFF}}, c.record, 200));
    tev::reset_engine();
    load(dir.path);
    Reply r = call(getziptext_req("01234"));
    EXPECT_EQ(r.status(), c.status) << c.record.size();
    if (c.status == 4) {
      EXPECT_EQ(r.error(), c.error);
    }
    if (c.status != 4) {
      EXPECT_EQ(r.text(4), c.text);
    }
    Reply none = call(getziptext_req("05678"));  // offset 0xFFFFF: no text
    EXPECT_EQ(none.status(), 1);
    EXPECT_EQ(none.text(4), "");
    EXPECT_EQ(call(request(0)).status(), 0);
  }
  // A one-entry index finds only its code.
  write_file(file("TEVDBZ.DAT"), zip_file({{99999, 200}}, text_record(5, "ONE"), 200));
  tev::reset_engine();
  load(dir.path);
  EXPECT_EQ(call(getziptext_req("99999")).text(4), "ONE");
  EXPECT_EQ(call(getziptext_req("99998")).status(), 1);
  EXPECT_EQ(call(getziptext_req("00000")).status(), 1);
}

TEST_F(OptionsTest, CrossReference) {
  Reply f = call(getxref_req("W1AW"));
  EXPECT_EQ(f.status(), 0);
  EXPECT_EQ(f.text(4), " K1ABC");
  EXPECT_EQ(f.b[11], 0xEE);
  Reply k = call(getxref_req("N1XYZ"));
  EXPECT_EQ(k.text(4), "KA1ABC");

  Reply rev = call(getxrefrev_req("KA1ABC"));
  EXPECT_EQ(rev.status(), 0);
  EXPECT_EQ(rev.u16(4), 1);
  EXPECT_EQ(rev.u16(6), 1);
  EXPECT_EQ(rev.text(8), " N1XYZ");
  EXPECT_EQ(call(getxrefrev_req("W5DEF")).text(8), "VE3ABC");

  Reply miss = call(getxref_req("K1ABC"));  // only a second member
  EXPECT_EQ(miss.status(), 1);
  EXPECT_EQ(miss.b[4], 0xEE);
  Reply rmiss = call(getxrefrev_req("W1AW"));
  EXPECT_EQ(rmiss.status(), 1);
  EXPECT_EQ(rmiss.u16(4), 0);
  EXPECT_EQ(rmiss.u16(6), 0);
  EXPECT_EQ(rmiss.b[8], 0xEE);

  Reply nodigit = call(getxref_req("WAAW"));
  EXPECT_EQ(nodigit.status(), 1);
  Reply lower = call(getxref_req("w1aw"));  // present file: a bad character
  EXPECT_EQ(lower.status(), 4);
  EXPECT_EQ(lower.error(), 6);
}

TEST_F(OptionsTest, CrossReferenceFilePresence) {
  CountingOps ops;
  tev::reset_engine();
  load(dir.path);
  ops.clear();
  EXPECT_EQ(call(getxref_req("WAAW")).status(), 1);
  EXPECT_EQ(ops.opens("TEVDBP.DAT"), 0);  // no digit: no file opened

  remove_file(file("TEVDBP.DAT"));
  tev::reset_engine();
  load(dir.path);
  EXPECT_EQ(call(getxref_req("W1AW")).status(), 1);
  EXPECT_EQ(call(getxrefrev_req("K1ABC")).status(), 0);
  EXPECT_EQ(call(getxref_req("w1aw")).status(), 1);  // no file: no error 6

  // N = 0: not found after reading the count.
  std::string empty(148, '\0');
  write_file(file("TEVDBPR.DAT"), empty);
  EXPECT_EQ(call(getxrefrev_req("K1ABC")).status(), 1);
  // A count larger than the pairs: a short pair read is not found.
  empty[144] = 100;
  write_file(file("TEVDBPR.DAT"), empty);
  EXPECT_EQ(call(getxrefrev_req("K1ABC")).status(), 1);
  tev::reset_engine();

  tev::opt_pairs = 0;  // /o without P
  write_set(small_set(), dir.path);
  load(dir.path);
  EXPECT_EQ(call(getxref_req("W1AW")).status(), 1);
  EXPECT_EQ(call(getxrefrev_req("K1ABC")).status(), 1);
}

// USERDB.DAT rules at loading.
class UserdbTest : public OptionsTest {
 protected:
  std::string userdb(int capacity, int count, long records) {
    std::string f(4, '\0');
    f[0] = static_cast<char>(capacity & 255);
    f[1] = static_cast<char>(capacity >> 8);
    f[2] = static_cast<char>(count & 255);
    f[3] = static_cast<char>(count >> 8);
    f.resize(static_cast<std::size_t>(6004 + records), '\0');
    return f;
  }
  std::string load_message() {
    const char* m = tev::userdb_load(dir.path.c_str());
    return m == nullptr ? "<ok>" : m;
  }
};

TEST_F(UserdbTest, LoadChecks) {
  const char* bad = "Corrupted file format in USERDB.DAT";
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {userdb(1000, 3, 543), "<ok>"},
      {userdb(1000, 3, 542), bad},
      {userdb(999, 0, 0), bad},
      {userdb(1000, 0, 0), "<ok>"},
      {userdb(1000, 0, 0).substr(0, 6003), bad},  // index short
      {std::string("\xE8\x03\x00", 3), bad},      // header short
      {userdb(1000, 1001, 181 * 1001), bad},      // count beyond the index
  };
  for (const Case& c : cases) {
    write_file(file("USERDB.DAT"), c.bytes);
    EXPECT_EQ(load_message(), c.message) << c.bytes.size();
  }
  remove_file(file("USERDB.DAT"));
  EXPECT_EQ(load_message(), "<ok>");
  EXPECT_EQ(call(findcall_req("W1USR")).status(), 1);
}

TEST_F(UserdbTest, ReadOnlyFileCountsAsNone) {
  ASSERT_EQ(::chmod(file("USERDB.DAT").c_str(), 0444), 0);
  EXPECT_EQ(load_message(), "<ok>");
  EXPECT_EQ(call(findcall_req("W1USR")).status(), 1);
  EXPECT_EQ(call(findcall_req("K2ZZ")).rr_text(rr::surname), "SMITH");
  ASSERT_EQ(::chmod(file("USERDB.DAT").c_str(), 0644), 0);
  EXPECT_EQ(load_message(), "<ok>");
  EXPECT_EQ(call(findcall_req("W1USR")).status(), 0);
}

TEST_F(UserdbTest, ReadWriteOpenFailures) {
  // At loading: no user data base, without a message.
  {
    tev::platform::FaultFileOps faults;
    tev::platform::FaultRule r;
    r.file_name = "USERDB.DAT";
    r.fail_open = true;
    faults.add_rule(r);
    EXPECT_EQ(load_message(), "<ok>");
    EXPECT_EQ(call(findcall_req("W1USR")).status(), 1);
  }
  // During a request: internal error 19, and the next request is served.
  EXPECT_EQ(load_message(), "<ok>");
  {
    tev::platform::FaultFileOps faults;
    tev::platform::FaultRule r;
    r.file_name = "USERDB.DAT";
    r.fail_open = true;
    faults.add_rule(r);
    Reply e = call(findcall_req("W1USR"));
    EXPECT_EQ(e.status(), 4);
    EXPECT_EQ(e.error(), 19);
    EXPECT_EQ(call(findcall_req("W1AW")).status(), 0);
  }
  // Marked read-only after loading: the same.
  ASSERT_EQ(::chmod(file("USERDB.DAT").c_str(), 0444), 0);
  Reply e = call(findcall_req("K2ZZ"));
  EXPECT_EQ(e.status(), 4);
  EXPECT_EQ(e.error(), 19);
  ASSERT_EQ(::chmod(file("USERDB.DAT").c_str(), 0644), 0);
  EXPECT_EQ(call(findcall_req("K2ZZ")).rr_text(rr::surname), "SMYTHE");
}

TEST_F(UserdbTest, SlotBehindTheEndFailsAtLookUp) {
  // One entry for W1USR whose slot lies behind the end of the file.
  std::string f = userdb(1000, 1, 181);
  std::uint32_t key = 0;
  ASSERT_TRUE(tev::call_key_checked(" W1USR", &key));
  for (int k = 0; k < 4; ++k) f[4 + k] = static_cast<char>(key >> (8 * k));
  f[8] = 5;  // slot 5
  write_file(file("USERDB.DAT"), f);
  ASSERT_EQ(load_message(), "<ok>");
  Reply r = call(findcall_req("W1USR"));
  EXPECT_EQ(r.status(), 4);
  EXPECT_EQ(r.error(), 19);
  EXPECT_EQ(call(findcall_req("W1AW")).status(), 0);  // a miss costs no file access
}

}  // namespace
}  // namespace engine_test
