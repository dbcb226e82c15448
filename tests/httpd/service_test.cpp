// The service stopped under a running tevhttpd: every look-up answers 503
// with the no_service error (the page itself still loads), and the server
// answers again as soon as a TEVAPI is back, without a restart.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/httpd/httpd_fixture.h"

namespace httpd_test {
namespace {

using json = nlohmann::json;

class ServiceGone : public HttpdTest {};

const char* const lookups[] = {
    "/v1/W1AW/json/x",  "/v1/W1AW/xml/x",      "/api/v1/call/W1AW",
    "/api/v1/name?surname=SMITH", "/api/v1/town?city=BOSTON&state=MA", "/api/v1/xref/K1ABC",
    "/api/v1/zip/06111", "/api/v1/info"};

TEST_F(ServiceGone, ServiceUnavailableThenBack) {
  for (const char* t : lookups) {
    HttpAnswer a = get(t);
    ASSERT_EQ(a.status, 200) << t << ": " << a.body;
  }
  remove_all();
  for (int round = 0; round < 2; ++round) {  // every pooled connection finds it gone
    for (const char* t : lookups) {
      HttpAnswer a = get(t);
      EXPECT_EQ(a.status, 503) << t;
      EXPECT_EQ(a.type, "application/json") << t;
      json e = json::parse(a.body);
      EXPECT_EQ(e["status"], "no_service") << t;
      EXPECT_TRUE(e["code"].is_null());
    }
  }
  EXPECT_EQ(get("/").status, 200);
  ASSERT_NO_FATAL_FAILURE(install({data_.path}));
  for (int round = 0; round < 2; ++round)
    for (const char* t : lookups) EXPECT_EQ(get(t).status, 200) << t;
  EXPECT_EQ(json::parse(get("/v1/W1AW/json/x").body)["hamdb"]["callsign"]["call"], "W1AW");
}

TEST_F(ServiceGone, AnotherMultiplexNumber) {
  // A server asking under a number no service answers.
  HttpdProcess other;
  ASSERT_TRUE(other.start({"--service", "200"}));
  EXPECT_EQ(http_get(other.port(), "/api/v1/info").status, 503);
  EXPECT_EQ(other.stop(), 0);
}

}  // namespace
}  // namespace httpd_test
