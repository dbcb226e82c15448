// Routing, parameter checks and the service's statuses as HTTP answers,
// against the in-memory service.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "httpd/api.h"
#include "httpd/router.h"
#include "httpd/town_totals.h"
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

namespace totals {

// 40,000 records in DE: every seventh in DOVER (5,715), the rest ELSEWHERE;
// one in SALEM, MA, so SALEM is a city of the data base without a record
// in DE. Surnames in runs: ROW0 .. ROW9 by the last digit of the number,
// given names A0 .. A3 by the one before it.
std::vector<Row> big_table() {
  std::vector<Row> rows;
  for (int i = 0; i < 40000; ++i) {
    char call[8];
    std::snprintf(call, sizeof call, "K%05d", i);
    rows.push_back({call, 'G', "ROW" + std::to_string(i % 10), "A" + std::to_string(i / 10 % 4), "", "1 ST",
                    i % 7 == 0 ? "DOVER" : "ELSEWHERE", "DE", "19901"});
  }
  rows.push_back({"W1SAL", 'G', "SALEMAN", "", "", "1 ST", "SALEM", "MA", "01970"});
  return rows;
}

// The fake with a load stamp, as a TEVAPI of today answers it.
class StampedService : public FakeService {
 public:
  using FakeService::FakeService;
  std::uint64_t stamp = 1000;
  std::uint32_t loads = 1;
  int load_stamp(std::uint64_t* s, std::uint32_t* l) override {
    *s = stamp;
    *l = loads;
    return TEV_OK;
  }
};

std::vector<std::string> calls_of(const json& j) {
  std::vector<std::string> v;
  for (const auto& r : j["records"]) v.push_back(r["call_sign"]);
  return v;
}

struct Page {
  const char* target;
  std::size_t records;
  bool more;
  std::uint32_t total;
  const char* first;  // call sign of the first record, "" for none
};

void check_pages(SessionPool& pool, const std::vector<Page>& pages) {
  for (const Page& p : pages) {
    SCOPED_TRACE(p.target);
    Answer a = get(pool, p.target);
    ASSERT_EQ(a.status, 200) << a.body;
    ASSERT_TRUE(json::accept(a.body)) << a.body.substr(0, 300);
    json j = json::parse(a.body);
    EXPECT_EQ(j["records"].size(), p.records);
    EXPECT_EQ(j["more"], p.more);
    EXPECT_EQ(j["total"], p.total);
    if (p.records > 0 && p.first[0] != 0) {
      EXPECT_EQ(j["records"][0]["call_sign"], p.first);
    }
  }
}

const std::vector<Page> town_pages = {
    {"/api/v1/town?city=DOVER&state=DE&limit=25", 25, true, 5715, "K00000"},
    {"/api/v1/town?city=DOVER&state=DE&limit=25&offset=2500", 25, true, 5715, "K17500"},
    {"/api/v1/town?city=DOVER&state=DE&limit=25&offset=5700", 15, false, 5715, "K39900"},
    {"/api/v1/town?city=DOVER&state=DE&limit=25&offset=5715", 0, false, 5715, ""},
    {"/api/v1/town?city=DOVER&state=DE&limit=25&offset=9000", 0, false, 5715, ""},
    {"/api/v1/town?city=*&state=DE&limit=1000&offset=39500", 500, false, 40000, "K39500"},
    {"/api/v1/town?city=*&state=MA", 1, false, 1, "W1SAL"},
    {"/api/v1/town?city=SALEM&state=DE", 0, false, 0, ""},
};

TEST(RouterTotals, TownTotalOnFirstMiddleAndLastPages) {
  FakeService svc(big_table());
  check_pages(svc, town_pages);
  EXPECT_EQ(svc.leased, 0);
}

TEST(RouterTotals, TownTotalKeptForTheLoadItWasCountedOn) {
  StampedService svc(big_table());
  const std::string first = "/api/v1/town?city=DOVER&state=DE&limit=25";
  const std::string second = "/api/v1/town?city=DOVER&state=DE&limit=25&offset=25";
  svc.calls = 0;
  const std::string counted_body = get(svc, first).body;
  EXPECT_EQ(json::parse(counted_body)["total"], 5715);
  const int counted = svc.calls;
  EXPECT_GT(counted, 40000);  // the whole data base looked at
  // The next page ends once it is full: the total is the one counted.
  svc.calls = 0;
  json next = json::parse(get(svc, second).body);
  EXPECT_EQ(next["total"], 5715);
  EXPECT_EQ(next["more"], true);
  EXPECT_EQ(calls_of(next).front(), "K00175");
  EXPECT_LT(svc.calls, 20000);  // one slice of the scan
  // The same bytes as when it was counted (one entity tag, one body), and
  // every page as without a kept total, the counted ones included.
  EXPECT_EQ(get(svc, first).body, counted_body);
  FakeService counting(big_table());  // no load stamp: counts every time
  for (const Page& p : town_pages) {
    get(svc, p.target);
    EXPECT_EQ(get(counting, p.target).body, get(svc, p.target).body) << p.target;
  }
  check_pages(svc, town_pages);
  // Another load: counted again.
  svc.stamp += 1;
  svc.calls = 0;
  EXPECT_EQ(json::parse(get(svc, second).body)["total"], 5715);
  EXPECT_GT(svc.calls, 40000);
  // Nor is a total taken from a load that ended while it was counted.
  TownTotals kept;
  kept.keep(TownKey{2000, 1, 0, true, 0, 7}, 5);
  kept.keep(TownKey{1000, 9, 0, true, 0, 7}, 6);
  EXPECT_EQ(kept.find(TownKey{2000, 1, 0, true, 0, 7}), 5u);
  EXPECT_FALSE(kept.find(TownKey{1000, 9, 0, true, 0, 7}));
  kept.keep(TownKey{3000, 1, 0, true, 0, 7}, 8);
  EXPECT_FALSE(kept.find(TownKey{2000, 1, 0, true, 0, 7}));
  EXPECT_EQ(kept.size(), 1u);
}

TEST(RouterTotals, TownListingCutWhileCountingIsCut) {
  // The page is full early; the service goes away while the rest is
  // counted: the body is cut, never completed with a short total.
  FakeService svc(big_table());
  svc.fail(TEV_TRANSPORT, 0, 30000);
  Answer a = get(svc, "/api/v1/town?city=DOVER&state=DE&limit=5");
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(a.cut);
  EXPECT_EQ(a.body.find("\"total\""), std::string::npos);
  EXPECT_EQ(svc.leased, 0);
}

const std::vector<Page> name_pages = {
    // ROW3: 4,000 holders; given name A2 among them 1,000.
    {"/api/v1/name?surname=row3&limit=25", 25, true, 4000, ""},
    {"/api/v1/name?surname=ROW3&limit=25&offset=2000", 25, true, 4000, ""},
    {"/api/v1/name?surname=ROW3&limit=25&offset=3990", 10, false, 4000, ""},
    {"/api/v1/name?surname=ROW3&limit=25&offset=4000", 0, false, 4000, ""},
    {"/api/v1/name?surname=ROW3&given=A2&limit=100&offset=950", 50, false, 1000, ""},
    {"/api/v1/name?surname=ROW3&given=A2&initial=Q&limit=10", 0, false, 0, ""},
    {"/api/v1/name?surname=ROW0&offset=3999", 1, false, 4000, ""},
    {"/api/v1/name?surname=SALEMAN&limit=10", 1, false, 1, "W1SAL"},
    {"/api/v1/name?surname=ROW&limit=10", 0, false, 0, ""},    // not a surname's beginning
    {"/api/v1/name?surname=AAA&limit=10", 0, false, 0, ""},    // before every name
    {"/api/v1/name?surname=ZZZ&limit=10", 0, false, 0, ""},    // after every name
    {"/api/v1/name?surname=ROW35&limit=10", 0, false, 0, ""},  // between two runs
};

TEST(RouterTotals, NameTotalOnFirstMiddleAndLastPages) {
  FakeService svc(big_table());
  check_pages(svc, name_pages);
  // Every holder of the page is one of the name, in name order.
  json page = json::parse(get(svc, "/api/v1/name?surname=ROW3&given=A2&limit=100&offset=950").body);
  EXPECT_EQ(page["found"], true);
  EXPECT_EQ(page["offset"], 950);
  EXPECT_EQ(page["limit"], 100);
  std::int64_t at = page["position"].get<std::int64_t>() + 950;
  for (const auto& r : page["records"]) {
    EXPECT_EQ(r["surname"], "ROW3");
    EXPECT_EQ(r["given_name"], "A2");
    EXPECT_EQ(r["name_position"], at++);
  }
  json none = json::parse(get(svc, "/api/v1/name?surname=NOBODY&limit=10").body);
  EXPECT_EQ(none["found"], false);
  EXPECT_TRUE(none["position"].is_null());
  // The neighbours' answer carries the total too.
  json around = json::parse(get(svc, "/api/v1/name?surname=ROW3&given=A1&around=2").body);
  EXPECT_EQ(around["total"], 1000);
  EXPECT_EQ(around["records"].size(), 5u);
  // A binary search: a few dozen records read, not the 4,000 holders.
  svc.calls = 0;
  get(svc, "/api/v1/name?surname=ROW3&limit=1");
  EXPECT_LT(svc.calls, 80);
  EXPECT_EQ(svc.leased, 0);
}

TEST(RouterTotals, NamePageParameters) {
  FakeService svc(small_table(), {{"VE3ABC", 0, "TREMBLAY", "JEAN", "", "1 RUE PRINCIPALE", "MONTREAL", "QC", "H2X1Y4"}});
  struct Case {
    const char* target;
    int status;
  } cases[] = {
      {"/api/v1/name?surname=SMITH&limit=1000", 200},
      {"/api/v1/name?surname=SMITH&limit=1001", 400},
      {"/api/v1/name?surname=SMITH&limit=0", 400},
      {"/api/v1/name?surname=SMITH&offset=x", 400},
      {"/api/v1/name?surname=SMITH&limit=5&around=2", 400},
      {"/api/v1/name?surname=NOBODY&limit=5", 200},
      {"/api/v1/name?surname=WONG&canada=1&limit=5", 200},
  };
  for (const Case& c : cases) EXPECT_EQ(get(svc, c.target).status, c.status) << c.target;
  json smith = json::parse(get(svc, "/api/v1/name?surname=smith&given=john&limit=5").body);
  EXPECT_EQ(smith["total"], 2);
  EXPECT_EQ(calls_of(smith).size(), 2u);
  json j = json::parse(get(svc, "/api/v1/name?surname=smith&given=john&initial=j&limit=5").body);
  EXPECT_EQ(calls_of(j), std::vector<std::string>{"K1ABC"});
  json ca = json::parse(get(svc, "/api/v1/name?surname=tremblay&canada=1&limit=5").body);
  EXPECT_EQ(ca["total"], 1);
  EXPECT_EQ(calls_of(ca), std::vector<std::string>{"VE3ABC"});
}

// Records reached through name order with a user entry over them show the
// entry's name: the search steps over them and still finds the bounds.
class LaidOverService : public FakeService {
 public:
  using FakeService::FakeService;
  std::uint32_t from = 0, to = 0;  // positions laid over
  int getnamerecord(int db, std::uint32_t pos, tev_record* r) override {
    int rc = FakeService::getnamerecord(db, pos, r);
    if (rc == TEV_OK && pos >= from && pos < to) {
      std::snprintf(r->surname, sizeof r->surname, "%s", "AAAA USER");
      r->user_flags = TEV_USER_APPLIED;
    }
    return rc;
  }
};

TEST(RouterTotals, NameTotalStepsOverUserEntries) {
  // Runs of one: SALEMAN (position 40,000), laid over or not.
  for (std::uint32_t from : {39999u, 40000u}) {
    LaidOverService svc(big_table());
    svc.from = from;
    svc.to = from + 1;
    EXPECT_EQ(json::parse(get(svc, "/api/v1/name?surname=SALEMAN&limit=10").body)["total"], 1) << from;
    EXPECT_EQ(json::parse(get(svc, "/api/v1/name?surname=ROW9&limit=10").body)["total"], 4000) << from;
  }
  // ROW3 holds positions 12,000 .. 15,999.
  struct Case {
    std::uint32_t from, to;
    std::uint32_t total;
  } cases[] = {
      {13000, 14000, 4000},  // inside the run
      {11000, 12000, 4000},  // just before it
      {15990, 16000, 4000},  // its last ten
      {12000, 12010, 4000},  // its first ten
      {11990, 12010, 4000},  // across its start
      {15990, 16010, 4000},  // across its end
      {0, 12000, 4000},      // everything before it
      {16000, 40001, 4000},  // everything after it
      {20000, 20001, 4000},  // one alone elsewhere
      {12000, 16000, 4000},  // all of it
      {11000, 17000, 4000},  // all of it and more on both sides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
    LaidOverService svc(big_table());
    svc.from = c.from;
    svc.to = c.to;
    json j = json::parse(get(svc, "/api/v1/name?surname=ROW3&limit=10").body);
    EXPECT_EQ(j["total"], c.total);
  }
}

}  // namespace totals
