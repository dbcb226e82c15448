// Town listings and HamDB look-ups on the same server: 32 clients list a
// state (limit 1000) of a 200,000-record data base while each slice of
// their scans is held by the service; a HamDB look-up sent then is answered
// before any slice ends. A slice of a listing never runs on a worker's event
// loop, so no look-up waits behind one. The service here is a table in
// memory whose scan slices wait until the test lets them go.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "httpd/server.h"

namespace httpd_test {
namespace {

constexpr std::uint32_t records = 200000;
constexpr std::uint32_t state_code = 7;

// Every record is of state 7, city code n % 50; record n has the call sign
// "W" + digit + letters made from n.
tev_record record_of(std::uint32_t n) {
  tev_record r{};
  std::snprintf(r.call_sign, sizeof r.call_sign, "W%u%c%c%c", n % 10, 'A' + n / 10 % 26, 'A' + n / 260 % 26,
                'A' + n / 6760 % 26);
  r.record_number = n;
  r.name_position = -1;
  r.licence_class = 'E';
  std::snprintf(r.surname, sizeof r.surname, "HOLDER%u", n);
  std::snprintf(r.city, sizeof r.city, "TOWN%u", n % 50);
  std::snprintf(r.state, sizeof r.state, "NY");
  r.city_code = n % 50;
  r.state_code = state_code;
  return r;
}

// One session for everyone, safe across threads: the listings' slices
// wait at the gate while it is shut.
class HeldService : public tev::httpd::Session, public tev::httpd::SessionPool {
 public:
  tev::httpd::Session* acquire() override { return this; }
  void release(tev::httpd::Session*) override {}

  int findcall(int, const char* call, tev_record* r) override {
    *r = record_of(0);
    std::snprintf(r->call_sign, sizeof r->call_sign, "%s", call);
    return TEV_OK;
  }
  int getrecord(int, std::uint32_t n, tev_record* r) override {
    *r = record_of(n);
    return n < records ? TEV_OK : TEV_NOT_FOUND;
  }
  int findname(int, const char*, const char*, char, tev_record* r) override { return getrecord(0, 0, r); }
  int getnamerecord(int, std::uint32_t p, tev_record* r) override { return getrecord(0, p, r); }
  int getcount(int, std::uint32_t* count) override {
    *count = records;
    return TEV_OK;
  }
  int getdbinfo(int, tev_dbinfo* info) override {
    *info = tev_dbinfo{};
    return TEV_OK;
  }
  int getoptions(unsigned* mask) override {
    *mask = 0;
    return TEV_OK;
  }
  int getdictcode(int, int dictionary, const char* text, std::int32_t* code) override {
    if (dictionary == 4 && std::strcmp(text, "NY") == 0) {
      *code = state_code;
      return TEV_OK;
    }
    *code = -1;
    return TEV_NOT_FOUND;
  }
  int getziptext(const char*, char text[32]) override {
    text[0] = 0;
    return TEV_NOT_FOUND;
  }
  int getxref(int, const char*, char linked[7]) override {
    linked[0] = 0;
    return TEV_NOT_FOUND;
  }
  int getxrefrev(int, const char*, char linked[7]) override {
    linked[0] = 0;
    return TEV_NOT_FOUND;
  }
  void town_scan(const tev::clients::TownCriteria& c, std::uint32_t first, std::uint32_t end,
                 tev::clients::ScanStep* out) override {
    {
      std::unique_lock<std::mutex> lock(m_);
      ++held_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
      --held_;
    }
    out->matches.clear();
    for (std::uint32_t n = first; n < end; ++n)
      if (c.any_town || n % 50 == c.city_code) out->matches.push_back(n);
    out->next = end;
    out->status = TEV_OK;
    ++slices_done;
  }
  int submit_findcall(const char* call) override {
    std::lock_guard<std::mutex> lock(m_);
    calls_.push_back(call);
    return TEV_OK;
  }
  void receive_findcall(tev::httpd::CallAnswer* out) override {
    std::string call;
    {
      std::lock_guard<std::mutex> lock(m_);
      call = calls_.front();
      calls_.pop_front();
    }
    *out = tev::httpd::CallAnswer{};
    out->status = findcall(0, call.c_str(), &out->record);
  }
  void flush_findcalls() override {}
  std::size_t ready_findcalls() override {
    std::lock_guard<std::mutex> lock(m_);
    return calls_.size();
  }
  int findcall_descriptor() const override { return -1; }
  int error_code() const override { return 0; }

  // Waits (bounded) until n slices are held.
  bool wait_held(int n) {
    std::unique_lock<std::mutex> lock(m_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return held_ >= n; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    changed_.notify_all();
  }
  std::atomic<int> slices_done{0};

 private:
  std::mutex m_;
  std::condition_variable changed_;
  bool open_ = false;
  int held_ = 0;
  std::deque<std::string> calls_;
};

std::size_t collect(char* p, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, size * n);
  return size * n;
}

struct Got {
  long status = 0;
  std::string body;
  CURLcode rc = CURLE_OK;
};

Got get(const std::string& url, long limit_s) {
  Got g;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &g.body);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, limit_s);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  g.rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &g.status);
  curl_easy_cleanup(c);
  return g;
}

TEST(ListingStall, HamdbLookUpIsAnsweredWhileEveryListingSliceIsHeld) {
  HeldService service;
  tev::httpd::ServerOptions o;
  o.listen = "127.0.0.1:0";
  o.threads = 2;
  o.max_connections = 64;
  o.timeout_s = 60;
  std::FILE* log = std::fopen("/dev/null", "w");
  ASSERT_NE(log, nullptr);
  o.log = log;
  tev::httpd::Server server(o, service);
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;
  std::string base = "http://127.0.0.1:" + std::to_string(server.port());

  constexpr int listings = 32;
  std::vector<Got> lists(listings);
  std::vector<std::thread> clients;
  for (int i = 0; i < listings; ++i)
    clients.emplace_back([&, i] { lists[static_cast<std::size_t>(i)] = get(base + "/api/v1/town?city=*&state=NY&limit=1000", 60); });
  // Every worker (or every maker of pieces) is inside a held slice.
  ASSERT_TRUE(service.wait_held(static_cast<int>(o.threads)));

  Got hamdb = get(base + "/v1/W1AW/json", 10);
  int done_when_answered = service.slices_done.load();
  service.open();
  for (std::thread& t : clients) t.join();
  server.stop();
  std::fclose(log);

  EXPECT_EQ(hamdb.rc, CURLE_OK) << curl_easy_strerror(hamdb.rc);
  EXPECT_EQ(hamdb.status, 200);
  EXPECT_NE(hamdb.body.find("W1AW"), std::string::npos) << hamdb.body;
  EXPECT_EQ(done_when_answered, 0);
  // The listings, once let go, are whole.
  for (const Got& g : lists) {
    ASSERT_EQ(g.rc, CURLE_OK) << curl_easy_strerror(g.rc);
    ASSERT_EQ(g.status, 200);
    nlohmann::json j = nlohmann::json::parse(g.body);
    EXPECT_EQ(j["records"].size(), 1000u);
    EXPECT_EQ(j["more"], true);
    EXPECT_EQ(j["records"][999]["record_number"], 999) << j["records"][999];
  }
}

}  // namespace
}  // namespace httpd_test
