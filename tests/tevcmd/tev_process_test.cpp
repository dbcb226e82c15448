// tev as a process against a resident TEVAPI in a private runtime
// directory, on a small data set written from the table below: every
// subcommand in every format, CSV read back by an RFC 4180 reader and JSON
// by nlohmann-json, exit codes, bulk input, and ADIF logs filled in.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/file.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>

#include <nlohmann/json.hpp>

#include "clients/tevfmt/callbook_fields.h"
#include "clients/tevfmt/fields.h"
#include "clients/tevfmt/writers.h"
#include "tests/service/proc_fixture.h"
#include "tests/support/files.h"
#include "tests/tevcmd/csv_reader.h"

namespace proc_test {
namespace {

using nlohmann::json;

DataSet tev_set() {
  DataSet s;
  s.label = "TEV000042";
  s.description = "tev test set";
  // clang-format off
  s.main = {
    //  call      class surname     given    init street                      city         state zip
    rec("W1AW",   'E', "MAXIM",    "HIRAM", "P", "225 MAIN ST",              "NEWINGTON", "CT", "06111", 69),
    rec("K1ABC",  'G', "SMITH",    "JOHN",  "",  "1, \"THE\" ELMS",           "BOSTON",    "MA", "02101", 45),
    rec("KA1ABC", 'T', "SMITH",    "JOHN",  "",  "2 ELM ST",                 "BOSTON",    "MA", "02101", 50),
    rec("N1XYZ",  'A', "SMITH",    "ANN",   "",  "3 OAK ST",                 "SALEM",     "MA", "01970", 51),
    rec("K2ZZ",   'N', "GREEN",    "BOB",   "",  "5 PINE RD",                "ALBANY",    "NY", "12201", 72),
    rec("N2QQ",   'C', "WHITE",    "CAROL", "",  "6 PARK AVE",               "NEW YORK",  "NY", "10001", 64),
    rec("WA2AAA", 'G', "BROWN",    "ANN",   "",  "4 PINE RD",                "NEW YORK",  "NY", "10001", 70),
  };
  s.main[0].birth_day = 32;           // 1969-02-01
  s.main[0].expiration_day = 366;     // 2032-12-31 (a leap year)
  s.main[0].expiration_year = 32;
  s.main[0].first_licensed_day = 1;   // 1990-01-01
  s.main[0].first_licensed_year = 90;
  s.with_birth = s.with_expiration = s.with_first_licensed = true;
  s.with_canada = true;
  s.canada = {
    rec("VE3ABC", 'N', "TREMBLAY", "JEAN",  "",  "1 RUE PRINCIPALE",         "MONTREAL",  "QC", "H2X1Y4", 0),
    rec("VA7XY",  'N', "WONG",     "LI",    "",  "2 ROBSON ST",              "VANCOUVER", "BC", "V6B3K9", 0),
  };
  s.with_zip = true;
  s.zips = {{"06111", "NEWINGTON, \"CT\"", ""}, {"02101", "BOSTON MA", ""}};
  s.with_xref = true;
  s.xrefs = {{"W1AW", "K1OLD", ""}, {"N2NEW", "W1AW", ""}, {"WA2AAA", "N2OLD", ""}};
  s.with_userdb = true;
  s.users = {{"N1XYZ", "SMITH", "ANN", "Q", "99 USER LANE", "SALEM", "MA", "01970", ""}};
  s.with_trustees = true;  // N2QQ, class C, is a club
  s.trustees = {{"N2QQ", "WA2AAA", ""}, {"W1AW", "K1TRU", ""}};
  // clang-format on
  return s;
}

// The country file the tests read (TEV_CTY), in its own form: longitude
// and UTC offset positive to the west.
const char test_countries[] =
    "K,United States,291,NA,5,8,37.60,91.87,5.0,AA K N W;\n"
    "VE,Canada,1,NA,5,9,44.35,78.75,5.0,VA VE VE3(4)[4];\n"
    "DL,Fed. Rep. of Germany,230,EU,14,28,51.00,-10.00,-1.0,DA DL;\n"
    "VK,Australia,150,OC,30,59,-23.70,-132.33,-10.0,VK;\n";

class TevTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    write_set(tev_set(), data_.path);
    install({data_.path});
    cty_ = cty_dir_.file("cty.csv");
    tev::test::write_file(cty_, test_countries);
    setenv("TEV_CTY", cty_.c_str(), 1);
    unsetenv("TEV_LOCATOR");
  }
  void TearDown() override {
    unsetenv("TEV_CTY");
    ProcessTest::TearDown();
  }
  Outcome tev(const std::vector<std::string>& args) {
    std::vector<std::string> argv{bin("tev")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
  }
  // tev with standard input read from a file holding input.
  Outcome tev_input(const std::vector<std::string>& args, const std::string& input) {
    std::string path = scratch_.file("stdin.txt");
    tev::test::write_file(path, input);
    std::vector<std::string> argv{"/bin/sh", "-c", "f=$1; shift; exec \"$@\" <\"$f\"", "sh", path, bin("tev")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
  }
  static std::vector<json> json_lines(const std::string& out) {
    std::vector<json> v;
    std::size_t start = 0;
    while (start < out.size()) {
      std::size_t end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      v.push_back(json::parse(out.substr(start, end - start)));
      start = end + 1;
    }
    return v;
  }
  TempDir scratch_;
  TempDir cty_dir_;
  std::string cty_;
};

TEST_F(TevTest, CallInEveryFormat) {
  Outcome j = tev({"call", "w1aw", "--format", "json"});
  ASSERT_EQ(j.code, 0) << j.err;
  EXPECT_EQ(j.err, "");
  auto lines = json_lines(j.out);
  ASSERT_EQ(lines.size(), 1u);
  json want = json::parse(R"({"call_sign":"W1AW","database":"main","licence_class":"E",
      "licence_class_name":"Amateur Extra","surname":"MAXIM","given_name":"HIRAM","initial":"P",
      "street":"225 MAIN ST","city":"NEWINGTON","state":"CT","postal_code":"06111",
      "zip_text":"NEWINGTON, \"CT\"","birth_year":1969,"birth_date":"1969-02-01",
      "expiration_date":"2032-12-31","first_licensed_date":"1990-01-01","user_entry":"none",
      "record_number":0,"name_position":null,"xref":"K1OLD","xref_reverse":"N2NEW",
      "lat":null,"lon":null,"grid":null,"status":"active","country":"United States","dxcc":291,
      "continent":"NA","cq_zone":5,"itu_zone":8,"utc_offset":-5.0,"distance_km":null,"bearing":null,
      "trustee":"K1TRU"})");
  want["record_number"] = lines[0]["record_number"];  // the writer's order, checked below
  EXPECT_EQ(lines[0], want);
  std::vector<std::string> keys;
  nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(j.out);
  for (const auto& item : ordered.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, tev::fmt::record_callbook_keys());

  // CSV: a header, the street with a comma and quotes, the ZIP text with
  // them too; read back by a CSV reader.
  Outcome c = tev({"call", "K1ABC", "W1AW", "VE3ABC", "N1XYZ", "--format", "csv"});
  ASSERT_EQ(c.code, 0) << c.err;
  auto rows = tev::test::read_csv(c.out);
  ASSERT_TRUE(rows.has_value()) << c.out;
  ASSERT_EQ(rows->size(), 5u);
  EXPECT_EQ((*rows)[0], tev::fmt::record_callbook_keys());
  auto col = [&](const std::string& key) {
    const auto& k = tev::fmt::record_callbook_keys();
    return static_cast<std::size_t>(std::find(k.begin(), k.end(), key) - k.begin());
  };
  EXPECT_EQ((*rows)[1][col("street")], "1, \"THE\" ELMS");
  EXPECT_EQ((*rows)[1][col("zip_text")], "BOSTON MA");
  EXPECT_EQ((*rows)[1][col("expiration_date")], "");
  EXPECT_EQ((*rows)[2][col("zip_text")], "NEWINGTON, \"CT\"");
  EXPECT_EQ((*rows)[2][col("birth_date")], "1969-02-01");
  EXPECT_EQ((*rows)[3][col("database")], "canada");
  EXPECT_EQ((*rows)[3][col("licence_class")], "");
  EXPECT_EQ((*rows)[3][col("postal_code")], "H2X1Y4");
  EXPECT_EQ((*rows)[4][col("user_entry")], "applied");
  EXPECT_EQ((*rows)[4][col("initial")], "Q");
  EXPECT_EQ((*rows)[4][col("street")], "99 USER LANE");
  EXPECT_EQ((*rows)[1][col("status")], "");  // no expiration date
  EXPECT_EQ((*rows)[2][col("status")], "active");
  EXPECT_EQ((*rows)[3][col("country")], "Canada");
  EXPECT_EQ((*rows)[3][col("cq_zone")], "4");
  EXPECT_EQ((*rows)[2][col("utc_offset")], "-5.0");
  EXPECT_EQ((*rows)[2][col("trustee")], "K1TRU");
  EXPECT_EQ((*rows)[1][col("trustee")], "");  // none named

  Outcome t = tev({"call", "W1AW"});
  ASSERT_EQ(t.code, 0) << t.err;
  for (const char* s : {"W1AW  Amateur Extra", "HIRAM P MAXIM", "NEWINGTON, CT 06111", "1969-02-01",
                        "2032-12-31", "1990-01-01", "K1OLD", "N2NEW", "status          active",
                        "United States (DXCC 291, NA)", "CQ 5, ITU 8, UTC-5", "trustee         K1TRU"})
    EXPECT_NE(t.out.find(s), std::string::npos) << s << "\n" << t.out;
}

TEST_F(TevTest, CallNotFoundAndBulkInputInOrder) {
  // A call not held is answered with its country alone: no database, no
  // record fields.
  Outcome r = tev({"call", "W1AW", "W9QQQ", "K1ABCD", "ZZ9ZZ", "--format", "json"});
  EXPECT_EQ(r.code, 1);
  auto answered = json_lines(r.out);
  ASSERT_EQ(answered.size(), 3u) << r.out;  // ZZ9ZZ: no entity either
  EXPECT_EQ(answered[1]["call_sign"], "W9QQQ");
  EXPECT_TRUE(answered[1]["database"].is_null());
  EXPECT_TRUE(answered[1]["surname"].is_null());
  EXPECT_TRUE(answered[1]["status"].is_null());
  EXPECT_EQ(answered[1]["country"], "United States");
  EXPECT_EQ(answered[2]["call_sign"], "K1ABCD");
  EXPECT_NE(r.err.find("ZZ9ZZ: not found"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("W9QQQ: not found"), std::string::npos) << r.err;
  // A corrected call is no match, even though its neighbour K1ABC exists.
  EXPECT_NE(r.err.find("K1ABCD: not found"), std::string::npos) << r.err;

  // Many more calls than are kept in flight, blank lines and CR LF among
  // them: the answers come in input order.
  const std::vector<std::string> known = {"W1AW", "K1ABC", "KA1ABC", "N1XYZ", "K2ZZ", "N2QQ", "WA2AAA", "VE3ABC"};
  std::string input;
  std::vector<std::string> expected;
  for (int i = 0; i < 12000; ++i) {
    const std::string& c = known[static_cast<std::size_t>(i * 7 + i / 3) % known.size()];
    input += c + (i % 5 == 0 ? "\r\n" : "\n");
    expected.push_back(c);
    if (i % 1000 == 0) input += "\n";
  }
  Outcome all = tev_input({"call", "-", "--format", "json"}, input);
  ASSERT_EQ(all.code, 0) << all.err.substr(0, 500);
  auto lines = json_lines(all.out);
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i]["call_sign"], expected[i]) << i;

