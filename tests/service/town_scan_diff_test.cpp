// The town listing every way, line for line: TOWNSCAN and `tev town` against
// a service that scans itself (the resident TEVAPI, and the engine behind
// a gate in this process: TOWNSCAN then has the texts made with the scan),
// against one that scans but does not make the listing texts, and against
// one that does not know the scan functions, as older services answer them
// (the clients then walk every record). Random data sets, with user data base entries laid over records
// of the towns listed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "service/engine.h"
#include "tests/service/inprocess_service.h"

namespace proc_test {
namespace {

struct Query {
  std::vector<std::string> townscan;  // arguments
  std::vector<std::string> tev;
};

std::vector<Query> queries(const DataSet& set, std::uint32_t seed) {
  std::map<std::pair<std::string, std::string>, int> towns;
  std::map<std::string, int> states;
  for (const auto& r : set.main) {
    ++towns[{r.city, r.state}];
    ++states[r.state];
  }
  auto smallest = std::min_element(towns.begin(), towns.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
  auto largest = std::max_element(towns.begin(), towns.end(),
                                  [](const auto& a, const auto& b) { return a.second < b.second; });
  auto state = std::max_element(states.begin(), states.end(),
                                [](const auto& a, const auto& b) { return a.second < b.second; });
  auto other = std::next(towns.begin(), static_cast<long>(seed * 7919 % towns.size()));
  std::vector<Query> q;
  for (auto t : {smallest, largest, other})
    q.push_back({{t->first.first, t->first.second}, {"town", t->first.first, t->first.second}});
  q.push_back({{"*", state->first}, {"town", "*", state->first}});
  q.push_back({{"*", set.main[seed % set.main.size()].state}, {"town", "*", set.main[seed % set.main.size()].state, "--format", "csv"}});
  const auto& ca = set.canada[seed % set.canada.size()];
  q.push_back({{"/v", ca.city, ca.state}, {"town", "--canada", ca.city, ca.state}});
  q.push_back({{"/v", "*", ca.state}, {"town", "--canada", "*", ca.state, "--format", "json"}});
  q.push_back({{"NOWHERE AT ALL", state->first}, {"town", "NOWHERE AT ALL", state->first}});
  return q;
}

class TownScanDiffTest : public ProcessTest {
 protected:
  void TearDown() override {
    ProcessTest::TearDown();
    tev::reset_engine();
  }
  // Output and exit code of every query against the service under number.
  std::vector<std::string> listings(const std::vector<Query>& qs, int number) {
    std::vector<std::string> out;
    std::vector<std::string> env = {"TEVAPI=" + std::to_string(number)};
    for (const Query& q : qs) {
      Outcome t = townscan(q.townscan, env);
      out.push_back(std::to_string(t.code) + "\n" + t.out);
      std::vector<std::string> argv = {bin("tev")};
      argv.insert(argv.end(), q.tev.begin(), q.tev.end());
      Outcome v = run(argv, env);
      out.push_back(std::to_string(v.code) + "\n" + v.out + v.err);
    }
    return out;
  }
};

TEST_F(TownScanDiffTest, ServiceScanAndRecordWalkListTheSameLines) {
  for (std::uint32_t seed : {3u, 17u, 40u}) {
    SCOPED_TRACE(seed);
    TempDir dir;
    DataSet set = random_scan_set(seed, 2000 + 4000 * (seed % 3));
    write_set(set, dir.path);
    std::vector<Query> qs = queries(set, seed);

    install({dir.path});
    std::vector<std::string> resident = listings(qs, 153);
    remove_all();

    tev::reset_engine();
    ASSERT_EQ(tev::load_data_files(dir.path.c_str()), nullptr);
    ASSERT_EQ(tev::userdb_load(dir.path.c_str()), nullptr);
    std::vector<std::string> scanned, numbered, walked;
    {
      InProcessService scans(runtime_.path, 154, Scans::all);
      scanned = listings(qs, 154);
      EXPECT_GT(scans.texts.load(), 0);
      EXPECT_GT(scans.scans.load(), 0);  // tev town
      EXPECT_EQ(scans.refused.load(), 0);
    }
    {
      InProcessService older(runtime_.path, 156, Scans::without_texts);
      numbered = listings(qs, 156);
      EXPECT_GT(older.refused.load(), 0);
      EXPECT_EQ(older.texts.load(), 0);
      EXPECT_GT(older.scans.load(), 0);
    }
    {
      InProcessService older(runtime_.path, 155, Scans::none);
      walked = listings(qs, 155);
      EXPECT_GT(older.refused.load(), 0);
      EXPECT_EQ(older.scans.load(), 0);
      EXPECT_EQ(older.texts.load(), 0);
      EXPECT_GT(older.getrecords.load(), static_cast<long>(set.main.size()));
    }
    ASSERT_EQ(resident.size(), walked.size());
    for (std::size_t i = 0; i < walked.size(); ++i) {
      EXPECT_EQ(scanned[i], walked[i]) << "query " << i / 2 << (i % 2 == 0 ? " TOWNSCAN" : " tev");
      EXPECT_EQ(numbered[i], walked[i]) << "query " << i / 2 << (i % 2 == 0 ? " TOWNSCAN" : " tev");
      EXPECT_EQ(resident[i], walked[i]) << "query " << i / 2 << (i % 2 == 0 ? " TOWNSCAN" : " tev");
    }
    // The listings are not empty: matches, user entries among them.
    std::string all;
    for (const std::string& s : walked) all += s;
    EXPECT_NE(all.find("OVERLAID"), std::string::npos);
  }
}

// A date file cut short once the set is loaded: the listing stops with the
// service's error at the same record both ways, after the same lines.
TEST_F(TownScanDiffTest, CutDateFileEndsBothWaysAtTheSameRecord) {
  TempDir dir;
  DataSet set = random_scan_set(9, 6000);
  write_set(set, dir.path);
  std::vector<Query> qs = queries(set, 9);
  long keep = 144 + 9 * 4000 / 8;  // birth days of the first 4000 records
  TempDir cut;  // the resident copy gets its own set, cut the same way
  write_set(set, cut.path);

  install({cut.path});
  ASSERT_EQ(truncate((cut.path + "/TEVDBB.DAT").c_str(), keep), 0);
  std::vector<std::string> resident = listings(qs, 153);
  remove_all();

  tev::reset_engine();
  ASSERT_EQ(tev::load_data_files(dir.path.c_str()), nullptr);
  ASSERT_EQ(tev::userdb_load(dir.path.c_str()), nullptr);
  ASSERT_EQ(truncate((dir.path + "/TEVDBB.DAT").c_str(), keep), 0);
  std::vector<std::string> walked, scanned, numbered;
  {
    InProcessService older(runtime_.path, 155, Scans::none);
    walked = listings(qs, 155);
  }
  {
    InProcessService scans(runtime_.path, 154, Scans::all);
    scanned = listings(qs, 154);
    EXPECT_GT(scans.texts.load(), 0);
  }
  {
    InProcessService older(runtime_.path, 156, Scans::without_texts);
    numbered = listings(qs, 156);
  }
  int failures = 0;
  for (std::size_t i = 0; i < walked.size(); ++i) {
    EXPECT_EQ(resident[i], walked[i]) << "query " << i / 2 << (i % 2 == 0 ? " TOWNSCAN" : " tev");
    EXPECT_EQ(scanned[i], walked[i]) << "query " << i / 2 << (i % 2 == 0 ? " TOWNSCAN" : " tev");
    EXPECT_EQ(numbered[i], walked[i]) << "query " << i / 2 << (i % 2 == 0 ? " TOWNSCAN" : " tev");
    if (walked[i].find("*** Unexpected TEVAPI error 4") != std::string::npos) ++failures;
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace proc_test
