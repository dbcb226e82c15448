// Every endpoint of a real tevhttpd in front of a real TEVAPI on a small
// written set: found, not found and bad parameters; the HamDB answers field
// by field; content types; the log line of each request.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "tests/httpd/httpd_fixture.h"

namespace httpd_test {
namespace {

using json = nlohmann::ordered_json;

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class Endpoints : public HttpdTest {};

// The answer is parsed as ordered_json, which keeps keys in the order they were sent, so walking
// it beside a list checks the order of the keys as well as their values.
TEST_F(Endpoints, HamdbJsonFieldByField) {
  HttpAnswer a = get("/v1/W1AW/json/testlogger");
  ASSERT_TRUE(a.done);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.type, "application/json");
  json j = json::parse(a.body);
  // Pairs rather than a map, because the position counts: entry i is compared with the i-th key of
  // the answer. Fields without data are expected as empty strings, not as null or left out.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"call", "W1AW"},      {"class", "E"},     {"expires", "03/09/2031"}, {"status", "A"},
      {"grid", ""},          {"lat", ""},        {"lon", ""},               {"fname", "HIRAM"},
      {"mi", "P"},           {"name", "MAXIM"},  {"suffix", ""},            {"addr1", "225 MAIN ST"},
      {"addr2", "NEWINGTON"}, {"state", "CT"},   {"zip", "06111"},          {"country", "United States"}};
  ASSERT_EQ(j.size(), 1u);
  ASSERT_EQ(j["hamdb"].size(), 3u);
  EXPECT_EQ(j["hamdb"]["version"], "1");
  const json& c = j["hamdb"]["callsign"];
  // The sizes must agree before the loop, which indexes want by the position in the answer: a
  // seventeenth key would read past the sixteen entries.
  ASSERT_EQ(c.size(), want.size());
  std::size_t i = 0;
  for (auto it = c.begin(); it != c.end(); ++it, ++i) {
    EXPECT_EQ(it.key(), want[i].first);
    EXPECT_EQ(it.value(), want[i].second) << it.key();
  }
  EXPECT_EQ(j["hamdb"]["messages"], json::parse(R"({"status":"OK"})"));

  // The call is sent in small letters and must come back in capitals. A Canadian record has the
  // same fields, with the class empty.
  json ve = json::parse(get("/v1/ve3abc/json/x").body);
  EXPECT_EQ(ve["hamdb"]["callsign"]["call"], "VE3ABC");
  EXPECT_EQ(ve["hamdb"]["callsign"]["country"], "Canada");
  EXPECT_EQ(ve["hamdb"]["callsign"]["addr2"], "MONTREAL");
  EXPECT_EQ(ve["hamdb"]["callsign"]["class"], "");
  // The user data base's entry is laid over the record.
  json user = json::parse(get("/v1/N1XYZ/json/x").body);
  EXPECT_EQ(user["hamdb"]["callsign"]["addr1"], "99 USER LANE");
  EXPECT_EQ(user["hamdb"]["callsign"]["mi"], "Q");
}

