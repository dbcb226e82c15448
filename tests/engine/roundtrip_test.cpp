// A round trip over a synthetic set of 100,000 main records and its Canada
// records: every record is read back by number, found by call sign, found by
// name as the first of its run and met once in name order; every dictionary
// text goes back to its code.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "service/dict.h"
#include "service/lookup.h"
#include "tests/engine/fixture.h"

namespace engine_test {
namespace {

namespace rr = tev::rr;

constexpr long record_count = 100000;

std::string norm(const std::string& text, int max) {
  char out[64];
  tev::normalize_text(text.c_str(), max, out);
  return out;
}

// The six-character form of a well-formed call sign.
std::string form(const std::string& call) {
  std::string f = (call.size() > 1 && call[1] >= '0' && call[1] <= '9') ? " " + call : call;
  f.resize(6, ' ');
  return f;
}

struct Base {
  int db;
  const std::vector<Record>* records;
};

class RoundTrip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    set_ = new DataSet(tev::writer::synthetic_data_set(record_count, 20261222));
    tev::writer::WriteResult w = tev::writer::write_data_set(*set_, dir_->path);
    ASSERT_TRUE(w.ok) << w.message;
  }
  static void TearDownTestSuite() {
    delete set_;
    delete dir_;
  }
  void SetUp() override {
    tev::reset_engine();
    ASSERT_EQ(tev::load_data_files(dir_->path.c_str()), nullptr);
    ASSERT_EQ(tev::userdb_load(dir_->path.c_str()), nullptr);
  }
  void TearDown() override { tev::reset_engine(); }

  // The records of a data base by their six-character form.
  static std::map<std::string, const Record*> by_form(const std::vector<Record>& records) {
    std::map<std::string, const Record*> m;
    for (const Record& r : records) m[form(r.call_sign)] = &r;
    return m;
  }

  static TempDir* dir_;
  static DataSet* set_;
};

TempDir* RoundTrip::dir_ = nullptr;
DataSet* RoundTrip::set_ = nullptr;

TEST_F(RoundTrip, EveryRecordByNumberCallSignAndDictionaryText) {
  ASSERT_TRUE(set_->with_canada);
  for (Base base : {Base{0, &set_->main}, Base{1, &set_->canada}}) {
    auto want = by_form(*base.records);
    const std::uint32_t n = static_cast<std::uint32_t>(base.records->size());
    ASSERT_EQ(call(request(2, base.db)).u32(4), n);
    std::map<std::pair<int, std::uint32_t>, std::string> texts;  // (dict, code) -> text
    std::set<std::string> seen;
    for (std::uint32_t k = 0; k < n; ++k) {
      Reply r = call(getrecord_req(k, 0, base.db));
      ASSERT_EQ(r.status(), 0) << k;
      std::string cs = r.rr_text(rr::call_sign);
      auto it = want.find(cs);
      ASSERT_NE(it, want.end()) << cs;
      ASSERT_TRUE(seen.insert(cs).second) << cs;
      const Record& w = *it->second;
      if ((r.rr_u8(rr::user_flags) & 1) == 0) {
        ASSERT_EQ(r.rr_text(rr::surname), norm(w.surname, 24).substr(0, 20)) << cs;
        ASSERT_EQ(r.rr_text(rr::given_name), norm(w.given_name, 11)) << cs;
        ASSERT_EQ(r.rr_text(rr::street), norm(w.street, 35)) << cs;
        ASSERT_EQ(r.rr_text(rr::city), norm(w.city, 20)) << cs;
        ASSERT_EQ(r.rr_text(rr::state), norm(w.state, 2)) << cs;
        if (base.db == 0) {
          ASSERT_EQ(r.rr_text(rr::postal_code), w.postal_code) << cs;
        }
      }
      const int codes[5] = {rr::surname_code, rr::given_name_code, rr::street_code, rr::city_code, rr::state_code};
      const std::string* sources[5] = {&w.surname, &w.given_name, &w.street, &w.city, &w.state};
      const int maxima[5] = {24, 11, 35, 20, 2};
      for (int d = 0; d < 5; ++d) texts[{d, r.rr_u32(codes[d])}] = norm(*sources[d], maxima[d]);

      if (k % 3 == 0 || base.db == 1) {  // findcall on a third of the main records keeps this quick
        Reply f = call(findcall_req(w.call_sign, 127, base.db));
        ASSERT_EQ(f.status(), 0) << w.call_sign;
        ASSERT_EQ(f.rr_u32(rr::record_number), k) << w.call_sign;
      }
    }
    ASSERT_EQ(seen.size(), want.size());
    for (const auto& [key, text] : texts) {
      Reply d = call(getdictcode_req(key.first, text, base.db));
      ASSERT_EQ(d.status(), 0) << key.first << " " << text;
      ASSERT_EQ(d.u32(4), key.second) << key.first << " " << text;
    }

  }
}

TEST_F(RoundTrip, EveryCallSignIsFound) {
  for (std::size_t k = 0; k < set_->main.size(); ++k) {
    if (k % 3 == 0) continue;  // the test above covers those
    Reply f = call(findcall_req(set_->main[k].call_sign, 127));
    ASSERT_EQ(f.status(), 0) << set_->main[k].call_sign;
    ASSERT_EQ(f.rr_text(rr::call_sign), form(set_->main[k].call_sign));
  }
}

TEST_F(RoundTrip, NameOrderAndFindname) {
  auto want = by_form(set_->main);
  const std::uint32_t n = static_cast<std::uint32_t>(set_->main.size());
  // Name order: read every position; each record once, names ascending.
  using Key = std::tuple<std::string, std::string, std::string, std::string>;
  std::vector<Key> keys(n);
  std::vector<std::string> forms(n);
  std::set<std::uint32_t> records;
  for (std::uint32_t p = 0; p < n; ++p) {
    Reply r = call(getnamerecord_req(p, 127));
    ASSERT_EQ(r.status(), 0);
    ASSERT_EQ(r.rr_u32(rr::name_position), p);
    ASSERT_TRUE(records.insert(r.rr_u32(rr::record_number)).second);
    forms[p] = r.rr_text(rr::call_sign);
    const Record& w = *want.at(forms[p]);
    char base[32], suffix[32];
    tev::split_suffix(norm(w.surname, 24).c_str(), base, suffix);
    std::string initial = w.initial.empty() ? " " : norm(w.initial, 1);
    keys[p] = Key{base, norm(w.given_name, 11), initial, suffix};
    if (p > 0) {
      ASSERT_LE(keys[p - 1], keys[p]) << p;
    }
  }
  // findname for every name whose surname a request can carry gives the
  // first position of its run (the members of a run make the same request).
  long searched = 0;
  for (std::uint32_t p = 0; p < n; ++p) {
    const Record& w = *want.at(forms[p]);
    std::string surname = norm(w.surname, 24);
    if (surname.size() > 20) continue;
    std::uint32_t first = p;
    while (first > 0 && keys[first - 1] == keys[p]) --first;
    if (first != p) continue;
    Reply r = call(findname_req(surname, w.given_name, w.initial, 127));
    ASSERT_EQ(r.status(), 0) << surname << "/" << w.given_name;
    ASSERT_EQ(r.rr_u32(rr::name_position), first) << surname << "/" << w.given_name;
    ++searched;
  }
  EXPECT_GT(searched, static_cast<long>(n) / 4);
}

}  // namespace
}  // namespace engine_test
