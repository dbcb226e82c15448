// The request block and reply block of every function that needs no look-up,
// the data-base choice and the function codes without a function.
#include "service/protocol.h"
#include "tests/engine/fixture.h"

namespace engine_test {
namespace {

class ProtocolTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    load(small_dir());
  }
};

TEST_F(ProtocolTest, UndefinedFunctionCodesAnswerStatus3AndTouchOnlyTheHeader) {
  for (int fn = 9; fn < 256; ++fn) {
    if (fn >= 20 && fn <= 24) continue;
    if (fn == tev::fn_scantown || fn == tev::fn_scanstate || fn == tev::fn_scantexts || fn == tev::fn_zipposition ||
        fn == tev::fn_trustee)
      continue;  // ours, tested on their own
    Reply r = call(request(fn));
    ASSERT_EQ(r.status(), 3) << fn;
    EXPECT_EQ(r.b[1], 0xEE) << fn;
    EXPECT_EQ(r.u16(2), 0) << fn;
    EXPECT_EQ(r.b[4], 0xEE) << fn;
  }
}

TEST_F(ProtocolTest, GetversionAnswers2And1) {
  Reply r = call(request(0, 1));
  EXPECT_EQ(r.status(), 0);
  EXPECT_EQ(r.u16(4), 2);
  EXPECT_EQ(r.u16(6), 1);
  EXPECT_EQ(r.b[8], 0xEE);
}

TEST_F(ProtocolTest, SetflagAcceptsOnly0And1) {
  struct Case {
    int value;
    int status;
  } cases[] = {{0, 0}, {1, 0}, {2, 2}, {-1, 2}, {32767, 2}, {-32768, 2}};
  for (const Case& c : cases) {
    Request q = request(1);
    put16(q, 4, static_cast<std::uint16_t>(c.value));
    Reply r = call(q);
    EXPECT_EQ(r.status(), c.status) << c.value;
    EXPECT_EQ(r.b[4], 0xEE) << c.value;
  }
  EXPECT_EQ(call(request(2)).u32(4), 13u);  // nothing else changed
}

TEST_F(ProtocolTest, GetcountAndGetdbinfoFollowDbSelect) {
  for (int db : {0, 2, 255}) {
    Reply r = call(request(2, db));
    EXPECT_EQ(r.status(), 0);
    EXPECT_EQ(r.u32(4), 13u) << db;
  }
  Reply ve = call(request(2, 1));
  EXPECT_EQ(ve.status(), 0);
  EXPECT_EQ(ve.u32(4), 3u);

  Reply info = call(request(3));
  EXPECT_EQ(info.status(), 0);
  EXPECT_EQ(info.text(4), "TEV123456");
  EXPECT_EQ(info.text(14), "Test data set");
  EXPECT_EQ(info.b[4 + 10], 'T');  // the description follows the label's zero
  EXPECT_EQ(info.b[14 + 14], 0xEE);  // nothing behind a text's zero
  EXPECT_EQ(info.b[39], 0xEE);
}

TEST_F(ProtocolTest, GetoptionsReportsEveryOptionFile) {
  Reply r = call(request(22));
  EXPECT_EQ(r.status(), 0);
  EXPECT_EQ(r.u16(4), 0x3F);
  EXPECT_EQ(r.b[6], 0xEE);
}

TEST_F(ProtocolTest, RemovalCallsTheHookAndClosesOnlyWhenItAgrees) {
  Reply refused = call(request(20));  // no hook installed
  EXPECT_EQ(refused.status(), 2);
  EXPECT_EQ(call(request(2)).u32(4), 13u);

  static int answer = 1;
  static int calls = 0;
  tev::set_remove_hook([] {
    ++calls;
    return answer;
  });
  EXPECT_EQ(call(request(20)).status(), 2);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(call(findcall_req("W1AW")).status(), 0);  // still serving

  answer = 0;
  Reply done = call(request(20));
  EXPECT_EQ(done.status(), 0);
  EXPECT_EQ(done.b[4], 0xEE);
  EXPECT_EQ(calls, 2);
  // The files are closed: a look-up now fails as a short read.
  EXPECT_EQ(call(findcall_req("W1AW")).status(), 4);
}

// Without TEVDBVE.DAT every request runs against the main data base, but a
// count asked of the Canada data base answers status 1.
TEST(ProtocolNoCanada, RequestsForCanadaFallBackToMain) {
  tev::reset_engine();
  TempDir dir;
  DataSet s = small_set();
  s.with_canada = false;
  s.canada.clear();
  write_set(s, dir.path);
  ASSERT_EQ(tev::load_data_files(dir.path.c_str()), nullptr);

  Reply count = call(request(2, 1));
  EXPECT_EQ(count.status(), 1);
  EXPECT_EQ(count.u32(4), 13u);
  EXPECT_EQ(call(request(2, 0)).status(), 0);

  Reply info = call(request(3, 1));
  EXPECT_EQ(info.status(), 0);
  EXPECT_EQ(info.text(4), "TEV123456");

  Reply ve = call(findcall_req("VE3ABC", 0, 1));  // a neighbour from main
  EXPECT_EQ(ve.status(), 1);
  EXPECT_EQ(call(findcall_req("W1AW", 0, 1)).status(), 0);
  tev::reset_engine();
}

TEST_F(ProtocolTest, AutoSelectChoosesTheDataBaseByTheFirstLetter) {
  EXPECT_EQ(call(findcall_req("ve3abc", 0, 0)).status(), 0);
  EXPECT_EQ(call(findcall_req("W1AW", 0, 1)).status(), 0);
  tev::auto_select = 0;
  EXPECT_EQ(call(findcall_req("VE3ABC", 0, 0)).status(), 1);
  EXPECT_EQ(call(findcall_req("VE3ABC", 0, 1)).status(), 0);
  EXPECT_EQ(call(findcall_req("W1AW", 0, 1)).status(), 1);
}

TEST_F(ProtocolTest, TextFieldsWithoutZeroAreTakenToTheirLimit) {
  // Seven characters and no zero: served as the first six.
  Request q = findcall_req("KA1ABCX");
  Reply r = call(q);
  EXPECT_EQ(r.status(), 0);
  EXPECT_EQ(r.rr_text(tev::rr::call_sign), "KA1ABC");
  // The whole 21-byte surname field filled with no zero.
  Request n = findname_req(std::string(21, 'S'), "JOHN", "");
  EXPECT_EQ(call(n).status(), 1);
}

}  // namespace
}  // namespace engine_test
