// The HamDB answers field by field, from one decoded record and for a call
// sign not found, in JSON and in XML.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>

#include "httpd/hamdb.h"

namespace {

// Value initialisation leaves every member not set here at zero, canada among them, so a test
// changes only the members it is about. Each call builds a fresh record, and no change carries
// over to another test.
tev_record maxim() {
  tev_record r{};
  std::strcpy(r.call_sign, "W1AW");
  r.licence_class = 'E';
  std::strcpy(r.surname, "MAXIM");
  std::strcpy(r.given_name, "HIRAM");
  r.initial = 'P';
  std::strcpy(r.street, "225 MAIN ST");
  std::strcpy(r.city, "NEWINGTON");
  std::strcpy(r.state, "CT");
  std::strcpy(r.postal_code, "06111");
  r.expiration_date = {2031, 3, 9};
  return r;
}

// The fields in the order the answers carry them. The JSON test for a missing call sign walks its
// keys against this list, so a new or moved field has to be entered here as well; the XML test
// takes only the names from it.
const char* const order[] = {"call", "class", "expires", "status", "grid",  "lat",   "lon",   "fname",
                             "mi",   "name",  "suffix",  "addr1",  "addr2", "state", "zip",   "country"};

// Today is a parameter so that the expected status never depends on the clock. No position goes
// in, which is why grid, lat and lon are empty until a test sets info.position itself.
tev::fmt::CallbookInfo info_on(const tev_record& r, const tev_date& today) {
  return tev::fmt::callbook_info(&r, nullptr, r.call_sign, nullptr, std::nullopt, today);
}

// The whole text is compared, so key order, the month-first date (2031, 3, 9 gives 03/09/2031) and
// the absence of spaces are all held, not just the values.
TEST(HamdbJson, FoundRecordFieldByField) {
  tev_record r = maxim();
  std::string text = tev::httpd::hamdb_json(&r, info_on(r, {2027, 1, 2}));
  EXPECT_EQ(text,
            R"({"hamdb":{"version":"1","callsign":{"call":"W1AW","class":"E","expires":"03/09/2031","status":"A",)"
            R"("grid":"","lat":"","lon":"","fname":"HIRAM","mi":"P","name":"MAXIM","suffix":"","addr1":"225 MAIN ST",)"
            R"("addr2":"NEWINGTON","state":"CT","zip":"06111","country":"United States"},"messages":{"status":"OK"}}})");
}

// The licence's status by its expiration date against today, the ZIP
// centre's position and locator, the country from the country table.
TEST(HamdbJson, StatusPositionAndCountry) {
  struct Case {
    tev_date expiration, today;
    const char* status;
  };
  const Case cases[] = {
      {{2031, 3, 9}, {2027, 1, 2}, "A"},
      {{2027, 1, 2}, {2027, 1, 2}, "A"},  // the last day still counts
      {{2027, 1, 1}, {2027, 1, 2}, "E"},
      {{2020, 6, 30}, {2027, 1, 2}, "E"},
      {{0, 0, 0}, {2027, 1, 2}, ""},      // no date: not known
  };
  for (const Case& c : cases) {
    tev_record r = maxim();
    r.expiration_date = c.expiration;
    auto j = nlohmann::ordered_json::parse(tev::httpd::hamdb_json(&r, info_on(r, c.today)));
    EXPECT_EQ(j["hamdb"]["callsign"]["status"], c.status) << c.expiration.year << "-" << c.expiration.month;
  }
  tev_record r = maxim();
  tev::fmt::CallbookInfo info = info_on(r, {2027, 1, 2});
  // The expected texts keep six decimals, with the last zero of -72.727260 written out. By the
  // Maidenhead scheme longitude + 180 = 107.27 gives F and 3, latitude + 90 = 131.71 gives N and
  // 1, so the locator begins FN31.
  info.position = tev::callbook::Position{41.714775, -72.727260};
  auto j = nlohmann::ordered_json::parse(tev::httpd::hamdb_json(&r, info));
  const auto& c = j["hamdb"]["callsign"];
  EXPECT_EQ(c["grid"], tev::callbook::maidenhead(*info.position));
  EXPECT_EQ(c["grid"].get<std::string>().size(), 6u);
  EXPECT_EQ(c["lat"], "41.714775");
  EXPECT_EQ(c["lon"], "-72.727260");
  auto x = tev::httpd::hamdb_xml(&r, info);
  EXPECT_NE(x.find("<lat>41.714775</lat><lon>-72.727260</lon>"), std::string::npos) << x;
}

// A zero class or initial has to come out as an empty text, not as a text holding a zero
// character. No info is passed here, which leaves the record as the only source for the country.
TEST(HamdbJson, CanadaWithoutClassInitialOrDate) {
  tev_record r = maxim();
  std::strcpy(r.call_sign, "VE3ABC");
  r.canada = 1;
  r.licence_class = 0;
  r.initial = 0;
  r.expiration_date = {0, 0, 0};
  auto j = nlohmann::ordered_json::parse(tev::httpd::hamdb_json(&r));
  const auto& c = j["hamdb"]["callsign"];
  EXPECT_EQ(c["country"], "Canada");
  EXPECT_EQ(c["class"], "");
  EXPECT_EQ(c["mi"], "");
  EXPECT_EQ(c["expires"], "");
}

// A null record is how the caller says that the call sign was not found. ordered_json is needed
// for the walk below: plain nlohmann::json sorts its keys by name and would lose the order of the
// answer.
TEST(HamdbJson, NotFoundSetsEveryFieldAndTheMessage) {
  auto j = nlohmann::ordered_json::parse(tev::httpd::hamdb_json(nullptr));
  ASSERT_EQ(j["hamdb"]["version"], "1");
  const auto& c = j["hamdb"]["callsign"];
  // This has to be an ASSERT: the loop indexes order by the count of keys, and an answer with more
  // keys would read past its end.
  ASSERT_EQ(c.size(), std::size(order));
  std::size_t i = 0;
  for (auto it = c.begin(); it != c.end(); ++it, ++i) {
    EXPECT_EQ(it.key(), order[i]);
    EXPECT_EQ(it.value(), "NOT_FOUND") << it.key();
  }
  EXPECT_EQ(j["hamdb"]["messages"]["status"], "NOT_FOUND");
}

// Empty fields are expected as an opening and a closing tag, not left out or shortened to one tag,
// and the text ends with a newline.
TEST(HamdbXml, FoundRecordFieldByField) {
  tev_record r = maxim();
  EXPECT_EQ(tev::httpd::hamdb_xml(&r, info_on(r, {2027, 1, 2})),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hamdb version=\"1\"><callsign><call>W1AW</call>"
            "<class>E</class><expires>03/09/2031</expires><status>A</status><grid></grid><lat></lat><lon></lon>"
            "<fname>HIRAM</fname><mi>P</mi><name>MAXIM</name><suffix></suffix><addr1>225 MAIN ST</addr1>"
            "<addr2>NEWINGTON</addr2><state>CT</state><zip>06111</zip><country>United States</country>"
            "</callsign><messages><status>OK</status></messages></hamdb>\n");
}

TEST(HamdbXml, NotFoundAndEscapedTexts) {
  std::string nf = tev::httpd::hamdb_xml(nullptr);
  for (const char* f : order)
    EXPECT_NE(nf.find(std::string("<") + f + ">NOT_FOUND</" + f + ">"), std::string::npos) << f;
  EXPECT_NE(nf.find("<messages><status>NOT_FOUND</status></messages>"), std::string::npos);

  tev_record r = maxim();
  // One street with all five characters that XML has entities for, which shows that field texts
  // pass through the escaping.
  std::strcpy(r.street, "<b>&'\"");
  std::string x = tev::httpd::hamdb_xml(&r);
  EXPECT_NE(x.find("<addr1>&lt;b&gt;&amp;&apos;&quot;</addr1>"), std::string::npos) << x;
}

TEST(XmlEscape, Cases) {
  // An ampersand is escaped even where it already begins an entity, so &amp; grows to &amp;amp;.
  // Control characters are dropped except tab and newline. The literal in the last case is split
  // because \x1f would otherwise take the b after it as another hex digit.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"PLAIN TEXT 12", "PLAIN TEXT 12"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"A&B", "A&amp;B"},
      {"&amp;", "&amp;amp;"},
      {std::string("a\x01\x1f" "b\tc\nd", 8), "ab\tc\nd"},
  };
  for (const Case& c : cases) EXPECT_EQ(tev::httpd::xml_escape(c.in), c.out) << c.in;
}

}  // namespace
