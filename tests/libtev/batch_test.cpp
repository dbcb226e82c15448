// The batch form against a resident TEVAPI: answers in the order of the
// calls with thousands in flight.
#include <gtest/gtest.h>

#include <string>

#include "clients/include/tev/tev.h"
#include "tests/service/proc_fixture.h"

namespace proc_test {
namespace {

// n records K0AAA, K1AAA, ... (the digit runs fastest), all in AUSTIN, TX.
DataSet numbered_set(int n) {
  DataSet s;
  s.label = "TEV000888";
  for (int i = 0; i < n; ++i) {
    std::string call = "K";
    call += static_cast<char>('0' + i % 10);
    int k = i / 10;
    call += static_cast<char>('A' + k / 676 % 26);
    call += static_cast<char>('A' + k / 26 % 26);
    call += static_cast<char>('A' + k % 26);
    s.main.push_back(rec(call, 'G', "TEXAN", "TEX", "", "1 CONGRESS AVE", "AUSTIN", "TX", "73301"));
  }
  return s;
}

std::string call_of(int i) {
  std::string call = "K";
  call += static_cast<char>('0' + i % 10);
  int k = i / 10;
  call += static_cast<char>('A' + k / 676 % 26);
  call += static_cast<char>('A' + k / 26 % 26);
  call += static_cast<char>('A' + k % 26);
  return call;
}

class BatchTest : public ProcessTest {};

TEST_F(BatchTest, AnswersComeInOrderWithThousandsInFlight) {
  const int n = 5000;
  write_set(numbered_set(n), data_.path);
  install({data_.path});
  tev_handle* h = tev_open(0);
  // Every call submitted before the first answer is taken: findcalls of
  // every record and, between them, a getcount now and then.
  std::vector<std::string> calls;
  for (int i = 0; i < n; ++i) calls.push_back(call_of(i));
  for (int i = 0; i < n; ++i) {
    tev_call c{};
    c.function = TEV_FN_FINDCALL;
    c.text = calls[static_cast<std::size_t>(i)].c_str();
    c.tag = static_cast<uint64_t>(i);
    ASSERT_EQ(tev_submit(h, &c), TEV_OK);
    if (i % 1000 == 999) {
      tev_call g{};
      g.function = TEV_FN_GETCOUNT;
      g.tag = 1000000u + static_cast<uint64_t>(i);
      ASSERT_EQ(tev_submit(h, &g), TEV_OK);
    }
  }
  EXPECT_EQ(tev_pending(h), static_cast<std::size_t>(n + n / 1000));
  for (int i = 0; i < n; ++i) {
    tev_answer a;
    ASSERT_EQ(tev_receive(h, &a), TEV_OK) << i;
    ASSERT_EQ(a.tag, static_cast<uint64_t>(i));
    ASSERT_EQ(a.function, TEV_FN_FINDCALL);
    ASSERT_EQ(a.record.call_sign, calls[static_cast<std::size_t>(i)]);
    if (i % 1000 == 999) {
      ASSERT_EQ(tev_receive(h, &a), TEV_OK);
      EXPECT_EQ(a.tag, 1000000u + static_cast<uint64_t>(i));
      EXPECT_EQ(a.count, static_cast<uint32_t>(n));
    }
  }
  EXPECT_EQ(tev_pending(h), 0u);
  tev_close(h);
}

}  // namespace
}  // namespace proc_test
