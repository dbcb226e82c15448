// scantown and scanstate: the numbers they answer are those a walk of
// getrecord calls with skip_mask 127 finds by comparing codes, user data
// base entries and both data bases included; each call is bounded; every
// argument is checked; a record that cannot be read ends the call at that
// record with what was found before it.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "clients/include/tev/tev.h"
#include "service/protocol.h"
#include "service/scan.h"
#include "tests/engine/fixture.h"

namespace engine_test {
namespace {

namespace rr = tev::rr;

// More records than one call looks at.
constexpr long set_records = 20000;

tev::writer::DataSet scan_set() {
  tev::writer::DataSet set = tev::writer::synthetic_data_set(set_records, 11);
  // User entries over records of the set, so matches carry them.
  std::set<std::string> taken;
  for (const tev::writer::UserEntry& u : set.users) taken.insert(u.call_sign);
  for (std::size_t i = 0; i < set.main.size(); i += 97) {
    if (!taken.insert(set.main[i].call_sign).second) continue;
    tev::writer::UserEntry u;
    u.call_sign = set.main[i].call_sign;
    u.surname = "OVERLAID";
    u.given_name = "ANNE";
    u.initial = "O";
    u.street = "1 USER WAY";
    u.city = "ELSEWHERE";
    u.state = "ZZ";
    u.postal_code = "00001";
    set.users.push_back(u);
    if (set.users.size() >= 300) break;
  }
  return set;
}

const std::string& scan_dir() {
  static TempDir dir;
  static bool written = false;
  if (!written) {
    write_set(scan_set(), dir.path);
    written = true;
  }
  return dir.path;
}

struct ScanArgs {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::uint32_t state = 0;
  std::uint32_t city = 0;
  int length = 164;
  bool any_town = false;
  int db = 0;
};

// What the client library says of the service's scans.
static_assert(TEV_SCAN_SLICE == tev::scan_slice_records);
static_assert(TEV_SCAN_MAX_FOUND == (tev::reply_block_size - tev::scan_reply_header) / 4);

Request scan_req(const ScanArgs& a) {
  Request q = request(a.any_town ? tev::fn_scanstate : tev::fn_scantown, a.db);
  put16(q, 4, static_cast<std::uint16_t>(a.length));
  put32(q, 8, a.first);
  put32(q, 12, a.count);
  put32(q, 16, a.state);
  put32(q, 20, a.city);
  return q;
}

std::vector<std::uint32_t> numbers(const Reply& r) {
  std::vector<std::uint32_t> out;
  for (int i = 0; i < r.u16(8); ++i) out.push_back(r.u32(tev::scan_reply_header + 4 * i));
  return out;
}

class TownScanTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    load(scan_dir());
    count = call(request(2)).u32(4);
    ASSERT_GT(count, 2 * tev::scan_slice_records);
  }

  struct Codes {
    std::uint32_t city, state;
  };
  Codes codes_of(std::uint32_t n, int db = 0) {
    Reply r = call(getrecord_req(n, 127, db));
    return {r.rr_u32(rr::city_code), r.rr_u32(rr::state_code)};
  }

  // The matches of a getrecord walk.
  std::vector<std::uint32_t> walk(const ScanArgs& a, std::uint32_t records) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t n = 0; n < records; ++n) {
      Codes c = codes_of(n, a.db);
      if (c.state == a.state && (a.any_town || c.city == a.city)) out.push_back(n);
    }
    return out;
  }

  // The matches of scan calls chained through next.
  std::vector<std::uint32_t> scanned(ScanArgs a, std::uint32_t records, int* calls = nullptr) {
    std::vector<std::uint32_t> out;
    a.first = 0;
    while (a.first < records) {
      a.count = records - a.first;
      Reply r = call(scan_req(a));
      EXPECT_EQ(r.status(), 0);
      if (r.status() != 0) break;
      std::uint32_t next = r.u32(4);
      EXPECT_GT(next, a.first);
      EXPECT_LE(next - a.first, tev::scan_slice_records);
      for (std::uint32_t n : numbers(r)) {
        EXPECT_GE(n, a.first);
        EXPECT_LT(n, next);
        out.push_back(n);
      }
      a.first = next;
      if (calls != nullptr) ++*calls;
    }
    return out;
  }

  std::uint32_t count = 0;
};

TEST_F(TownScanTest, AnswersTheMatchesOfAGetrecordWalkForTownsAndStates) {
  std::set<std::pair<std::uint32_t, std::uint32_t>> towns;
  for (std::uint32_t n : {0u, 1u, 17u, 2500u, count - 1}) {
    Codes c = codes_of(n);
    towns.insert({c.city, c.state});
  }
  for (auto [city, state] : towns) {
    for (bool any : {false, true}) {
      ScanArgs a;
      a.city = city;
      a.state = state;
      a.any_town = any;
      std::vector<std::uint32_t> expected = walk(a, count);
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(scanned(a, count), expected) << city << " " << state << " " << any;
    }
  }
}

