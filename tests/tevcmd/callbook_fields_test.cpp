// The callbook's fields of a call: licence status by the expiration date,
// position, locator, distance and bearing, the country's fields, and the
// JSON, CSV and text forms of them.
#include "clients/tevfmt/callbook_fields.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "clients/tevfmt/writers.h"
#include "tests/tevcmd/tev_records.h"

namespace tev::fmt {
namespace {

// In the country file's own form: longitude and offset positive to the west.
const char countries_text[] =
    "K,United States,291,NA,5,8,37.60,91.87,5.0,K N W;\n"
    "VU,India,324,AS,22,41,22.50,-77.58,-5.5,VU;\n";

// EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value. The
// caller gets the table in either case, with the parser's error in the log.
callbook::CountryTable countries() {
  callbook::CountryTable t;
  std::string error;
  EXPECT_TRUE(t.parse(countries_text, error)) << error;
  return t;
}

TEST(CallbookFields, StatusByTheExpirationDate) {
  // The day is passed in and not read from the clock, so the results stay the same whenever the
  // test runs.
  const tev_date today{2027, 1, 2};
  struct Case {
    tev_date expiration;
    const char* status;  // nullptr: unknown
  } cases[] = {
      {{2027, 1, 2}, "active"},    // expires today: still valid today
      {{2027, 1, 1}, "expired"},
      {{2036, 6, 30}, "active"},
      {{2020, 12, 31}, "expired"},
      {{2027, 0, 0}, "active"},    // known only to its year: runs to the year's end
      {{2026, 0, 0}, "expired"},
      {{0, 0, 0}, nullptr},        // no expiration date
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.expiration.year) + "-" + std::to_string(c.expiration.month) + "-" +
                 std::to_string(c.expiration.day));
    // The result is optional: no date gives no status, which is not the same as expired.
    auto s = licence_status(c.expiration, today);
    if (c.status == nullptr) {
      EXPECT_FALSE(s);
    } else {
      // Stops before the value is read from an empty optional.
      ASSERT_TRUE(s);
      EXPECT_EQ(*s, c.status);
    }
  }
}

TEST(CallbookFields, PositionCountryDistanceInEveryForm) {
  auto table = countries();
  tev_record r = tev::test::decoded("W1AW", 'E', "MAXIM", "HIRAM", 'P', "225 MAIN ST", "NEWINGTON", "CT", "06111");
  // Lies before the day passed to callbook_info below, so the status has to be expired.
  r.expiration_date = {2020, 5, 1};
  RecordExtras x;
  x.zip_position = callbook::Position{41.686, -72.73};  // FN31pq
  auto from = callbook::locator_centre("JO62qm");           // Berlin
  ASSERT_TRUE(from);
  // The call is given apart from the record, so country data can be had for a call without one, as
  // the tests below do with a null record.
  CallbookInfo info = callbook_info(&r, &x, "W1AW", &table, from, {2027, 1, 2});
  Fields f = callbook_fields(info);
  std::vector<std::string> keys;
  for (const Field& k : f) keys.push_back(k.key);
  // Compares names and order, since the CSV header is only right if the fields come in the order
  // of the keys.
  EXPECT_EQ(keys, callbook_keys());
  nlohmann::json j = nlohmann::json::parse(json_line(f));
  // Exact equality of reals works because the shortest decimal for 41.686 reads back as the same
  // double.
  EXPECT_EQ(j["lat"], 41.686);
  EXPECT_EQ(j["lon"], -72.73);
  EXPECT_EQ(j["grid"], "FN31pq");
  EXPECT_EQ(j["status"], "expired");
  EXPECT_EQ(j["country"], "United States");
  EXPECT_EQ(j["dxcc"], 291);
  EXPECT_EQ(j["continent"], "NA");
  EXPECT_EQ(j["cq_zone"], 5);
  EXPECT_EQ(j["itu_zone"], 8);
  // The file says 5.0, positive to the west, and the sign is turned for the output. The longitudes
  // in the file have the same reversed sign.
  EXPECT_EQ(j["utc_offset"], -5.0);
  // Berlin to Connecticut: about 6,270 km, the short path leaves to the
  // west-north-west.
  EXPECT_NEAR(j["distance_km"].get<int>(), 6270, 40);
  // A few degrees are allowed, as both ends are only centres of areas. Distance and bearing are
  // whole numbers in the JSON.
  EXPECT_NEAR(j["bearing"].get<int>(), 293, 3);
  // The first 34 characters end inside the word expired. They show six decimals for the position
  // here, where the text form below has four.
  EXPECT_EQ(csv_row(f).substr(0, 34), "41.686000,-72.730000,FN31pq,expire");
  std::string text = text_callbook(info);
  for (const char* s : {"status          expired", "grid            FN31pq", "41.6860, -72.7300 (the ZIP code's centre)",
                        "United States (DXCC 291, NA)", "CQ 5, ITU 8, UTC-5", " km, bearing "})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
}

