// tevhttpd's town listing both ways, byte for byte: in front of a service
// that scans itself (the resident TEVAPI, and the engine behind a gate of
// this process) and of one that answers the scan functions as unknown (the
// listing then walks every record), on random sets with user entries, with
// limits and offsets that end listings inside a slice and across slices;
// each listing's total is the number of the set's records in the town,
// those with a user entry over them included (the listing shows them); and
// the name search's totals are those of the set, user entries or not.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/engine.h"
#include "tests/httpd/httpd_fixture.h"
#include "tests/service/inprocess_service.h"
#include "tools/writer/text_form.h"

namespace httpd_test {
namespace {

using proc_test::InProcessService;

std::string url_text(const std::string& s) {
  std::string out;
  for (char c : s) out += c == ' ' ? std::string("%20") : std::string(1, c);
  return out;
}

std::vector<std::string> targets(const tev::writer::DataSet& set) {
  std::map<std::pair<std::string, std::string>, int> towns;
  std::map<std::string, int> states;
  for (const auto& r : set.main) {
    ++towns[{r.city, r.state}];
    ++states[r.state];
  }
  std::pair<std::string, std::string> big;
  int most = 0;
  for (const auto& [t, n] : towns)
    if (n > most) {
      most = n;
      big = t;
    }
  std::string state;
  most = 0;
  for (const auto& [s, n] : states)
    if (n > most) {
      most = n;
      state = s;
    }
  const auto& ca = set.canada.front();
  std::string town = "/api/v1/town?city=" + url_text(big.first) + "&state=" + big.second;
  std::string all = "/api/v1/town?city=*&state=" + state;
  return {town,
          town + "&limit=3&offset=2",
          all + "&limit=1000",
          all + "&limit=17&offset=40",
          all + "&limit=5&offset=" + std::to_string(most - 3),
          "/api/v1/town?city=" + url_text(ca.city) + "&state=" + ca.state + "&canada=1",
          "/api/v1/town?city=*&state=" + ca.state + "&canada=1&limit=1000"};
}

// What each listing's total must be: the records of the set in the town
// (or state) asked, by the town the record itself holds.
long expected_total(const tev::writer::DataSet& set, const std::string& path) {
  auto arg = [&](const std::string& key) {
    std::size_t at = path.find(key + "=");
    std::string v = path.substr(at + key.size() + 1, path.find('&', at) - at - key.size() - 1);
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v.compare(i, 3, "%20") == 0) {
        out += ' ';
        i += 2;
      } else {
        out += v[i];
      }
    }
    return out;
  };
  const std::string city = arg("city"), state = arg("state");
  const auto& records = path.find("canada=1") != std::string::npos ? set.canada : set.main;
  long n = 0;
  for (const auto& r : records) n += r.state == state && (city == "*" || r.city == city);
  return n;
}

class TownDiffTest : public proc_test::ProcessTest {
 protected:
  void TearDown() override {
    ProcessTest::TearDown();
    tev::reset_engine();
  }
  std::vector<std::string> listings(const std::vector<std::string>& paths, int number) {
    HttpdProcess httpd;
    EXPECT_TRUE(httpd.start({"--service", std::to_string(number)}));
    std::vector<std::string> out;
    for (const std::string& p : paths) {
      // A listing is sent in pieces made off the worker's loop, each
      // resuming its connection; a resume the loop misses waits for the
      // loop's idle tick (a second), so a listing of many pieces would not
      // be done within the bound.
      HttpAnswer a = http_get(httpd.port(), p, "GET", {}, 2);
      out.push_back(std::to_string(a.status) + (a.done ? " done\n" : " cut\n") + a.body);
    }
    httpd.stop();
    return out;
  }
};

TEST_F(TownDiffTest, ServiceScanAndRecordWalkListTheSameBytes) {
  for (std::uint32_t seed : {5u, 23u}) {
    SCOPED_TRACE(seed);
    proc_test::TempDir dir;
    tev::writer::DataSet set = proc_test::random_scan_set(seed, 9000);
    proc_test::write_set(set, dir.path);
    std::vector<std::string> paths = targets(set);

    install({dir.path});
    std::vector<std::string> resident = listings(paths, 153);
    remove_all();

    tev::reset_engine();
    ASSERT_EQ(tev::load_data_files(dir.path.c_str()), nullptr);
    ASSERT_EQ(tev::userdb_load(dir.path.c_str()), nullptr);
    std::vector<std::string> scanned, walked;
    {
      InProcessService scans(runtime_.path, 154, true);
      scanned = listings(paths, 154);
      EXPECT_GT(scans.scans.load(), 0);
    }
    {
      InProcessService older(runtime_.path, 155, false);
      walked = listings(paths, 155);
      EXPECT_GT(older.refused.load(), 0);
      EXPECT_EQ(older.scans.load(), 0);
    }
    ASSERT_EQ(walked.size(), paths.size());
    std::string all;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(resident[i], walked[i]) << paths[i];
      EXPECT_EQ(scanned[i], walked[i]) << paths[i];
      EXPECT_EQ(walked[i].rfind("200 done\n", 0), 0u) << paths[i] << "\n" << walked[i].substr(0, 300);
      all += walked[i];
    }
    EXPECT_NE(all.find("\"user_entry\":\"applied\""), std::string::npos);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const std::string& body = walked[i].substr(walked[i].find('\n') + 1);
      ASSERT_TRUE(nlohmann::json::accept(body)) << paths[i];
      EXPECT_EQ(nlohmann::json::parse(body)["total"], expected_total(set, paths[i])) << paths[i];
    }
  }
}

TEST_F(TownDiffTest, NameTotalsAreTheSetsWithUserEntriesOverSome) {
  for (std::uint32_t seed : {5u, 23u, 41u}) {
    SCOPED_TRACE(seed);
    proc_test::TempDir dir;
    tev::writer::DataSet set = proc_test::random_scan_set(seed, 9000);
    proc_test::write_set(set, dir.path);
    // The holders of each surname without its suffix.
    std::map<std::string, long> holders;
    for (const auto& r : set.main) ++holders[tev::writer::split_suffix(tev::writer::store_form(r.surname)).base];
    // The surnames of the records a user entry lies over, and some others.
    std::set<std::string> asked;
    std::set<std::string> users;
    for (const auto& u : set.users) users.insert(u.call_sign);
    std::map<std::string, long> overlaid;
    for (const auto& r : set.main)
      if (users.count(r.call_sign) != 0) {
        std::string base = tev::writer::split_suffix(tev::writer::store_form(r.surname)).base;
        asked.insert(base);
        ++overlaid[base];
      }
    for (std::size_t i = 0; i < set.main.size(); i += 500)
      asked.insert(tev::writer::split_suffix(tev::writer::store_form(set.main[i].surname)).base);
    asked.insert("AAAAAA");
    asked.insert("ZZZZZZ");

    install({dir.path});
    HttpdProcess httpd;
    ASSERT_TRUE(httpd.start({"--service", "153"}));
    for (const std::string& surname : asked) {
      HttpAnswer a = http_get(httpd.port(), "/api/v1/name?surname=" + url_text(surname) + "&limit=1", "GET", {}, 10);
      ASSERT_EQ(a.status, 200) << surname << "\n" << a.body;
      nlohmann::json j = nlohmann::json::parse(a.body);
      // Holders with a user entry over them count too, a run made of
      // them alone included.
      EXPECT_EQ(j["total"], holders[surname]) << surname << " (" << overlaid[surname] << " with an entry)";
    }
    httpd.stop();
    remove_all();
  }
}

}  // namespace
}  // namespace httpd_test
