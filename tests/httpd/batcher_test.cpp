// The HamDB look-ups of many requests on one session, as a worker's event
// loop drives them: every request gets the answer to its own call sign,
// however submissions and pumps interleave; finishing answers what is
// outstanding, and later requests at once; a lost connection is tried once
// more.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "httpd/batcher.h"
#include "tests/httpd/fake_service.h"

namespace {

using namespace tev::httpd;
using httpd_test::FakeService;

constexpr std::chrono::milliseconds limit(5000);

TEST(Batcher, EachRequestGetsItsOwnAnswer) {
  FakeService svc({{"W1AW", 'E', "MAXIM", "HIRAM", "P", "225 MAIN ST", "NEWINGTON", "CT", "06111"},
                   {"K1ABC", 'G', "SMITH", "JOHN", "J", "1 ELM ST", "BOSTON", "MA", "02101"}});
  std::vector<std::pair<std::string, CallAnswer>> got;
  {
    Batcher b(svc, limit);
    EXPECT_EQ(b.wait_ms(), -1);
    // Rounds of submissions of every size, a pump after each; the last
    // ones left for finish().
    int asked = 0;
    for (int round = 0; round < 40; ++round) {
      for (int i = 0; i < round; ++i, ++asked) {
        std::string call = asked % 3 == 0 ? "W1AW" : asked % 3 == 1 ? "K1ABC" : "K9NONE";
        b.submit(call, [&got, call](const CallAnswer& a) { got.emplace_back(call, a); });
      }
      if (round % 7 != 6) b.pump();
    }
    EXPECT_EQ(static_cast<int>(got.size() + b.outstanding()), asked);
    b.finish();
    EXPECT_EQ(b.outstanding(), 0u);
    EXPECT_EQ(static_cast<int>(got.size()), asked);
  }
  ASSERT_EQ(got.size(), 780u);
  for (const auto& [call, a] : got) {
    if (call == "K9NONE") {
      EXPECT_EQ(a.status, TEV_NOT_FOUND);
    } else {
      EXPECT_EQ(a.status, TEV_OK);
      EXPECT_EQ(call, a.record.call_sign);
    }
  }
}

TEST(Batcher, AfterFinishAndOnFailure) {
  FakeService svc({{"W1AW", 'E', "MAXIM", "HIRAM", "P", "225 MAIN ST", "NEWINGTON", "CT", "06111"}});
  svc.fail(TEV_SERVICE_ERROR, 12);
  Batcher b(svc, limit);
  int status = -1, code = -1;
  b.submit("W1AW", [&](const CallAnswer& a) {
    code = a.error_code;
    status = a.status;
  });
  EXPECT_EQ(b.wait_ms(), 0);  // submitted, not yet sent
  b.finish();
  EXPECT_EQ(status, TEV_SERVICE_ERROR);
  EXPECT_EQ(code, 12);
  int late = -1;
  b.submit("W1AW", [&](const CallAnswer& a) { late = a.status; });
  EXPECT_EQ(late, TEV_NO_SERVICE);  // answered at once
}

// A service whose connection is found lost on the first lost calls.
class LosingService : public FakeService {
 public:
  using FakeService::FakeService;
  int lost = 0;
  void receive_findcall(CallAnswer* out) override {
    FakeService::receive_findcall(out);
    if (lost > 0) {
      --lost;
      *out = CallAnswer{};
      out->status = TEV_TRANSPORT;
    }
  }
};

TEST(Batcher, LostConnectionIsTriedOnceMore) {
  LosingService svc({{"W1AW", 'E', "MAXIM", "HIRAM", "P", "225 MAIN ST", "NEWINGTON", "CT", "06111"}});
  std::vector<std::pair<int, std::string>> got;
  Batcher b(svc, limit);
  auto ask = [&] {
    b.submit("W1AW", [&](const CallAnswer& a) { got.emplace_back(a.status, a.record.call_sign); });
  };
  // A service restarted since: the call is made again, on the connection
  // made again, in the same pump.
  svc.lost = 1;
  ask();
  b.pump();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (std::pair<int, std::string>{TEV_OK, "W1AW"}));
  // Lost twice: the second loss is the answer.
  svc.lost = 2;
  ask();
  b.pump();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].first, TEV_TRANSPORT);
  // Three at once, all lost once: each made again, each answered.
  svc.lost = 3;
  for (int i = 0; i < 3; ++i) ask();
  b.pump();
  ASSERT_EQ(got.size(), 5u);
  for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(got[i].first, TEV_OK);
}

// A service whose answers never show as having come: the batcher must
// wait for them itself once they are overdue.
class SilentService : public FakeService {
 public:
  using FakeService::FakeService;
  std::size_t ready_findcalls() override { return 0; }
};

TEST(Batcher, OverdueAnswerIsWaitedFor) {
  SilentService svc({{"W1AW", 'E', "MAXIM", "HIRAM", "P", "225 MAIN ST", "NEWINGTON", "CT", "06111"}});
  const std::chrono::milliseconds short_limit(50);
  Batcher b(svc, short_limit);
  int status = -1;
  b.submit("W1AW", [&](const CallAnswer& a) { status = a.status; });
  b.pump();
  EXPECT_EQ(status, -1);  // sent, not yet at hand
  int wait = b.wait_ms();
  EXPECT_GT(wait, 0);
  EXPECT_LE(wait, 51);
  auto until = std::chrono::steady_clock::now() + short_limit + std::chrono::milliseconds(5);
  while (std::chrono::steady_clock::now() < until) {
  }
  EXPECT_EQ(b.wait_ms(), 0);
  b.pump();
  EXPECT_EQ(status, TEV_OK);
  EXPECT_EQ(b.outstanding(), 0u);
}

}  // namespace