// On this path a call that is not found is still answered with 200; the client learns of it from
// messages.status and from the fields, which hold the word NOT_FOUND. Compare the 404 of
// /api/v1/call in CallRecord.
TEST_F(Endpoints, HamdbNotFoundAndXml) {
  // Two texts shaped like call signs and one that is not: all three must give the same kind of
  // answer, so a malformed call is no 400 here.
  for (const char* t : {"/v1/K9ZZZ/json/x", "/v1/ZZ9ZZZ/json/x", "/v1/NOT-A-CALL/json/x"}) {
    HttpAnswer a = get(t);
    EXPECT_EQ(a.status, 200) << t;
    json j = json::parse(a.body);
    // All but the country, which the country file may still give (the
    // package's file here; tests/httpd/callbook_json_test.cpp reads one of
    // its own).
    for (auto& [k, v] : j["hamdb"]["callsign"].items()) {
      if (k == "country") continue;
      EXPECT_EQ(v, "NOT_FOUND") << t << " " << k;
    }
    EXPECT_FALSE(j["hamdb"]["callsign"]["country"].get<std::string>().empty()) << t;
    // The same sixteen keys as in a found record, so a client can read the fields without looking
    // at the status first.
    EXPECT_EQ(j["hamdb"]["callsign"].size(), 16u);
    EXPECT_EQ(j["hamdb"]["messages"]["status"], "NOT_FOUND") << t;
  }
  HttpAnswer x = get("/v1/K1ABC/xml/x");
  EXPECT_EQ(x.status, 200);
  EXPECT_EQ(x.type, "application/xml; charset=utf-8");
  // The XML is compared as one text, which pins the order of the elements, the empty ones written
  // as an open and close pair, and the final newline. The fields follow the order of the JSON
  // form.
  EXPECT_EQ(x.body,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hamdb version=\"1\"><callsign><call>K1ABC</call>"
            "<class>G</class><expires>03/09/2031</expires><status>A</status><grid></grid><lat></lat><lon></lon>"
            "<fname>JOHN</fname><mi>J</mi><name>SMITH</name><suffix></suffix><addr1>1 ELM ST</addr1>"
            "<addr2>BOSTON</addr2><state>MA</state><zip>02101</zip><country>United States</country>"
            "</callsign><messages><status>OK</status></messages></hamdb>\n");
  HttpAnswer nx = get("/v1/K9ZZZ/xml/x");
  EXPECT_NE(nx.body.find("<call>NOT_FOUND</call>"), std::string::npos);
  EXPECT_NE(nx.body.find("<messages><status>NOT_FOUND</status></messages>"), std::string::npos);
}

// First the full record, with its keys in order, then the two kinds of error answer, which share
// one JSON shape.
TEST_F(Endpoints, CallRecord) {
  HttpAnswer a = get("/api/v1/call/K1ABC");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.type, "application/json");
  json r = json::parse(a.body);
  std::vector<std::string> keys;
  // The keys are gathered before the first r[...] below: on an object that is not const,
  // operator[] adds a missing key with a null value, and the list would then no longer show what
  // was sent.
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"call_sign", "database", "licence_class", "licence_class_name", "surname",
                                            "given_name", "initial", "street", "city", "state", "postal_code",
                                            "zip_text", "birth_year", "birth_date", "expiration_date",
                                            "first_licensed_date", "user_entry", "record_number", "name_position",
                                            "xref", "xref_reverse", "lat", "lon", "grid", "status", "country",
                                            "dxcc", "continent", "cq_zone", "itu_zone", "utc_offset", "distance_km",
                                            "bearing", "trustee"}));
  EXPECT_EQ(r["call_sign"], "K1ABC");
  EXPECT_EQ(r["database"], "main");
  EXPECT_EQ(r["licence_class_name"], "General");
  EXPECT_EQ(r["zip_text"], "BOSTON MA");
  EXPECT_EQ(r["birth_year"], 1945);
  EXPECT_EQ(r["expiration_date"], "2031-03-09");
  EXPECT_EQ(r["first_licensed_date"], "1995-02-01");
  EXPECT_EQ(r["xref"], "KA1ABC");
  // A null alone would not tell an absent key from an empty one; the key list above has already
  // proved that xref_reverse was sent.
  EXPECT_TRUE(r["xref_reverse"].is_null());
  // The link seen from its other end: K1ABC has KA1ABC as its xref, so KA1ABC has K1ABC as its
  // xref_reverse.
  EXPECT_EQ(json::parse(get("/api/v1/call/KA1ABC").body)["xref_reverse"], "K1ABC");
  EXPECT_EQ(json::parse(get("/api/v1/call/N1XYZ").body)["user_entry"], "applied");
  EXPECT_EQ(json::parse(get("/api/v1/call/VA7XY").body)["database"], "canada");

  // A well-formed question without an answer gives 404, one that cannot be asked gives 400. So zip
  // 12345 is not_found but ABCDE is bad_parameter, a given name without a surname is refused, and
  // so is a limit of 1001 or one that is no number. W1%20AW decodes to a call with a space in it,
  // and W1% ends in an unfinished escape.
  struct Case {
    const char* target;
    int status;
    // The word expected under "status" in the body, beside the numeric HTTP status.
    const char* kind;
  } cases[] = {
      {"/api/v1/call/K9ZZZ", 404, "not_found"},
      {"/api/v1/call/TOOLONG1", 400, "bad_parameter"},
      {"/api/v1/call/W1%20AW", 400, "bad_parameter"},
      {"/api/v1/xref/W1AW", 404, "not_found"},
      {"/api/v1/xref/W1%", 400, "bad_parameter"},
      {"/api/v1/zip/12345", 404, "not_found"},
      {"/api/v1/zip/ABCDE", 400, "bad_parameter"},
      {"/api/v1/name?surname=NOBODY", 404, "not_found"},
      {"/api/v1/name?given=JOHN", 400, "bad_parameter"},
      {"/api/v1/town?city=GOTHAM&state=NY", 404, "not_found"},
      {"/api/v1/town?city=BOSTON&state=MA&limit=1001", 400, "bad_parameter"},
      {"/api/v1/town?city=BOSTON&state=MA&limit=ten", 400, "bad_parameter"},
      {"/api/v1/nothing", 404, "not_found"},
  };
  // The body is added to the status check's message, so a failing row shows the reason the server
  // gave.
  for (const Case& c : cases) {
    HttpAnswer e = get(c.target);
    EXPECT_EQ(e.status, c.status) << c.target << ": " << e.body;
    EXPECT_EQ(e.type, "application/json") << c.target;
    json j = json::parse(e.body);
    EXPECT_EQ(j["status"], c.kind) << c.target;
    EXPECT_TRUE(j["error"].is_string());
    EXPECT_TRUE(j["code"].is_null());
  }
}

