// The real tevhttpd before a real TEVAPI on a 200,000-record set: 32
// clients list every town of the busiest state (limit 1000) at once, their
// pieces made by the piece makers on their own service connections, and a
// HamDB look-up is made meanwhile: every listing is whole and the same as
// a listing made alone, and the look-up is answered. (That the look-up
// waits behind no slice is held by listing_stall_test, where the slices
// are held.)
#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/httpd/httpd_fixture.h"

namespace httpd_test {
namespace {

class ListingLoad : public proc_test::ProcessTest {};

TEST_F(ListingLoad, ThirtyTwoListingsAtOnceAreWholeAndALookUpMeanwhileIsAnswered) {
  tev::writer::DataSet set = tev::writer::synthetic_data_set(200000, 3);
  proc_test::write_set(set, data_.path);
  std::map<std::string, int> states;
  for (const auto& r : set.main) ++states[r.state];
  std::string state;
  int most = 0;
  for (const auto& [s, n] : states)
    if (n > most) {
      most = n;
      state = s;
    }
  ASSERT_GT(most, 1000);
  install({data_.path});
  HttpdProcess httpd;
  ASSERT_TRUE(httpd.start());
  const std::string listing = "/api/v1/town?city=*&state=" + state + "&limit=1000";
  HttpAnswer alone = http_get(httpd.port(), listing);
  ASSERT_TRUE(alone.done);

  constexpr int clients = 32;
  std::vector<HttpAnswer> got(clients);
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&, i] {
      got[static_cast<std::size_t>(i)] = http_get(httpd.port(), listing);
      ++done;
    });
  // Under way: the first listing is done, most are still running.
  long long limit = proc_test::now_ms() + 60000;
  while (done.load() == 0 && proc_test::now_ms() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GT(done.load(), 0);
  HttpAnswer hamdb = http_get(httpd.port(), "/v1/" + set.main[77].call_sign + "/json");
  for (std::thread& t : threads) t.join();

  ASSERT_TRUE(hamdb.done);
  EXPECT_EQ(hamdb.status, 200);
  EXPECT_NE(hamdb.body.find(set.main[77].call_sign), std::string::npos);
  for (const HttpAnswer& a : got) {
    ASSERT_TRUE(a.done);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, alone.body);
  }
  nlohmann::json j = nlohmann::json::parse(alone.body);
  EXPECT_EQ(j["records"].size(), 1000u);
  EXPECT_EQ(j["more"], true);
}

}  // namespace
}  // namespace httpd_test
