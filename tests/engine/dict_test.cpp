// Dictionary streams: normalize_text, the BAKER / BAKERS / BALL example as
// stored and as read back, getdictcode on both parts and on the state list.
#include <cstring>
#include <utility>
#include <vector>

#include "service/context.h"
#include "service/dict.h"
#include "tests/engine/fixture.h"

namespace engine_test {
namespace {

namespace rr = tev::rr;

std::string normalized(const std::string& in, int max) {
  char out[64];
  tev::normalize_text(in.c_str(), max, out);
  return out;
}

TEST(NormalizeText, Cases) {
  struct Case {
    const char* in;
    int max;
    const char* out;
  } cases[] = {
      {"  new   york ", 35, "NEW YORK "},
      {"", 35, " "},
      {"   ", 35, " "},
      {"boston", 35, "BOSTON"},
      {"abcdef", 3, "ABC"},
      {"a  b", 2, "A "},
      {"x\xe9y", 35, "X\xe9Y"},  // no conversion above 127
  };
  for (const Case& c : cases) EXPECT_EQ(normalized(c.in, c.max), c.out) << c.in;
}

// The entries of part 1 of dictionary i as stored: (prefix length, stored
// characters), read straight from the file with a 6-bit decoder of our own.
std::vector<std::pair<int, std::string>> stored_entries(const std::string& dir, int i) {
  std::string f = read_file(dir + "/TEVDB2.DAT");
  std::uint32_t start = tev::main_context.dict_start[i];
  std::uint32_t extent = tev::main_context.dict_extent[i];
  auto ch = [&](std::uint32_t k) {
    std::uint32_t bit = 6 * k;
    std::uint32_t b = start + bit / 8;
    unsigned v = static_cast<unsigned char>(f[b]) | (static_cast<unsigned char>(f[b + 1]) << 8);
    return static_cast<int>((v >> (bit % 8)) & 63);
  };
  std::vector<std::pair<int, std::string>> out;
  EXPECT_EQ(ch(0), 63);
  for (std::uint32_t k = 1; k < extent;) {
    int L = ch(k++);
    std::string text;
    while (k < extent && ch(k) != 63) text += static_cast<char>(32 + ch(k++));
    ++k;
    out.emplace_back(L, text);
  }
  return out;
}

class DictTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    load(small_dir());
  }
  std::int32_t code(int dict, const std::string& text, int db = 0) {
    Reply r = call(getdictcode_req(dict, text, db));
    EXPECT_EQ(r.status(), r.u32(4) == 0xFFFFFFFFu ? 1 : 0);
    return static_cast<std::int32_t>(r.u32(4));
  }
};

TEST_F(DictTest, BakerBakersBallAsStoredAndAsRead) {
  auto entries = stored_entries(small_dir(), 0);
  std::vector<std::pair<int, std::string>> want = {{5, ""}, {2, "KERS"}, {0, "BALL"}};
  bool seen = false;
  for (std::size_t k = 0; k + 2 < entries.size(); ++k) {
    if (entries[k] == want[0] && entries[k + 1] == want[1] && entries[k + 2] == want[2]) seen = true;
  }
  EXPECT_TRUE(seen);
  // And the reader turns them back into BAKER, BAKERS and BALL.
  const std::pair<const char*, std::uint32_t> records[] = {{"BAKER", 12}, {"BAKERS", 11}, {"BALL", 10}};
  for (auto [name, n] : records) {
    Reply r = call(getrecord_req(n));
    std::int32_t c = code(0, name);
    ASSERT_NE(c, -1) << name;
    EXPECT_EQ(r.rr_text(rr::surname), name);
    EXPECT_EQ(static_cast<std::int32_t>(r.rr_u32(rr::surname_code)), c) << name;
  }
  // Code 0 is the first entry (after the part's leading separator), the
  // last entry of the part is found too.
  EXPECT_EQ(code(0, "ABBOTT"), 0);
  EXPECT_NE(code(0, "ZZYZX"), -1);
  EXPECT_EQ(code(0, "ZZZZ"), -1);    // above every entry
  EXPECT_EQ(code(0, "BAKERR"), -1);  // between two entries
  EXPECT_EQ(code(0, "AAA"), -1);     // below every entry
}