TEST(CallbookFields, WhatIsNotKnownIsNone) {
  auto table = countries();
  // none lists the keys expected to be empty, in output order, because it is compared as a list
  // and not as a set.
  struct Case {
    const char* name;
    bool with_position, with_from, with_table;
    std::string call;
    std::vector<std::string> none;  // keys without a value
    // The default lets the cases above leave the trustee out.
    std::string trustee = {};       // the extras' trustee, if any
  } cases[] = {
      {"nothing", false, false, false, "W1AW",
       {"lat", "lon", "grid", "status", "country", "dxcc", "continent", "cq_zone", "itu_zone", "utc_offset",
        "distance_km", "bearing", "trustee"}},
      {"no locator of the user's", true, false, true, "W1AW", {"status", "distance_km", "bearing", "trustee"}},
      {"a locator but no position", false, true, true, "W1AW",
       {"lat", "lon", "grid", "status", "distance_km", "bearing", "trustee"}},
      {"a call of no entity", true, true, true, "ZZ9ZZ",
       {"status", "country", "dxcc", "continent", "cq_zone", "itu_zone", "utc_offset", "trustee"}},
      {"a club's trustee", true, true, true, "W1AW", {"status"}, "K1TRU"},
  };
  // The record is null in each case, so status is in every list: there is no expiration date to
  // judge by. The other gaps follow from the inputs. Distance and bearing need both positions,
  // while the grid needs only that of the call.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordExtras x;
    if (c.with_position) x.zip_position = callbook::Position{41.686, -72.73};
    // Made whole rather than set in place, which GCC's sanitizer build
    // takes for a read of the empty optional.
    if (!c.trustee.empty()) x = RecordExtras{"", std::nullopt, std::nullopt, x.zip_position, c.trustee};
    std::optional<callbook::Position> from;
    if (c.with_from) from = callbook::locator_centre("FN42");
    // A null table stands for having no country file and takes away the same fields as a call that
    // matches no entity.
    CallbookInfo info = callbook_info(nullptr, &x, c.call, c.with_table ? &table : nullptr, from, {2027, 1, 2});
    std::vector<std::string> none;
    for (const Field& f : callbook_fields(info))
      if (f.value.kind == Value::NONE) none.push_back(f.key);
    EXPECT_EQ(none, c.none);
    if (!c.trustee.empty()) {
      // The trustee is the last of the keys, so back() is its field.
      EXPECT_EQ(callbook_fields(info).back().value, Value::of(c.trustee));
      EXPECT_NE(text_callbook(info).find("  trustee         " + c.trustee + "\n"), std::string::npos)
          << text_callbook(info);
    }
  }
}

TEST(CallbookFields, AbsentCallAndOffsets) {
  auto table = countries();
  // Both record and extras may be null. The country is still found by the prefix VU of the call.
  CallbookInfo info = callbook_info(nullptr, nullptr, "VU2ABC", &table, std::nullopt, {2027, 1, 2});
  Fields f = absent_record_fields("VU2ABC", info);
  // An absent call gives a full row, with the record's fields as well as the callbook's, so that
  // its columns agree with those of a call that was found.
  ASSERT_EQ(f.size(), record_keys().size() + callbook_keys().size());
  EXPECT_EQ(f[0].value, Value::of("VU2ABC"));
  EXPECT_EQ(f[1].value, Value::none());  // database
  nlohmann::json j = nlohmann::json::parse(json_line(f));
  EXPECT_EQ(j["country"], "India");
  // From -5.5 in the file, sign turned; a half hour must survive.
  EXPECT_EQ(j["utc_offset"], 5.5);
  // 32 characters: the call and its note take 30, then come the line break and a blank. That blank
  // shows that indented lines with the callbook's fields follow.
  EXPECT_EQ(text_absent("VU2ABC", info).substr(0, 32), "VU2ABC  (not in the data base)\n ");
  struct Offset {
    double hours;
    const char* text;
  } offsets[] = {{-5, "UTC-5"}, {5.5, "UTC+5:30"}, {0, "UTC"}, {-3.5, "UTC-3:30"}, {12.75, "UTC+12:45"}};
  // The sign is written once and the minutes come from the size of the fraction: -3.5 is UTC-3:30,
  // and 12.75 is UTC+12:45. Zero has neither sign nor digits.
  for (const Offset& o : offsets) EXPECT_EQ(utc_offset_text(o.hours), o.text);
  // A real of -0.0 is written without its sign.
  EXPECT_EQ(csv_row({{"x", Value::decimal(-0.00001, 1)}}), "0.0\r\n");
}

