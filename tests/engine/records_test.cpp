// findcall, getrecord and getnamerecord on the small set: the call sign
// form and its corrections, the decoded ResultRecord field by field, the
// user data base overlay and the read-ahead block.
#include <cstring>
#include <utility>

#include "service/decode.h"
#include "tests/engine/fixture.h"

namespace engine_test {
namespace {

namespace rr = tev::rr;

// Record numbers of the small set in call-sign order (digit, c4, c5, c6,
// c1, c2).
const char* const call_order[] = {"AB0A  ", " N0M  ", " K1ABC", "KA1ABC", " W1AW ", " N1XYZ", "WA2AAA",
                                  " K2ZZ ", "KB3XYZ", " W5DEF", " K9BA ", " W9BAK", "AA9ZZZ"};

class RecordsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    load(small_dir());
  }
};

TEST_F(RecordsTest, FindcallForms) {
  struct Case {
    std::string text;
    int status;
    const char* form;  // call_sign of the record returned
    int user_flags;
  } cases[] = {
      {"w1aw", 0, " W1AW ", 0},
      {"KA1ABC", 0, "KA1ABC", 0},
      {"K1ABC", 0, " K1ABC", 0},
      {"K1ABCD", 1, " K1ABC", 0},       // D left over: corrected
      {"1ABC", 1, "AB0A  ", 0},         // " A0C  ": empty bucket, record 0
      {"", 1, "AB0A  ", 0},             // " A0A  ": neighbour in bucket 0
      {"AB0A", 0, "AB0A  ", 0},         // bucket 0
      {"AA9ZZZ", 0, "AA9ZZZ", 0},       // bucket 7019
      {"K9BA", 0, " K9BA ", 0},         // blanks in front and at the end
      {"K1AB\xC9", 1, nullptr, 0},     // a character above 127 is wrong
      {"K2ZZ", 0, " K2ZZ ", 1},         // a user entry laid over the record
      {"W1USR", 0, " W1USR", 3},        // a user entry alone
      {"W1USR!", 1, nullptr, 0},        // corrected: the user data base is not asked
  };
  for (const Case& c : cases) {
    Reply r = call(findcall_req(c.text));
    EXPECT_EQ(r.status(), c.status) << c.text;
    if (c.form != nullptr) {
      EXPECT_EQ(r.rr_text(rr::call_sign), c.form) << c.text;
    }
    EXPECT_EQ(r.rr_u8(rr::user_flags), c.user_flags) << c.text;
    EXPECT_EQ(r.u16(2), 0);
  }
}

TEST_F(RecordsTest, FindcallDecodesEveryField) {
  Reply r = call(findcall_req("W1AW"));
  ASSERT_EQ(r.status(), 0);
  EXPECT_EQ(r.rr_u32(rr::record_number), 4u);
  EXPECT_EQ(r.rr_u32(rr::name_position), 0xFFFFFFFFu);
  EXPECT_EQ(r.rr_u16(rr::text_skipped), 0);
  EXPECT_EQ(r.rr_text(rr::licence_class), "E");
  EXPECT_EQ(r.rr_text(rr::surname), "MAXIM");
  EXPECT_EQ(r.rr_text(rr::given_name), "HIRAM");
  EXPECT_EQ(r.rr_text(rr::initial), "P");
  EXPECT_EQ(r.rr_text(rr::street), "225 MAIN ST");
  EXPECT_EQ(r.rr_text(rr::city), "NEWINGTON");
  EXPECT_EQ(r.rr_text(rr::state), "CT");
  EXPECT_EQ(r.rr_text(rr::postal_code), "06111");
  EXPECT_EQ(r.rr_u32(rr::postal_value), 6111u);
  EXPECT_EQ(r.rr_u16(rr::birth_year), 69);
  EXPECT_EQ(r.rr_text(rr::birth_year_text), "69");
  EXPECT_EQ(r.rr_u16(rr::birth_day), 100);
  EXPECT_EQ(r.rr_u16(rr::expiration_day), 200);
  EXPECT_EQ(r.rr_u8(rr::expiration_year), 30);
  EXPECT_EQ(r.rr_u16(rr::first_licensed_day), 300);
  EXPECT_EQ(r.rr_u8(rr::first_licensed_year), 80);
  EXPECT_EQ(r.rr_u8(rr::user_flags), 0);
  EXPECT_EQ(r.rr_u16(158), 0);

  Reply m = call(findcall_req("N0M"));
  EXPECT_EQ(m.rr_text(rr::licence_class), "M");
  EXPECT_EQ(m.rr_text(rr::postal_code), "00501");
  EXPECT_EQ(m.rr_text(rr::birth_year_text), "99");
}

