// The listings' totals from the real tevhttpd before a real TEVAPI: a town
// listing's total on its first, middle and last pages and past its end, an
// empty town; a name's holders counted in the name index's own order
// (surname without suffix, given name, initial, suffix), so that a surname
// with a generational suffix counts with its surname.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/httpd/httpd_fixture.h"

namespace httpd_test {
namespace {

using json = nlohmann::json;
using proc_test::rec;

class Totals : public proc_test::ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    tev::writer::DataSet set = proc_test::town_set();
    // clang-format off
    for (const auto& r : {
      //  call     class surname      given   init street       city      state zip
      rec("K1SMA", 'G', "SMITH",     "ADAM",  "",  "1 A ST",    "DOVER",  "DE", "19901"),
      rec("K1SMB", 'G', "SMITH JR",  "ADAM",  "Q", "2 A ST",    "DOVER",  "DE", "19901"),
      rec("K1SMC", 'G', "SMITH JR",  "JOHN",  "",  "3 A ST",    "DOVER",  "DE", "19901"),
      rec("K1SMD", 'G', "SMITHE",    "BOB",   "",  "4 A ST",    "DOVER",  "DE", "19901"),
      rec("K1SME", 'G', "SMITH III", "ZED",   "",  "5 A ST",    "LEWES",  "DE", "19958"),
    }) set.main.push_back(r);
    // clang-format on
    for (int i = 0; i < 23; ++i) {
      char call[8];
      std::snprintf(call, sizeof call, "W3D%c%c", 'A' + i / 26, 'A' + i % 26);
      set.main.push_back(rec(call, 'T', "DOVERMAN", "EVE", "", std::to_string(i + 1) + " B ST", "DOVER", "DE", "19901"));
    }
    ASSERT_NO_FATAL_FAILURE(proc_test::write_set(set, data_.path));
    ASSERT_NO_FATAL_FAILURE(install({data_.path}));
    ASSERT_TRUE(server_.start()) << server_.log();
  }
  void TearDown() override {
    EXPECT_EQ(server_.stop(), 0);
    ProcessTest::TearDown();
  }
  json get(const std::string& target) {
    HttpAnswer a = http_get(server_.port(), target);
    EXPECT_EQ(a.status, 200) << target << "\n" << a.body;
    EXPECT_TRUE(a.done) << target;
    return json::accept(a.body) ? json::parse(a.body) : json();
  }
  HttpdProcess server_;
};

struct Case {
  const char* target;
  std::size_t records;
  bool more;
  int total;
};

TEST_F(Totals, TownPagesAndAnEmptyTown) {
  // DOVER, DE: 4 + 23 = 27 records; LEWES one more in the state.
  const Case cases[] = {
      {"/api/v1/town?city=DOVER&state=DE&limit=10", 10, true, 27},
      {"/api/v1/town?city=dover&state=de&limit=10&offset=10", 10, true, 27},
      {"/api/v1/town?city=DOVER&state=DE&limit=10&offset=20", 7, false, 27},
      {"/api/v1/town?city=DOVER&state=DE&limit=10&offset=27", 0, false, 27},
      {"/api/v1/town?city=DOVER&state=DE&limit=10&offset=300", 0, false, 27},
      {"/api/v1/town?city=*&state=DE&limit=10&offset=20", 8, false, 28},
      {"/api/v1/town?city=SALEM&state=DE", 0, false, 0},  // a town of MA and OR
      {"/api/v1/town?city=LEWES&state=DE&limit=1", 1, false, 1},
  };
  for (int round = 0; round < 2; ++round) {  // counted, then kept for the load
    for (const Case& c : cases) {
      json j = get(c.target);
      EXPECT_EQ(j["records"].size(), c.records) << c.target;
      EXPECT_EQ(j["more"], c.more) << c.target;
      EXPECT_EQ(j["total"], c.total) << c.target;
    }
  }
}

TEST_F(Totals, NamesInTheNameIndexOrder) {
  const Case cases[] = {
      {"/api/v1/name?surname=SMITH&limit=25", 6, false, 6},  // 2 of town_set, SMITH, 2 SMITH JR, SMITH III
      {"/api/v1/name?surname=smith&given=john&limit=25", 3, false, 3},
      {"/api/v1/name?surname=SMITH&given=ADAM&limit=25", 2, false, 2},
      {"/api/v1/name?surname=SMITH%20JR&given=ADAM&initial=Q&limit=25", 1, false, 1},
      {"/api/v1/name?surname=SMITH%20JR&given=ADAM&initial=R&limit=25", 0, false, 0},
      {"/api/v1/name?surname=SMITHE&limit=25", 1, false, 1},
      {"/api/v1/name?surname=SMIT&limit=25", 0, false, 0},
      {"/api/v1/name?surname=DOVERMAN&limit=10", 10, true, 23},
      {"/api/v1/name?surname=DOVERMAN&limit=10&offset=10", 10, true, 23},
      {"/api/v1/name?surname=DOVERMAN&limit=10&offset=20", 3, false, 23},
      {"/api/v1/name?surname=WONG&canada=1&limit=10", 1, false, 1},
      {"/api/v1/name?surname=AAAA&limit=10", 0, false, 0},
      {"/api/v1/name?surname=ZZZZ&limit=10", 0, false, 0},
  };
  for (const Case& c : cases) {
    json j = get(c.target);
    EXPECT_EQ(j["records"].size(), c.records) << c.target;
    EXPECT_EQ(j["more"], c.more) << c.target;
    EXPECT_EQ(j["total"], c.total) << c.target;
  }
  // The pages follow one another in name order without a gap.
  json p1 = get("/api/v1/name?surname=DOVERMAN&limit=10");
  json p3 = get("/api/v1/name?surname=DOVERMAN&limit=10&offset=20");
  EXPECT_EQ(p3["records"][0]["name_position"].get<int>(), p1["records"][0]["name_position"].get<int>() + 20);
  EXPECT_EQ(p1["position"], p1["records"][0]["name_position"]);
  // The neighbours' answer carries the same total.
  EXPECT_EQ(get("/api/v1/name?surname=SMITH&given=JOHN&around=1")["total"], 3);
}

}  // namespace
}  // namespace httpd_test