  // No call on a pipe reads it too; an unknown call among them gives 1.
  Outcome piped = tev_input({"call", "--format", "csv"}, "W1AW\nNOPE\nK2ZZ\nZZ9ZZ\n");
  EXPECT_EQ(piped.code, 1);
  auto rows = tev::test::read_csv(piped.out);
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[2][0], "NOPE");
  EXPECT_EQ((*rows)[2][1], "");
  EXPECT_NE(piped.err.find("NOPE: not found"), std::string::npos);
  // Nothing found at all still gives the CSV header.
  Outcome none = tev({"call", "ZZ9ZZ", "--format", "csv"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, tev::fmt::csv_line(tev::fmt::record_callbook_keys()));
}

// The country file by option, environment or not at all: one that cannot
// be read is said, and the look-ups go on without country fields.
TEST_F(TevTest, CountryFileMissingOrDamaged) {
  std::string damaged = scratch_.file("damaged.csv"), partly = scratch_.file("partly.csv");
  tev::test::write_file(damaged, "this is, no country file\n\x01\x02\n");
  tev::test::write_file(partly, std::string("no entity here\n") + test_countries);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string err;      // found in standard error ("" : none expected)
    bool country;         // W1AW gets its country
  } cases[] = {
      {"the test's file by TEV_CTY", {}, {}, "", true},
      {"missing by option", {"--cty", scratch_.path + "/none.csv"}, {}, "none.csv: ", false},
      {"missing by TEV_CTY", {}, {"TEV_CTY=" + scratch_.path + "/gone.csv"}, "gone.csv: ", false},
      {"damaged", {"--cty", damaged}, {}, "damaged.csv", false},
      {"a line skipped", {"--cty", partly}, {}, "partly.csv: 1 line skipped, the first at line 1", true},
      {"the option before TEV_CTY", {"--cty", cty_}, {"TEV_CTY=" + scratch_.path + "/gone.csv"}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{bin("tev"), "call", "W1AW", "ZZ9ZZ", "--format", "json"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Outcome r = run(argv, c.env);
    EXPECT_EQ(r.code, 1) << r.err;  // ZZ9ZZ
    auto lines = json_lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(lines[0]["surname"], "MAXIM");
    EXPECT_EQ(lines[0]["country"].is_null(), !c.country);
    EXPECT_EQ(lines[0]["status"], "active");
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "tev: ZZ9ZZ: not found\n");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      if (!c.country) {
        EXPECT_NE(r.err.find("country, DXCC and zones are left out"), std::string::npos) << r.err;
      }
    }
  }
  // tev adif goes on too: the record's fields, no country's.
  std::string in = scratch_.file("log.adi");
  tev::test::write_file(in, "<CALL:4>W1AW <EOR>\n");
  Outcome a = run({bin("tev"), "adif", in, "--cty", damaged});
  EXPECT_EQ(a.code, 0) << a.err;
  EXPECT_NE(a.out.find("<NAME:13>HIRAM P MAXIM"), std::string::npos) << a.out;
  EXPECT_EQ(a.out.find("<DXCC:"), std::string::npos) << a.out;
  EXPECT_NE(a.err.find("damaged.csv"), std::string::npos) << a.err;
}

