// The library's scan calls against a resident TEVAPI: single and batched,
// what the library refuses before sending, what the service refuses, and a
// failure partway.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "clients/include/tev/tev.h"
#include "tests/service/proc_fixture.h"

namespace proc_test {
namespace {

// Owns one tev_handle for a scope. Copying is deleted because two copies would both pass the same
// pointer to tev_close(), and the conversion operator lets the object stand wherever the C calls
// take a handle.
struct Handle {
  Handle() : h(tev_open(0)) {}
  ~Handle() { tev_close(h); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  operator tev_handle*() const { return h; }
  tev_handle* h;
};

// More records than one call looks at, so a scan takes several calls.
DataSet big_set() {
  DataSet s = tev::writer::synthetic_data_set(10000, 5);
  // The scans depend on birth data being present: the test of an unreadable record cuts TEVDBB.DAT
  // short to make reads fail partway.
  s.with_birth = true;
  return s;
}

// Installs the big set and aims a scan at the town of record 0, so a scan from the start has at
// least one match. The member h is opened when the fixture is constructed, before SetUp() installs
// the data; the first call on it comes after install().
class ScanCallTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    write_set(big_set(), data_.path);
    install({data_.path});
    ASSERT_EQ(tev_getcount(h, TEV_DB_MAIN, &count), TEV_OK);
    // Each call advances by at most TEV_SCAN_SLICE records, so more than two slices force at least
    // three chained calls, which the chaining test counts on.
    ASSERT_GT(count, 2u * TEV_SCAN_SLICE);
    tev_record r;
    ASSERT_EQ(tev_getrecord(h, TEV_DB_MAIN, 0, TEV_SKIP_ALL, &r), TEV_OK);
    town.city_code = r.city_code;
    town.state_code = r.state_code;
    town.count = count;
  }
  // The matches of a getrecord walk.
  std::vector<std::uint32_t> walk(const tev_scan& s) {
    // The slow reference for the scans: reads each record of the range singly and compares codes
    // here, so expected results owe nothing to the scan functions. The state must match in either
    // mode; the city counts only when any_town is 0.
    std::vector<std::uint32_t> out;
    for (std::uint32_t n = s.first; n < s.first + s.count; ++n) {
      tev_record r;
      EXPECT_EQ(tev_getrecord(h, s.db, n, TEV_SKIP_ALL, &r), TEV_OK);
      if (r.state_code == s.state_code && (s.any_town || r.city_code == s.city_code)) out.push_back(n);
    }
    return out;
  }
  Handle h;
  std::uint32_t count = 0;
  tev_scan town{};
};

TEST_F(ScanCallTest, ChainedCallsFindWhatAWalkFinds) {
  for (int any : {0, 1}) {
    tev_scan s = town;
    s.any_town = any;
    std::vector<std::uint32_t> expected = walk(s), got;
    int calls = 0;
    while (s.count > 0) {
      tev_scan_result r;
      ASSERT_EQ(tev_scan_range(h, &s, &r), TEV_OK);
      // Without progress the loop would never end, so a next that stays at first has to stop the
      // test here.
      ASSERT_GT(r.next, s.first);
      ASSERT_LE(r.next - s.first, static_cast<std::uint32_t>(TEV_SCAN_SLICE));
      got.insert(got.end(), r.records, r.records + r.found);
      // The count has to shrink before first moves, because the subtraction needs the old first.
      s.count -= r.next - s.first;
      s.first = r.next;
      ++calls;
    }
    // Comparing whole vectors also catches matches that are repeated, lost or out of order where
    // two calls meet.
    EXPECT_EQ(got, expected) << any;
    EXPECT_GE(calls, 3) << any;
  }
}

TEST_F(ScanCallTest, BatchedScansAnswerInOrderAmongOtherCalls) {
  tev_scan s = town;
  s.any_town = 1;
  s.count = TEV_SCAN_SLICE;
  std::vector<std::uint32_t> expected;
  for (int i = 0; i < 3; ++i) {
    tev_scan piece = s;
    piece.first = i * TEV_SCAN_SLICE / 4;
    piece.count = TEV_SCAN_SLICE / 4;
    // Scans carry tags 100 to 102 and the record calls 0 to 2, so an answer delivered out of turn
    // shows by its tag or record number.
    piece.tag = 100 + i;
    ASSERT_EQ(tev_submit_scan(h, &piece), TEV_OK);
    tev_call c{};
    c.function = TEV_FN_GETRECORD;
    c.number = static_cast<std::uint32_t>(i);
    c.tag = static_cast<std::uint64_t>(i);
    ASSERT_EQ(tev_submit(h, &c), TEV_OK);
  }
  for (int i = 0; i < 3; ++i) {
    tev_answer a;
    tev_scan_result r;
    ASSERT_EQ(tev_receive(h, &a), TEV_OK);
    EXPECT_EQ(a.tag, 100u + static_cast<unsigned>(i));
    // With any_town set, the scan travels as the state function.
    EXPECT_EQ(a.function, TEV_FN_SCANSTATE);
    ASSERT_EQ(tev_scan_answer(&a, &r), TEV_OK);
    tev_scan piece = s;
    piece.first = i * TEV_SCAN_SLICE / 4;
    // A scan may stop before the end of its piece, so the walk covers just the records up to next.
    piece.count = r.next - piece.first;
    EXPECT_EQ(std::vector<std::uint32_t>(r.records, r.records + r.found), walk(piece));
    ASSERT_EQ(tev_receive(h, &a), TEV_OK);
    EXPECT_EQ(a.record.record_number, static_cast<std::uint32_t>(i));
    EXPECT_EQ(tev_scan_answer(&a, &r), TEV_BAD_ARGUMENT);  // not a scan's answer
  }
}

TEST_F(ScanCallTest, RefusedByTheLibraryOrTheService) {
  tev_scan_result r;
  // TEV_BAD_ARGUMENT marks what the library turns down itself; TEV_REFUSED marks what is sent and
  // comes back refused by the service.
  struct Case {
    const char* what;
    tev_scan s;
    int status;
  } cases[] = {
      {"zero count", {TEV_DB_MAIN, 0, town.city_code, town.state_code, 0, 0, 0}, TEV_BAD_ARGUMENT},
      {"no such data base", {2, 0, town.city_code, town.state_code, 0, 1, 0}, TEV_BAD_ARGUMENT},
      {"past the end", {TEV_DB_MAIN, 0, town.city_code, town.state_code, count - 1, 2, 0}, TEV_REFUSED},
      {"first beyond", {TEV_DB_MAIN, 1, 0, town.state_code, 0xFFFFFFFFu, 1, 0}, TEV_REFUSED},
      {"no such state", {TEV_DB_MAIN, 1, 0, 0xFFFFFFu, 0, 1, 0}, TEV_REFUSED},
      {"no such city", {TEV_DB_MAIN, 0, 0xFFFFFFFu, town.state_code, 0, 1, 0}, TEV_REFUSED},
  };
  for (const Case& c : cases) {
    // A stale value, so that the zero checked below proves the failed call reset the result.
    r.found = 99;
    EXPECT_EQ(tev_scan_range(h, &c.s, &r), c.status) << c.what;
    EXPECT_EQ(r.found, 0u) << c.what;
    EXPECT_EQ(r.next, c.s.first) << c.what;
    // A submit reports just the library's own refusal. The service's refusal is known only once
    // the answer is received, so those cases submit with TEV_OK.
    EXPECT_EQ(tev_submit_scan(h, &c.s), c.status == TEV_BAD_ARGUMENT ? TEV_BAD_ARGUMENT : TEV_OK) << c.what;
    // Takes the queued answer out before the next case; nothing is pending when the submit itself
    // failed.
    if (tev_pending(h) > 0) {
      tev_answer a;
      EXPECT_EQ(tev_receive(h, &a), c.status) << c.what;
    }
  }
  EXPECT_EQ(tev_scan_range(nullptr, &town, &r), TEV_BAD_ARGUMENT);
  EXPECT_EQ(tev_scan_range(h, nullptr, &r), TEV_BAD_ARGUMENT);
  EXPECT_EQ(tev_scan_range(h, &town, nullptr), TEV_BAD_ARGUMENT);
  EXPECT_EQ(tev_submit_scan(h, nullptr), TEV_BAD_ARGUMENT);
  EXPECT_EQ(tev_scan_answer(nullptr, &r), TEV_BAD_ARGUMENT);
  // The handle still serves.
  EXPECT_EQ(tev_scan_range(h, &town, &r), TEV_OK);
}

TEST_F(ScanCallTest, ARecordThatCannotBeReadEndsTheCallWithTheMatchesBeforeIt) {
  // Birth days of the first 5000 records stay.
  ASSERT_EQ(truncate((data_.path + "/TEVDBB.DAT").c_str(), 144 + 9 * 5000 / 8), 0);
  tev_scan s = town;
  s.any_town = 1;
  std::uint32_t fail_at = 0;
  // Finds the first unreadable record by trying, and ends because the file was cut short.
  for (;; ++fail_at) {
    tev_record rec;
    if (tev_getrecord(h, TEV_DB_MAIN, fail_at, TEV_SKIP_ALL, &rec) != TEV_OK) break;
  }
  ASSERT_EQ(tev_error_code(h), 16);
  // Puts ten readable records before the failing one and the failure inside the range. With
  // fail_at 5000 the scan covers 4990 to 5009, and the matches can come only from 4990 to 4999.
  s.first = fail_at - 10;
  s.count = 20;
  tev_scan_result r;
  ASSERT_EQ(tev_scan_range(h, &s, &r), TEV_SERVICE_ERROR);
  EXPECT_EQ(tev_error_code(h), 16);
  // next names the record that failed, not the one after it.
  EXPECT_EQ(r.next, fail_at);
  tev_scan before = s;
  before.count = 10;
  EXPECT_EQ(std::vector<std::uint32_t>(r.records, r.records + r.found), walk(before));
}

}  // namespace
}  // namespace proc_test

