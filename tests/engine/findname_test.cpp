// findname on the small set: the first of a run, suffixes, neighbours,
// both ends of name order; and split_suffix. The search's kept upper levels
// and what it asks for ahead never change an answer: on sets of one and
// two records, on names that share long prefixes, and after a reload with
// other names.
#include <string>
#include <tuple>
#include <vector>

#include "service/lookup.h"
#include "service/reload.h"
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

// Sets whose names the kept levels and the reload must not mix up.
struct NameRow {
  const char* surname;
  const char* given;
  const char* initial;
};
DataSet name_set(const std::vector<NameRow>& rows) {
  DataSet s;
  int k = 0;
  for (const NameRow& r : rows) {
    const std::string call = std::string("K") + static_cast<char>('0' + k % 10) + static_cast<char>('A' + k / 10 % 26) +
                             static_cast<char>('A' + k / 260 % 26) + "Q";
    s.main.push_back(rec(call, r.surname, r.given, r.initial, std::to_string(k + 1) + " ELM ST", "SALEM", "MA",
                         "01970"));
    ++k;
  }
  return s;
}

const std::vector<NameRow> one_name = {{"SMITH", "JOHN", "A"}};
const std::vector<NameRow> two_names = {{"SMITH JR", "JOHN", ""}, {"BAKER", "ANN", ""}};
// Surnames of 19 to 23 characters that differ only at the end or in their
// suffix, given names that are prefixes of one another, runs of the same
// name.
std::vector<NameRow> long_prefix_names(const char* stem, int count) {
  static std::vector<std::string> texts;  // the rows point into it
  std::vector<NameRow> rows;
  const char* ends[] = {"", "S", "SEN", " JR", " SR", " III", " IV", "E JR"};
  const char* givens[] = {"JO", "JOHN", "JOHNATHAN", "JOHNNY", ""};
  const char* initials[] = {"", "A", "B"};
  for (const char* e : ends) texts.push_back(std::string(stem) + e);
  const std::size_t first = texts.size() - 8;
  for (int k = 0; k < count; ++k)
    rows.push_back({texts[first + k % 8].c_str(), givens[k / 8 % 5], initials[k / 3 % 3]});
  return rows;
}

// Every name of the rows, and names next to them that are not in the set;
// with what each must answer, counted from the rows: the first place of
// the run of its name in name order (status 0), or -1 where no row has the
// name (status 1).
struct NameRequests {
  std::vector<Request> q;
  std::vector<int> first;
};

// The order findname compares in: surname without suffix, given name,
// initial, suffix (empty texts as one blank).
using NameKey = std::tuple<std::string, std::string, std::string, std::string>;
NameKey name_key(const std::string& surname, const std::string& given, const std::string& initial) {
  char base[32], suffix[32];
  tev::split_suffix(surname.c_str(), base, suffix);
  auto text = [](const std::string& t) { return t.empty() ? std::string(" ") : t; };
  return {base, text(given), text(initial), suffix};
}

NameRequests name_requests(const std::vector<NameRow>& rows) {
  NameRequests n;
  auto add = [&n, &rows](const std::string& surname, const std::string& given, const std::string& initial,
                         std::uint16_t mask) {
    const NameKey want = name_key(surname, given, initial);
    int before = 0;
    bool there = false;
    for (const NameRow& o : rows) {
      const NameKey k = name_key(o.surname, o.given, o.initial);
      before += k < want;
      there = there || k == want;
    }
    n.q.push_back(findname_req(surname, given, initial, mask));
    n.first.push_back(there ? before : -1);
  };
  for (const NameRow& r : rows) {
    const std::string s = r.surname;
    add(s.substr(0, 20), r.given, r.initial, 0);
    add(s.substr(0, 20), r.given, r.initial, 127);
    add(s.substr(0, 19) + "Z", r.given, r.initial, 0);
    add(s.substr(0, 20), std::string(r.given) + "A", r.initial, 0);
    add(s.substr(0, 20), r.given, "Z", 0);
  }
  for (const char* s : {"A", "ZZZZ", "VANDER"}) add(s, "", "", 0);
  return n;
}

// Each request's reply from a fresh engine on dir: nothing kept from an
// earlier search.
std::vector<Reply> fresh_replies(const std::string& dir, const std::vector<Request>& q) {
  std::vector<Reply> out;
  for (const Request& r : q) {
    tev::reset_engine();
    EXPECT_EQ(tev::load_data_files(dir.c_str()), nullptr);
    out.push_back(call(r));
  }
  tev::reset_engine();
  return out;
}