TEST_F(RecordsTest, UserEntries) {
  Reply rec = call(findcall_req("K2ZZ", 0));
  Reply plain = call(getrecord_req(7));  // the same record, overlaid too
  EXPECT_EQ(plain.rr_u8(rr::user_flags), 1);
  EXPECT_EQ(rec.rr_text(rr::surname), "SMYTHE");
  EXPECT_EQ(rec.rr_text(rr::given_name), "MARIE");
  EXPECT_EQ(rec.rr_text(rr::initial), "Q");
  EXPECT_EQ(rec.rr_text(rr::city), "TROY");
  EXPECT_EQ(rec.rr_text(rr::postal_code), "12180");
  EXPECT_EQ(rec.rr_u32(rr::postal_value), 12180u);
  EXPECT_EQ(rec.rr_u32(rr::record_number), 7u);
  EXPECT_EQ(rec.rr_text(rr::licence_class), "N");  // from the record
  EXPECT_EQ(rec.rr_u16(rr::birth_year), 72);

  Reply alone = call(findcall_req("W1USR"));
  EXPECT_EQ(alone.rr_u8(rr::user_flags), 3);
  EXPECT_EQ(alone.rr_u32(rr::name_position), 0xFFFFFFFFu);
  EXPECT_EQ(alone.rr_text(rr::call_sign), " W1USR");
  EXPECT_EQ(alone.rr_text(rr::surname), "USERMAN");
  EXPECT_EQ(alone.rr_text(rr::licence_class), " ");
  EXPECT_EQ(alone.rr_text(rr::birth_year_text), "  ");
  EXPECT_EQ(alone.rr_u16(rr::birth_year), 0);
  EXPECT_EQ(alone.rr_u16(rr::birth_day), 0);
  EXPECT_EQ(alone.rr_u8(rr::first_licensed_year), 0);
  EXPECT_EQ(alone.rr_u32(rr::postal_value), 6101u);

  tev::reset_engine();  // /e: no user data base at all
  ASSERT_EQ(tev::load_data_files(small_dir().c_str()), nullptr);
  EXPECT_EQ(call(findcall_req("W1USR")).status(), 1);
  EXPECT_EQ(call(findcall_req("K2ZZ")).rr_text(rr::surname), "SMITH");
}

TEST_F(RecordsTest, SkipMaskKeepsTextsButMakesCodes) {
  Reply full = call(findcall_req("W1AW"));
  call(getrecord_req(12));  // AA9ZZZ fills every text
  Reply skipped = call(findcall_req("W1AW", 127));
  EXPECT_EQ(skipped.rr_u16(rr::text_skipped), 0x7F);
  EXPECT_EQ(skipped.rr_text(rr::surname), "BAKER");
  EXPECT_EQ(skipped.rr_text(rr::city), "CHICAGO");
  EXPECT_EQ(skipped.rr_text(rr::postal_code), "60601");
  EXPECT_EQ(skipped.rr_text(rr::birth_year_text), "40");
  for (int f : {rr::surname_code, rr::given_name_code, rr::street_code, rr::city_code, rr::state_code,
                rr::postal_value})
    EXPECT_EQ(skipped.rr_u32(f), full.rr_u32(f)) << f;
  EXPECT_EQ(skipped.rr_text(rr::call_sign), " W1AW ");
  EXPECT_EQ(skipped.rr_text(rr::licence_class), "E");
  EXPECT_EQ(skipped.rr_text(rr::initial), "P");
  EXPECT_EQ(skipped.rr_u16(rr::birth_year), 69);

  Reply some = call(findcall_req("W1AW", 0x08 | 0x20));
  EXPECT_EQ(some.rr_u16(rr::text_skipped), 0x28);
  EXPECT_EQ(some.rr_text(rr::surname), "MAXIM");
}

TEST_F(RecordsTest, CanadianRecords) {
  Reply r = call(findcall_req("VE1AA"));
  ASSERT_EQ(r.status(), 0);
  EXPECT_EQ(r.rr_text(rr::licence_class), " ");
  EXPECT_EQ(r.rr_text(rr::postal_code), "A1B2C3");
  EXPECT_EQ(r.b[4 + 146], 0);  // birth_year_text reads as empty
  EXPECT_EQ(r.rr_u16(rr::birth_year), 0);
  EXPECT_EQ(r.rr_u32(rr::postal_value), static_cast<std::uint32_t>(tev::pack_postal_code("A1B2C3")));
  EXPECT_EQ(r.rr_text(rr::city), "HALIFAX");
  EXPECT_EQ(r.rr_text(rr::initial), "D");
  EXPECT_EQ(r.rr_u16(rr::birth_day), 0);  // date files serve the main data base only

  Reply k = call(findcall_req("VE1AA", 0x20));
  EXPECT_EQ(k.rr_text(rr::birth_year_text), "  ");
  EXPECT_EQ(call(getrecord_req(0, 0, 1)).rr_text(rr::call_sign)[0], 'V');
}