TEST_F(TownScanTest, MatchesOfRecordsWithUserEntriesAreTheRecordsOwnCodes) {
  // Records that carry a user entry (state ZZ there): their own codes
  // decide.
  int seen = 0;
  for (std::uint32_t n = 0; n < count && seen < 20; ++n) {
    Reply r = call(getrecord_req(n, 0));
    if ((r.rr_u8(rr::user_flags) & 1) == 0) continue;
    ++seen;
    Codes c = codes_of(n);
    ScanArgs a;
    a.first = n;
    a.city = c.city;
    a.state = c.state;
    a.count = 1;
    Reply s = call(scan_req(a));
    ASSERT_EQ(s.status(), 0);
    EXPECT_EQ(numbers(s), std::vector<std::uint32_t>{n});
  }
  EXPECT_EQ(seen, 20);
}

TEST_F(TownScanTest, CanadaDataBaseIsScannedWhenAsked) {
  std::uint32_t canada = call(request(2, 1)).u32(4);
  ASSERT_GT(canada, 0u);
  Codes c = codes_of(0, 1);
  for (bool any : {false, true}) {
    ScanArgs a;
    a.db = 1;
    a.city = c.city;
    a.state = c.state;
    a.any_town = any;
    std::vector<std::uint32_t> expected = walk(a, canada);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(scanned(a, canada), expected);
  }
}

TEST_F(TownScanTest, ACallStopsAtTheSliceOrWhenTheReplyIsFull) {
  Codes c = codes_of(0);
  ScanArgs a;
  a.state = c.state;
  a.any_town = true;
  std::vector<std::uint32_t> expected = walk(a, count);
  ASSERT_GT(expected.size(), 40u);
  struct Case {
    int length;
    std::size_t room;
  } cases[] = {{16, 1}, {20, 2}, {19, 1}, {164, 38}, {400, 38}};
  for (const Case& k : cases) {
    a.length = k.length;
    a.count = count;
    Reply r = call(scan_req(a), 0xEE);
    ASSERT_EQ(r.status(), 0) << k.length;
    std::vector<std::uint32_t> got = numbers(r);
    ASSERT_EQ(got.size(), k.room) << k.length;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
    // The call stops just after the match that filled the reply, and
    // writes nothing behind the numbers.
    EXPECT_EQ(r.u32(4), got.back() + 1) << k.length;
    int end = tev::scan_reply_header + 4 * static_cast<int>(got.size());
    EXPECT_EQ(r.u16(10), 0);
    for (int i = end; i < 164; ++i) ASSERT_EQ(r.b[i], 0xEE) << k.length << " " << i;
  }
  // The town with the fewest records in the first slice: the call ends
  // at the slice with those records.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint32_t>> towns;
  for (std::uint32_t n = 0; n < tev::scan_slice_records; ++n) {
    Codes t = codes_of(n);
    towns[{t.city, t.state}].push_back(n);
  }
  auto few = std::min_element(towns.begin(), towns.end(),
                              [](const auto& x, const auto& y) { return x.second.size() < y.second.size(); });
  ASSERT_LT(few->second.size(), 38u);
  ScanArgs t;
  t.city = few->first.first;
  t.state = few->first.second;
  t.count = count;
  Reply far = call(scan_req(t));
  ASSERT_EQ(far.status(), 0);
  EXPECT_EQ(far.u32(4), tev::scan_slice_records);
  EXPECT_EQ(numbers(far), few->second);
}

