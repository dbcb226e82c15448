// scantown and scanstate: the numbers they answer are those a walk of
// getrecord calls with skip_mask 127 finds by comparing codes, user data
// base entries and both data bases included; each call is bounded; every
// argument is checked; a record that cannot be read ends the call at that
// record with what was found before it.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "clients/include/tev/tev.h"
#include "service/context.h"
#include "service/protocol.h"
#include "service/scan.h"
#include "service/scan_texts.h"
#include "tests/engine/fixture.h"

namespace engine_test {
namespace {

namespace rr = tev::rr;

// More records than one call looks at.
constexpr long set_records = 20000;

// Adds an entry at every 97th record, unless its call sign already has one. Over 20000 records
// that makes at most 207 entries (indexes 0, 97, up to 19982), and the loop ends sooner if
// set.users, with the synthetic entries counted in, reaches 300.
tev::writer::DataSet scan_set() {
  tev::writer::DataSet set = tev::writer::synthetic_data_set(set_records, 11);
  // User entries over records of the set, so matches carry them.
  std::set<std::string> taken;
  for (const tev::writer::UserEntry& u : set.users) taken.insert(u.call_sign);
  for (std::size_t i = 0; i < set.main.size(); i += 97) {
    // insert gives false for a call sign seen before, whether from a synthetic entry or an earlier
    // turn of this loop, so no second entry is added for one call sign.
    if (!taken.insert(set.main[i].call_sign).second) continue;
    tev::writer::UserEntry u;
    u.call_sign = set.main[i].call_sign;
    // This surname is also a mark: UserEntriesGiveTheirTexts looks for it to tell these entries
    // from the synthetic ones.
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

// The set is written at the first call and then shared by the tests that load it, because writing
// it is the slow part. A test must leave these files as they are; the damage tests write their own
// copy before they change a byte.
const std::string& scan_dir() {
  static TempDir dir;
  static bool written = false;
  if (!written) {
    write_set(scan_set(), dir.path);
    written = true;
  }
  return dir.path;
}

// The arguments of one scan, shared by scan_req and texts_req. The tables of cases fill it by
// position, so the order of the fields matters: first, count, state, city, length, any_town, db.
// The defaults ask for a town in data base 0 with 164 bytes of reply.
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

// any_town picks the function number here, while texts_req sends the same choice as a flag. The
// city is sent for a state scan as well, which lets a test show that it is ignored there.
Request scan_req(const ScanArgs& a) {
  Request q = request(a.any_town ? tev::fn_scanstate : tev::fn_scantown, a.db);
  put16(q, 4, static_cast<std::uint16_t>(a.length));
  put32(q, 8, a.first);
  put32(q, 12, a.count);
  put32(q, 16, a.state);
  put32(q, 20, a.city);
  return q;
}

// Bytes 8 and 9 of the reply give how many numbers follow the header, four bytes each. This also
// holds for a failed reply, which carries the matches found before the failure.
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
    // With more than two slices of records, a scan of the whole set needs at least three chained
    // calls, so the passing on of next is really exercised.
    ASSERT_GT(count, 2 * tev::scan_slice_records);
  }

  struct Codes {
    std::uint32_t city, state;
  };
  // Skip mask 127 leaves the texts out but still gives the codes. The status is not looked at, so
  // n must be a record that can be read.
  Codes codes_of(std::uint32_t n, int db = 0) {
    Reply r = call(getrecord_req(n, 127, db));
    return {r.rr_u32(rr::city_code), r.rr_u32(rr::state_code)};
  }

  // The matches of a getrecord walk.
  std::vector<std::uint32_t> walk(const ScanArgs& a, std::uint32_t records) {
    // This is the yardstick for the scans: one getrecord per record, compared here in the test, so
    // it shares none of the scan's own matching. The numbers come out in rising order, which makes
    // a plain comparison of vectors check order and duplicates too.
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
      // The whole remainder is asked for each time, even when it is longer than a slice; the
      // service decides where to stop and says so in next.
      a.count = records - a.first;
      Reply r = call(scan_req(a));
      EXPECT_EQ(r.status(), 0);
      if (r.status() != 0) break;
      std::uint32_t next = r.u32(4);
      // next must move past first even when nothing matched, or a caller that chains calls would
      // ask for the same range again.
      EXPECT_GT(next, a.first);
      EXPECT_LE(next - a.first, tev::scan_slice_records);
      for (std::uint32_t n : numbers(r)) {
        // Each number must lie in the range this call covered, from first up to but not including
        // next. A match outside it would be given twice or lost when the next call starts at next.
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
  // A set, so that sample records from the same town cause one comparison instead of several; each
  // comparison walks all the records.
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
      // The sample record itself has these codes, so an empty walk would mean that the yardstick
      // is broken, and two empty lists would otherwise compare equal.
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
    // Skip mask 0 makes the full record; bit 0 of its user flags tells that a user entry lies over
    // it.
    Reply r = call(getrecord_req(n, 0));
    if ((r.rr_u8(rr::user_flags) & 1) == 0) continue;
    ++seen;
    Codes c = codes_of(n);
    ScanArgs a;
    // A range of this one record, asked with its own codes. If the scan compared the codes of the
    // user entry instead, the reply would hold no number.
    a.first = n;
    a.city = c.city;
    a.state = c.state;
    a.count = 1;
    Reply s = call(scan_req(a));
    ASSERT_EQ(s.status(), 0);
    EXPECT_EQ(numbers(s), std::vector<std::uint32_t>{n});
  }
  // Guards against passing without a check, should the set hold too few records with user entries.
  EXPECT_EQ(seen, 20);
}

TEST_F(TownScanTest, CanadaDataBaseIsScannedWhenAsked) {
  // The count read in SetUp is that of data base 0; the second data base has its own, and the walk
  // and the scan must both stop at it.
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
  // The largest reply holds 38 numbers, so there must be more matches than that for every case
  // below to end on a full reply.
  ASSERT_GT(expected.size(), 40u);
  // The room is (length - 12) / 4 rounded down: 16 gives 1, 20 gives 2, and 19 gives 1 because its
  // last three bytes hold no whole number. 164 gives 38, and 400 gives no more, since the reply
  // block itself ends at 164.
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
    // This also needs the first slice to hold at least room matches; otherwise the slice would end
    // the call first.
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
  // Groups the records of the first slice by town, so that each list is at once the answer
  // expected from a scan of that slice.
  for (std::uint32_t n = 0; n < tev::scan_slice_records; ++n) {
    Codes t = codes_of(n);
    towns[{t.city, t.state}].push_back(n);
  }
  auto few = std::min_element(towns.begin(), towns.end(),
                              [](const auto& x, const auto& y) { return x.second.size() < y.second.size(); });
  // Fewer matches than the 38 that fill a reply, so here the slice is what ends the call, not the
  // room.
  ASSERT_LT(few->second.size(), 38u);
  ScanArgs t;
  t.city = few->first.first;
  t.state = few->first.second;
  t.count = count;
  Reply far = call(scan_req(t));
  ASSERT_EQ(far.status(), 0);
  // The scan began at record 0, so stopping at the slice puts next at exactly the slice length,
  // past the last match.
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
    // Tries the states one by one from 0 until the first is refused. With one record per call and
    // any_town set, neither the range nor the city can cause the refusal.
    for (std::uint32_t s = 0; s < 0x100000; s += 1) {
      probe.state = s;
      if (call(scan_req(probe)).status() == 2) {
        state_bound = s;
        break;
      }
    }
    probe.any_town = false;
    probe.state = c.state;
    // Halves the range between lo, below which the codes tried were accepted, and hi, taken as
    // refused. This relies on the accepted codes forming one run from 0. The state is a valid one,
    // so status 2 can come only from the city.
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
  // The cases stand in pairs around each bound: the last value accepted and the first refused. In
  // "range wrapping", first + count is count - 1 + 0xFFFFFFFF, which in 32 bits comes to count - 2
  // and would look like a range inside the set.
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
    // A refused call gives first back as next and a found count of 0, and leaves the bytes from 12
    // on untouched, so a caller finds no numbers in it.
    if (k.status != 0) {
      EXPECT_EQ(r.u32(4), k.a.first) << k.what;
      EXPECT_EQ(r.u16(8), 0) << k.what;
      EXPECT_EQ(r.b[12], 0xEE) << k.what;
    }
  }
}

// scantexts: the entries are the listing texts getrecord with every text
// made gives each match of the walk, chained through next; every argument
// is checked like the scans'; the entries never run past the reply length.
static_assert(TEV_SCANTEXTS_MAX_FOUND == (tev::reply_block_size - tev::scantexts_reply_header) / 11);

// Bit 0 of the flags asks for a state instead of a town. flags_beyond sets further bits, which the
// service must refuse.
Request texts_req(const ScanArgs& a, std::uint16_t flags_beyond = 0) {
  Request q = request(tev::fn_scantexts, a.db);
  put16(q, 4, static_cast<std::uint16_t>(a.length));
  put16(q, 6, static_cast<std::uint16_t>((a.any_town ? 1 : 0) | flags_beyond));
  put32(q, 8, a.first);
  put32(q, 12, a.count);
  put32(q, 16, a.state);
  put32(q, 20, a.city);
  return q;
}

// The bytes of one entry as the full record gives them.
std::string entry_of(std::uint32_t n, const Reply& full) {
  std::string e(4, '\0');
  // The number goes low byte first: record 300 (0x12C) gives the bytes 2C 01 00 00.
  for (int k = 0; k < 4; ++k) e[static_cast<std::size_t>(k)] = static_cast<char>(n >> (8 * k));
  const std::pair<int, int> fields[] = {{rr::call_sign, 7}, {rr::licence_class, 2}, {rr::surname, 21},
                                        {rr::given_name, 12}, {rr::initial, 2},      {rr::street, 36},
                                        {rr::postal_code, 6}};
  for (auto [offset, width] : fields) {
    // Copies up to the first zero or the field's width, whichever comes first, then adds one zero.
    // The 4 skips the reply's status bytes before the record. With seven empty texts an entry is 4
    // + 7 = 11 bytes, the least possible.
    for (int k = 0; k < width && full.b[static_cast<std::size_t>(4 + offset + k)] != 0; ++k)
      e += static_cast<char>(full.b[static_cast<std::size_t>(4 + offset + k)]);
    e += '\0';
  }
  return e;
}

// The entries of a reply, each with its record number; fails the test when
// they do not fill exactly the bytes the reply gives.
std::vector<std::pair<std::uint32_t, std::string>> entries_of(const Reply& r) {
  std::vector<std::pair<std::uint32_t, std::string>> out;
  int at = tev::scantexts_reply_header;
  const int end = at + r.u16(10);
  EXPECT_LE(end, 164);
  // The test on end keeps the parser inside the reply block when the byte count is wrong; the
  // checks before and after the loop then report it.
  for (int i = 0; i < r.u16(8) && end <= 164; ++i) {
    int start = at;
    at += 4;
    // Seven texts, found by their zeros alone. If the last zero is missing, at steps to end + 1
    // and the check below fails.
    for (int t = 0; t < 7 && at < end; ++t) {
      while (at < end && r.b[static_cast<std::size_t>(at)] != 0) ++at;
      ++at;  // the zero
    }
    EXPECT_LE(at, end);
    out.push_back({r.u32(start), std::string(reinterpret_cast<const char*>(r.b.data() + start),
                                             static_cast<std::size_t>(at - start))});
  }
  EXPECT_EQ(at, end);
  return out;
}

class ScanTextsTest : public TownScanTest {
 protected:
  // The entries of the walk's matches.
  std::string walk_entries(const ScanArgs& a, std::uint32_t records, std::size_t* matches = nullptr) {
    // The records are chosen by their own codes but read with skip mask 0, so the texts are those
    // of a user entry where one lies over the record.
    std::string out;
    std::vector<std::uint32_t> found = walk(a, records);
    for (std::uint32_t n : found) out += entry_of(n, call(getrecord_req(n, 0, a.db)));
    if (matches != nullptr) *matches = found.size();
    return out;
  }
  // The entries of scantexts calls chained through next.
  std::string listed(ScanArgs a, std::uint32_t records, int* calls = nullptr) {
    std::string out;
    a.first = 0;
    while (a.first < records) {
      a.count = records - a.first;
      Reply r = call(texts_req(a), 0xEE);
      EXPECT_EQ(r.status(), 0);
      if (r.status() != 0) break;
      std::uint32_t next = r.u32(4);
      EXPECT_GT(next, a.first);
      EXPECT_LE(next - a.first, tev::scan_slice_records);
      // last is one past the number just seen, so the numbers must rise strictly: a repeated or
      // earlier record fails here.
      std::uint32_t last = a.first;
      for (const auto& [n, bytes] : entries_of(r)) {
        EXPECT_GE(n, last);
        EXPECT_LT(n, next);
        last = n + 1;
        out += bytes;
      }
      for (int i = tev::scantexts_reply_header + r.u16(10); i < 164; ++i)
        EXPECT_EQ(r.b[static_cast<std::size_t>(i)], 0xEE) << i;
      a.first = next;
      if (calls != nullptr) ++*calls;
    }
    return out;
  }
};

TEST_F(ScanTextsTest, EntriesAreTheFullRecordsTextsOfTheWalksMatches) {
  struct Case {
    const char* what;
    int db;
    std::uint32_t of;  // the town and state of this record
    bool any_town;
  } cases[] = {{"town of record 0", 0, 0, false},
               {"town of the last record", 0, count - 1, false},
               {"state of record 17", 0, 17, true},
               {"Canada town", 1, 0, false},
               {"Canada province", 1, 0, true}};
  for (const Case& k : cases) {
    std::uint32_t records = k.db == 0 ? count : call(request(2, 1)).u32(4);
    // Turns "the last record" into the last one of the data base asked for; in data base 0 the
    // number stays the same.
    Codes c = codes_of(k.of == count - 1 ? records - 1 : k.of, k.db);
    ScanArgs a;
    a.db = k.db;
    a.city = c.city;
    a.state = c.state;
    a.any_town = k.any_town;
    std::size_t matches = 0;
    std::string expected = walk_entries(a, records, &matches);
    ASSERT_GT(matches, 0u) << k.what;
    int calls = 0;
    EXPECT_EQ(listed(a, records, &calls), expected) << k.what;
    // A dense listing fills its replies: fewer calls than matches.
    if (matches > 100) {
      EXPECT_LT(static_cast<std::size_t>(calls), matches) << k.what;
    }
  }
}

TEST_F(ScanTextsTest, UserEntriesGiveTheirTexts) {
  int seen = 0;
  for (std::uint32_t n = 0; n < count && seen < 10; ++n) {
    Reply full = call(getrecord_req(n, 0));
    // Synthetic user entries carry bit 0 as well, so the surname picks out those made by scan_set.
    if ((full.rr_u8(rr::user_flags) & 1) == 0 || full.rr_text(rr::surname) != "OVERLAID") continue;
    ++seen;
    Codes c = codes_of(n);
    ScanArgs a;
    a.first = n;
    a.count = 1;
    a.city = c.city;
    a.state = c.state;
    Reply r = call(texts_req(a));
    ASSERT_EQ(r.status(), 0);
    auto got = entries_of(r);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second, entry_of(n, full));
    // Both sides of the comparison above come from the service; this check ties them to the text
    // that was written into the set.
    EXPECT_NE(got[0].second.find("OVERLAID"), std::string::npos);
  }
  EXPECT_EQ(seen, 10);
}

TEST_F(ScanTextsTest, ACallStopsBeforeTheEntryThatDoesNotFit) {
  Codes c = codes_of(0);
  ScanArgs a;
  a.state = c.state;
  a.any_town = true;
  std::string expected = walk_entries(a, count);
  // The shortest length accepted has room for the longest entry, so even there the first match
  // must fit. 400 is held to the 164 bytes of the block.
  for (int length : {tev::scantexts_reply_min, tev::scantexts_reply_min + 40, 164, 400}) {
    a.length = length;
    a.count = count;
    Reply r = call(texts_req(a), 0xEE);
    ASSERT_EQ(r.status(), 0) << length;
    auto got = entries_of(r);
    ASSERT_FALSE(got.empty()) << length;
    int limit = length > 164 ? 164 : length;
    EXPECT_LE(tev::scantexts_reply_header + r.u16(10), limit) << length;
    std::string bytes;
    for (const auto& e : got) bytes += e.second;
    EXPECT_EQ(expected.compare(0, bytes.size(), bytes), 0) << length;
    // next is the match that did not fit: its entry would pass the limit.
    std::uint32_t next = r.u32(4);
    // Here next is a match still to be sent, unlike in the number scans, where next lies just
    // after the last match given. The state check also shows that the call ended for lack of room
    // and not at the slice.
    Codes n = codes_of(next);
    EXPECT_EQ(n.state, c.state) << length;
    std::string more = entry_of(next, call(getrecord_req(next, 0)));
    EXPECT_GT(tev::scantexts_reply_header + r.u16(10) + static_cast<int>(more.size()), limit) << length;
    for (int i = tev::scantexts_reply_header + r.u16(10); i < 164; ++i)
      ASSERT_EQ(r.b[static_cast<std::size_t>(i)], 0xEE) << length << " " << i;
  }
}

TEST_F(ScanTextsTest, ArgumentsOutOfRangeAreRefusedWithoutAScan) {
  Codes c = codes_of(0);
  std::uint32_t state_bound = 0;
  for (std::uint32_t s = 0; s < 0x100000 && state_bound == 0; ++s) {
    ScanArgs probe;
    probe.any_town = true;
    probe.count = 1;
    probe.state = s;
    if (call(scan_req(probe)).status() == 2) state_bound = s;
  }
  ASSERT_GT(state_bound, c.state);
  // The minimum is checked against the longest possible entry, not the entries at hand: min - 1 is
  // refused even if the first match is short. A call that is accepted can thus place at least one
  // match and move on.
  const int min = tev::scantexts_reply_min;
  struct Case {
    const char* what;
    ScanArgs a;
    std::uint16_t flags;
    int status;
  } cases[] = {
      {"whole set", {0, count, c.state, c.city, 164, false, 0}, 0, 0},
      {"smallest reply", {0, count, c.state, c.city, min, false, 0}, 0, 0},
      {"last record alone", {count - 1, 1, c.state, c.city, 164, false, 0}, 0, 0},
      {"reply one byte short of the longest entry", {0, count, c.state, c.city, min - 1, false, 0}, 0, 2},
      {"reply for a number alone", {0, count, c.state, c.city, 16, false, 0}, 0, 2},
      {"empty reply", {0, count, c.state, c.city, 0, false, 0}, 0, 2},
      {"zero length", {0, 0, c.state, c.city, 164, false, 0}, 0, 2},
      {"one past the end", {0, count + 1, c.state, c.city, 164, false, 0}, 0, 2},
      {"first at the end", {count, 1, c.state, c.city, 164, false, 0}, 0, 2},
      {"range wrapping", {count - 1, 0xFFFFFFFFu, c.state, c.city, 164, false, 0}, 0, 2},
      {"state beyond its dictionary", {0, count, state_bound, c.city, 164, true, 0}, 0, 2},
      {"city far beyond", {0, count, c.state, 0xFFFFFFFFu, 164, false, 0}, 0, 2},
      {"city not asked for a state", {0, count, c.state, 0xFFFFFFFFu, 164, true, 0}, 0, 0},
      {"unknown flag", {0, count, c.state, c.city, 164, false, 0}, 2, 2},
      {"high flag", {0, count, c.state, c.city, 164, true, 0}, 0x8000, 2},
  };
  for (const Case& k : cases) {
    Reply r = call(texts_req(k.a, k.flags), 0xEE);
    EXPECT_EQ(r.status(), k.status) << k.what;
    EXPECT_EQ(r.u16(2), 0) << k.what;
    if (k.status != 0) {
      EXPECT_EQ(r.u32(4), k.a.first) << k.what;
      EXPECT_EQ(r.u16(8), 0) << k.what;
      EXPECT_EQ(r.u16(10), 0) << k.what;
      EXPECT_EQ(r.b[12], 0xEE) << k.what;
    }
  }
}

// A cut file: the scan fails at the record whose read fails, as the walk
// does, and answers the numbers found before it.
class TownScanDamageTest : public EngineTest {};

TEST_F(TownScanDamageTest, ARecordThatCannotBeReadEndsTheCallThereWithTheMatchesBefore) {
  // The byte counts are 144 + 3375 = 3519 and 144 + 6200 = 6344. A keep of 0 stands for the file's
  // size less 6000, and an error of 0 for a code that the table does not fix; the walk supplies
  // it.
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
    // The cut comes after the load, so the load meets whole files and the failure appears when a
    // record is read. Each case has its own directory because the cut spoils the set.
    truncate_file(path, keep);
    std::uint32_t count = call(request(2)).u32(4);
    // Where the walk fails, and what it matches before.
    Reply r0 = call(getrecord_req(0, 127));
    ASSERT_EQ(r0.status(), 0) << k.file;
    std::uint32_t state = r0.rr_u32(rr::state_code);
    std::vector<std::uint32_t> before;
    // Stays at count if the walk meets no failure; the checks after the scans treat both outcomes.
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
      // The numbers are taken before the status is looked at, because the failing reply also
      // carries the matches found ahead of the record it failed on.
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
    // The listing calls fail at the same record, after the same matches.
    std::vector<std::uint32_t> listed;
    // Only first is set back; the state and any_town stay, so the listing covers the same matches
    // as the scan above.
    a.first = 0;
    Reply t;
    while (a.first < count) {
      a.count = count - a.first;
      t = call(texts_req(a));
      for (const auto& e : entries_of(t)) listed.push_back(e.first);
      if (t.status() != 0) break;
      a.first = t.u32(4);
    }
    EXPECT_EQ(listed, before) << k.file;
    EXPECT_EQ(t.status(), r.status()) << k.file;
    EXPECT_EQ(t.error(), r.error()) << k.file;
    EXPECT_EQ(t.u32(4), r.u32(4)) << k.file;
    // The next request is served.
    EXPECT_EQ(call(getrecord_req(0, 127)).status(), 0) << k.file;
  }
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

// A record whose call sign holds no letter where one must be: with a user
// data base, getrecord fails on it (error 6, from the look-up of its call
// sign); the scans and the listing fail there too, the matches before it
// answered, and serve on after it.
TEST_F(TownScanDamageTest, ARecordWithoutItsLettersFailsEveryScanWhereGetrecordFails) {
  TempDir dir;
  write_set(scan_set(), dir.path);
  tev::reset_engine();
  load(dir.path);
  const std::uint32_t bad = 5000;
  // record_base and record_length are filled by the load, so the offset must be worked out before
  // the engine is reset.
  const long at = static_cast<long>(tev::main_context.record_base) +
                  static_cast<long>(bad) * tev::main_context.record_length;
  // Read while the record is still whole. With this state the bad record would itself be a match.
  std::uint32_t state = call(getrecord_req(bad, 127)).rr_u32(rr::state_code);
  tev::reset_engine();
  {
    // c2, bits 0-4 of the record's first word: 0 is no letter.
    std::FILE* f = std::fopen((dir.path + "/TEVDB1.DAT").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fseek(f, at, SEEK_SET), 0);
    int lo = std::fgetc(f);
    // Goes back over the byte just read; C also requires a positioning call between reading and
    // writing on one stream.
    ASSERT_EQ(std::fseek(f, at, SEEK_SET), 0);
    // Clears the low five bits and keeps the upper three, which belong to other data: 0x6B becomes
    // 0x60.
    std::fputc(lo & ~31, f);
    std::fclose(f);
  }
  load(dir.path);
  Reply g = call(getrecord_req(bad, 127));
  ASSERT_EQ(g.status(), 4);
  ASSERT_EQ(g.error(), 6);
  for (int fn : {tev::fn_scanstate, tev::fn_scantexts}) {
    ScanArgs a;
    a.any_town = true;
    a.state = state;
    a.first = bad - 100;
    Reply r;
    int matches = 0;
    do {  // on from each full reply
      // Keeps the end fixed at bad + 100 while first moves, so each call asks for what is left of
      // the 200 records around the bad one.
      a.count = bad + 100 - a.first;
      r = call(fn == tev::fn_scanstate ? scan_req(a) : texts_req(a));
      matches += r.u16(8);
      a.first = r.u32(4);
    } while (r.status() == 0 && a.first < bad + 100);
    EXPECT_EQ(r.status(), 4) << fn;
    EXPECT_EQ(r.error(), 6) << fn;
    EXPECT_EQ(r.u32(4), bad) << fn;
    EXPECT_GT(matches, 0) << fn;  // the matches before it
    // Starting just behind the bad record must work, which shows that the failure leaves nothing
    // behind in the engine.
    a.first = bad + 1;
    a.count = 100;
    EXPECT_EQ(call(fn == tev::fn_scanstate ? scan_req(a) : texts_req(a)).status(), 0) << fn;
  }
}

}  // namespace
}  // namespace engine_test