// %2F is the escaped slash, so the whole call reaches the server as one path segment. The part
// chosen may stand first, last or in the middle: KH6/K1ABC/M gives K1ABC and VE3/W1AW gives W1AW.
// In W1/AW neither part has the shape, hence 400. Containing a good call is not enough either:
// W1AW//, W1AW/.. and W1AW/P with a space after it are refused.
TEST_F(Endpoints, PortableFormsAnswerTheHomeCall) {
  // As the log filling reads them: the part of the text that has the
  // shape of a call sign.
  struct Case {
    const char* target;
    const char* call;  // nullptr: 400
  } cases[] = {
      {"/api/v1/call/W1AW%2FP", "W1AW"},   {"/api/v1/call/w1aw%2F4", "W1AW"},
      {"/api/v1/call/VE3%2FW1AW", "W1AW"}, {"/api/v1/call/KH6%2FK1ABC%2FM", "K1ABC"},
      {"/api/v1/call/W1%2FAW", nullptr},   {"/api/v1/call/%2F", nullptr},
      {"/api/v1/call/W1AW%2F%2F", nullptr}, {"/api/v1/call/W1AW%2F..", nullptr},
      {"/api/v1/call/W1AW%2FP%20", nullptr},
  };
  for (const Case& c : cases) {
    HttpAnswer a = get(c.target);
    if (c.call == nullptr) {
      EXPECT_EQ(a.status, 400) << c.target;
      continue;
    }
    // ASSERT, since parsing the body of an answer that failed would only hide its cause.
    ASSERT_EQ(a.status, 200) << c.target << ": " << a.body;
    EXPECT_EQ(json::parse(a.body)["call_sign"], c.call) << c.target;
  }
  // The other two paths reduce the call in the same way. Where /api/v1/call refuses W1/AW, the
  // HamDB path answers it with its NOT_FOUND body.
  EXPECT_EQ(json::parse(get("/v1/W1AW%2FP/json/x").body)["hamdb"]["callsign"]["call"], "W1AW");
  EXPECT_EQ(json::parse(get("/v1/W1%2FAW/json/x").body)["hamdb"]["messages"]["status"], "NOT_FOUND");
  EXPECT_EQ(json::parse(get("/api/v1/xref/K1ABC%2FM").body)["xref"], "KA1ABC");
}