TEST_F(TownScanTest, ArgumentsOutOfRangeAreRefusedWithoutAScan) {
  Codes c = codes_of(0);
  // The largest codes that exist: the state and city of no record beyond.
  std::uint32_t state_bound = 0, city_bound = 0;
  {
    ScanArgs probe;
    probe.any_town = true;
    probe.count = 1;
    for (std::uint32_t s = 0; s < 0x100000; s += 1) {
      probe.state = s;
      if (call(scan_req(probe)).status() == 2) {
        state_bound = s;
        break;
      }
    }
    probe.any_town = false;
    probe.state = c.state;
    std::uint32_t lo = 0, hi = 0x7FFFFFFF;
    while (lo < hi) {  // the first city code refused
      std::uint32_t mid = lo + (hi - lo) / 2;
      probe.city = mid;
      if (call(scan_req(probe)).status() == 2) hi = mid;
      else lo = mid + 1;
    }
    city_bound = lo;
  }
  ASSERT_GT(state_bound, c.state);
  ASSERT_GT(city_bound, c.city);
  struct Case {
    const char* what;
    ScanArgs a;
    int status;
  } cases[] = {
      {"whole set", {0, count, c.state, c.city, 164, false, 0}, 0},
      {"last record alone", {count - 1, 1, c.state, c.city, 164, false, 0}, 0},
      {"zero length", {0, 0, c.state, c.city, 164, false, 0}, 2},
      {"one past the end", {0, count + 1, c.state, c.city, 164, false, 0}, 2},
      {"first at the end", {count, 1, c.state, c.city, 164, false, 0}, 2},
      {"first far beyond", {0xFFFFFFFFu, 1, c.state, c.city, 164, false, 0}, 2},
      {"range wrapping", {count - 1, 0xFFFFFFFFu, c.state, c.city, 164, false, 0}, 2},
      {"reply for no number", {0, count, c.state, c.city, 15, false, 0}, 2},
      {"empty reply", {0, count, c.state, c.city, 0, false, 0}, 2},
      {"state beyond its dictionary", {0, count, state_bound, c.city, 164, false, 0}, 2},
      {"state far beyond", {0, count, 0xFFFFFFFFu, c.city, 164, true, 0}, 2},
      {"city beyond its dictionary", {0, count, c.state, city_bound, 164, false, 0}, 2},
      {"city far beyond", {0, count, c.state, 0xFFFFFFFFu, 164, false, 0}, 2},
      {"city not asked for a state", {0, count, c.state, 0xFFFFFFFFu, 164, true, 0}, 0},
      {"last state", {0, 1, state_bound - 1, c.city, 164, true, 0}, 0},
      {"last city", {0, 1, c.state, city_bound - 1, 164, false, 0}, 0},
  };
  for (const Case& k : cases) {
    Reply r = call(scan_req(k.a), 0xEE);
    EXPECT_EQ(r.status(), k.status) << k.what;
    EXPECT_EQ(r.u16(2), 0) << k.what;
    if (k.status != 0) {
      EXPECT_EQ(r.u32(4), k.a.first) << k.what;
      EXPECT_EQ(r.u16(8), 0) << k.what;
      EXPECT_EQ(r.b[12], 0xEE) << k.what;
    }
  }
}

// A cut file: the scan fails at the record whose read fails, as the walk
// does, and answers the numbers found before it.
class TownScanDamageTest : public EngineTest {};

TEST_F(TownScanDamageTest, ARecordThatCannotBeReadEndsTheCallThereWithTheMatchesBefore) {
  struct Case {
    const char* file;
    long keep;  // bytes kept
    int error;
  } cases[] = {{"TEVDBB.DAT", 144 + 9 * 3000 / 8, 16},
               {"TEVDBX.DAT", 144 + 2 * 3100, 17},
               {"TEVDB1.DAT", 0, 0}};
  for (const Case& k : cases) {
    TempDir dir;
    write_set(scan_set(), dir.path);
    std::string path = dir.path + "/" + k.file;
    long keep = k.keep;
    if (keep == 0) keep = file_size(path) - 6000;
    tev::reset_engine();
    load(dir.path);
    truncate_file(path, keep);
    std::uint32_t count = call(request(2)).u32(4);
    // Where the walk fails, and what it matches before.
    Reply r0 = call(getrecord_req(0, 127));
    ASSERT_EQ(r0.status(), 0) << k.file;
    std::uint32_t state = r0.rr_u32(rr::state_code);
    std::vector<std::uint32_t> before;
    std::uint32_t fail_at = count;
    int error = 0;
    for (std::uint32_t n = 0; n < count; ++n) {
      Reply r = call(getrecord_req(n, 127));
      if (r.status() != 0) {
        fail_at = n;
        error = r.error();
        break;
      }
      if (r.rr_u32(rr::state_code) == state) before.push_back(n);
    }
    if (k.error != 0 && fail_at < count) {
      EXPECT_EQ(error, k.error) << k.file;
    }
    // Scan calls chained up to the failure.
    std::vector<std::uint32_t> got;
    ScanArgs a;
    a.any_town = true;
    a.state = state;
    Reply r;
    while (a.first < count) {
      a.count = count - a.first;
      r = call(scan_req(a));
      for (std::uint32_t n : numbers(r)) got.push_back(n);
      if (r.status() != 0) break;
      a.first = r.u32(4);
    }
    EXPECT_EQ(got, before) << k.file;
    if (fail_at < count) {
      EXPECT_EQ(r.status(), 4) << k.file;
      EXPECT_EQ(r.error(), error) << k.file;
      EXPECT_EQ(r.u32(4), fail_at) << k.file;
    } else {
      EXPECT_EQ(r.status(), 0) << k.file;
    }
    // The next request is served.
    EXPECT_EQ(call(getrecord_req(0, 127)).status(), 0) << k.file;
  }
}

}  // namespace
}  // namespace engine_test
