// The library's scan calls against a resident TEVAPI: single and batched,
// what the library refuses before sending, what the service refuses, and a
// failure partway.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <vector>

#include "clients/include/tev/tev.h"
#include "tests/service/proc_fixture.h"

namespace proc_test {
namespace {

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
  s.with_birth = true;
  return s;
}

class ScanCallTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    write_set(big_set(), data_.path);
    install({data_.path});
    ASSERT_EQ(tev_getcount(h, TEV_DB_MAIN, &count), TEV_OK);
    ASSERT_GT(count, 2u * TEV_SCAN_SLICE);
    tev_record r;
    ASSERT_EQ(tev_getrecord(h, TEV_DB_MAIN, 0, TEV_SKIP_ALL, &r), TEV_OK);
    town.city_code = r.city_code;
    town.state_code = r.state_code;
    town.count = count;
  }
  // The matches of a getrecord walk.
  std::vector<std::uint32_t> walk(const tev_scan& s) {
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
      ASSERT_GT(r.next, s.first);
      ASSERT_LE(r.next - s.first, static_cast<std::uint32_t>(TEV_SCAN_SLICE));
      got.insert(got.end(), r.records, r.records + r.found);
      s.count -= r.next - s.first;
      s.first = r.next;
      ++calls;
    }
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
    EXPECT_EQ(a.function, TEV_FN_SCANSTATE);
    ASSERT_EQ(tev_scan_answer(&a, &r), TEV_OK);
    tev_scan piece = s;
    piece.first = i * TEV_SCAN_SLICE / 4;
    piece.count = r.next - piece.first;
    EXPECT_EQ(std::vector<std::uint32_t>(r.records, r.records + r.found), walk(piece));
    ASSERT_EQ(tev_receive(h, &a), TEV_OK);
    EXPECT_EQ(a.record.record_number, static_cast<std::uint32_t>(i));
    EXPECT_EQ(tev_scan_answer(&a, &r), TEV_BAD_ARGUMENT);  // not a scan's answer
  }
}

TEST_F(ScanCallTest, RefusedByTheLibraryOrTheService) {
  tev_scan_result r;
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
    r.found = 99;
    EXPECT_EQ(tev_scan_range(h, &c.s, &r), c.status) << c.what;
    EXPECT_EQ(r.found, 0u) << c.what;
    EXPECT_EQ(r.next, c.s.first) << c.what;
    EXPECT_EQ(tev_submit_scan(h, &c.s), c.status == TEV_BAD_ARGUMENT ? TEV_BAD_ARGUMENT : TEV_OK) << c.what;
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
  for (;; ++fail_at) {
    tev_record rec;
    if (tev_getrecord(h, TEV_DB_MAIN, fail_at, TEV_SKIP_ALL, &rec) != TEV_OK) break;
  }
  ASSERT_EQ(tev_error_code(h), 16);
  s.first = fail_at - 10;
  s.count = 20;
  tev_scan_result r;
  ASSERT_EQ(tev_scan_range(h, &s, &r), TEV_SERVICE_ERROR);
  EXPECT_EQ(tev_error_code(h), 16);
  EXPECT_EQ(r.next, fail_at);
  tev_scan before = s;
  before.count = 10;
  EXPECT_EQ(std::vector<std::uint32_t>(r.records, r.records + r.found), walk(before));
}

}  // namespace
}  // namespace proc_test