// The user's locator: by option or TEV_LOCATOR; one that is none is a usage
// error before anything is asked. Without a ZIP position there is no
// distance.
TEST_F(TevTest, UserLocator) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int code;
    std::string err;
  } cases[] = {
      {{"--from", "FN31pr"}, {}, 0, ""},
      {{}, {"TEV_LOCATOR=jo62"}, 0, ""},
      {{"--from", "FN3"}, {}, 2, "--from: FN3 is no Maidenhead locator"},
      {{"--from", "ZZ99"}, {}, 2, "--from: ZZ99 is no Maidenhead locator"},
      {{}, {"TEV_LOCATOR=12AB"}, 2, "TEV_LOCATOR: 12AB is no Maidenhead locator"},
      {{"--from", "FN31"}, {"TEV_LOCATOR=bad"}, 0, ""},  // the option first
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{bin("tev"), "call", "W1AW", "--format", "json"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Outcome r = run(argv, c.env);
    SCOPED_TRACE(r.err);
    EXPECT_EQ(r.code, c.code);
    if (c.code != 0) {
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(c.err), std::string::npos);
      continue;
    }
    auto lines = json_lines(r.out);
    ASSERT_EQ(lines.size(), 1u);
    if (lines[0]["lat"].is_null()) {
      EXPECT_TRUE(lines[0]["distance_km"].is_null());
    }
  }
}

// The Maidenhead locator of a position, worked out here from its
// definition: fields of 20 x 10 degrees, squares of 2 x 1, subsquares of
// 5 x 2.5 minutes.
std::string locator_of(double lat, double lon) {
  double x = lon + 180, y = lat + 90;
  std::string g(6, ' ');
  g[0] = static_cast<char>('A' + static_cast<int>(x / 20));
  g[1] = static_cast<char>('A' + static_cast<int>(y / 10));
  g[2] = static_cast<char>('0' + static_cast<int>(std::fmod(x, 20) / 2));
  g[3] = static_cast<char>('0' + static_cast<int>(std::fmod(y, 10)));
  g[4] = static_cast<char>('a' + static_cast<int>(std::fmod(x, 2) * 12));
  g[5] = static_cast<char>('a' + static_cast<int>(std::fmod(y, 1) * 24));
  return g;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A synthetic set (its ZIP positions made up, the same on every run) served
// by a resident TEVAPI: tev call shows the position of the record's ZIP code
// and its locator; a record whose ZIP code has none shows nulls.
class PositionsProcessTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    set_ = tev::writer::synthetic_data_set(300, 11);
    write_set(set_, data_.path);
  }
  Outcome call_json(const std::string& call) {
    return run({bin("tev"), "call", call, "--format", "json"}, {"TEV_LOCATOR", "TEV_CTY"});
  }
  const tev::writer::ZipPosition* position_of(const std::string& zip) const {
    for (const auto& p : set_.positions)
      if (p.zip == zip) return &p;
    return nullptr;
  }
  DataSet set_;
};

TEST_F(PositionsProcessTest, CallShowsLatLonAndGrid) {
  install({data_.path});
  ASSERT_FALSE(set_.positions.empty());
  int with = 0;
  for (std::size_t i = 0; i < set_.main.size() && with < 3; i += 7) {
    const Record& r = set_.main[i];
    Outcome o = call_json(r.call_sign);
    ASSERT_EQ(o.code, 0) << r.call_sign << ": " << o.err;
    json j = json::parse(o.out.substr(0, o.out.find('\n')));
    SCOPED_TRACE(r.call_sign + ": " + o.out);
    ASSERT_TRUE(j["postal_code"].is_string());
    // The ZIP code shown (a user entry laid over the record may give another).
    const tev::writer::ZipPosition* p = position_of(j["postal_code"].get<std::string>());
    if (p == nullptr) {
      EXPECT_TRUE(j["lat"].is_null());
      EXPECT_TRUE(j["grid"].is_null());
      continue;
    }
    ++with;
    const double lat = p->lat_e6 / 1e6, lon = p->lon_e6 / 1e6;
    ASSERT_TRUE(j["lat"].is_number());
    ASSERT_TRUE(j["lon"].is_number());
    EXPECT_NEAR(j["lat"].get<double>(), lat, 5e-7);
    EXPECT_NEAR(j["lon"].get<double>(), lon, 5e-7);
    ASSERT_TRUE(j["grid"].is_string());
    EXPECT_EQ(lower(j["grid"].get<std::string>()), lower(locator_of(lat, lon)));
  }
  EXPECT_EQ(with, 3);
}

TEST_F(PositionsProcessTest, DamagedFileIsLeftOutWithAWarning) {
  const std::string file = data_.path + "/TEVDBL.DAT";
  std::string bytes = tev::test::read_file(file);
  ASSERT_GT(bytes.size(), 148u + 24u);
  std::swap_ranges(bytes.begin() + 148, bytes.begin() + 160, bytes.begin() + 160);  // out of order
  tev::test::write_file(file, bytes);
  Outcome started = tevapi({data_.path});
  ASSERT_EQ(started.code, 0) << started.err;
  EXPECT_NE(started.err.find("TEVDBL.DAT holds ZIP numbers out of order"), std::string::npos) << started.err;
  EXPECT_NE(started.err.find("ZIP positions are left out"), std::string::npos) << started.err;
  int looked = 0;
  for (std::size_t i = 0; i < set_.main.size() && looked < 3; i += 7) {
    Outcome o = call_json(set_.main[i].call_sign);
    ASSERT_EQ(o.code, 0) << o.err;
    json j = json::parse(o.out.substr(0, o.out.find('\n')));
    if (!j["postal_code"].is_string() || position_of(j["postal_code"].get<std::string>()) == nullptr) continue;
    ++looked;
    EXPECT_TRUE(j["lat"].is_null()) << o.out;
    EXPECT_TRUE(j["grid"].is_null()) << o.out;
  }
  EXPECT_EQ(looked, 3);
}

// A call sign longer than the six characters of the stored form is no
// call of the data base, even when its first six are one; an empty one is
// a usage error.
TEST_F(TevTest, LongAndEmptyCallSigns) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;  // found in standard error
  };
  const std::vector<Case> cases = {
      // Not held, but of a country all the same.
      {{"call", "WA2AAAX", "--format", "csv"}, 1,
       tev::fmt::csv_line(tev::fmt::record_callbook_keys()) +
           "WA2AAAX,,,,,,,,,,,,,,,,,,,,,,,,,United States,291,NA,5,8,-5.0,,,\r\n",
       "WA2AAAX: not found"},
      {{"call", "KA1ABCDE"}, 1,
       "KA1ABCDE  (not in the data base)\n  country         United States (DXCC 291, NA)\n"
       "  zones           CQ 5, ITU 8, UTC-5\n",
       "KA1ABCDE: not found"},
      {{"call", " zz9zzz7 "}, 1, "", "zz9zzz7: not found"},
      {{"xref", "WA2AAAX", "--format", "json"}, 1, "{\"call_sign\":\"WA2AAAX\",\"xref\":null,\"xref_reverse\":null}\n",
       "no linked call sign"},
      {{"xref", "WA2AAA", "--format", "csv"}, 0, "call_sign,xref,xref_reverse\r\nWA2AAA,N2OLD,\r\n", ""},
      {{"call", ""}, 2, "", "call sign"},
      {{"call", "W1AW", "  "}, 2, "", "call sign"},
      {{"xref", ""}, 2, "", "call sign"},
  };
  for (const Case& c : cases) {
    Outcome r = tev(c.args);
    std::string name = c.args[0] + " '" + c.args[1] + "'";
    EXPECT_EQ(r.code, c.code) << name << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << name;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << name << ": " << r.err;
  }
  // In bulk a long call has no record, the others in order.
  Outcome bulk = tev_input({"call", "-", "--format", "json"}, "W1AW\nWA2AAAXY\nK2ZZ\n");
  EXPECT_EQ(bulk.code, 1);
  auto lines = json_lines(bulk.out);
  ASSERT_EQ(lines.size(), 3u) << bulk.out;
  EXPECT_EQ(lines[0]["call_sign"], "W1AW");
  EXPECT_EQ(lines[1]["call_sign"], "WA2AAAXY");
  EXPECT_TRUE(lines[1]["database"].is_null());
  EXPECT_EQ(lines[2]["call_sign"], "K2ZZ");
  EXPECT_NE(bulk.err.find("WA2AAAXY: not found"), std::string::npos) << bulk.err;
}