// A second tevhttpd is started on the port the fixture's server already holds. It must end with
// code 1 and exactly this message, which names the port and the option that changes it.
TEST_F(Endpoints, PortInUse) {
  std::string port = std::to_string(server_.port());
  proc_test::Outcome r = proc_test::run({proc_test::bin("tevhttpd"), "--listen", "127.0.0.1:" + port}, {}, 20);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "tevhttpd: port " + port + " is in use (another server listens on 127.0.0.1:" + port +
                       "; choose another port with --listen)\n");
  EXPECT_EQ(get("/tev.css").status, 200);  // the one listening serves on
}

// Whole objects are compared, so a key too many fails as well as one missing. The direction
// without a link is null, not left out.
TEST_F(Endpoints, XrefZipInfo) {
  json x = json::parse(get("/api/v1/xref/K1ABC").body);
  EXPECT_EQ(x, json::parse(R"({"call_sign":"K1ABC","xref":"KA1ABC","xref_reverse":null})"));
  json xr = json::parse(get("/api/v1/xref/KA1ABC").body);
  EXPECT_EQ(xr, json::parse(R"({"call_sign":"KA1ABC","xref":null,"xref_reverse":"K1ABC"})"));
  json z = json::parse(get("/api/v1/zip/10001").body);
  EXPECT_EQ(z, json::parse(R"({"zip":"10001","zip_text":"NEW YORK NY"})"));
  json i = json::parse(get("/api/v1/info").body);
  EXPECT_EQ(i["label"], "TEV000777");
  EXPECT_EQ(i["description"], "Service test set");
  // The counts belong to the written set: adding a record to it means changing them here, and the
  // name and town tests depend on the same records.
  EXPECT_EQ(i["main_records"], 20);
  EXPECT_EQ(i["canada_records"], 2);
  EXPECT_EQ(i["options"], json::parse(R"(["first_licensed","expiration","xref","xref_reverse","zip_texts"])"));
}

// A name search answers with a window of the name order: "position" says where the search landed,
// and around=1 asks for one neighbour on each side.
TEST_F(Endpoints, NameSearch) {
  json j = json::parse(get("/api/v1/name?surname=smith&given=john&initial=J&around=1").body);
  EXPECT_EQ(j["found"], true);
  ASSERT_FALSE(j["records"].empty());
  // Without this flag the loop would pass even if no record stood at the reported position.
  bool seen = false;
  for (const auto& r : j["records"]) {
    EXPECT_FALSE(r["name_position"].is_null());
    if (r["name_position"] == j["position"]) {
      EXPECT_EQ(r["call_sign"], "K1ABC");
      seen = true;
    }
  }
  EXPECT_TRUE(seen);
  // One before, the record itself and one after: 1 + 1 + 1.
  EXPECT_EQ(j["records"].size(), 3u);

  // No such surname in the set: found is false, yet the records around the place where it would
  // stand are still given.
  json near = json::parse(get("/api/v1/name?surname=JONAS&around=2").body);
  EXPECT_EQ(near["found"], false);
  EXPECT_FALSE(near["records"].empty());
  json ca = json::parse(get("/api/v1/name?surname=WONG&canada=1").body);
  EXPECT_EQ(ca["records"][0]["call_sign"], "VA7XY");
}