TEST(PackPostalCode, Cases) {
  EXPECT_EQ(tev::pack_postal_code("A1B2C3"), tev::pack_postal_code("a1b2c3"));
  // A=0 1 B=1 2 C=2 3, five bits per letter and four per digit
  EXPECT_EQ(tev::pack_postal_code("A1B2C3"), ((((0 * 16 + 1) * 32 + 1) * 16 + 2) * 32 + 2) * 16 + 3);
  EXPECT_EQ(tev::pack_postal_code("A1B 2C3"), -1);
  EXPECT_EQ(tev::pack_postal_code("A1B2CC"), -1);
  EXPECT_EQ(tev::pack_postal_code("A1B2C"), -1);
  EXPECT_EQ(tev::pack_postal_code("11B2C3"), -1);
}

TEST_F(RecordsTest, GetrecordWalksCallSignOrder) {
  for (std::uint32_t n = 0; n < 13; ++n) {
    Reply r = call(getrecord_req(n));
    ASSERT_EQ(r.status(), 0) << n;
    EXPECT_EQ(r.rr_text(rr::call_sign), call_order[n]) << n;
    EXPECT_EQ(r.rr_u32(rr::record_number), n);
    EXPECT_EQ(r.rr_u32(rr::name_position), 0xFFFFFFFFu);
  }
  for (std::uint32_t n : {13u, 0xFFFFFFFFu, 0x80000000u}) {
    Reply r = call(getrecord_req(n));
    EXPECT_EQ(r.status(), 1) << n;
    EXPECT_EQ(r.rr_u32(rr::record_number), 0u);
    EXPECT_EQ(r.rr_text(rr::call_sign), call_order[0]);
  }
}

TEST_F(RecordsTest, GetnamerecordSteps) {
  Reply a = call(getnamerecord_req(1));
  Reply b = call(getnamerecord_req(2));
  EXPECT_EQ(a.rr_text(rr::surname), "BAKER");
  EXPECT_EQ(b.rr_text(rr::surname), "BAKERS");
  EXPECT_EQ(a.rr_u32(rr::name_position), 1u);
  EXPECT_EQ(b.rr_u32(rr::name_position), 2u);
  Reply out = call(getnamerecord_req(13));
  EXPECT_EQ(out.status(), 1);
  EXPECT_EQ(out.rr_u32(rr::name_position), 0u);
  EXPECT_EQ(out.rr_text(rr::surname), "ABBOTT");
}

TEST_F(RecordsTest, SequentialGetrecordReadsOneBlockAndCachesPerDataBase) {
  CountingOps ops;
  tev::reset_engine();
  load(small_dir());
  ops.clear();
  for (std::uint32_t n = 0; n < 13; ++n) ASSERT_EQ(call(getrecord_req(n, 127)).status(), 0);
  EXPECT_EQ(ops.reads("TEVDB1.DAT"), 1);  // 13 records fit one block
  EXPECT_EQ(ops.reads("TEVDB2.DAT"), 0);  // no text made

  // Asking the current data base again keeps the block; the other one
  // empties it.
  call(getrecord_req(3, 127, 0));
  EXPECT_EQ(ops.reads("TEVDB1.DAT"), 1);
  call(getrecord_req(0, 127, 1));
  call(getrecord_req(3, 127, 0));
  EXPECT_EQ(ops.reads("TEVDB1.DAT"), 2);

  // A block read for the last record ends at record_count; record 0 then
  // refills it from the start of the record area.
  call(getrecord_req(0, 127, 1));  // empties the block
  ops.clear();
  EXPECT_EQ(call(getrecord_req(12, 127)).rr_text(rr::call_sign), call_order[12]);
  EXPECT_EQ(call(getrecord_req(0, 127)).rr_text(rr::call_sign), call_order[0]);
  EXPECT_EQ(call(getrecord_req(1, 127)).rr_text(rr::call_sign), call_order[1]);
  EXPECT_EQ(ops.reads("TEVDB1.DAT"), 2);

  // The same code twice in a row reads the dictionary once.
  ops.clear();
  call(getrecord_req(4, 0x3F & ~0x08));  // city only
  call(getrecord_req(4, 0x3F & ~0x08));
  EXPECT_EQ(ops.reads("TEVDB2.DAT"), 1);

  // A user data base miss opens nothing; a hit opens the file once.
  ops.clear();
  call(findcall_req("W1AW", 127));
  EXPECT_EQ(ops.opens("USERDB.DAT"), 0);
  call(findcall_req("K2ZZ", 127));
  EXPECT_EQ(ops.opens("USERDB.DAT"), 1);
  tev::reset_engine();
}