// Standard output that cannot be written is exit status 5 with a message,
// whatever the command found.
TEST_F(TevTest, FullStandardOutputIsAFailure) {
  const std::vector<std::vector<std::string>> cases = {
      {"call", "W1AW"}, {"call", "W1AW", "--format", "csv"}, {"call", "W9QQQ", "--format", "csv"},
      {"town", "*", "MA"}, {"town", "NEW YORK", "NY", "--format", "json"}, {"info"},
      {"info", "--format", "json"}, {"xref", "W1AW"}, {"zip", "06111"}, {"name", "SMITH"}, {"--help"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$@\" >/dev/full", "sh", bin("tev")};
    argv.insert(argv.end(), c.begin(), c.end());
    Outcome r = run(argv);
    std::string name = c[0] + (c.size() > 1 ? " " + c[1] : "");
    EXPECT_EQ(r.code, 5) << name;
    EXPECT_NE(r.err.find("cannot write to standard output"), std::string::npos) << name << ": " << r.err;
  }
  // Bulk input: many more records than a buffer holds.
  std::string input;
  for (int i = 0; i < 3000; ++i) input += "W1AW\nK2ZZ\n";
  std::string path = scratch_.file("calls.txt");
  tev::test::write_file(path, input);
  Outcome bulk = run({"/bin/sh", "-c", "exec \"$@\" <\"$0\" >/dev/full", path, bin("tev"), "call", "-"});
  EXPECT_EQ(bulk.code, 5) << bulk.err.substr(0, 300);
  // A filled log, said once.
  std::string log = scratch_.file("log.adi");
  tev::test::write_file(log, "<CALL:4>W1AW <EOR>\n");
  Outcome adif = run({"/bin/sh", "-c", "exec \"$@\" >/dev/full", "sh", bin("tev"), "adif", log});
  EXPECT_EQ(adif.code, 5);
  EXPECT_EQ(adif.err, "tev: cannot write to standard output: No space left on device\n");
}

TEST_F(TevTest, NameWithNeighbours) {
  // Name order: BROWN ANN, GREEN BOB, MAXIM HIRAM P, SMITH ANN Q (the user
  // entry is laid over SMITH ANN), SMITH JOHN (two), WHITE CAROL.
  Outcome j = tev({"name", "smith", "john", "--around", "1", "--format", "json"});
  ASSERT_EQ(j.code, 0) << j.err;
  // The first JOHN is the match, with ANN before and the second JOHN after. Which of the two JOHNs
  // comes first is not checked, as their names are equal.
  auto lines = json_lines(j.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["given_name"], "ANN");
  EXPECT_EQ(lines[1]["surname"], "SMITH");
  EXPECT_EQ(lines[1]["given_name"], "JOHN");
  EXPECT_EQ(lines[2]["given_name"], "JOHN");
  int p = lines[1]["name_position"];
  EXPECT_EQ(lines[0]["name_position"], p - 1);
  EXPECT_EQ(lines[2]["name_position"], p + 1);

  Outcome t = tev({"name", "SMITH", "JOHN", "--around", "1"});
  ASSERT_EQ(t.code, 0);
  // The expected number is padded by hand to 8 columns, since p depends on the name order and may
  // have any number of digits.
  EXPECT_NE(t.out.find("> " + std::string(8 - std::to_string(p).size(), ' ') + std::to_string(p) + " "),
            std::string::npos)
      << t.out;

  // Not there: the names next to where it would stand, exit 1.
  Outcome miss = tev({"name", "SMITHE", "--around", "2", "--format", "csv"});
  EXPECT_EQ(miss.code, 1);
  auto rows = tev::test::read_csv(miss.out);
  ASSERT_TRUE(rows.has_value());
  // At least a header and two neighbours. The exact number is left open because no record stands
  // in the middle.
  EXPECT_GE(rows->size(), 3u);
  EXPECT_NE(miss.err.find("not found"), std::string::npos);
  // At the ends of the name order the neighbours stop.
  Outcome first = tev({"name", "BROWN", "ANN", "--around", "2", "--format", "json"});
  EXPECT_EQ(first.code, 0);
  auto fl = json_lines(first.out);
  // BROWN ANN is at position 0, so nothing comes before her and only the match and two followers
  // remain.
  ASSERT_EQ(fl.size(), 3u);
  EXPECT_EQ(fl[0]["name_position"], 0);
  // A surname alone finds the first record of that surname.
  Outcome sur = tev({"name", "Smith", "--around", "0", "--format", "json"});
  EXPECT_EQ(sur.code, 0) << sur.err;
  ASSERT_EQ(json_lines(sur.out).size(), 1u);
  // ANN sorts ahead of both JOHNs, so she is the first SMITH.
  EXPECT_EQ(json_lines(sur.out)[0]["given_name"], "ANN");
  Outcome ca = tev({"name", "WONG", "--canada", "--around", "0", "--format", "json"});
  EXPECT_EQ(ca.code, 0) << ca.err;
  ASSERT_EQ(json_lines(ca.out).size(), 1u);
  EXPECT_EQ(json_lines(ca.out)[0]["call_sign"], "VA7XY");
  // An initial is one letter, so "JJ" is a usage error (2) and not a name that was not found (1).
  EXPECT_EQ(tev({"name", "SMITH", "JOHN", "JJ"}).code, 2);
}

