// The HamDB look-ups of many requests on one session: every request gets
// the answer to its own call sign, however they interleave; stopping
// answers what is in flight, and later requests at once.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "httpd/batcher.h"
#include "tests/httpd/fake_service.h"

namespace {

using namespace tev::httpd;
using httpd_test::FakeService;

TEST(Batcher, EachRequestGetsItsOwnAnswer) {
  FakeService svc({{"W1AW", 'E', "MAXIM", "HIRAM", "P", "225 MAIN ST", "NEWINGTON", "CT", "06111"},
                   {"K1ABC", 'G', "SMITH", "JOHN", "J", "1 ELM ST", "BOSTON", "MA", "02101"}});
  std::mutex m;
  std::vector<std::pair<std::string, CallAnswer>> got;
  {
    Batcher b(svc);
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t) {
      clients.emplace_back([&, t] {
        for (int i = 0; i < 250; ++i) {
          std::string call = (i + t) % 3 == 0 ? "W1AW" : (i + t) % 3 == 1 ? "K1ABC" : "K9NONE";
          b.submit(call, [&, call](const CallAnswer& a) {
            std::lock_guard<std::mutex> lock(m);
            got.emplace_back(call, a);
          });
        }
      });
    }
    for (auto& c : clients) c.join();
    b.stop();  // answers everything still queued
  }
  ASSERT_EQ(got.size(), 1000u);
  for (const auto& [call, a] : got) {
    if (call == "K9NONE") {
      EXPECT_EQ(a.status, TEV_NOT_FOUND);
    } else {
      EXPECT_EQ(a.status, TEV_OK);
      EXPECT_EQ(call, a.record.call_sign);
    }
  }
  EXPECT_EQ(svc.leased, 0);
}

TEST(Batcher, AfterStopAndOnFailure) {
  FakeService svc({{"W1AW", 'E', "MAXIM", "HIRAM", "P", "225 MAIN ST", "NEWINGTON", "CT", "06111"}});
  svc.fail(TEV_SERVICE_ERROR, 12);
  Batcher b(svc);
  std::atomic<int> status{-1}, code{-1};
  b.submit("W1AW", [&](const CallAnswer& a) {
    code = a.error_code;
    status = a.status;
  });
  b.stop();
  EXPECT_EQ(status, TEV_SERVICE_ERROR);
  EXPECT_EQ(code, 12);
  int late = -1;
  b.submit("W1AW", [&](const CallAnswer& a) { late = a.status; });
  EXPECT_EQ(late, TEV_NO_SERVICE);  // answered at once, on this thread
}

}  // namespace