// The single look-up serves as the reference, so an extra attached to the wrong neighbour in the
// list shows up as a difference between the two answers.
TEST_F(Endpoints, NameNeighboursCarryWhatEachRecordCarries) {
  // Every record of the main data base in name order, asked with their
  // extras in batches: each as its own look-up shows it.
  json all = json::parse(get("/api/v1/name?surname=MAXIM&around=50").body);
  ASSERT_TRUE(all["records"].is_array());
  // Keeps the loop from passing on a short list. The main data base holds 20 records, so around=50
  // reaches beyond both ends from any place in it.
  ASSERT_GE(all["records"].size(), 15u);
  int position = 0;
  for (const auto& r : all["records"]) {
    // The positions must start at 0 and rise by one, with no gap and no repeat, which also proves
    // that the window was cut at the first record.
    EXPECT_EQ(r["name_position"], position++);
    std::string call = r["call_sign"];
    json one = json::parse(get("/api/v1/call/" + call).body);
    for (const char* field : {"call_sign", "surname", "given_name", "street", "zip_text", "expiration_date", "xref",
                              "xref_reverse", "user_entry"})
      EXPECT_EQ(r[field], one[field]) << call << " " << field;
  }
}

// The chunked header shows that the listing is sent without its length being known beforehand; the
// client must still receive one complete JSON document.
TEST_F(Endpoints, TownListingStreamedAndPaged) {
  HttpAnswer a = get("/api/v1/town?city=new%20york&state=NY");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.type, "application/json");
  EXPECT_EQ(a.headers["transfer-encoding"], "chunked");
  json j = json::parse(a.body);
  std::vector<std::string> calls;
  for (const auto& r : j["records"]) calls.push_back(r["call_sign"]);
  // Sorted here so that the check does not depend on the order of the listing.
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"N2QQ", "WA2AAA"}));
  EXPECT_EQ(j["more"], false);

  // The * stands for any town. Three records lie in MA: limit=2 gives two with more set, and
  // offset=2 gives the third with more cleared.
  json p1 = json::parse(get("/api/v1/town?city=*&state=MA&limit=2").body);
  json p2 = json::parse(get("/api/v1/town?city=*&state=MA&limit=2&offset=2").body);
  EXPECT_EQ(p1["records"].size(), 2u);
  EXPECT_EQ(p1["more"], true);
  EXPECT_EQ(p2["records"].size(), 1u);
  EXPECT_EQ(p2["more"], false);
  // Shows that the offset was used and the second page does not begin again at the first record.
  EXPECT_NE(p1["records"][0]["call_sign"], p2["records"][0]["call_sign"]);

  json ca = json::parse(get("/api/v1/town?city=VANCOUVER&state=BC&canada=1").body);
  ASSERT_EQ(ca["records"].size(), 1u);
  EXPECT_EQ(ca["records"][0]["call_sign"], "VA7XY");
}

TEST_F(Endpoints, PageHeadAndLog) {
  HttpAnswer page = get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.type, "text/html; charset=utf-8");
  EXPECT_NE(page.headers["content-security-policy"].find("default-src 'self'"), std::string::npos);
  EXPECT_EQ(get("/tev.js").type, "text/javascript; charset=utf-8");
  EXPECT_EQ(get("/tev.css").type, "text/css; charset=utf-8");
  // HEAD must give the status and type that GET gives, but no body.
  HttpAnswer head = http_get(server_.port(), "/api/v1/call/W1AW", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.type, "application/json");
  EXPECT_TRUE(head.body.empty());
  // The path exists, so a wrong method is 405 and not 404, and the Allow header names the methods
  // that would do.
  HttpAnswer post = http_get(server_.port(), "/api/v1/call/W1AW", "POST");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.headers["allow"], "GET, HEAD");

  // Each request's line is written by the worker that served it once its
  // answer is out, so the lines may come in any order: wait for each.
  std::string log;
  for (const char* line : {"GET / 200 ", "GET /tev.js 200 ", "HEAD /api/v1/call/W1AW 200 ", "POST /api/v1/call/W1AW 405 "}) {
    // The newline in front ties the text to the start of a line, and the space after the status
    // keeps it from matching part of a longer number.
    log = server_.log_with(std::string("\n") + line);
    EXPECT_NE(log.find(std::string("\n") + line), std::string::npos) << line << "\n" << log;
  }
  // The line ends with the time taken. This looks at the log as read for the last request of the
  // loop.
  EXPECT_NE(log.find(" ms\n"), std::string::npos);
}

}  // namespace
}  // namespace httpd_test