TEST_F(TevTest, TownScan) {
  Outcome t = tev({"town", "new york", "ny"});
  ASSERT_EQ(t.code, 0) << t.err;
  EXPECT_NE(t.out.find("WA2AAA"), std::string::npos);
  EXPECT_NE(t.out.find("N2QQ   Club"), std::string::npos) << t.out;
  // The scan counts every main record, not just those in the state. The Canadian records are left
  // out of the 7.
  EXPECT_NE(t.out.find("2 matches in 7 records\n"), std::string::npos) << t.out;

  Outcome all = tev({"town", "*", "MA", "--format", "json"});
  ASSERT_EQ(all.code, 0);
  auto lines = json_lines(all.out);
  // K1ABC and KA1ABC in Boston and N1XYZ in Salem; '*' accepts any city while the state still has
  // to match.
  ASSERT_EQ(lines.size(), 3u);
  for (const json& l : lines) {
    EXPECT_EQ(l["state"], "MA");
    EXPECT_FALSE(l["surname"].get<std::string>().empty());
  }
  EXPECT_EQ(lines[0]["zip_text"], "BOSTON MA");
  EXPECT_LT(lines[0]["record_number"].get<int>(), lines[1]["record_number"].get<int>());

  Outcome ca = tev({"town", "MONTREAL", "QC", "--canada", "--format", "csv"});
  ASSERT_EQ(ca.code, 0) << ca.err;
  auto rows = tev::test::read_csv(ca.out);
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[1][0], "VE3ABC");

  Outcome city = tev({"town", "NOWHERE", "MA"});
  // An unknown city or state is named in the message. That tells a misspelling apart from a valid
  // pair without matches, though all of these exit with 1.
  EXPECT_EQ(city.code, 1);
  EXPECT_NE(city.err.find("city NOWHERE is not in the data base"), std::string::npos) << city.err;
  Outcome state = tev({"town", "*", "ZZ"});
  EXPECT_EQ(state.code, 1);
  EXPECT_NE(state.err.find("state ZZ"), std::string::npos);
  // A city and a state that exist, but not together.
  Outcome none = tev({"town", "BOSTON", "NY", "--format", "json"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, "");
}

TEST_F(TevTest, XrefZipAndInfo) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"xref", "W1AW", "--format", "json"}, 0, "{\"call_sign\":\"W1AW\",\"xref\":\"K1OLD\",\"xref_reverse\":\"N2NEW\"}\n"},
      {{"xref", "K1OLD", "--format", "csv"}, 0, "call_sign,xref,xref_reverse\r\nK1OLD,,W1AW\r\n"},
      {{"xref", "K2ZZ", "--format", "json"}, 1, "{\"call_sign\":\"K2ZZ\",\"xref\":null,\"xref_reverse\":null}\n"},
      {{"zip", "06111", "--format", "csv"}, 0, "zip,zip_text\r\n06111,\"NEWINGTON, \"\"CT\"\"\"\r\n"},
      {{"zip", "06111"}, 0, "06111  NEWINGTON, \"CT\"\n"},
      {{"zip", "12201", "--format", "json"}, 1, "{\"zip\":\"12201\",\"zip_text\":null}\n"},
      {{"zip", "1234"}, 2, ""},
      {{"zip", "ABCDE"}, 2, ""},
  };
  for (const Case& c : cases) {
    Outcome r = tev(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[0] << " " << c.args[1] << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1];
  }
  Outcome info = tev({"info", "--format", "json"});
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_EQ(json::parse(info.out), json::parse(R"({"label":"TEV000042","description":"tev test set",
      "main_records":7,"canada_records":2,"options":["birth_dates","first_licensed","expiration",
      "xref","xref_reverse","zip_texts","trustees"]})"));
  Outcome text = tev({"info"});
  EXPECT_NE(text.out.find("TEV000042"), std::string::npos);
  EXPECT_NE(text.out.find("xref_reverse, zip_texts, trustees"), std::string::npos) << text.out;
}

TEST_F(TevTest, UsageHelpAndVersion) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string in_out;  // found in standard output
  };
  // Help and version go to standard output with exit 0. An empty expected text is found in any
  // output, so for the usage errors only the exit code and a message on standard error count.
  const std::vector<Case> cases = {
      {{"--help"}, 0, "call"},
      {{"--version"}, 0, "tev 1."},
      {{"call", "--help"}, 0, "--format"},
      {{"name", "--help"}, 0, "--around"},
      {{"town", "--help"}, 0, "--canada"},
      {{"adif", "--help"}, 0, "--overwrite"},
      {{}, 2, ""},
      {{"frobnicate"}, 2, ""},
      {{"call", "W1AW", "--format", "xml"}, 2, ""},
      {{"town", "BOSTON"}, 2, ""},
      {{"name"}, 2, ""},
      {{"name", "SMITH", "--around", "-1"}, 2, ""},
      {{"xref"}, 2, ""},
  };
  for (const Case& c : cases) {
    Outcome r = tev(c.args);
    std::string name = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.code, c.code) << name << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.in_out), std::string::npos) << name << "\n" << r.out;
    if (c.code == 2) {
      EXPECT_NE(r.err, "") << name;
    }
  }
}

TEST_F(TevTest, NoServiceRunning) {
  // Once the installation is removed every subcommand must fail alike: exit 3, nothing on standard
  // output, and a hint naming the command that starts the service.
  remove_all();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"info"}, {"call", "W1AW"}, {"name", "SMITH"}, {"town", "*", "MA"}, {"xref", "W1AW"}, {"zip", "06111"}}) {
    Outcome r = tev(args);
    EXPECT_EQ(r.code, 3) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_NE(r.err.find("TEVAPI DATADIR"), std::string::npos) << args[0] << ": " << r.err;
  }
}

TEST_F(TevTest, ServiceGoneMidwayIsATransportError) {
  pid_t service = service_pid(runtime_.path);
  ASSERT_GT(service, 0);
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  // The child gets the two pipes as its standard input and output and discards its error text.
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 2);
    // If the child kept this write end, its own copy would hold standard input open, and it would
    // wait for an end of file that cannot come.
    close(in[1]);
    close(out[0]);
    execl(bin("tev").c_str(), "tev", "call", "-", "--format", "csv", static_cast<char*>(nullptr));
    // Reached only when the program could not be started. Code 127 differs from the expected 4,
    // and _exit skips the cleanup that belongs to the parent test process.
    _exit(127);
  }
  close(in[0]);
  // The parent's copy has to go too, or the last read loop would not see the end of output after
  // the child exits.
  close(out[1]);
  // A blocking write could stall on a full input pipe while the child stalls on a full output
  // pipe, leaving both waiting for each other.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  // Feeds input and takes output at once (either side may fill its pipe)
  // until done() holds.
  std::string text, input;
  std::size_t lines = 0;
  char buf[65536];
  auto pump = [&](const std::function<bool()>& done, bool more_input) {
    while (!done()) {
      // The buffer is topped up once it falls below 4096 bytes, each time by 1000 lines of 5
      // bytes. lines counts all calls put in, as an upper bound for the answers.
      if (more_input && input.size() < 4096) {
        for (int i = 0; i < 1000; ++i) input += "W1AW\n";
        lines += 1000;
      }
      // poll ignores a negative descriptor. With nothing left to send, the always writable pipe
      // would otherwise wake the loop over and over.
      pollfd p[2] = {{out[0], POLLIN, 0}, {input.empty() ? -1 : in[1], POLLOUT, 0}};
      // Ten seconds without any progress fail the test instead of hanging it. The assertion leaves
      // just this lambda, not the whole test.
      ASSERT_GT(poll(p, 2, 10000), 0);
      if (p[0].revents) {
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) return;
        text.append(buf, static_cast<std::size_t>(n));
      }
      if (p[1].revents & POLLOUT) {
        ssize_t n = write(in[1], input.data(), input.size());
        // A write may take part of the buffer, so what was accepted is removed and the rest stays
        // for the next round. After a failed write nothing is removed.
        if (n > 0) input.erase(0, static_cast<std::size_t>(n));
      }
    }
  };
  // Calls go in until the first chunk of them has been answered ...
  const std::size_t header = tev::fmt::csv_line(tev::fmt::record_keys()).size();
  // The header does not prove that the service answered, since it is printed even when no call is
  // found. Anything beyond its length does.
  pump([&] { return text.size() > header; }, true);
  // ... then the service goes, and the rest cannot be answered.
  kill(service, SIGKILL);
  // kill only sends the signal. Going on before the process has ended could let it answer a few
  // more calls.
  ASSERT_TRUE(process_gone(service, 5000));
  // This call enters the input after the service is dead, so its appearance in the output would
  // mean an answer from nowhere. It queues behind any W1AW lines not yet sent.
  input += "K2ZZ\n";
  pump([&] { return input.empty(); }, false);
  // Closing the last write end gives the child its end of input. The read loop that follows then
  // takes what is left until the child exits.
  close(in[1]);
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // Losing the service during the work gives 4, distinct from the 3 for a service that was not
  // there at the start.
  EXPECT_EQ(WEXITSTATUS(status), 4);
  // Whole chunks answered before, nothing after.
  auto rows = tev::test::read_csv(text);
  // The CSV reader refuses text that does not end in CR LF, so a row cut off in the middle would
  // fail here.
  ASSERT_TRUE(rows.has_value());
  EXPECT_GT(rows->size(), 1u);
  // Fewer answers than calls fed in shows that the service really was lost midway. The 1 taken off
  // is the header.
  EXPECT_LT(rows->size() - 1, lines);
  EXPECT_EQ(text.find("K2ZZ"), std::string::npos);
}

