// findname on the small set: the first of a run, suffixes, neighbours,
// both ends of name order; and split_suffix.
#include "service/lookup.h"
#include "tests/engine/fixture.h"

namespace engine_test {
namespace {

namespace rr = tev::rr;

TEST(SplitSuffix, Cases) {
  struct Case {
    const char* text;
    const char* base;
    const char* suffix;
  } cases[] = {
      {"SMITH JR", "SMITH", "JR"},      {"JONES III", "JONES", "III"}, {"DE LA ROSA", "DE LA ROSA", ""},
      {"SMITH ", "SMITH", ""},          {"LEE SR", "LEE", "SR"},       {"KING XIV", "KING", "XIV"},
      {"SMITH JRX", "SMITH JRX", ""},   {"A IIIIII", "A IIIIII", ""},  // the blank lies too far back
      {"X VI", "X", "VI"},              {" JR", " JR", ""},            // the first character does not count
      {"SMITH", "SMITH", ""},
  };
  for (const Case& c : cases) {
    char base[32], suffix[32];
    tev::split_suffix(c.text, base, suffix);
    EXPECT_STREQ(base, c.base) << c.text;
    EXPECT_STREQ(suffix, c.suffix) << c.text;
  }
}

class FindnameTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    load(small_dir());
  }
};

// Name order of the small set: 0 ABBOTT, 1 BAKER, 2 BAKERS, 3 BALL,
// 4 DE LA ROSA, 5 JONES III, 6 MAXIM, 7-8 SMITH JOHN, 9 SMITH JR JOHN,
// 10 SMITH JOHN A, 11 SMITH MARY, 12 ZZYZX.
TEST_F(FindnameTest, Cases) {
  struct Case {
    const char* surname;
    const char* given;
    const char* initial;
    int status;
    int position;
    const char* surname_back;
  } cases[] = {
      {"smith", "john", "", 0, 7, "SMITH"},         // the first of the run
      {"SMITH JR", "JOHN", "", 0, 9, "SMITH JR"},
      {"SMITH ", "JOHN", "", 0, 7, "SMITH"},        // trailing blank: empty suffix
      {"SMITH", "JOHN", "A", 0, 10, "SMITH"},
      {"SMITH", "MARY", "", 0, 11, "SMYTHE"},  // a user entry over it
      {"JONES III", "PAUL", "", 0, 5, "JONES III"},
      {"DE LA ROSA", "MARIA", "", 0, 4, "DE LA ROSA"},
      {"ABBOTT", "AL", "", 0, 0, "ABBOTT"},         // a match at position 0
      {"ZZYZX", "ZED", "", 0, 12, "ZZYZX"},
      {"AAAA", "", "", 1, 0, "ABBOTT"},             // below every name
      {"ZZZZZZ", "", "", 1, 12, "ZZYZX"},           // above every name
      {"SMITH", "MARY", "B", 1, -2, nullptr},       // initial differs: a neighbour
  };
  for (const Case& c : cases) {
    Reply r = call(findname_req(c.surname, c.given, c.initial));
    EXPECT_EQ(r.status(), c.status) << c.surname << "/" << c.given;
    if (c.position >= 0) {
      EXPECT_EQ(r.rr_u32(rr::name_position), static_cast<std::uint32_t>(c.position)) << c.surname;
    }
    if (c.surname_back != nullptr) {
      EXPECT_EQ(r.rr_text(rr::surname), c.surname_back) << c.surname;
    }
  }
}

TEST_F(FindnameTest, NeighbourNamesAreMadeEvenWithSkipMask127) {
  call(getrecord_req(12));
  Reply r = call(findname_req("SMITH", "MARY", "B", 127));
  EXPECT_EQ(r.status(), 1);
  // the record examined last: ZZYZX, ZED, its names made all the same
  EXPECT_EQ(r.rr_text(rr::surname), "ZZYZX");
  EXPECT_EQ(r.rr_text(rr::given_name), "ZED");
  EXPECT_EQ(r.rr_u16(rr::text_skipped), 0x7C);
  EXPECT_EQ(r.rr_text(rr::city), "CHICAGO");  // left from the previous request
}

TEST_F(FindnameTest, StepsOnWithGetnamerecord) {
  Reply first = call(findname_req("SMITH", "JOHN", ""));
  ASSERT_EQ(first.status(), 0);
  std::uint32_t p = first.rr_u32(rr::name_position);
  Reply next = call(getnamerecord_req(p + 1));
  EXPECT_EQ(next.rr_text(rr::surname), "SMITH");
  EXPECT_EQ(next.rr_text(rr::given_name), "JOHN");
  EXPECT_NE(next.rr_text(rr::call_sign), first.rr_text(rr::call_sign));
  Reply jr = call(getnamerecord_req(p + 2));
  EXPECT_EQ(jr.rr_text(rr::surname), "SMITH JR");
}

// A surname longer than 20 characters is compared in full and never found
// by a request (which carries 20 at most); the ResultRecord shows its first
// 20 characters.
TEST(FindnameLong, LongSurname) {
  tev::reset_engine();
  TempDir dir;
  DataSet s;
  s.main = {rec("W1LNG", "ABCDEFGHIJKLMNOPQRSTUVWX", "AL", "", "1 ST", "TOWN", "MA", "01000"),
            rec("W1AW", "MAXIM", "HIRAM", "", "1 ST", "TOWN", "CT", "06111")};
  write_set(s, dir.path);
  ASSERT_EQ(tev::load_data_files(dir.path.c_str()), nullptr);
  Reply r = call(findname_req("ABCDEFGHIJKLMNOPQRSTUVWX", "AL", ""));
  EXPECT_EQ(r.status(), 1);
  Reply c = call(findcall_req("W1LNG", 0));
  EXPECT_EQ(c.rr_text(rr::surname), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(c.rr_text(rr::given_name), "AL");
  tev::reset_engine();
}

}  // namespace
}  // namespace engine_test
