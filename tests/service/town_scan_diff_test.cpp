// The town listing both ways, line for line: TOWNSCAN and `tev town` against
// a service that scans itself (the resident TEVAPI, and the engine behind
// a gate in this process) and against one that does not know the scan
// functions, as an older service answers them (the clients then walk every
// record). Random data sets, with user data base entries laid over records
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

#include "platform/call_gate.h"
#include "service/engine.h"
#include "service/protocol.h"
#include "tests/service/proc_fixture.h"

namespace proc_test {
namespace {

// The engine of this process behind a gate of its own, under a multiplex
// number: everything served as TEVAPI serves it, or with the scan
// functions answered as unknown.
class InProcessService {
 public:
  InProcessService(const std::string& runtime_dir, int number, bool knows_scans) : knows_scans_(knows_scans) {
    path_ = runtime_dir + "/" + tev::platform::gate_socket_name(number);
    unlink(path_.c_str());
    listen_fd_ = tev::platform::gate_listen(path_);
    EXPECT_GE(listen_fd_, 0) << runtime_dir << " " << std::strerror(errno);
    EXPECT_EQ(pipe(stop_), 0);
    tev::platform::GateServerOptions o;
    o.stop_fd = stop_[0];
    thread_ = std::thread([this, o] { tev::platform::serve_gate(listen_fd_, serve, this, o); });
  }
  ~InProcessService() {
    if (write(stop_[1], "x", 1) != 1) ADD_FAILURE();
    thread_.join();
    close(listen_fd_);
    close(stop_[0]);
    close(stop_[1]);
    unlink(path_.c_str());
  }
  std::atomic<long> scans{0};      // scan calls served
  std::atomic<long> refused{0};    // scan calls answered as unknown
  std::atomic<long> getrecords{0};

 private:
  static tev::platform::GateVerdict serve(tev::platform::GateCall& c, void* self) {
    auto* s = static_cast<InProcessService*>(self);
    std::uint8_t request[tev::request_block_size] = {};
    std::uint8_t reply[tev::reply_block_size] = {};
    std::memcpy(request, c.request, static_cast<std::size_t>(c.lq));
    std::memcpy(reply, c.reply, static_cast<std::size_t>(c.lr));
    bool scan = request[0] == tev::fn_scantown || request[0] == tev::fn_scanstate;
    if (request[0] == tev::fn_getrecord) ++s->getrecords;
    if (scan && !s->knows_scans_) {
      ++s->refused;
      reply[0] = 3;
      reply[2] = reply[3] = 0;
    } else {
      if (scan) ++s->scans;
      tev::service_pass(request, reply);
    }
    std::memcpy(c.reply, reply, static_cast<std::size_t>(c.lr));
    return tev::platform::GateVerdict::serve_on;
  }

  bool knows_scans_;
  std::string path_;
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

// A synthetic set with user entries over some records of the busiest
// towns, texts of every length the entry takes.
DataSet random_set(std::uint32_t seed, long records) {
  DataSet set = tev::writer::synthetic_data_set(records, seed);
  std::mt19937 rng(seed);
  std::set<std::string> taken;
  for (const auto& u : set.users) taken.insert(u.call_sign);
  const char* const surnames[] = {"X", "OVERLAID", "AVERYLONGSURNAMEOFTWENTYFO", "DE LA CRUZ"};
  const char* const streets[] = {"1 A ST", "12345 A STREET NAME OF THIRTY FIVE CH", ""};
  std::map<std::string, int> states;
  for (const auto& r : set.main) ++states[r.state];
  std::string top = std::max_element(states.begin(), states.end(), [](const auto& a, const auto& b) {
                      return a.second < b.second;
                    })->first;
  std::vector<const tev::writer::Record*> busy;  // half of the entries go there
  for (const auto& r : set.main)
    if (r.state == top) busy.push_back(&r);
  for (int i = 0; i < 60; ++i) {
    const tev::writer::Record& r = i % 2 == 0 ? *busy[rng() % busy.size()] : set.main[rng() % set.main.size()];
    if (!taken.insert(r.call_sign).second) continue;
    tev::writer::UserEntry u;
    u.call_sign = r.call_sign;
    u.surname = std::string(surnames[rng() % 4]).substr(0, 24);
    u.given_name = i % 3 == 0 ? "" : "GIVENNAMEXY";
    u.initial = i % 2 == 0 ? "Q" : "";
    u.street = std::string(streets[rng() % 3]).substr(0, 35);
    u.city = "SOMEWHERE";
    u.state = "ZZ";
    u.postal_code = i % 4 == 0 ? "" : "12345";
    set.users.push_back(u);
  }
  return set;
}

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
    DataSet set = random_set(seed, 2000 + 4000 * (seed % 3));
    write_set(set, dir.path);
    std::vector<Query> qs = queries(set, seed);

    install({dir.path});
    std::vector<std::string> resident = listings(qs, 153);
    remove_all();

    tev::reset_engine();
    ASSERT_EQ(tev::load_data_files(dir.path.c_str()), nullptr);
    ASSERT_EQ(tev::userdb_load(dir.path.c_str()), nullptr);
    std::vector<std::string> scanned, walked;
    {
      InProcessService scans(runtime_.path, 154, true);
      scanned = listings(qs, 154);
      EXPECT_GT(scans.scans.load(), 0);
      EXPECT_EQ(scans.refused.load(), 0);
    }
    {
      InProcessService older(runtime_.path, 155, false);
      walked = listings(qs, 155);
      EXPECT_GT(older.refused.load(), 0);
      EXPECT_EQ(older.scans.load(), 0);
      EXPECT_GT(older.getrecords.load(), static_cast<long>(set.main.size()));
    }
    ASSERT_EQ(resident.size(), walked.size());
    for (std::size_t i = 0; i < walked.size(); ++i) {
      EXPECT_EQ(scanned[i], walked[i]) << "query " << i / 2 << (i % 2 == 0 ? " TOWNSCAN" : " tev");
      EXPECT_EQ(resident[i], walked[i]) << "query " << i / 2 << (i % 2 == 0 ? " TOWNSCAN" : " tev");
    }
    // The listings are not empty: matches, user entries among them.
    std::string all;
    for (const std::string& s : walked) all += s;
    EXPECT_NE(all.find("OVERLAID"), std::string::npos);
  }
}

}  // namespace
}  // namespace proc_test
