// The XML callbook endpoints of a real tevhttpd in front of a real TEVAPI:
// logins and sessions of both protocols, look-ups of held, Canadian,
// portable and absent calls, bad input, the users file; every answer read
// by a real XML parser (tests/httpd/xml_answer.py) and its fields compared
// with what `tev call --format json` says of the same calls; the ZIP
// code's position, a reload under a running server, and the service gone
// and back.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tests/httpd/httpd_fixture.h"
#include "tests/support/files.h"

namespace httpd_test {
namespace {

using json = nlohmann::json;
using proc_test::bin;
using proc_test::Outcome;
using proc_test::run;


// Installs the service on a fresh set for each test but leaves starting tevhttpd to the test, so
// that each can pass its own options. The same country file goes to the server (--cty) and to the
// tev tool (TEV_CTY); without that the two could differ in country and zones for reasons that have
// nothing to do with the endpoints.
class CallbookXml : public proc_test::ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    // The set has to be on disk before install is given its directory. A fatal failure in either
    // step ends SetUp, and the test body is then not run.
    ASSERT_NO_FATAL_FAILURE(proc_test::write_set(http_set(), data_.path));
    ASSERT_NO_FATAL_FAILURE(install({data_.path}));
    cty_ = scratch_.file("cty.csv");
    tev::test::write_file(cty_, test_countries);
  }
  void TearDown() override {
    // A test may have started no server or stopped it already. The check of the exit code is not
    // fatal, so the base class still cleans up after a bad stop.
    if (server_.pid() > 0) {
      EXPECT_EQ(server_.stop(), 0) << "tevhttpd did not end cleanly on SIGTERM";
    }
    ProcessTest::TearDown();
  }
  void start(std::vector<std::string> args = {}) {
    args.insert(args.end(), {"--cty", cty_});
    ASSERT_TRUE(server_.start(args)) << server_.log();
  }

  // The answer as the XML parser reads it; fails the test when it is not
  // well-formed.
  json parsed(const HttpAnswer& a) {
    // The number gives each answer a file of its own, so the answers of one test do not overwrite
    // each other.
    std::string file = scratch_.file("answer" + std::to_string(++answers_) + ".xml");
    tev::test::write_file(file, a.body);
    Outcome o = run({"/usr/bin/python3", std::string(TEV_SOURCE_DIR) + "/tests/httpd/xml_answer.py", file});
    EXPECT_EQ(o.code, 0) << "not well-formed: " << o.err << "\n" << a.body;
    // The failure is recorded by now; an empty object is returned because json::parse would throw
    // on output that is not JSON.
    if (o.code != 0) return json::object();
    return json::parse(o.out);
  }
  // Fetches a target and checks the status and the content type before the body is parsed, so
  // error answers must be XML as well. The default of 200 also fits most session and look-up
  // errors, which both protocols report inside the document.
  json get_xml(const std::string& target, long want_status = 200) {
    HttpAnswer a = http_get(server_.port(), target);
    // Some targets carry a value of thousands of characters; the first 120 are enough to tell them
    // apart in a failure message.
    std::string shown = target.substr(0, 120);
    EXPECT_TRUE(a.done) << shown;
    EXPECT_EQ(a.status, want_status) << shown << "\n" << a.body;
    EXPECT_EQ(a.type, "application/xml; charset=utf-8") << shown;
    return parsed(a);
  }
  // Servers started without --callbook-users take any name and password on the loopback, so these
  // need not exist anywhere. A session without a Key gives an empty string.
  std::string qrz_login() {
    json j = get_xml("/xml/current/?username=me;password=secret;agent=test");
    return j["session"].value("Key", "");
  }
  std::string hamqth_login() {
    json j = get_xml("/xml.php?u=me&p=secret");
    return j["session"].value("session_id", "");
  }
  // The expected values come from the command-line tool, asked for the same call. It is meant for
  // held calls only, since an exit code other than 0 fails the test; from an array the first
  // record is taken.
  json tev_json(const std::string& call) {
    Outcome o = run({bin("tev"), "call", "--format", "json", call}, {"TEV_CTY=" + cty_});
    EXPECT_EQ(o.code, 0) << o.err;
    json j = json::parse(o.out);
    return j.is_array() ? j.at(0) : j;
  }

  HttpdProcess server_;
  tev::test::TempDir scratch_;
  std::string cty_;
  int answers_ = 0;
};

