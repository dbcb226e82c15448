// Routing, parameter checks and the service's statuses as HTTP answers,
// against the in-memory service.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "httpd/api.h"
#include "httpd/router.h"
#include "tests/httpd/fake_service.h"

namespace {

using namespace tev::httpd;
using httpd_test::FakeService;
using httpd_test::Row;
using json = nlohmann::json;

// Five records on which the expected numbers of several tests rest. Sorted by name, they fix the
// positions in NameSearchWithNeighbours. MA holds three of them, and SALEM occurs in both MA and
// OR, which the town listing tests count on. A row added here shifts those positions, counts and
// page contents.
std::vector<Row> small_table() {
  // clang-format off
  return {
    // call     class surname   given    init street         city        state zip
    {"W1AW",   'E', "MAXIM",  "HIRAM", "P", "225 MAIN ST", "NEWINGTON", "CT", "06111"},
    {"K1ABC",  'G', "SMITH",  "JOHN",  "J", "1 ELM ST",    "BOSTON",    "MA", "02101"},
    {"KA1ABC", 'T', "SMITH",  "JOHN",  "",  "2 ELM ST",    "BOSTON",    "MA", "02101"},
    {"N1XYZ",  'A', "JONES",  "PAUL",  "",  "3 OAK ST",    "SALEM",     "MA", "01970"},
    {"K7ORE",  'E', "DOUGLAS","FIR",   "",  "7 MILL ST",   "SALEM",     "OR", "97301"},
  };
  // clang-format on
}

// A response flattened for checking. The flag cut can become true only for a streamed body, so an
// answer with a ready body leaves it false.
struct Answer {
  int status;
  std::string type;
  std::string body;
  bool cut = false;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Takes a request through route() without a socket and does what remains before an answer can be
// checked: it splits the target, completes a pending look-up and drains a stream. Path and
// arguments are handed on still percent-encoded, so W1%41W must be decoded behind route().
Answer get(SessionPool& pool, const std::string& target, const std::string& method = "GET") {
  Request req;
  req.method = method;
  std::size_t q = target.find('?');
  // Without a question mark q is npos, and substr(0, npos) takes the whole target as the path.
  req.path = target.substr(0, q);
  if (q != std::string::npos) {
    std::string rest = target.substr(q + 1);
    std::size_t pos = 0;
    // The <= lets an empty last part through: "a=1&" gives the pair a, 1 and then a pair of two
    // empty strings. At pos == size() substr still returns an empty string instead of throwing.
    while (pos <= rest.size()) {
      std::size_t amp = rest.find('&', pos);
      std::string kv = rest.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
      std::size_t eq = kv.find('=');
      // Only the first equals sign splits, so "a=b=c" becomes a and "b=c". A part without one
      // becomes a name with an empty value.
      req.args.emplace_back(kv.substr(0, eq), eq == std::string::npos ? "" : kv.substr(eq + 1));
      if (amp == std::string::npos) break;
      pos = amp + 1;
    }
  }
  Response r = route(req, pool);
  // For some paths route() returns only the look-up to make. The response is replaced as a whole,
  // so this has to come before status, type and headers are copied into the Answer.
  if (r.lookup) r = hamdb_answer(pool, r.lookup->call, r.lookup->xml);
  Answer a{r.status, r.content_type, r.body, false, r.headers};
  if (r.stream) {
    std::string piece;
    while (r.stream->next(&piece)) {
    }
    a.body += piece;
    // Read only after the stream has ended. The status was settled before the body, so a late
    // failure shows up in this flag and not in the status.
    a.cut = r.stream->failed();
  }
  return a;
}

class Router : public ::testing::Test {
 protected:
  // The first table is the main one, the second the Canadian one. GoogleTest builds a new fixture
  // for each test, so a test may change options or arm a failure without touching the next.
  FakeService svc{small_table(), {{"VE3ABC", 0, "TREMBLAY", "JEAN", "", "1 RUE PRINCIPALE", "MONTREAL", "QC", "H2X1Y4"}}};
  void SetUp() override {
    svc.zips["06111"] = "NEWINGTON CT";
    // The same pair is entered in both directions. K1ABC therefore has an xref but no
    // xref_reverse, and for KA1ABC it is the other way round.
    svc.xref["K1ABC"] = "KA1ABC";
    svc.xref_reverse["KA1ABC"] = "K1ABC";
  }
};

// The rows pair values on both sides of a limit: limit=1000 passes and 1001 fails, around=51 is
// refused. A malformed value gives 400 and a well-formed one without a match 404, as with ZIP 0611
// against 99999. A surname without a match gives 200 once around asks for neighbours.
TEST_F(Router, PathsStatusesAndTypes) {
  struct Case {
    std::string target;
    int status;
    std::string type;
  } cases[] = {
      {"/", 200, html_type},
      {"/tev.js", 200, js_type},
      {"/tev.css", 200, css_type},
      {"/v1/W1AW/json/logger", 200, json_type},
      {"/v1/W1AW/xml/logger", 200, xml_type},
      {"/v1/W1AW/json", 200, json_type},
      {"/v1/W1AW/csv/logger", 404, json_type},
      {"/api/v1/call/W1AW", 200, json_type},
      {"/api/v1/call/w1aw", 200, json_type},
      {"/api/v1/call/W1%41W", 200, json_type},
      {"/api/v1/call/K9NONE", 404, json_type},
      {"/api/v1/call/%3Cscript%3E", 400, json_type},
      {"/api/v1/call/..", 400, json_type},
      {"/api/v1/call/W1AW%2F..", 400, json_type},
      {"/api/v1/call/%zz", 400, json_type},
      {"/api/v1/call/W1%00AW", 400, json_type},
      {"/api/v1/call/", 400, json_type},
      {"/api/v1/call", 404, json_type},
      {"/api/v1/../../etc/passwd", 404, json_type},
      {"/api/v1/info", 200, json_type},
      {"/api/v1/info/", 404, json_type},
      {"/api/v1/zip/06111", 200, json_type},
      {"/api/v1/zip/99999", 404, json_type},
      {"/api/v1/zip/0611", 400, json_type},
      {"/api/v1/xref/K1ABC", 200, json_type},
      {"/api/v1/xref/W1AW", 404, json_type},
      {"/api/v1/xref/<b>", 400, json_type},
      {"/api/v1/name?surname=SMITH", 200, json_type},
      {"/api/v1/name?surname=NOBODY", 404, json_type},
      {"/api/v1/name?surname=NOBODY&around=1", 200, json_type},
      {"/api/v1/name", 400, json_type},
      {"/api/v1/name?surname=SMITH&initial=12", 400, json_type},
      {"/api/v1/name?surname=SMITH&around=51", 400, json_type},
      {"/api/v1/name?surname=SMITH&canada=2", 400, json_type},
      {"/api/v1/town?city=BOSTON&state=MA", 200, json_type},
      {"/api/v1/town?city=NOWHERE&state=MA", 404, json_type},
      {"/api/v1/town?city=BOSTON&state=ZZ", 404, json_type},
      {"/api/v1/town?city=BOSTON", 400, json_type},
      {"/api/v1/town?city=BOSTON&state=MAS", 400, json_type},
      {"/api/v1/town?city=BOSTON&state=MA&limit=1000", 200, json_type},
      {"/api/v1/town?city=BOSTON&state=MA&limit=1001", 400, json_type},
      {"/api/v1/town?city=BOSTON&state=MA&limit=0", 400, json_type},
      {"/api/v1/town?city=BOSTON&state=MA&offset=-1", 400, json_type},
      {"/nothing/here", 404, json_type},
      {"//", 404, json_type},
  };
  for (const Case& c : cases) {
    Answer a = get(svc, c.target);
    EXPECT_EQ(a.status, c.status) << c.target << " " << a.body;
    EXPECT_EQ(a.type, c.type) << c.target;
    if (c.type == json_type) {
      EXPECT_TRUE(json::accept(a.body)) << c.target << ": " << a.body;
    }
    if (c.status >= 400) {
      json e = json::parse(a.body);
      EXPECT_TRUE(e["error"].is_string()) << c.target;
      // The failing rows expect just 400 or 404, so two words are enough. A row with another error
      // status would need a further case here.
      EXPECT_EQ(e["status"], c.status == 404 ? "not_found" : "bad_parameter") << c.target;
      EXPECT_TRUE(e["code"].is_null());
    }
    // Looks for request text coming back as markup, which matters for the row whose call sign
    // decodes to a script tag.
    EXPECT_EQ(a.body.find("<script>"), std::string::npos) << c.target;
  }
  // Every session borrowed must have been given back, on the refused requests as well as on the
  // answered ones.
  EXPECT_EQ(svc.leased, 0);
}

TEST_F(Router, OnlyGetAndHead) {
  EXPECT_EQ(get(svc, "/api/v1/info", "HEAD").status, 200);
  // HEAD may use the service itself, so the count to compare with is taken after it.
  int after_head = svc.calls;
  // The lower-case get is refused too: method names are compared with their case.
  for (const char* m : {"POST", "PUT", "DELETE", "OPTIONS", "TRACE", "PATCH", "get"}) {
    Answer a = get(svc, "/api/v1/info", m);
    EXPECT_EQ(a.status, 405) << m;
    ASSERT_EQ(a.headers.size(), 1u);
    EXPECT_EQ(a.headers[0], (std::pair<std::string, std::string>{"Allow", "GET, HEAD"}));
  }
  EXPECT_EQ(svc.calls, after_head);  // a refused method never reaches the service
}

// These paths report a bad call sign inside a normal hamdb document, where /api/v1/call answers
// 400 to the same %3Cscript%3E.
TEST_F(Router, HamdbNotFoundForAnythingThatIsNoCallSign) {
  for (const char* t : {"/v1/K9NONE/json/x", "/v1/%3Cscript%3E/json/x", "/v1/TOOLONGCALL/json/x", "/v1/%20/json/x"}) {
    json j = json::parse(get(svc, t).body);
    EXPECT_EQ(j["hamdb"]["messages"]["status"], "NOT_FOUND") << t;
    EXPECT_EQ(j["hamdb"]["callsign"]["call"], "NOT_FOUND") << t;
  }
  std::string x = get(svc, "/v1/%3Cscript%3E/xml/x").body;
  EXPECT_NE(x.find("<status>NOT_FOUND</status>"), std::string::npos);
  // Searched without angle brackets, so that even an escaped echo of the request would be found.
  EXPECT_EQ(x.find("script"), std::string::npos);
}

TEST_F(Router, CallRecordWithItsLinkedValues) {
  json w = json::parse(get(svc, "/api/v1/call/W1AW").body);
  EXPECT_EQ(w["call_sign"], "W1AW");
  EXPECT_EQ(w["licence_class_name"], "Amateur Extra");
  EXPECT_EQ(w["zip_text"], "NEWINGTON CT");
  EXPECT_EQ(w["expiration_date"], "2030-06-01");
  // A missing cross-reference is null, whereas a missing ZIP text is an empty string, as the part
  // without options shows.
  EXPECT_TRUE(w["xref"].is_null());
  json k = json::parse(get(svc, "/api/v1/call/K1ABC").body);
  EXPECT_EQ(k["xref"], "KA1ABC");
  EXPECT_TRUE(k["xref_reverse"].is_null());
  json v = json::parse(get(svc, "/api/v1/call/VE3ABC").body);
  EXPECT_EQ(v["database"], "canada");
  json hv = json::parse(get(svc, "/v1/ve3abc/json/x").body);
  EXPECT_EQ(hv["hamdb"]["callsign"]["country"], "Canada");

  // Without the option files nothing more is asked.
  svc.options = 0;
  int before = svc.calls;
  json bare = json::parse(get(svc, "/api/v1/call/K1ABC").body);
  EXPECT_TRUE(bare["xref"].is_null());
  EXPECT_EQ(bare["zip_text"], "");
  EXPECT_EQ(svc.calls - before, 2);  // findcall, getoptions
  // The pair is still in svc.xref, yet the request that otherwise gets 200 now finds nothing,
  // because the options are off.
  EXPECT_EQ(get(svc, "/api/v1/xref/K1ABC").status, 404);
}

TEST_F(Router, ServiceStatusesBecomeHttpStatuses) {
  struct Case {
    int tev_status;
    int code;
    int http;
    const char* status;
  } cases[] = {
      {TEV_NO_SERVICE, 0, 503, "no_service"},
      {TEV_TRANSPORT, 0, 503, "no_service"},
      {TEV_SERVICE_ERROR, 17, 500, "service_error"},
      {TEV_UNKNOWN_FUNCTION, 0, 500, "service_error"},
      {TEV_NO_MEMORY, 0, 500, "service_error"},
  };
  const char* targets[] = {"/v1/W1AW/json/x", "/v1/W1AW/xml/x",       "/api/v1/call/W1AW",
                           "/api/v1/info",    "/api/v1/zip/06111",    "/api/v1/xref/K1ABC",
                           "/api/v1/name?surname=SMITH&around=2",    "/api/v1/town?city=BOSTON&state=MA"};
  for (const Case& c : cases) {
    for (const char* t : targets) {
      // Failing at the first call and at a later one (after the look-up).
      for (int after : {0, 1}) {
        svc.fail(c.tev_status, c.code, after);
        Answer a = get(svc, t);
        // Disarmed before the checks and before the continue below, so that no failure is carried
        // over into the next round.
        svc.fail(0);
        // With one call let through, a target that makes a single call succeeds and has no failure
        // to check. rfind with position 0 tests the start only: "/api/v1/info" contains "/v1/" but
        // does not begin with it, so it stays in.
        if (after == 1 && (std::string(t).rfind("/v1/", 0) == 0 || std::string(t).find("zip") != std::string::npos))
          continue;  // one call only
        EXPECT_EQ(a.status, c.http) << t << " after " << after;
        // Service errors come as JSON even from the XML path.
        EXPECT_EQ(a.type, json_type);
        json e = json::parse(a.body);
        EXPECT_EQ(e["status"], c.status) << t;
        if (c.code != 0) {
          EXPECT_EQ(e["code"], c.code) << t;
        } else {
          EXPECT_TRUE(e["code"].is_null()) << t;
        }
      }
    }
  }
  EXPECT_EQ(svc.leased, 0);
}

TEST_F(Router, NameSearchWithNeighbours) {
  // Name order: DOUGLAS, JONES, MAXIM, SMITH JOHN (K1ABC, initial J), SMITH JOHN (KA1ABC).
  json j = json::parse(get(svc, "/api/v1/name?surname=jones&around=1").body);
  EXPECT_EQ(j["found"], true);
  // Positions count from 0: DOUGLAS is 0 and JONES 1. With around=1 one neighbour on each side
  // joins the match, which makes three records.
  EXPECT_EQ(j["position"], 1);
  ASSERT_EQ(j["records"].size(), 3u);
  EXPECT_EQ(j["records"][0]["call_sign"], "K7ORE");
  EXPECT_EQ(j["records"][1]["call_sign"], "N1XYZ");
  EXPECT_EQ(j["records"][2]["call_sign"], "W1AW");
  EXPECT_EQ(j["records"][1]["name_position"], 1);

  // At the ends the list is cut short, not padded.
  json first = json::parse(get(svc, "/api/v1/name?surname=DOUGLAS&around=2").body);
  // DOUGLAS is at position 0, so there is nothing before it: the match and two after it make
  // three, not five.
  EXPECT_EQ(first["records"].size(), 3u);
  json alone = json::parse(get(svc, "/api/v1/name?surname=MAXIM&given=HIRAM&initial=p").body);
  ASSERT_EQ(alone["records"].size(), 1u);
  EXPECT_EQ(alone["records"][0]["call_sign"], "W1AW");

  // LEE would stand between JONES and MAXIM. Nothing matches, yet the records around that place
  // are still returned.
  json near = json::parse(get(svc, "/api/v1/name?surname=LEE&around=1").body);
  EXPECT_EQ(near["found"], false);
  EXPECT_EQ(near["records"].size(), 3u);
}

TEST_F(Router, TownListingPagesAndLimit) {
  auto calls_of = [](const json& j) {
    std::vector<std::string> v;
    for (const auto& r : j["records"]) v.push_back(r["call_sign"]);
    return v;
  };
  Answer a = get(svc, "/api/v1/town?city=SALEM&state=MA");
  json j = json::parse(a.body);
  // The state keeps out K7ORE, which lives in the SALEM in OR.
  EXPECT_EQ(calls_of(j), std::vector<std::string>{"N1XYZ"});
  EXPECT_EQ(j["more"], false);
  EXPECT_EQ(j["city"], "SALEM");
  EXPECT_EQ(j["database"], "main");

  json any = json::parse(get(svc, "/api/v1/town?city=*&state=MA&limit=2").body);
  EXPECT_EQ(calls_of(any), (std::vector<std::string>{"K1ABC", "KA1ABC"}));
  EXPECT_EQ(any["more"], true);
  // The offset counts matches, not table rows: skipping K1ABC and KA1ABC leaves N1XYZ as the third
  // and last of MA.
  json next = json::parse(get(svc, "/api/v1/town?city=*&state=MA&limit=2&offset=2").body);
  EXPECT_EQ(calls_of(next), std::vector<std::string>{"N1XYZ"});
  EXPECT_EQ(next["more"], false);
  // An offset beyond the last match gives an empty list.
  json past = json::parse(get(svc, "/api/v1/town?city=*&state=MA&limit=2&offset=9").body);
  EXPECT_TRUE(past["records"].empty());

  json ca = json::parse(get(svc, "/api/v1/town?city=montreal&state=qc&canada=1").body);
  EXPECT_EQ(calls_of(ca), std::vector<std::string>{"VE3ABC"});
  // Without canada=1 only the main table is searched, and it has no MONTREAL.
  EXPECT_EQ(get(svc, "/api/v1/town?city=MONTREAL&state=QC").status, 404);
}

TEST(RouterTown, ScanAcrossSlicesAndAServiceLostMidway) {
  // Every seventh of 40,000 records lives in DOVER: matches on both sides
  // of each slice boundary.
  std::vector<Row> rows;
  for (int i = 0; i < 40000; ++i) {
    // K, five digits and the closing zero take 7 of the 8 bytes, as i stays below 40000.
    char call[8];
    std::snprintf(call, sizeof call, "K%05d", i);
    rows.push_back({call, 'G', "ROW", "", "", "1 ST", i % 7 == 0 ? "DOVER" : "ELSEWHERE", "DE", "19901"});
  }
  FakeService svc(rows);
  json all = json::parse(get(svc, "/api/v1/town?city=DOVER&state=DE&limit=1000&offset=5000").body);
  ASSERT_EQ(all["records"].size(), 715u);  // 5715 matches in all
  // Match number n, counted from 0, is record 7 * n, so offset 5000 starts at 35000. The last
  // match is 39998, number 5714, which leaves 715 for this page.
  EXPECT_EQ(all["records"][0]["call_sign"], "K35000");
  EXPECT_EQ(all["more"], false);
  json page = json::parse(get(svc, "/api/v1/town?city=DOVER&state=DE&limit=3&offset=2340").body);
  // 7 * 2340 = 16380, and the next match is 16387. A record lost or read twice between slices
  // would shift these call signs.
  EXPECT_EQ(page["records"][0]["call_sign"], "K16380");
  EXPECT_EQ(page["records"][1]["call_sign"], "K16387");
  EXPECT_EQ(page["more"], true);

  // Lost after the head went out: the body is cut, not completed.
  svc.fail(TEV_TRANSPORT, 0, 20000);
  Answer a = get(svc, "/api/v1/town?city=DOVER&state=DE&limit=1000");
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(a.cut);
  // The partial text must not parse, or a client could take a shortened list for a complete one.
  EXPECT_FALSE(json::accept(a.body));
  // The session goes back to the pool even when the stream broke off.
  EXPECT_EQ(svc.leased, 0);
}

}  // namespace