TEST_F(DictTest, GetdictcodeMatchesRecordCodes) {
  Reply r = call(findcall_req("K1ABC"));
  EXPECT_EQ(code(3, "boston"), static_cast<std::int32_t>(r.rr_u32(rr::city_code)));
  EXPECT_EQ(code(3, "  Boston"), static_cast<std::int32_t>(r.rr_u32(rr::city_code)));
  EXPECT_EQ(code(3, "BOSTON "), -1);  // a trailing blank is kept and not found
  EXPECT_EQ(code(4, "ma"), static_cast<std::int32_t>(r.rr_u32(rr::state_code)));
  EXPECT_EQ(code(2, "1 ELM ST"), static_cast<std::int32_t>(r.rr_u32(rr::street_code)));
  EXPECT_EQ(code(1, "JOHN"), static_cast<std::int32_t>(r.rr_u32(rr::given_name_code)));
  EXPECT_EQ(code(5, "BOSTON"), -1);
  EXPECT_EQ(code(0xFFFF, "BOSTON"), -1);
  Reply none = call(getdictcode_req(4, "ZZ"));
  EXPECT_EQ(none.status(), 1);
  EXPECT_EQ(none.u32(4), 0xFFFFFFFFu);
  // The state list: the first and the last state, and one above them all.
  EXPECT_EQ(code(4, "CO"), 0);
  EXPECT_EQ(code(4, "TX"), static_cast<std::int32_t>(call(findcall_req("W5DEF")).rr_u32(rr::state_code)));
  EXPECT_EQ(code(4, "ZZ"), -1);
  EXPECT_EQ(code(4, "AA"), -1);
  // The Canada data base has dictionaries of its own.
  EXPECT_EQ(code(3, "HALIFAX", 1), static_cast<std::int32_t>(call(findcall_req("VE1AA")).rr_u32(rr::city_code)));
  EXPECT_EQ(code(3, "HALIFAX", 0), -1);
}

// A data set with second dictionary parts and dictionaries large enough for
// the binary phase of dict_find: every text comes back to its record's code,
// and codes of part 2 decode from part 2.
TEST(DictLarge, BothPartsRoundTrip) {
  tev::reset_engine();
  TempDir dir;
  DataSet s;
  s.part2 = true;
  for (int k = 0; k < 3000; ++k) {
    char call[8], surname[32], city[32], street[40];
    std::snprintf(call, sizeof call, "K%dA%c%c", k % 10, 'A' + (k / 10) % 26, 'A' + (k / 260) % 26);
    std::snprintf(surname, sizeof surname, "SURNAME%05d", (k * 7919) % 3000);
    std::snprintf(city, sizeof city, "CITY %04d", k % 1500);
    std::snprintf(street, sizeof street, "%d LONG STREET NAME NUMBER %d", k, k * 3);
    s.main.push_back(rec(call, surname, "GIVEN", "", street, city, k % 2 ? "NY" : "CA", "10001"));
  }
  write_set(s, dir.path);
  ASSERT_EQ(tev::load_data_files(dir.path.c_str()), nullptr);
  ASSERT_EQ(tev::main_context.has_dict_part2, 1);
  bool part2_seen = false;
  for (std::uint32_t n = 0; n < s.main.size(); ++n) {
    Reply r = call(getrecord_req(n));
    ASSERT_EQ(r.status(), 0);
    struct Check {
      int dict;
      int field;
      int code_field;
    } checks[] = {{0, rr::surname, rr::surname_code}, {2, rr::street, rr::street_code}, {3, rr::city, rr::city_code}};
    for (const Check& c : checks) {
      std::string text = r.rr_text(c.field);
      std::uint32_t want = r.rr_u32(c.code_field);
      Reply d = call(getdictcode_req(c.dict, text));
      ASSERT_EQ(d.status(), 0) << text;
      ASSERT_EQ(d.u32(4), want) << text;
      if (2 * want >= tev::main_context.dict_extent[c.dict]) part2_seen = true;
    }
  }
  EXPECT_TRUE(part2_seen);
  tev::reset_engine();
}

}  // namespace
}  // namespace engine_test