// ---- ADIF ---------------------------------------------------------------

const std::string adif_log =
    "TEV test log\n<ADIF_VER:5>3.1.4 <PROGRAMID:4>TEST <EOH>\n"
    "<CALL:6>W1AW/P <QSO_DATE:8:D>20240105 <Name:5>HIRAM <EOR>\n"
    "<call:9>VE3/K1ABC <app_test_x:2>ok <eor>\n"
    "<CALL:8>VE3ABC/M <EOR>\n"
    "<QSO_DATE:8>20240106 <EOR>\n"
    "<CALL:5>W9QQQ <EOR>\n";

// Every QSO with a call gets its country's fields from the test's country
// file, found or not (VE3/K1ABC is Canada).
const std::string adif_filled =
    "TEV test log\n<ADIF_VER:5>3.1.4 <PROGRAMID:4>TEST <EOH>\n"
    "<CALL:6>W1AW/P <QSO_DATE:8:D>20240105 <Name:5>HIRAM <QTH:9>NEWINGTON <STATE:2>CT "
    "<ADDRESS:52>HIRAM P MAXIM\r\n225 MAIN ST\r\nNEWINGTON, CT 06111\r\nUSA <DXCC:3>291 <COUNTRY:13>United States <CQZ:1>5 <ITUZ:1>8 <CONT:2>NA <EOR>\n"
    "<call:9>VE3/K1ABC <app_test_x:2>ok <NAME:10>JOHN SMITH <QTH:6>BOSTON <STATE:2>MA "
    "<ADDRESS:48>JOHN SMITH\r\n1, \"THE\" ELMS\r\nBOSTON, MA 02101\r\nUSA <DXCC:1>1 <COUNTRY:6>Canada <CQZ:1>4 <ITUZ:1>4 <CONT:2>NA <eor>\n"
    "<CALL:8>VE3ABC/M <NAME:13>JEAN TREMBLAY <QTH:8>MONTREAL <STATE:2>QC <VE_PROV:2>QC "
    "<ADDRESS:60>JEAN TREMBLAY\r\n1 RUE PRINCIPALE\r\nMONTREAL, QC H2X1Y4\r\nCANADA <DXCC:1>1 <COUNTRY:6>Canada <CQZ:1>4 <ITUZ:1>4 <CONT:2>NA <EOR>\n"
    "<QSO_DATE:8>20240106 <EOR>\n"
    "<CALL:5>W9QQQ <DXCC:3>291 <COUNTRY:13>United States <CQZ:1>5 <ITUZ:1>8 <CONT:2>NA <EOR>\n";

TEST_F(TevTest, AdifFilledThroughTheService) {
  std::string in = scratch_.file("log.adi"), out = scratch_.file("filled.adi");
  tev::test::write_file(in, adif_log);
  // With -o the log goes to the file, standard output stays empty and the summary goes to standard
  // error.
  Outcome r = tev({"adif", in, "-o", out});
  EXPECT_EQ(r.code, 1) << r.err;  // W9QQQ is not in the data base
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(tev::test::read_file(out), adif_filled);
  EXPECT_NE(r.err.find("5 QSOs: 3 filled, 0 already complete, 1 not found, 1 skipped (no CALL)"), std::string::npos)
      << r.err;
  EXPECT_EQ(tev::test::read_file(in), adif_log);
  // Without -o the log goes to standard output; filling it again adds nothing.
  tev::test::write_file(in, adif_filled);
  Outcome again = tev({"adif", in});
  EXPECT_EQ(again.out, adif_filled);
  EXPECT_NE(again.err.find("3 already complete"), std::string::npos) << again.err;
  // A log filled in place; no temporary file is left beside the output.
  tev::test::write_file(in, adif_log);
  // Input and output are the same file here, so the log has to be read completely before the
  // output replaces it.
  EXPECT_EQ(tev({"adif", in, "-o", in}).code, 1);
  EXPECT_EQ(tev::test::read_file(in), adif_filled);
  EXPECT_EQ(tev::test::list_dir(scratch_.path), (std::vector<std::string>{"filled.adi", "log.adi"}));
  // A log with no call to look up needs no service.
  remove_all();
  tev::test::write_file(in, "<QSO_DATE:8>20240106 <EOR>\n");
  Outcome nocall = tev({"adif", in});
  EXPECT_EQ(nocall.code, 0) << nocall.err;
  EXPECT_EQ(nocall.out, "<QSO_DATE:8>20240106 <EOR>\n");
}

TEST_F(TevTest, MalformedLogWritesNothing) {
  struct Case {
    std::string log;
    std::string where;
  };
  const std::string good = "<CALL:4>W1AW <EOR>\n";  // 19 bytes
  // Bytes count from 0 over the whole file. In the first case the 19 bytes of the good record and
  // the 13 of the CALL field put <NAME> at 32, and its 40 bytes exceed what is left. A fault in
  // the header is reported without a record number.
  const std::vector<Case> cases = {
      {good + "<CALL:4>K2ZZ <NAME:40>BOB <EOR>\n", "record 2, byte 32: length of <NAME> runs past the end"},
      {good + "<CALL:4 K2ZZ <EOR>\n", "record 2, byte 19: tag <CALL> without its '>'"},
      {good + good + "<CALL:four>K2ZZ <EOR>\n", "record 3, byte 38: length of <CALL> is not a number"},
      {"Header <ADIF_VER:x>3 <EOH>\n" + good, "in the header, byte 7"},
  };
  std::string in = scratch_.file("bad.adi"), out = scratch_.file("out.adi");
  for (const Case& c : cases) {
    tev::test::write_file(in, c.log);
    // Written afresh for every case: if the program truncated the output before finding the fault,
    // the text would be gone.
    tev::test::write_file(out, "an earlier log\n");
    Outcome r = tev({"adif", in, "-o", out});
    EXPECT_EQ(r.code, 5) << c.where;
    EXPECT_NE(r.err.find(c.where), std::string::npos) << r.err;
    EXPECT_EQ(tev::test::read_file(out), "an earlier log\n") << c.where;
    EXPECT_EQ(tev::test::list_dir(scratch_.path), (std::vector<std::string>{"bad.adi", "out.adi"}));
  }
  // An output that cannot be written leaves nothing behind either.
  tev::test::write_file(in, good);
  Outcome r = tev({"adif", in, "-o", scratch_.file("missing-dir/out.adi")});
  EXPECT_EQ(r.code, 5);
  EXPECT_NE(r.err.find("missing-dir/out.adi"), std::string::npos) << r.err;
  Outcome gone = tev({"adif", scratch_.file("no-such.adi")});
  EXPECT_EQ(gone.code, 5);
  EXPECT_NE(gone.err.find("no-such.adi"), std::string::npos);
  // The service missing: exit 3, the old output kept.
  remove_all();
  Outcome nosvc = tev({"adif", in, "-o", out});
  EXPECT_EQ(nosvc.code, 3);
  // The output still holds the text from the last round of the loop, so failed look-ups must not
  // touch it either.
  EXPECT_EQ(tev::test::read_file(out), "an earlier log\n");
}