// The CSV rows of `tev call` are written straight from the record through
// a sink; each must be the row csv_row makes of the same Fields.
TEST(CallbookFields, SinkRowsAreTheRowsOfTheFields) {
  auto table = countries();
  // Longitude 0.000000 - tiny: written without a sign.
  const char offsets_text[] = "Z,Null Island,999,AF,1,1,0.0,0.0000001,-0.00001,Z;\n";
  callbook::CountryTable zero;
  std::string error;
  ASSERT_TRUE(zero.parse(offsets_text, error)) << error;
  using tev::test::decoded;
  // Takes the record by value, so plain stays as it was and can be used again for other dates.
  auto dated = [](tev_record r, tev_date birth, int birth_year, tev_date expires, tev_date first) {
    r.birth_date = birth;
    r.birth_year = birth_year;
    r.expiration_date = expires;
    r.first_licensed_date = first;
    return r;
  };
  tev_record plain = decoded("W1AW", 'E', "MAXIM", "HIRAM", 'P', "225 MAIN ST", "NEWINGTON", "CT", "06111");
  // Holds what forces quoting in CSV: a comma, a double quote and a line break, in the name, the
  // street and the city.
  tev_record quoted = decoded("K1ABC", 'T', "O\"NEIL, JR", "ANN", ' ', "1, \"THE\" ROW", "A\r\nB", "MA", "01234");
  quoted.user_flags = TEV_USER_APPLIED;
  quoted.name_position = 0;
  tev_record alone = decoded("N0ZZZ", ' ', "", "", 0, "", "", "", "");
  alone.user_flags = TEV_USER_ALONE;
  alone.record_number = 4294967;
  tev_record canada = decoded("VE3ABC", 0, "TREMBLAY", "JEAN", 0, "1 RUE", "MONTREAL", "QC", "H2X1Y4", true);
  canada.name_position = 123456;
  RecordExtras none;
  // The third member is a text that is present but empty, while south below has one that is
  // absent. The two ways of writing a row must treat both alike.
  RecordExtras full{"NEWINGTON CT", std::string("K1OLD"), std::string(""), callbook::Position{41.686, -72.73}};
  RecordExtras south{"A, \"Q\"", std::nullopt, std::string("W1NEW"), callbook::Position{-33.9, 151.2}};
  auto from = callbook::locator_centre("JO62qm");
  // extras is followed without a check in the loop, so each case points to one of the objects
  // above, with none for empty extras. Only countries may be null.
  struct Case {
    const char* name;
    tev_record record;
    const RecordExtras* extras;
    const callbook::CountryTable* countries;  // nullptr: no country file
    bool with_from;
  } cases[] = {
      {"every field", dated(plain, {1969, 4, 2}, 1969, {2031, 12, 31}, {1990, 1, 5}), &full, &table, true},
      {"no extras, no table", plain, &none, nullptr, false},
      {"quotes, commas, line breaks", dated(quoted, {0, 0, 0}, 1950, {2027, 0, 0}, {5, 1, 1}), &south, &table, true},
      {"position without a locator", quoted, &full, &table, false},
      {"year-only and bad dates", dated(plain, {1969, 13, 1}, 0, {10000, 1, 1}, {2024, 2, 0}), &none, &table, false},
      {"empty texts, user entry alone", alone, &full, &zero, true},
      {"canada", canada, &full, &table, true},
      {"no entity for the call", decoded("4U1ITU", 'E', "X", "Y", 0, "", "", "", ""), &none, &table, false},
  };
  std::string row;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // from is used only where the case asks for it, so the distance is also tested as an empty
    // column.
    CallbookInfo info = callbook_info(&c.record, c.extras, c.record.call_sign, c.countries,
                                      c.with_from ? from : std::nullopt, {2027, 1, 2});
    // The expected row is built in two steps, the record's fields and then the callbook's. The
    // sink has to be fed in the same order.
    Fields fields = record_fields(c.record, *c.extras);
    for (Field& f : callbook_fields(info)) fields.push_back(std::move(f));
    row.clear();  // reused, as tev does
    // The sink writes into row, which must therefore be emptied beforehand and must not go away
    // before the sink is done.
    CsvRowSink sink(row);
    put_record_fields(c.record, *c.extras, sink);
    put_callbook_fields(info, sink);
    // Closes the row. csv_row ends its rows with CR LF, so without this call the comparison would
    // fail.
    sink.end();
    EXPECT_EQ(row, csv_row(fields));
    // The record's keys come in the header's order.
    Fields by_sink;
    // The same two functions feed a sink that gathers fields instead of text. This gives access to
    // the keys, which a finished CSV row no longer shows.
    FieldsSink collect(by_sink);
    put_record_fields(c.record, *c.extras, collect);
    put_callbook_fields(info, collect);
    std::vector<std::string> keys;
    for (const Field& f : by_sink) keys.push_back(f.key);
    // Ties the order in which values are put to the list of keys. A field added to one of them and
    // not to the other would shift the columns under the header.
    EXPECT_EQ(keys, record_callbook_keys());
  }
}

}  // namespace
}  // namespace tev::fmt
