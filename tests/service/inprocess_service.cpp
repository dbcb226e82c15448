/*
 * Runs the engine inside the test process behind a gate socket, and builds random data sets for
 * scan tests. The constructor opens the socket and starts a thread that hands each call to a
 * handler, which either refuses a scan function or passes the call to the engine. The handler
 * counts calls in the object's atomics, so a test can read them while the thread runs. The
 * destructor ends the thread through a pipe.
 */
#include "tests/service/inprocess_service.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "platform/call_gate.h"
#include "service/engine.h"
#include "service/protocol.h"

namespace proc_test {

namespace {

struct Counters {
  Scans knows;
  std::atomic<long>* scans;
  std::atomic<long>* texts;
  std::atomic<long>* refused;
  std::atomic<long>* getrecords;
};

tev::platform::GateVerdict serve(tev::platform::GateCall& c, void* context) {
  auto* s = static_cast<Counters*>(context);
  std::uint8_t request[tev::request_block_size] = {};
  std::uint8_t reply[tev::reply_block_size] = {};
  // The blocks start zeroed, so a request shorter than the full block reads as zeros behind its
  // end; lq and lr must not exceed the block sizes.
  std::memcpy(request, c.request, static_cast<std::size_t>(c.lq));
  std::memcpy(reply, c.reply, static_cast<std::size_t>(c.lr));
  bool scan = request[0] == tev::fn_scantown || request[0] == tev::fn_scanstate;
  bool texts = request[0] == tev::fn_scantexts;
  if (request[0] == tev::fn_getrecord) ++*s->getrecords;
  if ((scan && s->knows == Scans::none) || (texts && s->knows != Scans::all)) {
    ++*s->refused;
    // The unknown-function reply: status 3 and bytes 2 and 3 cleared, while byte 1 and the rest go
    // back as the caller sent them.
    reply[0] = 3;
    reply[2] = reply[3] = 0;
  } else {
    if (scan) ++*s->scans;
    if (texts) ++*s->texts;
    tev::service_pass(request, reply);
  }
  std::memcpy(c.reply, reply, static_cast<std::size_t>(c.lr));
  return tev::platform::GateVerdict::serve_on;
}

}  // namespace

InProcessService::InProcessService(const std::string& runtime_dir, int number, bool knows_scans)
    : InProcessService(runtime_dir, number, knows_scans ? Scans::all : Scans::none) {}

InProcessService::InProcessService(const std::string& runtime_dir, int number, Scans knows) : knows_(knows) {
  path_ = runtime_dir + "/" + tev::platform::gate_socket_name(number);
  // A socket file left under this name would keep the new one from being bound.
  unlink(path_.c_str());
  listen_fd_ = tev::platform::gate_listen(path_);
  EXPECT_GE(listen_fd_, 0) << path_ << ": " << std::strerror(errno);
  EXPECT_EQ(pipe(stop_), 0);
  tev::platform::GateServerOptions o;
  o.stop_fd = stop_[0];
  // Outlives the constructor because the thread uses it; the thread frees it once serving ends.
  auto* counters = new Counters{knows_, &scans, &texts, &refused, &getrecords};
  thread_ = std::thread([this, o, counters] {
    tev::platform::serve_gate(listen_fd_, serve, counters, o);
    delete counters;
  });
}

InProcessService::~InProcessService() {
  // The byte makes stop_fd readable; the join must come before the closes, as the thread still
  // uses these descriptors and the counters.
  if (write(stop_[1], "x", 1) != 1) ADD_FAILURE();
  thread_.join();
  close(listen_fd_);
  close(stop_[0]);
  close(stop_[1]);
  unlink(path_.c_str());
}

// A synthetic set with user entries over some records of the busiest
// towns, texts of every length the entry takes.
DataSet random_scan_set(std::uint32_t seed, long records) {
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
  // These pointers into set.main stay valid because only set.users grows below.
  std::vector<const tev::writer::Record*> busy;  // half of the entries go there
  for (const auto& r : set.main)
    if (r.state == top) busy.push_back(&r);
  for (int i = 0; i < 60; ++i) {
    const tev::writer::Record& r = i % 2 == 0 ? *busy[rng() % busy.size()] : set.main[rng() % set.main.size()];
    // A call sign drawn twice is skipped, so fewer than 60 entries may be added.
    if (!taken.insert(r.call_sign).second) continue;
    tev::writer::UserEntry u;
    u.call_sign = r.call_sign;
    // The 26-letter surname is cut to 24, ending in TWENTY.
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

}  // namespace proc_test