// Text, an empty file and XML that is not ADX hold no ADIF record: refused,
// nothing written, from a file or a pipe. A header alone is a log of none.
TEST_F(TevTest, InputWithoutAdifIsRefused) {
  struct Case {
    std::string name;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"text", "Dear OM,\nthanks for the QSO.\n73\n", "no ADIF in it"},
      {"empty", "", "no ADIF in it"},
      {"xml of another kind", "<?xml version=\"1.0\"?>\n<LOG><QSO CALL=\"W1AW\"/></LOG>\n",
       "in the header, byte 22: the root element is <LOG>, not <ADX>"},
  };
  TempDir files;
  std::string in = files.file("in.adi"), out = files.file("out.adi");
  for (const Case& c : cases) {
    tev::test::write_file(in, c.text);
    tev::test::write_file(out, "an earlier log\n");
    Outcome to_file = tev({"adif", in, "-o", out});
    EXPECT_EQ(to_file.code, 5) << c.name;
    EXPECT_NE(to_file.err.find(c.message), std::string::npos) << c.name << ": " << to_file.err;
    EXPECT_EQ(tev::test::read_file(out), "an earlier log\n") << c.name;
    EXPECT_EQ(tev::test::list_dir(files.path), (std::vector<std::string>{"in.adi", "out.adi"})) << c.name;
    Outcome to_stdout = tev({"adif", in});
    EXPECT_EQ(to_stdout.code, 5) << c.name;
    EXPECT_EQ(to_stdout.out, "") << c.name;
    Outcome piped = tev_input({"adif", "-"}, c.text);
    EXPECT_EQ(piped.code, 5) << c.name;
    EXPECT_EQ(piped.out, "") << c.name;
    EXPECT_NE(piped.err.find(c.message), std::string::npos) << c.name << ": " << piped.err;
  }
  const std::string header = "exported\n<ADIF_VER:5>3.1.4 <EOH>\n";
  tev::test::write_file(in, header);
  Outcome bare = tev({"adif", in});
  EXPECT_EQ(bare.code, 0) << bare.err;
  EXPECT_EQ(bare.out, header);
  EXPECT_NE(bare.err.find("0 QSOs"), std::string::npos) << bare.err;
}

// -o through symbolic links writes the file they end at; the links stay.
TEST_F(TevTest, AdifOutputThroughSymbolicLinks) {
  ASSERT_EQ(mkdir(scratch_.file("logs").c_str(), 0755), 0);
  std::string real = scratch_.file("logs/real.adi"), link = scratch_.file("link.adi"),
              chain = scratch_.file("chain.adi");
  tev::test::write_file(real, adif_log);
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(symlink("logs/real.adi", link.c_str()), 0);
  ASSERT_EQ(symlink("link.adi", chain.c_str()), 0);
  auto is_link = [](const std::string& p) {
    struct stat st{};
    return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  };
  Outcome r = tev({"adif", chain, "-o", chain});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_TRUE(is_link(chain));
  EXPECT_TRUE(is_link(link));
  EXPECT_EQ(tev::test::read_file(real), adif_filled);
  struct stat st{};
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(tev::test::list_dir(scratch_.file("logs")), std::vector<std::string>{"real.adi"});
  EXPECT_EQ(tev::test::list_dir(scratch_.path), (std::vector<std::string>{"chain.adi", "link.adi", "logs"}));
  // A link to a file still to be made: the file is made where it points.
  std::string fresh = scratch_.file("fresh.adi"), in = scratch_.file("in.adi");
  tev::test::write_file(in, adif_log);
  ASSERT_EQ(symlink(scratch_.file("logs/fresh.adi").c_str(), fresh.c_str()), 0);
  EXPECT_EQ(tev({"adif", in, "-o", fresh}).code, 1);
  EXPECT_TRUE(is_link(fresh));
  EXPECT_EQ(tev::test::read_file(scratch_.file("logs/fresh.adi")), adif_filled);
  // A loop of links is refused.
  std::string loop = scratch_.file("loop.adi");
  ASSERT_EQ(symlink("loop.adi", loop.c_str()), 0);
  Outcome looped = tev({"adif", in, "-o", loop});
  EXPECT_EQ(looped.code, 5);
  EXPECT_TRUE(is_link(loop));
}

