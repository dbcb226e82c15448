// The HamDB answers and the JSON API of a real tevhttpd in front of a real
// TEVAPI, on a set with ZIP positions, an expired licence and a country
// file: grid, lat and lon of the ZIP code's centre, the licence's status by
// its expiry, the country of held and absent calls; the JSON API's fields
// compared with what `tev call --format json` says of the same calls.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/httpd/httpd_fixture.h"
#include "tests/support/files.h"

namespace httpd_test {
namespace {

using json = nlohmann::json;
using proc_test::bin;
using proc_test::Outcome;
using proc_test::run;


class CallbookJson : public proc_test::ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(proc_test::write_set(http_positions_set(), data_.path));
    ASSERT_NO_FATAL_FAILURE(install({data_.path}));
    cty_ = scratch_.file("cty.csv");
    tev::test::write_file(cty_, test_countries);
    ASSERT_TRUE(server_.start({"--cty", cty_})) << server_.log();
  }
  void TearDown() override {
    if (server_.pid() > 0) {
      EXPECT_EQ(server_.stop(), 0) << "tevhttpd did not end cleanly on SIGTERM";
    }
    ProcessTest::TearDown();
  }
  json get_json(const std::string& target, long want_status) {
    HttpAnswer a = http_get(server_.port(), target);
    EXPECT_TRUE(a.done) << target;
    EXPECT_EQ(a.status, want_status) << target << "\n" << a.body;
    return json::parse(a.body, nullptr, false);
  }
  json tev_json(const std::string& call, int want_code) {
    Outcome o = run({bin("tev"), "call", "--format", "json", call}, {"TEV_CTY=" + cty_});
    EXPECT_EQ(o.code, want_code) << call << ": " << o.err;
    return json::parse(o.out.substr(0, o.out.find('\n')), nullptr, false);
  }

  HttpdProcess server_;
  tev::test::TempDir scratch_;
  std::string cty_;
};

TEST_F(CallbookJson, HamdbFillsPositionStatusAndCountry) {
  struct Case {
    const char* call;
    const char* status;
    const char* lat;
    const char* lon;
    const char* country;
  };
  const Case cases[] = {
      {"W1AW", "A", "41.684364", "-72.731012", "United States"},
      {"K1ABC", "A", "42.358894", "-71.056742", "United States"},
      {"N1XYZ", "E", "", "", "United States"},   // expired; no position for 01970
      {"VE3ABC", "", "", "", "Canada"},          // no expiry held; no ZIP code
      {"W1AW/P", "A", "41.684364", "-72.731012", "United States"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    std::string call = c.call;
    for (std::size_t i; (i = call.find('/')) != std::string::npos;) call.replace(i, 1, "%2F");
    json j = get_json("/v1/" + call + "/json/test", 200);
    const json& f = j["hamdb"]["callsign"];
    EXPECT_EQ(j["hamdb"]["messages"]["status"], "OK");
    EXPECT_EQ(f["status"], c.status);
    EXPECT_EQ(f["lat"], c.lat);
    EXPECT_EQ(f["lon"], c.lon);
    EXPECT_EQ(f["country"], c.country);
    json t = tev_json(std::string(c.call).substr(0, std::string(c.call).find('/')), 0);
    EXPECT_EQ(f["grid"], t["grid"].is_string() ? t["grid"].get<std::string>() : "");
    if (*c.lat) {
      EXPECT_EQ(f["grid"].get<std::string>().size(), 6u);
    }
    HttpAnswer x = http_get(server_.port(), "/v1/" + call + "/xml/test");
    EXPECT_EQ(x.status, 200);
    EXPECT_NE(x.body.find(std::string("<status>") + c.status + "</status>"), std::string::npos) << x.body;
    EXPECT_NE(x.body.find(std::string("<lat>") + c.lat + "</lat>"), std::string::npos) << x.body;
    EXPECT_NE(x.body.find(std::string("<country>") + c.country + "</country>"), std::string::npos) << x.body;
  }
}

TEST_F(CallbookJson, HamdbAbsentCallGetsItsCountryOnly) {
  json j = get_json("/v1/DL1ABC/json/test", 200);
  const json& f = j["hamdb"]["callsign"];
  EXPECT_EQ(j["hamdb"]["messages"]["status"], "NOT_FOUND");
  EXPECT_EQ(f["call"], "NOT_FOUND");
  EXPECT_EQ(f["grid"], "NOT_FOUND");
  EXPECT_EQ(f["country"], "Fed. Rep. of Germany");
  // A call no entity claims: NOT_FOUND throughout.
  json none = get_json("/v1/QQ1ABC/json/test", 200);
  EXPECT_EQ(none["hamdb"]["callsign"]["country"], "NOT_FOUND");
  HttpAnswer x = http_get(server_.port(), "/v1/DL1ABC/xml/test");
  EXPECT_NE(x.body.find("<country>Fed. Rep. of Germany</country>"), std::string::npos) << x.body;
  EXPECT_NE(x.body.find("<status>NOT_FOUND</status></messages>"), std::string::npos) << x.body;
}

TEST_F(CallbookJson, ApiCallCarriesWhatTevCallSays) {
  for (const char* call : {"W1AW", "K1ABC", "N1XYZ", "K2ZZ", "VE3ABC"}) {
    SCOPED_TRACE(call);
    json api = get_json(std::string("/api/v1/call/") + call, 200);
    json t = tev_json(call, 0);
    EXPECT_EQ(api, t);
    EXPECT_TRUE(api.contains("grid"));
    EXPECT_TRUE(api.contains("dxcc"));
  }
  EXPECT_TRUE(get_json("/api/v1/call/W1AW", 200)["grid"].is_string());
  EXPECT_EQ(get_json("/api/v1/call/N1XYZ", 200)["status"], "expired");
  EXPECT_EQ(get_json("/api/v1/call/W1AW", 200)["status"], "active");
  // The trustee of a club, none for the others.
  EXPECT_EQ(get_json("/api/v1/call/W1AW", 200)["trustee"], "K1TRU");
  EXPECT_TRUE(get_json("/api/v1/call/K1ABC", 200)["trustee"].is_null());
}

TEST_F(CallbookJson, ApiAbsentCallIsNotFoundWithItsCountry) {
  json api = get_json("/api/v1/call/DL1ABC", 404);
  EXPECT_EQ(api["status"], "not_found");
  ASSERT_TRUE(api.contains("callbook")) << api.dump();
  json t = tev_json("DL1ABC", 1);
  EXPECT_EQ(api["callbook"], t);
  EXPECT_EQ(api["callbook"]["dxcc"], 230);
  EXPECT_EQ(api["callbook"]["cq_zone"], 14);
  // No entity: the plain not-found answer.
  json none = get_json("/api/v1/call/QQ1ABC", 404);
  EXPECT_FALSE(none.contains("callbook"));
}

}  // namespace
}  // namespace httpd_test