// A reply as a client reads it: status, the numbers, each text made up to
// its zero (the bytes behind a text, and a text skipped, are left from
// earlier requests, which a fresh engine has not had) and the dates.
std::string answer_of(const Reply& r) {
  std::string a(r.b.begin(), r.b.begin() + 4 + rr::call_sign);
  const std::uint16_t skipped = r.rr_u16(rr::text_skipped);
  const struct {
    int field;
    std::uint16_t bit;
  } texts[] = {{rr::call_sign, 0},           {rr::licence_class, 0},         {rr::surname, tev::skip_surname},
               {rr::given_name, tev::skip_given_name}, {rr::initial, 0},     {rr::street, tev::skip_street},
               {rr::city, tev::skip_city},   {rr::state, tev::skip_state},   {rr::postal_code, tev::skip_postal_code},
               {rr::birth_year_text, tev::skip_birth_year}};
  for (const auto& t : texts) a += "|" + ((skipped & t.bit) != 0 ? std::string("-") : r.rr_text(t.field));
  a.append(r.b.begin() + 4 + rr::birth_day, r.b.begin() + 4 + rr::size);
  return a;
}

void expect_replies(const NameRequests& n, const std::vector<Reply>& want, const char* what) {
  ASSERT_EQ(n.q.size(), want.size());
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t k = 0; k < n.q.size(); ++k) {
      const Reply r = call(n.q[k]);
      EXPECT_EQ(answer_of(r), answer_of(want[k])) << what << ", pass " << pass << ", request " << k;
      EXPECT_EQ(r.status(), n.first[k] >= 0 ? 0 : 1) << what << ", pass " << pass << ", request " << k;
      if (n.first[k] >= 0) {
        EXPECT_EQ(r.rr_u32(rr::name_position), static_cast<std::uint32_t>(n.first[k])) << what << ", request " << k;
      }
    }
  }
}

TEST(FindnameKept, AnswersAreThoseOfAFreshSearch) {
  struct Set {
    const char* what;
    std::vector<NameRow> rows;
  } sets[] = {
      {"one record", one_name},
      {"two records", two_names},
      {"long prefixes", long_prefix_names("VANDERHOEVENBERGHAU", 40)},
  };
  for (const Set& set : sets) {
    SCOPED_TRACE(set.what);
    TempDir dir;
    write_set(name_set(set.rows), dir.path);
    const NameRequests q = name_requests(set.rows);
    const std::vector<Reply> want = fresh_replies(dir.path, q.q);
    tev::reset_engine();
    ASSERT_EQ(tev::load_data_files(dir.path.c_str()), nullptr);
    expect_replies(q, want, set.what);
    tev::reset_engine();
  }
}

TEST(FindnameKept, AfterAReloadWithOtherNames) {
  TempDir dir, other;
  const std::vector<NameRow> first = long_prefix_names("VANDERHOEVENBERGHAU", 24);
  const std::vector<NameRow> second = long_prefix_names("VANDERHOEVENBERGHAX", 24);
  write_set(name_set(first), dir.path);
  const NameRequests q1 = name_requests(first);
  const std::vector<Reply> want1 = fresh_replies(dir.path, q1.q);
  struct Step {
    const char* what;
    std::vector<NameRow> rows;
  } steps[] = {{"other long prefixes", second}, {"two records", two_names}, {"one record", one_name},
               {"the first names again", first}};
  tev::reset_engine();
  ASSERT_EQ(tev::load_data_files(dir.path.c_str()), nullptr);
  tev::note_served_directory(dir.path);
  expect_replies(q1, want1, "before the reloads");
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    write_set(name_set(step.rows), other.path);
    const NameRequests q = name_requests(step.rows);
    // The engine is reset by fresh_replies: the served set is loaded
    // again, then the other names come in by the reload.
    const bool again = &step == &steps[3];
    const std::vector<Reply> want = again ? want1 : fresh_replies(other.path, q.q);
    ASSERT_EQ(tev::load_data_files(dir.path.c_str()), nullptr);
    tev::note_served_directory(dir.path);
    // Nothing kept from the fresh searches of the other names either.
    expect_replies(q1, want1, "the first names, loaded");
    write_set(name_set(step.rows), dir.path);
    tev::ReloadResult r = tev::reload_service_data();
    ASSERT_TRUE(r.ok) << r.message;
    expect_replies(q, want, step.what);
    // What was served before the reload is gone.
    write_set(name_set(first), dir.path);
    ASSERT_TRUE(tev::reload_service_data().ok);
    expect_replies(q1, want1, "back to the first names");
  }
  tev::note_served_directory("");
  tev::reset_engine();
}

}  // namespace
}  // namespace engine_test