// Sets a file's times back by the seconds.
void age(const std::string& path, int seconds) {
  timespec t[2];
  clock_gettime(CLOCK_REALTIME, &t[0]);
  t[0].tv_sec -= seconds;
  t[1] = t[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Temporaries of killed runs are removed by the next run that writes the
// same file; what a live writer holds, what is just made and what is not
// of that form stay.
TEST_F(TevTest, StaleTemporariesOfKilledRunsAreRemoved) {
  std::string in = scratch_.file("log.adi"), out = scratch_.file("out.adi");
  tev::test::write_file(in, adif_log);
  tev::test::write_file(out, "an earlier log\n");
  struct Left {
    std::string name;
    bool old;
    bool stays;
  };
  const std::vector<Left> left = {
      {".out.adi.tev-a1B2c3", true, false},   // a killed run's
      {".out.adi.tev-Zz9Yy8", true, false},
      {".out.adi.tev-Young1", false, true},   // just made: perhaps not locked yet
      {".log.adi.tev-a1B2c3", true, true},    // another file's
      {".out.adi.tev-a1B2c3x", true, true},   // not the form
      {".out.adi.tev-a1B-c3", true, true},
      {"out.adi.tev-a1B2c3", true, true},
      {".out.adi.tev-Held12", true, true},    // held by a writer (below)
  };
  for (const Left& l : left) {
    tev::test::write_file(scratch_.file(l.name), "part of a log\n");
    if (l.old) age(scratch_.file(l.name), 3600);
  }
  ASSERT_EQ(mkdir(scratch_.file(".out.adi.tev-Dir123").c_str(), 0755), 0);
  age(scratch_.file(".out.adi.tev-Dir123"), 3600);
  ASSERT_EQ(symlink("log.adi", scratch_.file(".out.adi.tev-Link12").c_str()), 0);
  age(scratch_.file(".out.adi.tev-Link12"), 3600);
  int held = open(scratch_.file(".out.adi.tev-Held12").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  EXPECT_EQ(tev({"adif", in, "-o", out}).code, 1);
  EXPECT_EQ(tev::test::read_file(out), adif_filled);
  std::vector<std::string> want = {".out.adi.tev-Dir123", ".out.adi.tev-Link12", "log.adi", "out.adi"};
  for (const Left& l : left)
    if (l.stays) want.push_back(l.name);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(tev::test::list_dir(scratch_.path), want);
  close(held);

  // A real writer: tev reading a log from a pipe that stays open.
  std::string dir = scratch_.file("live");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  std::string live_out = dir + "/out.adi";
  int pipe_in[2];
  ASSERT_EQ(pipe(pipe_in), 0);
  pid_t writer = fork();
  if (writer == 0) {
    dup2(pipe_in[0], 0);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    close(pipe_in[1]);
    execl(bin("tev").c_str(), "tev", "adif", "-", "-o", live_out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_in[0]);
  ASSERT_GT(write(pipe_in[1], adif_log.data(), adif_log.size()), 0);
  std::string temp;
  for (long long until = now_ms() + 10000; temp.empty() && now_ms() < until;) {
    for (const std::string& name : tev::test::list_dir(dir))
      if (name.rfind(".out.adi.tev-", 0) == 0) temp = dir + "/" + name;
    if (temp.empty()) usleep(10000);
  }
  ASSERT_FALSE(temp.empty()) << "no temporary file of the running writer";
  age(temp, 3600);
  // Another run for the same file leaves the live writer's temporary alone.
  EXPECT_EQ(tev({"adif", in, "-o", live_out}).code, 1);
  EXPECT_TRUE(tev::test::exists(temp));
  kill(writer, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  close(pipe_in[1]);
  EXPECT_TRUE(tev::test::exists(temp));
  // Killed: the next run removes it.
  EXPECT_EQ(tev({"adif", in, "-o", live_out}).code, 1);
  EXPECT_FALSE(tev::test::exists(temp));
  EXPECT_EQ(tev::test::list_dir(dir), std::vector<std::string>{"out.adi"});
}

// A log of many blocks comes out whole and in order, from a file and from
// a pipe.
TEST_F(TevTest, LongLogFilledPieceByPiece) {
  const std::size_t header = adif_log.find("<EOH>") + 6;
  ASSERT_EQ(adif_filled.substr(0, header), adif_log.substr(0, header));
  std::string log = adif_log.substr(0, header), want = log;
  const int copies = 12000;  // about 2.5 MB
  for (int i = 0; i < copies; ++i) {
    log += adif_log.substr(header);
    want += adif_filled.substr(header);
  }
  log += "trailing words\n";
  want += "trailing words\n";
  std::string in = scratch_.file("long.adi"), out = scratch_.file("long-filled.adi");
  tev::test::write_file(in, log);
  Outcome r = tev({"adif", in, "-o", out});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_TRUE(tev::test::read_file(out) == want);
  std::string total = std::to_string(5 * copies) + " QSOs: " + std::to_string(3 * copies) + " filled, 0 already complete, " +
                      std::to_string(copies) + " not found, " + std::to_string(copies) + " skipped";
  EXPECT_NE(r.err.find(total), std::string::npos) << r.err;
  Outcome piped = tev_input({"adif", "-"}, log);
  EXPECT_EQ(piped.code, 1);
  EXPECT_TRUE(piped.out == want) << piped.out.size() << " bytes, want " << want.size();
  // A fault at the end of a long piped log: the output file is untouched.
  tev::test::write_file(out, "an earlier log\n");
  Outcome broken = tev_input({"adif", "-", "-o", out}, log + "<CALL:4 W1AW <EOR>\n");
  EXPECT_EQ(broken.code, 5);
  EXPECT_NE(broken.err.find("record " + std::to_string(5 * copies + 1) + ", byte " + std::to_string(log.size())),
            std::string::npos) << broken.err;
  EXPECT_EQ(tev::test::read_file(out), "an earlier log\n");
}


// An ADX log (ADIF in XML) is filled in its own form, from a file or a pipe.
TEST_F(TevTest, AdxLogFilledThroughTheService) {
  const std::string log =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<ADX><HEADER><ADIF_VER>3.1.4</ADIF_VER></HEADER><RECORDS>\n"
      "<RECORD><CALL>W1AW/P</CALL><NAME>HIRAM</NAME></RECORD>\n"
      "<RECORD><CALL>VE3/K1ABC</CALL></RECORD>\n"
      "<RECORD><QSO_DATE>20240106</QSO_DATE></RECORD>\n"
      "<RECORD><CALL>W9QQQ</CALL></RECORD>\n"
      "</RECORDS></ADX>\n";
  const std::string filled =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<ADX><HEADER><ADIF_VER>3.1.4</ADIF_VER></HEADER><RECORDS>\n"
      "<RECORD><CALL>W1AW/P</CALL><NAME>HIRAM</NAME><QTH>NEWINGTON</QTH><STATE>CT</STATE>"
      "<ADDRESS>HIRAM P MAXIM&#13;\n225 MAIN ST&#13;\nNEWINGTON, CT 06111&#13;\nUSA</ADDRESS><DXCC>291</DXCC><COUNTRY>United States</COUNTRY><CQZ>5</CQZ><ITUZ>8</ITUZ><CONT>NA</CONT></RECORD>\n"
      "<RECORD><CALL>VE3/K1ABC</CALL><NAME>JOHN SMITH</NAME><QTH>BOSTON</QTH><STATE>MA</STATE>"
      "<ADDRESS>JOHN SMITH&#13;\n1, \"THE\" ELMS&#13;\nBOSTON, MA 02101&#13;\nUSA</ADDRESS><DXCC>1</DXCC><COUNTRY>Canada</COUNTRY><CQZ>4</CQZ><ITUZ>4</ITUZ><CONT>NA</CONT></RECORD>\n"
      "<RECORD><QSO_DATE>20240106</QSO_DATE></RECORD>\n"
      "<RECORD><CALL>W9QQQ</CALL><DXCC>291</DXCC><COUNTRY>United States</COUNTRY><CQZ>5</CQZ><ITUZ>8</ITUZ><CONT>NA</CONT></RECORD>\n"
      "</RECORDS></ADX>\n";
  std::string in = scratch_.file("log.adx"), out = scratch_.file("filled.adx");
  tev::test::write_file(in, log);
  Outcome r = tev({"adif", in, "-o", out});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(tev::test::read_file(out), filled);
  EXPECT_NE(r.err.find("4 QSOs: 2 filled, 0 already complete, 1 not found, 1 skipped"), std::string::npos) << r.err;
  Outcome piped = tev_input({"adif", "-"}, log);
  EXPECT_EQ(piped.code, 1) << piped.err;
  EXPECT_EQ(piped.out, filled);
  // Filled again: nothing to add.
  tev::test::write_file(in, filled);
  Outcome again = tev({"adif", in});
  EXPECT_EQ(again.out, filled);
  EXPECT_NE(again.err.find("2 already complete"), std::string::npos) << again.err;
  // A damaged one writes nothing.
  tev::test::write_file(in, log.substr(0, log.size() - 10));
  tev::test::write_file(out, "an earlier log\n");
  Outcome cut = tev({"adif", in, "-o", out});
  EXPECT_EQ(cut.code, 5);
  EXPECT_NE(cut.err.find("XML: "), std::string::npos) << cut.err;
  EXPECT_EQ(tev::test::read_file(out), "an earlier log\n");
}

}  // namespace
}  // namespace proc_test