namespace proc_test {
namespace {

// The listing calls through the library: chained from next, each entry is
// the texts of the walk's match as tev_getrecord() with every text gives
// them; the library's and the service's refusals.
TEST_F(ScanCallTest, ListingCallsGiveTheTextsOfTheWalksMatches) {
  for (int any : {0, 1}) {
    tev_scan s = town;
    s.any_town = any;
    std::vector<std::uint32_t> expected = walk(s);
    ASSERT_FALSE(expected.empty());
    std::vector<std::uint32_t> got;
    s.first = 0;
    while (s.first < count) {
      // Asks for the whole remainder each time; a reply holds a limited number of entries, so next
      // tells where to resume.
      s.count = count - s.first;
      ASSERT_EQ(tev_submit_scan_texts(h, &s), TEV_OK);
      tev_answer a;
      ASSERT_EQ(tev_receive(h, &a), TEV_OK);
      EXPECT_EQ(a.function, TEV_FN_SCANTEXTS);
      tev_scantexts_result r;
      ASSERT_EQ(tev_scantexts_answer(&a, &r), TEV_OK);
      ASSERT_GT(r.next, s.first);
      for (unsigned i = 0; i < r.found; ++i) {
        const tev_listing_entry& e = r.entries[i];
        got.push_back(e.record);
        tev_record full;
        // Flags of 0 instead of TEV_SKIP_ALL, since the texts are what is compared.
        ASSERT_EQ(tev_getrecord(h, TEV_DB_MAIN, e.record, 0, &full), TEV_OK);
        // The texts as the service made them (the record's fields are
        // trimmed by the library).
        auto field = [&](int offset, std::size_t width) {
          // Offsets count from byte 4 of the raw reply, so the call sign at 36 starts at raw byte
          // 40.
          const char* p = reinterpret_cast<const char*>(full.raw + 4 + offset);
          // A text that fills its field has no terminating zero, so the length is bounded by the
          // width.
          return std::string(p, strnlen(p, width));
        };
        EXPECT_EQ(e.call_sign, field(36, 7));
        EXPECT_EQ(e.licence_class, field(43, 2));
        EXPECT_EQ(e.surname, field(45, 21));
        EXPECT_EQ(e.given_name, field(66, 12));
        EXPECT_EQ(e.initial, field(78, 2));
        EXPECT_EQ(e.street, field(80, 36));
        EXPECT_EQ(e.postal_code, field(140, 6));
      }
      s.first = r.next;
    }
    EXPECT_EQ(got, expected) << any;
  }
  tev_scan bad = town;
  bad.count = 0;
  EXPECT_EQ(tev_submit_scan_texts(h, &bad), TEV_BAD_ARGUMENT);
  EXPECT_EQ(tev_submit_scan_texts(h, nullptr), TEV_BAD_ARGUMENT);
  // One record more than exist, from first 0: the library lets it through and the service refuses
  // it.
  bad.count = count + 1;
  ASSERT_EQ(tev_submit_scan_texts(h, &bad), TEV_OK);
  tev_answer a;
  EXPECT_EQ(tev_receive(h, &a), TEV_REFUSED);
  tev_scantexts_result r;
  EXPECT_EQ(tev_scantexts_answer(&a, &r), TEV_REFUSED);
  EXPECT_EQ(r.found, 0u);
  EXPECT_EQ(tev_scantexts_answer(nullptr, &r), TEV_BAD_ARGUMENT);
  // The answer still holds the refused status, yet the result is now TEV_BAD_ARGUMENT: the
  // function is judged before the status.
  a.function = TEV_FN_SCANTOWN;
  EXPECT_EQ(tev_scantexts_answer(&a, &r), TEV_BAD_ARGUMENT);
}

// A reply that breaks the listing's layout reads as a broken connection,
// and nothing is read past the reply block.
TEST(ScanTextsAnswerTest, RepliesThatBreakTheLayoutAreRefused) {
  // One good entry: record 7, texts "K1AB", "A", "SMITH", "JO", "Q", "1 ST", "12345".
  const std::string good = std::string("\x07\0\0\0", 4) + std::string("K1AB\0A\0SMITH\0JO\0Q\0001 ST\00012345\0", 29);
  // found and bytes are what the reply header claims, kept apart from entries so that they can
  // disagree with it. The good entry is 33 bytes: 4 for the record number and 29 for seven
  // zero-terminated texts.
  struct Case {
    const char* what;
    std::string entries;
    int found;
    int bytes;  // -1: the entries' size
    int status;
  } cases[] = {
      {"one entry", good, 1, -1, TEV_OK},
      {"two entries", good + good, 2, -1, TEV_OK},
      {"no entries", "", 0, 0, TEV_OK},
      {"bytes left over", good + "x", 1, -1, TEV_TRANSPORT},
      {"one text short", good.substr(0, good.size() - 1), 1, -1, TEV_TRANSPORT},
      {"more entries than bytes", good, 2, -1, TEV_TRANSPORT},
      {"more entries than a reply holds", "", TEV_SCANTEXTS_MAX_FOUND + 1, 0, TEV_TRANSPORT},
      {"bytes past the block", good, 1, 153, TEV_TRANSPORT},
      {"call sign too long", std::string("\x07\0\0\0", 4) + std::string("K1ABCDEF\0A\0S\0J\0Q\0S\0Z\0", 21), 1, -1,
       TEV_TRANSPORT},
      {"postal code too long",
       std::string("\x07\0\0\0", 4) + std::string("K1AB\0A\0S\0J\0Q\0S\0001234567\0", 23), 1, -1, TEV_TRANSPORT},
  };
  for (const Case& c : cases) {
    tev_answer a;
    // The header numbers below are set by their low byte alone, so their higher bytes must be
    // zero.
    std::memset(&a, 0, sizeof a);
    a.function = TEV_FN_SCANTEXTS;
    a.status = TEV_OK;
    std::uint8_t* raw = a.record.raw;
    raw[4] = 100;  // next
    int bytes = c.bytes < 0 ? static_cast<int>(c.entries.size()) : c.bytes;
    raw[8] = static_cast<std::uint8_t>(c.found);
    raw[10] = static_cast<std::uint8_t>(bytes);
    // Keeps the copy inside the block: entries start at byte 12 and have 152 bytes of room, which
    // is why a claim of 153 must be refused.
    ASSERT_LE(c.entries.size(), 152u);
    std::memcpy(raw + 12, c.entries.data(), c.entries.size());
    tev_scantexts_result r;
    EXPECT_EQ(tev_scantexts_answer(&a, &r), c.status) << c.what;
    if (c.status == TEV_OK) {
      EXPECT_EQ(r.found, static_cast<unsigned>(c.found)) << c.what;
      EXPECT_EQ(r.next, 100u) << c.what;
      if (c.found > 0) {
        EXPECT_EQ(r.entries[0].record, 7u);
        EXPECT_STREQ(r.entries[0].surname, "SMITH");
        EXPECT_STREQ(r.entries[0].street, "1 ST");
        EXPECT_STREQ(r.entries[0].postal_code, "12345");
      }
    } else {
      // Holds even where a good entry came before the fault, as with one byte left over: a broken
      // reply yields no entries at all.
      EXPECT_EQ(r.found, 0u) << c.what;
    }
  }
}

}  // namespace
}  // namespace proc_test