// Makes a field that is absent, null or not a string equal to "", which is also what value(name,
// "") gives for an element left out of the XML; so a field tev does not hold matches one the
// server does not write. The contains test must come first, as a const json may not be indexed by
// a missing key.
std::string text_or_empty(const json& j, const char* key) {
  return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

TEST_F(CallbookXml, QrzLoginAndLookupsMatchTev) {
  start();
  json login = get_xml("/xml/current/?username=me;password=secret;agent=test");
  EXPECT_EQ(login["root"], "QRZDatabase");
  EXPECT_EQ(login["ns"], "http://xmldata.qrz.com");
  EXPECT_EQ(login["version"], "1.34");
  std::string key = login["session"].value("Key", "");
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(login["session"]["Count"], "0");
  EXPECT_EQ(login["session"]["SubExp"], "non-subscriber");
  // The time changes with each run, so only its presence is checked.
  EXPECT_FALSE(login["session"].value("GMTime", "").empty());
  // This second login must not end the first session: the look-ups below go on with the first key.
  EXPECT_NE(qrz_login(), key) << "each login a key of its own";

  // Held (US and Canada), portable both ways round, the form /xml/ too.
  const std::vector<std::pair<std::string, std::string>> asks = {
      {"/xml/current/?s=" + key + ";callsign=W1AW", "W1AW"},
      {"/xml/current/?s=" + key + "&callsign=k1abc", "K1ABC"},
      {"/xml/?s=" + key + ";callsign=VE3ABC", "VE3ABC"},
      {"/xml/current/?s=" + key + ";callsign=K1ABC%2FP", "K1ABC"},
      {"/xml/current/?s=" + key + ";callsign=DL%2FW1AW", "W1AW"}};
  // The second member is the call whose record is expected: K1ABC/P and DL/W1AW, their slashes
  // sent as %2F, lead to K1ABC and W1AW, and k1abc is found in lower case.
  for (const auto& [target, call] : asks) {
    json a = get_xml(target);
    ASSERT_TRUE(a["record"].is_object()) << target;
    const json& r = a["record"];
    json t = tev_json(call);
    EXPECT_EQ(r["call"], t["call_sign"]) << target;
    std::string fname = t["given_name"].get<std::string>();
    // The initial is joined to the given name by a space, but only when there is one: JOHN with Q
    // gives "JOHN Q", JOHN alone leaves no trailing space.
    if (!text_or_empty(t, "initial").empty()) fname += " " + t["initial"].get<std::string>();
    EXPECT_EQ(r.value("fname", ""), fname) << target;
    EXPECT_EQ(r.value("name", ""), text_or_empty(t, "surname")) << target;
    EXPECT_EQ(r.value("addr1", ""), text_or_empty(t, "street")) << target;
    EXPECT_EQ(r.value("addr2", ""), text_or_empty(t, "city")) << target;
    EXPECT_EQ(r.value("state", ""), text_or_empty(t, "state")) << target;
    EXPECT_EQ(r.value("zip", ""), text_or_empty(t, "postal_code")) << target;
    EXPECT_EQ(r.value("class", ""), text_or_empty(t, "licence_class")) << target;
    EXPECT_EQ(r.value("expdate", ""), text_or_empty(t, "expiration_date")) << target;
    EXPECT_EQ(r.value("efdate", ""), text_or_empty(t, "first_licensed_date")) << target;
    EXPECT_EQ(r.value("p_call", ""), text_or_empty(t, "xref")) << target;
    EXPECT_EQ(r.value("country", ""), text_or_empty(t, "country")) << target;
    EXPECT_EQ(r.value("land", ""), text_or_empty(t, "country")) << target;
    // These numbers are read without a test for null, so every call in asks needs an entity in
    // test_countries; a call added without one would make get throw.
    EXPECT_EQ(r.value("dxcc", ""), std::to_string(t["dxcc"].get<int>())) << target;
    EXPECT_EQ(r.value("cqzone", ""), std::to_string(t["cq_zone"].get<int>())) << target;
    EXPECT_EQ(r.value("ituzone", ""), std::to_string(t["itu_zone"].get<int>())) << target;
    if (t["birth_year"].is_number() && t["birth_year"].get<int>() > 0) {
      EXPECT_EQ(r.value("born", ""), std::to_string(t["birth_year"].get<int>())) << target;
    }
    // Not held by TEV (no ZIP positions in this set): left out.
    EXPECT_FALSE(r.contains("grid")) << target;
    EXPECT_FALSE(r.contains("lat")) << target;
    // An element is either written with text or left out; an empty one would pass the comparisons
    // above, because value(name, "") cannot tell it from a missing one.
    for (auto& [name, value] : r.items()) EXPECT_FALSE(value.get<std::string>().empty()) << target << " " << name;
    // Each good look-up repeats the key it was asked with, and no new one is made.
    EXPECT_EQ(a["session"]["Key"], key) << target;
    EXPECT_FALSE(a["session"].contains("Error")) << target;
  }
  // The cross-reference pair of the set: K1ABC's previous call.
  EXPECT_EQ(get_xml("/xml/current/?s=" + key + ";callsign=K1ABC")["record"]["p_call"], "KA1ABC");
  // Compared with fixed numbers instead of tev's output, so a mistake shared by the tool and the
  // server shows as well.
  EXPECT_EQ(get_xml("/xml/current/?s=" + key + ";callsign=VE3ABC")["record"]["dxcc"], "1");
  EXPECT_EQ(get_xml("/xml/current/?s=" + key + ";callsign=VE3ABC")["record"]["cqzone"], "4");
}

TEST_F(CallbookXml, QrzErrors) {
  start();
  std::string key = qrz_login();
  struct Case {
    std::string target;
    std::string error;
    // The key is repeated only when the session was accepted and the fault lies in the call asked
    // for; a refused session or an unreadable query answers without one.
    bool with_key;
    // Errors of the protocol come with 200. The parameter reader's refusals give 400, and a
    // request head over its bound gives 431.
    long status = 200;
  };
  // One long value cut to four lengths meets a different limit each time: 10000 characters overrun
  // the request head (431), 4000 and 257 fit there but exceed a parameter's 256 (400), and 256 is
  // read as a key that no session has.
  std::string long_key(10000, 'a');
  const std::vector<Case> cases = {
      {"/xml/current/?s=" + key + ";callsign=K9ZZZ", "Not found: K9ZZZ", true},
      {"/xml/current/?s=" + key + ";callsign=", "No callsign given", true},
      {"/xml/current/?s=" + key, "No callsign given", true},
      {"/xml/current/?s=" + key + ";callsign=ABCDEFGHIJKLMNOPQRST", "Invalid callsign: ABCDEFGHIJKLMNOPQRST", true},
      {"/xml/current/?s=" + key + ";callsign=%3Cb%3E", "Invalid callsign: <B>", true},
      {"/xml/current/?s=0123456789abcdef0123456789abcdef;callsign=W1AW", "Session Timeout", false},
      {"/xml/current/?callsign=W1AW", "Session Timeout", false},
      {"/xml/current/?s=" + long_key + ";callsign=W1AW", "request line and headers over 8192 bytes", false, 431},
      {"/xml/current/?s=" + long_key.substr(0, 4000) + ";callsign=W1AW", "parameter too long", false, 400},
      {"/xml/current/?s=" + long_key.substr(0, 257) + ";callsign=W1AW", "parameter too long", false, 400},
      {"/xml/current/?s=" + long_key.substr(0, 256) + ";callsign=W1AW", "Session Timeout", false},
      {"/xml/current/?s=" + key + ";callsign=W1AW;callsign=K1ABC", "parameter repeated: callsign", false, 400},
      {"/xml/current/?s=" + key + ";callsign=W1AW%", "malformed parameter", false, 400},
      {"/xml/current/?s=" + key + ";callsign=W1AW%00", "malformed parameter", false, 400},
      {"/xml/current/?" + std::string(20, ';') + "a=1;b=2;c=3;d=4;e=5;f=6;g=7;h=8;i=9;j=10;k=11;l=12;m=13;n=14;o=15;"
       "p=16;q=17", "too many parameters", false, 400},
      {"/xml/current/?username=me", "Username/password incorrect", false},
  };
  // The call is answered in upper case and escaped, so %3Cb%3E comes back from the XML parser as
  // <B>. The case with 20 leading semicolons reaches the bound by its 17 named parameters, a to q,
  // as empty pieces do not count.
  for (const Case& c : cases) {
    json a = get_xml(c.target, c.status);
    EXPECT_TRUE(a["record"].is_null()) << c.target;
    EXPECT_EQ(a["session"].value("Error", ""), c.error) << c.target.substr(0, 120);
    EXPECT_EQ(a["session"].contains("Key"), c.with_key) << c.target.substr(0, 120);
  }
}

TEST_F(CallbookXml, HamqthLoginLookupsAndErrors) {
  start();
  json login = get_xml("/xml.php?u=me&p=secret");
  EXPECT_EQ(login["root"], "HamQTH");
  EXPECT_EQ(login["ns"], "https://www.hamqth.com");
  EXPECT_EQ(login["version"], "2.8");
  std::string id = login["session"].value("session_id", "");
  ASSERT_EQ(id.size(), 32u);

  // The slash of W1AW/P has to be sent as %2F, and tev is asked for W1AW, whose record the
  // portable call is expected to give.
  for (const std::string call : {"W1AW", "VE3ABC", "W1AW/P"}) {
    json a = get_xml("/xml.php?id=" + id + "&callsign=" + (call == "W1AW/P" ? "W1AW%2FP" : call) + "&prg=test");
    ASSERT_TRUE(a["record"].is_object()) << call;
    const json& r = a["record"];
    json t = tev_json(call == "W1AW/P" ? "W1AW" : call);
    EXPECT_EQ(r["callsign"], t["call_sign"]);
    EXPECT_EQ(r.value("nick", ""), text_or_empty(t, "given_name")) << call;
    EXPECT_EQ(r.value("qth", ""), text_or_empty(t, "city")) << call;
    EXPECT_EQ(r.value("adr_city", ""), text_or_empty(t, "city")) << call;
    EXPECT_EQ(r.value("adr_street1", ""), text_or_empty(t, "street")) << call;
    EXPECT_EQ(r.value("adr_zip", ""), text_or_empty(t, "postal_code")) << call;
    EXPECT_EQ(r.value("country", ""), text_or_empty(t, "country")) << call;
    EXPECT_EQ(r.value("adr_country", ""), text_or_empty(t, "country")) << call;
    EXPECT_EQ(r.value("adif", ""), std::to_string(t["dxcc"].get<int>())) << call;
    EXPECT_EQ(r.value("cq", ""), std::to_string(t["cq_zone"].get<int>())) << call;
    EXPECT_EQ(r.value("itu", ""), std::to_string(t["itu_zone"].get<int>())) << call;
    EXPECT_EQ(r.value("continent", ""), text_or_empty(t, "continent")) << call;
    // The state is checked by presence alone: written for the two American calls and left out for
    // the Canadian one.
    EXPECT_EQ(r.contains("us_state"), call != "VE3ABC") << call;
    std::string first = text_or_empty(t, "first_licensed_date");
    // The year is the first four characters of the date, so 1998-03-02 would give 1998; without a
    // date both sides are empty.
    EXPECT_EQ(r.value("lic_year", ""), first.substr(0, 4)) << call;
    // Here a good look-up carries no session element, unlike the other protocol, which repeats its
    // key.
    EXPECT_TRUE(a["session"].is_null()) << call;
  }
  EXPECT_EQ(get_xml("/xml.php?id=" + id + "&callsign=W1AW")["record"]["utc_offset"], "-5.0");
  EXPECT_EQ(get_xml("/xml.php?id=" + id + "&callsign=K9ZZZ")["session"]["error"], "Callsign not found");
  EXPECT_EQ(get_xml("/xml.php?id=ffffffffffffffffffffffffffffffff&callsign=W1AW")["session"]["error"],
            "Session does not exist or expired");
  // The semicolon separates parameters on this endpoint too, and a call that is present but empty
  // gets its own error instead of "not found".
  EXPECT_EQ(get_xml("/xml.php?id=" + id + ";callsign=")["session"]["error"], "No callsign given");
  // A user name without a password is treated as a failed login, not as a look-up without a
  // session.
  EXPECT_EQ(get_xml("/xml.php?u=me")["session"]["error"], "Wrong user name or password");
}

TEST_F(CallbookXml, PostedForms) {
  start();
  HttpAnswer login = http_post(server_.port(), "/xml/current/", "username=me&password=secret&agent=test");
  ASSERT_EQ(login.status, 200) << login.body;
  std::string key = parsed(login)["session"].value("Key", "");
  ASSERT_EQ(key.size(), 32u);
  // The body takes the semicolon as separator just as a query string does.
  HttpAnswer a = http_post(server_.port(), "/xml/current/", "s=" + key + ";callsign=W1AW");
  EXPECT_EQ(parsed(a)["record"].value("call", ""), "W1AW");
  // A password other than the one used before is accepted as well, as no users file was given.
  HttpAnswer h = http_post(server_.port(), "/xml.php", "u=me&p=x");
  std::string id = parsed(h)["session"].value("session_id", "");
  HttpAnswer hs = http_post(server_.port(), "/xml.php", "id=" + id + "&callsign=VE3ABC&prg=t");
  EXPECT_EQ(parsed(hs)["record"].value("callsign", ""), "VE3ABC");
  // A form over the bound: refused, the server still answering.
  HttpAnswer big = http_post(server_.port(), "/xml/current/", "s=" + std::string(10000, 'a') + ";callsign=W1AW");
  EXPECT_EQ(big.status, 400);
  // The message names the form's bound of 4096 bytes, not the parameter's: the size of the body is
  // refused before its parameters are read.
  EXPECT_EQ(parsed(big)["session"].value("Error", ""), "form body over 4096 bytes");
  // The key from the posted login works in a GET, so sessions do not depend on the method.
  EXPECT_EQ(http_get(server_.port(), "/xml/current/?s=" + key + ";callsign=W1AW").status, 200);
  // POST elsewhere is still refused.
  EXPECT_EQ(http_post(server_.port(), "/api/v1/info", "a=1").status, 405);
}

TEST_F(CallbookXml, SessionsExpire) {
  start({"--session-seconds", "1"});
  const long long logged_in = proc_test::now_ms();  // before the server made the keys
  std::string key = qrz_login();
  std::string id = hamqth_login();
  json first = get_xml("/xml/current/?s=" + key + ";callsign=W1AW");
  // Answered within the key's second (on a loaded machine the logins alone
  // may take longer, and then the key has rightly expired).
  if (proc_test::now_ms() - logged_in < 1000) {
    EXPECT_EQ(first["record"]["call"], "W1AW");
  }
  long long deadline = proc_test::now_ms() + 5000;
  std::string error;
  // The key is used about every 100 ms, far more often than its lifetime of one second. It has to
  // expire all the same, so a look-up must not prolong a session; if it did, this loop would run
  // to its deadline with an empty error.
  while (proc_test::now_ms() < deadline) {
    usleep(100000);
    error = get_xml("/xml/current/?s=" + key + ";callsign=W1AW")["session"].value("Error", "");
    if (!error.empty()) break;
  }
  EXPECT_EQ(error, "Session Timeout");
  EXPECT_EQ(get_xml("/xml.php?id=" + id + "&callsign=W1AW")["session"]["error"],
            "Session does not exist or expired");
}

TEST_F(CallbookXml, SessionsBoundedOldestFirst) {
  start({"--max-sessions", "3"});
  std::vector<std::string> keys;
  // The fourth login goes over the bound of 3 and pushes out keys[0]; the newer three must still
  // answer.
  for (int i = 0; i < 4; ++i) keys.push_back(qrz_login());
  EXPECT_EQ(get_xml("/xml/current/?s=" + keys[0] + ";callsign=W1AW")["session"]["Error"], "Session Timeout");
  for (int i = 1; i < 4; ++i)
    EXPECT_EQ(get_xml("/xml/current/?s=" + keys[i] + ";callsign=W1AW")["record"]["call"], "W1AW") << i;
}

TEST_F(CallbookXml, UsersFileAndPasswordsNeverLogged) {
  std::string users = scratch_.file("users");
  // The password is piped in on standard input, and the output is a complete line for the users
  // file, which is why it can be appended to the comment below as it stands.
  Outcome made = run({"/bin/sh", "-c", "printf 'hunter22\\n' | " + bin("tevhttpd") + " --hash-password alice"});
  ASSERT_EQ(made.code, 0) << made.err;
  ASSERT_EQ(made.out.rfind("alice:$", 0), 0u) << made.out;
  EXPECT_EQ(made.out.find("hunter22"), std::string::npos);
  tev::test::write_file(users, "# the callbook's users\n" + made.out);
  start({"--callbook-users", users});
  // A wrong password and an unknown user get the same error, so the answer does not tell which
  // names exist.
  EXPECT_EQ(get_xml("/xml/current/?username=alice;password=wrong")["session"]["Error"], "Username/password incorrect");
  EXPECT_EQ(get_xml("/xml/current/?username=bob;password=hunter22")["session"]["Error"],
            "Username/password incorrect");
  EXPECT_EQ(get_xml("/xml.php?u=alice&p=wrong")["session"]["error"], "Wrong user name or password");
  EXPECT_EQ(get_xml("/xml/current/?username=alice;password=hunter22")["session"].value("Key", "").size(), 32u);
  EXPECT_EQ(get_xml("/xml.php?u=alice&p=hunter22")["session"].value("session_id", "").size(), 32u);
  // The masked target of the last login shows that the request was logged. The searches are
  // case-sensitive and cover the whole returned log, so a server message containing the word
  // "wrong" in lower case would fail the test too.
  std::string log = server_.log_with("/xml.php?u=alice&p=*");
  EXPECT_EQ(log.find("hunter22"), std::string::npos) << log;
  EXPECT_EQ(log.find("wrong"), std::string::npos) << log;
}

// On a set with ZIP positions: both forms write the ZIP code's centre where
// the service holds one (as `tev call` gives it), nothing where it holds
// none or the record is Canadian.
TEST_F(CallbookXml, PositionOfTheZipCode) {
  // SetUp has already installed a service on the set without positions; it has to go before the
  // files are replaced and the service is installed anew.
  remove_all();
  ASSERT_NO_FATAL_FAILURE(proc_test::write_set(http_positions_set(), data_.path));
  ASSERT_NO_FATAL_FAILURE(install({data_.path}));
  start();
  const std::string key = qrz_login(), id = hamqth_login();
  struct Case {
    const char* call;
    const char* lat;  // "" for none
    const char* lon;
  };
  const Case cases[] = {{"W1AW", "41.684364", "-72.731012"},
                        {"K1ABC", "42.358894", "-71.056742"},
                        {"K2ZZ", "", ""},  // no position held for 12201
                        {"VE3ABC", "", ""}};
  for (const Case& c : cases) {
    json t = tev_json(c.call);
    json q = get_xml("/xml/current/?s=" + key + ";callsign=" + c.call)["record"];
    json h = get_xml("/xml.php?id=" + id + "&callsign=" + c.call + "&prg=t")["record"];
    ASSERT_TRUE(q.is_object() && h.is_object()) << c.call;
    // The first character decides: it is the terminating NUL when the case expects no position.
    if (*c.lat != 0) {
      EXPECT_EQ(q.value("lat", ""), c.lat) << c.call;
      EXPECT_EQ(q.value("lon", ""), c.lon) << c.call;
      // The two defaults differ on purpose: if neither side had a grid, "" against "?" would still
      // fail.
      EXPECT_EQ(q.value("grid", ""), t.value("grid", "?")) << c.call;
      EXPECT_EQ(q.value("geoloc", ""), "zip") << c.call;
      EXPECT_EQ(h.value("latitude", ""), c.lat) << c.call;
      EXPECT_EQ(h.value("longitude", ""), c.lon) << c.call;
      EXPECT_EQ(h.value("grid", ""), t.value("grid", "?")) << c.call;
    } else {
      EXPECT_TRUE(t["lat"].is_null()) << c.call;
      // tev writes a missing position as null while the XML leaves the elements out, hence the
      // test for presence.
      for (const char* f : {"lat", "lon", "grid", "geoloc"}) EXPECT_FALSE(q.contains(f)) << c.call << " " << f;
      for (const char* f : {"latitude", "longitude", "grid"}) EXPECT_FALSE(h.contains(f)) << c.call << " " << f;
    }
  }
}

// The previous call follows the set the service serves: a reload under the
// running server (SIGHUP) with another pair, one without the
// cross-reference file, and the file back again.
TEST_F(CallbookXml, AReloadChangesThePreviousCallAnswered) {
  start();
  const std::string key = qrz_login();
  // Reads the previous call now being served. The record itself must be there, so "(none)" means
  // that the element is missing and not that the look-up failed.
  auto p_call = [&] {
    json r = get_xml("/xml/current/?s=" + key + ";callsign=K1ABC")["record"];
    EXPECT_EQ(r.value("call", ""), "K1ABC");
    return r.value("p_call", "(none)");
  };
  // The answer once the reload is done (bounded).
  auto once_changed = [&](const std::string& from) {
    // SIGHUP returns before the reload is done, so the answer is asked for every 50 ms for up to
    // 10 seconds. When it never changes the old value is returned, and the caller's comparison
    // fails. Each ask in between must also be a good answer, as p_call checks it.
    long long deadline = proc_test::now_ms() + 10000;
    std::string now = p_call();
    while (now == from && proc_test::now_ms() < deadline) {
      usleep(50000);
      now = p_call();
    }
    return now;
  };
  EXPECT_EQ(p_call(), "KA1ABC");
  pid_t pid = proc_test::service_pid(runtime_.path);
  // A pid of 0 or -1 would make kill signal a whole group of processes, the test's own included,
  // so the test must end here.
  ASSERT_GT(pid, 0);

  tev::writer::DataSet other = http_set();
  other.xrefs = {{"K1ABC", "KB1ABC", ""}};
  // The files are complete before the signal is sent; a reload started earlier could read a
  // mixture of both sets.
  ASSERT_NO_FATAL_FAILURE(proc_test::write_set(other, data_.path));
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  EXPECT_EQ(once_changed("KA1ABC"), "KB1ABC");

  tev::writer::DataSet without = http_set();
  without.with_xref = false;
  without.xrefs.clear();
  ASSERT_NO_FATAL_FAILURE(proc_test::write_set(without, data_.path));
  // Were the file of the previous set still there, the service could go on answering its pairs and
  // the next check would prove nothing.
  ASSERT_FALSE(std::filesystem::exists(data_.path + "/TEVDBP.DAT"));
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  EXPECT_EQ(once_changed("KB1ABC"), "(none)");

  ASSERT_NO_FATAL_FAILURE(proc_test::write_set(http_set(), data_.path));
  ASSERT_EQ(kill(pid, SIGHUP), 0);
  EXPECT_EQ(once_changed("(none)"), "KA1ABC");
}

// The service stopped under a running server: each look-up answers 503
// with the endpoint's error, the sessions stay, and the look-ups are
// answered again once a TEVAPI is back.
TEST_F(CallbookXml, ServiceGoneThenBack) {
  start();
  const std::string key = qrz_login(), id = hamqth_login();
  const std::string qrz = "/xml/current/?s=" + key + ";callsign=K1ABC";
  const std::string hamqth = "/xml.php?id=" + id + "&callsign=K1ABC&prg=t";
  // A good answer first shows that the 503s below come from the removal of the service and not
  // from a bad key or target.
  EXPECT_EQ(get_xml(qrz)["record"].value("p_call", ""), "KA1ABC");
  remove_all();
  for (int round = 0; round < 3; ++round) {  // the connections of several workers find it gone
    json q = get_xml(qrz, 503);
    EXPECT_TRUE(q["record"].is_null());
    EXPECT_EQ(q["session"].value("Error", ""), "the TEV service is not answering");
    json h = get_xml(hamqth, 503);
    EXPECT_TRUE(h["record"].is_null());
    EXPECT_EQ(h["session"].value("error", ""), "the TEV service is not answering");
  }
  // Only the service comes back; tevhttpd has been running throughout, so the same two targets
  // with their old keys must work without a new login.
  ASSERT_NO_FATAL_FAILURE(install({data_.path}));
  for (int round = 0; round < 3; ++round) {
    json q = get_xml(qrz);
    EXPECT_EQ(q["record"].value("p_call", ""), "KA1ABC");
    EXPECT_EQ(q["session"].value("Key", ""), key);
    EXPECT_EQ(get_xml(hamqth)["record"].value("callsign", ""), "K1ABC");
  }
}

TEST_F(CallbookXml, RefusesAnOpenCallbookBeyondTheLoopback) {
  // Refused before binding, so no address of this machine is needed.
  Outcome o = run({bin("tevhttpd"), "--listen", "192.0.2.1:0"});
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("need --callbook-users FILE, or --callbook-open"), std::string::npos) << o.err;
  std::string bad = scratch_.file("bad-users");
  tev::test::write_file(bad, "alice:plaintext\n");
  // On the loopback no users file is required, so this exit can only come from the one that was
  // given: "plaintext" does not have the form of a hash.
  Outcome b = run({bin("tevhttpd"), "--listen", "127.0.0.1:0", "--callbook-users", bad});
  EXPECT_EQ(b.code, 1);
  EXPECT_NE(b.err.find("line 1: the hash is not in crypt(3)'s form"), std::string::npos) << b.err;
}

}  // namespace
}  // namespace httpd_test
