// The look-ups of many requests on one session, as a worker's event loop
// drives them: every request gets the answer to its own call sign, however
// submissions and pumps interleave; finishing answers what is outstanding,
// and later requests at once; a lost connection is tried once more. What a
// look-up wants besides the record (the ZIP code's position, the
// cross-reference) follows its findcall in the batch, and the answers made
// of it (HamDB's, the XML callbook's) are those of the endpoints, failures
// included.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "httpd/api.h"
#include "httpd/batcher.h"
#include "httpd/callbook_xml.h"
#include "httpd/router.h"
#include "tests/httpd/fake_service.h"

namespace {

using namespace tev::httpd;
using httpd_test::FakeService;
using httpd_test::Row;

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

// The fake's calls as they are taken, in order (function, text), and
// the answers it is to lose (TEV_TRANSPORT) by their place among those
// received.
class CountingService : public FakeService {
 public:
  using FakeService::FakeService;
  std::vector<std::pair<int, std::string>> sent;
  std::vector<int> lose;  // 0-based receive numbers
  int received = 0;
  int flushes = 0;
  int submit_findcall(const char* call) override { return taken(TEV_FN_FINDCALL, call, FakeService::submit_findcall(call)); }
  int submit_zip_position(const char* zip) override {
    return taken(TEV_FN_ZIPPOSITION, zip, FakeService::submit_zip_position(zip));
  }
  int submit_xref(int db, const char* call) override {
    return taken(TEV_FN_GETXREF, call, FakeService::submit_xref(db, call));
  }
  int taken(int function, const char* text, int rc) {
    if (rc == TEV_OK) sent.emplace_back(function, text);
    return rc;
  }
  void flush_findcalls() override { ++flushes; }
  void receive_findcall(CallAnswer* out) override {
    FakeService::receive_findcall(out);
    for (int n : lose) {
      if (n == received) {
        *out = CallAnswer{};
        out->status = TEV_TRANSPORT;
      }
    }
    ++received;
  }
};

std::vector<Row> rows() {
  return {{"W1AW", 'E', "MAXIM", "HIRAM", "P", "225 MAIN ST", "NEWINGTON", "CT", "06111"},
          {"K1ABC", 'G', "SMITH", "JOHN", "J", "1 ELM ST", "BOSTON", "MA", "02101"},
          {"K2ZZ", 'G', "JONES", "ANN", "", "9 STATE ST", "ALBANY", "NY", "122011234"},
          {"N1XYZ", 'G', "DOUGLAS", "AMY", "", "2 PO BOX", "ANDOVER", "MA", ""}};
}

void fill(FakeService& svc) {
  svc.positions["06111"] = {41.684364, -72.731012};
  svc.xref["K1ABC"] = "KA1ABC";
  svc.xref["VE3ABC"] = "VA3ABC";
  svc.positions["H2X1Y"] = {45.5, -73.6};
}

const std::vector<Row> canada = {{"VE3ABC", 0, "TREMBLAY", "JEAN", "", "1 RUE PRINCIPALE", "MONTREAL", "QC", "H2X1Y"}};

TEST(Batcher, WantedCallsFollowTheRecord) {
  struct Case {
    std::string call;
    Wants wants;
    int status;
    bool position;
    std::string xref;
    std::vector<int> calls;  // the functions sent for it, in order
  };
  const int F = TEV_FN_FINDCALL, Z = TEV_FN_ZIPPOSITION, X = TEV_FN_GETXREF;
  const std::vector<Case> cases = {
      {"W1AW", {true, true}, TEV_OK, true, "", {F, Z, X}},
      {"W1AW", {true, false}, TEV_OK, true, "", {F, Z}},
      {"W1AW", {false, false}, TEV_OK, false, "", {F}},
      {"K1ABC", {true, true}, TEV_OK, false, "KA1ABC", {F, Z, X}},  // no position held for 02101
      {"K1ABC", {false, true}, TEV_OK, false, "KA1ABC", {F, X}},
      {"K2ZZ", {true, true}, TEV_OK, false, "", {F, X}},    // a ZIP code the call refuses: left out
      {"N1XYZ", {true, true}, TEV_OK, false, "", {F, X}},   // no ZIP code: no position asked
      {"VE3ABC", {true, true}, TEV_OK, false, "VA3ABC", {F, X}},  // a Canadian code, even of five characters: none either
      {"K9NONE", {true, true}, TEV_NOT_FOUND, false, "", {F}},   // nothing follows a call not held
  };
  for (const Case& c : cases) {
    CountingService svc(rows(), canada);
    fill(svc);
    Batcher b(svc, limit);
    std::vector<LookupAnswer> got;
    b.submit(c.call, c.wants, [&](const LookupAnswer& a) { got.push_back(a); });
    b.pump();
    ASSERT_EQ(got.size(), 1u) << c.call << ": answered within one pump";
    EXPECT_EQ(b.outstanding(), 0u);
    const LookupAnswer& a = got[0];
    EXPECT_EQ(a.found.status, c.status) << c.call;
    EXPECT_EQ(a.failed, TEV_OK) << c.call;
    EXPECT_EQ(a.extras.zip_position.has_value(), c.position) << c.call;
    if (c.position) {
      EXPECT_EQ(a.extras.zip_position->lat, 41.684364);
      EXPECT_EQ(a.extras.zip_position->lon, -72.731012);
    }
    EXPECT_EQ(a.extras.xref.value_or(""), c.xref) << c.call;
    std::vector<int> functions;
    for (const auto& [f, text] : svc.sent) functions.push_back(f);
    EXPECT_EQ(functions, c.calls) << c.call;
  }
}

TEST(Batcher, FollowingCallsOfABatchGoOutTogether) {
  CountingService svc(rows(), canada);
  fill(svc);
  Batcher b(svc, limit);
  int answered = 0;
  for (const char* call : {"W1AW", "K1ABC", "VE3ABC", "K9NONE"})
    b.submit(call, Wants{true, true}, [&](const LookupAnswer&) { ++answered; });
  b.pump();
  EXPECT_EQ(answered, 4);
  // The four findcalls in one write, the five calls that follow them in
  // the next.
  EXPECT_EQ(svc.flushes, 2);
  ASSERT_EQ(svc.sent.size(), 9u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(svc.sent[i].first, TEV_FN_FINDCALL) << i;
  for (int i = 4; i < 9; ++i) EXPECT_NE(svc.sent[i].first, TEV_FN_FINDCALL) << i;
}

TEST(Batcher, AFollowingCallThatFailsFailsTheLookup) {
  struct Case {
    const char* what;
    int fail_status, fail_code, fail_after;  // FakeService::fail
    std::vector<int> lose;                   // CountingService::lose
    int found, failed, failed_code;
    bool position;
    std::string xref;
  };
  const std::vector<Case> cases = {
      {"position: internal error", TEV_SERVICE_ERROR, 9, 1, {}, TEV_OK, TEV_SERVICE_ERROR, 9, false, ""},
      {"xref: internal error", TEV_SERVICE_ERROR, 11, 2, {}, TEV_OK, TEV_SERVICE_ERROR, 11, true, ""},
      {"xref: out of time", TEV_TIMEOUT, 0, 2, {}, TEV_OK, TEV_TIMEOUT, 0, true, ""},
      // The connection lost under the calls that follow: the look-up is
      // made again from its findcall, on the connection made again.
      {"position lost once", 0, 0, 0, {1}, TEV_OK, TEV_OK, 0, true, "KA1ABC"},
      {"xref lost once", 0, 0, 0, {2}, TEV_OK, TEV_OK, 0, true, "KA1ABC"},
      {"both lost once", 0, 0, 0, {1, 2}, TEV_OK, TEV_OK, 0, true, "KA1ABC"},
      {"lost, and lost again", 0, 0, 0, {1, 4}, TEV_OK, TEV_TRANSPORT, 0, false, ""},
      {"findcall lost twice", 0, 0, 0, {0, 1}, TEV_TRANSPORT, TEV_OK, 0, false, ""},
  };
  for (const Case& c : cases) {
    CountingService svc(rows(), canada);
    fill(svc);
    svc.positions["02101"] = {42.358894, -71.056742};
    svc.fail(c.fail_status, c.fail_code, c.fail_after);
    svc.lose = c.lose;
    Batcher b(svc, limit);
    std::vector<LookupAnswer> got;
    b.submit("K1ABC", Wants{true, true}, [&](const LookupAnswer& a) { got.push_back(a); });
    b.pump();
    b.finish();
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].found.status, c.found) << c.what;
    EXPECT_EQ(got[0].failed, c.failed) << c.what;
    EXPECT_EQ(got[0].failed_code, c.failed_code) << c.what;
    if (c.failed == TEV_OK && c.found == TEV_OK) {
      EXPECT_EQ(got[0].extras.zip_position.has_value(), c.position) << c.what;
      EXPECT_EQ(got[0].extras.xref.value_or(""), c.xref) << c.what;
      EXPECT_STREQ(got[0].found.record.call_sign, "K1ABC") << c.what;
    }
    EXPECT_TRUE(svc.submitted.empty()) << c.what << ": every answer received";
  }
}