// Damaged values that the writer never writes: a ZIP number above 99999 and
// a year part above 99 are capped.
TEST_F(RecordsTest, OutOfRangeValuesAreCapped) {
  TempDir dir;
  write_set(small_set(), dir.path);
  std::string h = read_file(dir.path + "/TEVDB1.DAT");
  int len = static_cast<unsigned char>(h[144]);
  long at = 168 + 1L * len;  // record 1, N0M
  std::string rec = h.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(len));
  rec[2] = static_cast<char>(0x40);  // 123456 = 0x1E240
  rec[3] = static_cast<char>(0xE2);
  rec[4] = static_cast<char>(0xFF);  // ZIP bit 16 and year 127
  patch(dir.path + "/TEVDB1.DAT", at, rec);
  tev::reset_engine();
  ASSERT_EQ(tev::load_data_files(dir.path.c_str()), nullptr);
  Reply r = call(getrecord_req(1));
  EXPECT_EQ(r.rr_u32(rr::postal_value), 99999u);
  EXPECT_EQ(r.rr_text(rr::postal_code), "99999");
  EXPECT_EQ(r.rr_u16(rr::birth_year), 99);
  EXPECT_EQ(r.rr_text(rr::birth_year_text), "99");
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

// Birth days take all nine bits of their TEVDBB.DAT value: days from 256
// on, at every bit position a value can start at (9n mod 8 runs through 0
// to 7 over eight records).
TEST_F(EngineTest, BirthDaysAboveTwoHundredFiftyFive) {
  struct Case {
    const char* call;
    int day;
  } cases[] = {{"K1AA", 256}, {"K1AB", 366}, {"K1AC", 300}, {"K1AD", 511}, {"K1AE", 255},
               {"K1AF", 257}, {"K1AG", 365}, {"K1AH", 1},   {"K1AI", 384}, {"K1AJ", 0}};
  DataSet s;
  for (const Case& c : cases) {
    s.main.push_back(rec(c.call, "DAY", "BIRTH", "", "1 MAIN ST", "TOWN", "NY", "10001"));
    s.main.back().birth_day = c.day;
  }
  s.with_birth = true;
  TempDir dir;
  write_set(s, dir.path);
  load(dir.path);
  for (std::uint32_t n = 0; n < std::size(cases); ++n) {
    Reply r = call(getrecord_req(n, 127));
    ASSERT_EQ(r.status(), 0);
    EXPECT_EQ(r.rr_u16(rr::birth_day), cases[n].day) << cases[n].call << " (record " << n << ")";
    EXPECT_EQ(r.rr_text(rr::call_sign).substr(1, 4), cases[n].call);
  }
  for (const Case& c : cases) EXPECT_EQ(call(findcall_req(c.call, 127)).rr_u16(rr::birth_day), c.day) << c.call;
}

// Small letters up to and including z, in the data set's tables (made
// capitals by the writer) and in the requests (made capitals by the
// service): a name, a town, the state az, a call sign.
TEST_F(EngineTest, SmallLettersUpToZ) {
  DataSet s;
  s.main = {
      rec("n7zz", "gonzalez", "liz", "z", "9 buzz ln", "zuni pueblo", "az", "85001"),
      rec("K7AB", "ABBOTT", "AL", "", "1 A ST", "PHOENIX", "AZ", "85002"),
  };
  TempDir dir;
  write_set(s, dir.path);
  load(dir.path);

  Reply f = call(findcall_req("n7zz"));
  ASSERT_EQ(f.status(), 0);
  const std::pair<int, const char*> stored[] = {
      {rr::call_sign, " N7ZZ "}, {rr::surname, "GONZALEZ"},  {rr::given_name, "LIZ"}, {rr::initial, "Z"},
      {rr::street, "9 BUZZ LN"}, {rr::city, "ZUNI PUEBLO"}, {rr::state, "AZ"},
  };
  for (const auto& [field, text] : stored) EXPECT_EQ(f.rr_text(field), text);

  Reply n = call(findname_req("gonzalez", "liz", "z"));
  EXPECT_EQ(n.status(), 0);
  EXPECT_EQ(n.rr_text(rr::call_sign), " N7ZZ ");

  struct Case {
    int dict;
    const char* text;
    std::uint32_t code;
  } cases[] = {
      {0, "gonzalez", f.rr_u32(rr::surname_code)},
      {1, "liz", f.rr_u32(rr::given_name_code)},
      {2, "9 buzz ln", f.rr_u32(rr::street_code)},
      {3, "zuni pueblo", f.rr_u32(rr::city_code)},
      {4, "az", f.rr_u32(rr::state_code)},
      {4, "aZ", f.rr_u32(rr::state_code)},
  };
  for (const Case& c : cases) {
    Reply r = call(getdictcode_req(c.dict, c.text));
    EXPECT_EQ(r.status(), 0) << c.text;
    EXPECT_EQ(r.u32(4), c.code) << c.text;
  }
}

}  // namespace
}  // namespace engine_test