// A request's answer as the server makes it: the request's look-up through
// a batch on the fake, then its answer.
Response through_batch(FakeService& svc, CallbookService& cb, const std::string& target) {
  Request req;
  req.method = "GET";
  std::size_t q = target.find('?');
  req.path = target.substr(0, q);
  req.query = target.substr(q + 1);
  Response r = route(req, svc, &cb);
  if (!r.lookup) return r;
  Batcher b(svc, limit);
  std::optional<Response> done;
  b.submit(r.lookup->call, Wants{r.lookup->position, r.lookup->xref}, [&](const LookupAnswer& a) {
    done = r.lookup->complete ? r.lookup->complete(a) : hamdb_batched(r.lookup->call, a, r.lookup->xml, nullptr);
  });
  b.pump();
  b.finish();
  EXPECT_TRUE(done.has_value()) << target;
  return done ? std::move(*done) : Response{};
}

TEST(Batcher, AnswersOfTheBatch) {
  CountingService svc(rows(), canada);
  fill(svc);
  CallbookService cb(CallbookLogins::open(), std::chrono::hours(1), 10);
  std::string key = cb.keys.make();
  const std::string qrz = "/xml/current/?s=" + key + ";callsign=";
  const std::string hamqth = "/xml.php?id=" + key + "&prg=t&callsign=";
  struct Case {
    std::string target;
    int fail_status = 0, fail_after = 0;  // FakeService::fail
    std::vector<int> lose;                // CountingService::lose
    int http = 200;
    std::vector<std::string> has, lacks;
  };
  const std::string gone = "the TEV service is not answering";
  const std::vector<Case> cases = {
      {qrz + "K1ABC", 0, 0, {}, 200, {"<call>K1ABC</call>", "<p_call>KA1ABC</p_call>", "<Key>" + key + "</Key>"},
       {"<lat>", "<Error>"}},
      {qrz + "W1AW%2FP", 0, 0, {}, 200, {"<call>W1AW</call>", "<lat>41.684364</lat>", "<lon>-72.731012</lon>",
                                          "<geoloc>zip</geoloc>"}, {"<p_call>"}},
      {hamqth + "W1AW", 0, 0, {}, 200, {"<callsign>W1AW</callsign>", "<latitude>41.684364</latitude>"}, {"<error>"}},
      {hamqth + "K1ABC", 0, 0, {}, 200, {"<callsign>K1ABC</callsign>"}, {"KA1ABC", "<error>"}},
      {qrz + "K9NONE", 0, 0, {}, 200, {"<Error>Not found: K9NONE</Error>", "<Key>" + key + "</Key>"}, {"<call>"}},
      {hamqth + "K9NONE", 0, 0, {}, 200, {"<error>Callsign not found</error>"}, {"<callsign>"}},
      // The service gone under the look-up: the endpoint's error, 503.
      {qrz + "K1ABC", TEV_NO_SERVICE, 0, {}, 503, {"<Error>" + gone + "</Error>"}, {"<call>", "<Key>"}},
      {hamqth + "K1ABC", TEV_NO_SERVICE, 0, {}, 503, {"<error>" + gone + "</error>"}, {"<callsign>"}},
      // Gone between the record and the calls that follow it, and not back.
      {qrz + "K1ABC", 0, 0, {1, 2, 3, 4, 5}, 503, {"<Error>" + gone + "</Error>"}, {"<call>", "<p_call>"}},
      {hamqth + "W1AW", 0, 0, {1, 2, 3, 4, 5}, 503, {"<error>" + gone + "</error>"}, {"<callsign>"}},
      // ... and back at once: answered in full from the look-up made again.
      {qrz + "K1ABC", 0, 0, {2}, 200, {"<call>K1ABC</call>", "<p_call>KA1ABC</p_call>"}, {"<Error>"}},
      // An internal error of the call that follows: 500.
      {qrz + "K1ABC", TEV_SERVICE_ERROR, 2, {}, 500, {"<Error>" + gone + "</Error>"}, {"<call>"}},
      // HamDB's answer: the record and its ZIP code's position, or the
      // failure of either.
      {"/v1/W1AW/json/x", 0, 0, {}, 200, {"\"call\":\"W1AW\"", "\"lat\":\"41.684364\""}, {}},
      {"/v1/K1ABC/xml/x", 0, 0, {}, 200, {"<call>K1ABC</call>", "<lat></lat>"}, {}},
      {"/v1/W1AW/json/x", TEV_SERVICE_ERROR, 1, {}, 500, {"\"status\":\"service_error\""}, {"W1AW"}},
      {"/v1/W1AW/json/x", 0, 0, {1, 2, 3}, 503, {"\"status\":\"no_service\""}, {"W1AW"}},
      {"/v1/W1AW/json/x", 0, 0, {1}, 200, {"\"lat\":\"41.684364\""}, {}},
  };
  for (const Case& c : cases) {
    svc.fail(c.fail_status, 0, c.fail_after);
    svc.lose = c.lose;
    svc.received = 0;
    Response r = through_batch(svc, cb, c.target);
    svc.fail(0);
    EXPECT_EQ(r.status, c.http) << c.target;
    EXPECT_EQ(r.content_type, c.target.rfind("/v1/", 0) == 0 && c.target.find("/json/") != std::string::npos
                                  ? json_type : xml_type) << c.target;
    for (const std::string& t : c.has) EXPECT_NE(r.body.find(t), std::string::npos) << c.target << " " << t << "\n" << r.body;
    for (const std::string& t : c.lacks) EXPECT_EQ(r.body.find(t), std::string::npos) << c.target << " " << t;
  }
  // A look-up that needs no service call is answered at once.
  Response bad = route(Request{"GET", "/xml/current/", {}, true, "s=" + key + ";callsign=%3Cb%3E", ""}, svc, &cb);
  EXPECT_FALSE(bad.lookup);
  EXPECT_NE(bad.body.find("<Error>Invalid callsign: &lt;B&gt;</Error>"), std::string::npos) << bad.body;
  Response stale = route(Request{"GET", "/xml.php", {}, true, "id=0;callsign=W1AW", ""}, svc, &cb);
  EXPECT_FALSE(stale.lookup);
  EXPECT_NE(stale.body.find("Session does not exist or expired"), std::string::npos);
}

}  // namespace
