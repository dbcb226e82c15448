// Calls through the call gate's socket to a resident TEVAPI:
//   - calls per second with 1, 4, 16 and 64 clients at once, each on its own
//     connection, one call at a time (what CALLDUMP does) and each keeping
//     128 calls in flight (what a scanning client does);
//   - one call at a time with 1 and 16 clients while 200 other connections
//     hold replies they never read;
//   - a fixed number of such calls, for counting system calls per call;
//   - the latency of single findcall calls from one connection, alone
//     (the baseline), while another connection scans the whole set with
//     2048 getrecord calls in flight, and while it scans with the service's
//     scan calls (scantown of the town of record 0, two calls in flight as the
//     town scan keeps them, each
//     looking at a whole slice), and while it lists every town of the
//     state of record 0 with the service's listing calls (function 69, as
//     TOWNSCAN lists: clients/scan, its pieces and calls in flight), as
//     p50/p99/max counters in microseconds.
// TEVAPI must be resident under 153 in $XDG_RUNTIME_DIR; bench/service/run
// starts it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clients/scan/town_scan.h"
#include "platform/call_gate.h"

namespace {

using Gate = std::unique_ptr<tev::platform::GateClient>;

// getrecord of record n with the skip mask, the scan's request.
void getrecord(std::uint8_t* q, std::uint32_t n, std::uint16_t mask = 127) {
  std::memset(q, 0, 10);
  q[0] = 5;
  q[4] = static_cast<std::uint8_t>(mask);
  q[5] = static_cast<std::uint8_t>(mask >> 8);
  q[6] = static_cast<std::uint8_t>(n);
  q[7] = static_cast<std::uint8_t>(n >> 8);
  q[8] = static_cast<std::uint8_t>(n >> 16);
  q[9] = static_cast<std::uint8_t>(n >> 24);
}

Gate connect_or_skip(benchmark::State& state) {
  Gate gate = tev::platform::connect_gate(153, nullptr);
  if (!gate || !gate->install_check()) {
    state.SkipWithError("TEVAPI is not resident under 153");
    return nullptr;
  }
  return gate;
}

void BM_CallsOneAtATime(benchmark::State& state) {
  Gate gate = connect_or_skip(state);
  if (!gate) return;
  std::uint8_t q[10], r[164] = {0};
  std::uint32_t n = static_cast<std::uint32_t>(state.thread_index()) * 7919u;
  for (auto _ : state) {
    getrecord(q, n++ % 100000u);
    gate->send_call(1, q, sizeof q, r, sizeof r);
    if (!gate->receive_reply(r, sizeof r) || r[0] != 0) {
      state.SkipWithError("call failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallsOneAtATime)->Threads(1)->Threads(4)->Threads(16)->Threads(64)->UseRealTime();
// A fixed number of calls per client, for counting the service's system
// calls per call (bench/service/run runs these under perf stat).
BENCHMARK(BM_CallsOneAtATime)
    ->Name("BM_CountedOneAtATime")
    ->Iterations(5000)
    ->Threads(1)
    ->Threads(16)
    ->Threads(64)
    ->UseRealTime();

// Connections that each write calls until the socket takes no more and
// never read a reply: the service holds their replies and waits for room.
std::vector<int> open_slow_readers(int count) {
  std::vector<int> fds;
  tev::platform::RuntimeDir dir = tev::platform::runtime_dir(false);
  if (!dir.ok) return fds;
  const std::string path = dir.path + "/" + tev::platform::gate_socket_name(153);
  std::vector<std::uint8_t> burst;
  for (std::uint32_t n = 0; burst.size() < 64 * 1024; ++n) {
    std::uint8_t q[64] = {0};
    getrecord(q, n % 1000u);
    burst.push_back(1);
    burst.push_back(64);
    burst.insert(burst.end(), q, q + 64);
    burst.push_back(164);
    burst.insert(burst.end(), 164, 0);
  }
  std::vector<std::size_t> at;
  for (int i = 0; i < count; ++i) {
    int fd = tev::platform::gate_connect_path(path);
    if (fd < 0) break;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fds.push_back(fd);
    at.push_back(0);
  }
  for (int quiet = 0, round = 0; quiet < 5 && round < 400; ++round) {
    std::size_t moved = 0;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      for (;;) {
        ssize_t n = send(fds[i], burst.data() + at[i], burst.size() - at[i], MSG_NOSIGNAL);
        if (n <= 0) break;
        moved += static_cast<std::size_t>(n);
        at[i] = (at[i] + static_cast<std::size_t>(n)) % burst.size();
      }
    }
    quiet = moved == 0 ? quiet + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return fds;
}

// One call at a time while range(0) other connections hold replies they do
// not read (opened by the first client before the clients start).
void BM_CallsBesideSlowReaders(benchmark::State& state) {
  static std::vector<int> slow;
  if (state.thread_index() == 0) slow = open_slow_readers(static_cast<int>(state.range(0)));
  Gate gate = connect_or_skip(state);
  if (!gate) return;
  std::uint8_t q[10], r[164] = {0};
  std::uint32_t n = static_cast<std::uint32_t>(state.thread_index()) * 7919u;
  for (auto _ : state) {
    getrecord(q, n++ % 100000u);
    gate->send_call(1, q, sizeof q, r, sizeof r);
    if (!gate->receive_reply(r, sizeof r) || r[0] != 0) {
      state.SkipWithError("call failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    for (int fd : slow) close(fd);
    slow.clear();
  }
}
BENCHMARK(BM_CallsBesideSlowReaders)->Arg(200)->Threads(1)->Threads(16)->UseRealTime();

void BM_CallsInFlight(benchmark::State& state) {
  Gate gate = connect_or_skip(state);
  if (!gate) return;
  const int window = static_cast<int>(state.range(0));
  std::uint8_t q[10], r[164] = {0};
  std::uint32_t n = static_cast<std::uint32_t>(state.thread_index()) * 7919u;
  for (auto _ : state) {
    for (int i = 0; i < window; ++i) {
      getrecord(q, n++ % 100000u);
      gate->send_call(1, q, sizeof q, r, sizeof r);
    }
    for (int i = 0; i < window; ++i) {
      if (!gate->receive_reply(r, sizeof r) || r[0] != 0) {
        state.SkipWithError("call failed");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * window);
}
BENCHMARK(BM_CallsInFlight)->Arg(128)->Threads(1)->Threads(4)->Threads(16)->Threads(64)->UseRealTime();
BENCHMARK(BM_CallsInFlight)->Name("BM_CountedInFlight")->Arg(128)->Iterations(1000)->Threads(16)->UseRealTime();

std::uint32_t record_count(tev::platform::GateClient& gate) {
  std::uint8_t q[4] = {2, 0, 0, 0}, r[8] = {0};
  gate.send_call(1, q, sizeof q, r, sizeof r);
  if (!gate.receive_reply(r, sizeof r) || r[0] != 0) return 0;
  return r[4] | r[5] << 8 | r[6] << 16 | static_cast<std::uint32_t>(r[7]) << 24;
}

// Call signs of records spread over the set, as findcall requests.
std::vector<std::vector<std::uint8_t>> findcall_requests(tev::platform::GateClient& gate,
                                                          std::uint32_t count, int how_many) {
  std::vector<std::vector<std::uint8_t>> out;
  for (int i = 0; i < how_many; ++i) {
    std::uint8_t q[10], r[164] = {0};
    getrecord(q, static_cast<std::uint32_t>((static_cast<std::uint64_t>(count) * i) / how_many), 0x7F);
    gate.send_call(1, q, sizeof q, r, sizeof r);
    if (!gate.receive_reply(r, sizeof r) || r[0] != 0) break;
    std::vector<std::uint8_t> f(13, 0);
    f[0] = 4;
    int k = 6;
    for (int j = 40; j < 46; ++j)
      if (r[j] != ' ' && r[j] != 0) f[static_cast<std::size_t>(k++)] = r[j];
    out.push_back(f);
  }
  return out;
}

// Scans every record with getrecord (texts skipped), window calls in
// flight, over and over until told to stop.
void scan_until(std::atomic<bool>* stop, std::atomic<long>* scanned, std::uint32_t count) {
  Gate gate = tev::platform::connect_gate(153, nullptr);
  if (!gate || count == 0) return;
  constexpr int window = 2048, batch = 256;
  std::uint8_t q[10], r[32] = {0};
  std::uint32_t next = 0;
  for (int i = 0; i < window; ++i) {
    getrecord(q, next++ % count);
    gate->send_call(1, q, sizeof q, r, sizeof r);
  }
  while (!stop->load(std::memory_order_relaxed)) {
    for (int i = 0; i < batch; ++i)
      if (!gate->receive_reply(r, sizeof r)) return;
    for (int i = 0; i < batch; ++i) {
      getrecord(q, next++ % count);
      gate->send_call(1, q, sizeof q, r, sizeof r);
    }
    scanned->fetch_add(batch, std::memory_order_relaxed);
  }
  for (int i = 0; i < window; ++i) gate->receive_reply(r, sizeof r);
}

// The city and state codes of record 0: a town, whose few records leave
// each scan call the whole of its slice to look at (the longest calls).
bool first_town(tev::platform::GateClient& gate, std::uint32_t* city, std::uint32_t* state) {
  std::uint8_t q[10], r[164] = {0};
  getrecord(q, 0);
  gate.send_call(1, q, sizeof q, r, sizeof r);
  if (!gate.receive_reply(r, sizeof r) || r[0] != 0) return false;
  std::memcpy(city, r + 24, 4);  // little-endian host
  std::memcpy(state, r + 28, 4);
  return true;
}

// scantown over [first, first + count), into a 164-byte reply.
void scantown(std::uint8_t* q, std::uint32_t first, std::uint32_t count, std::uint32_t city, std::uint32_t state) {
  std::memset(q, 0, 24);
  q[0] = 64;
  q[4] = 164;
  std::memcpy(q + 8, &first, 4);
  std::memcpy(q + 12, &count, 4);
  std::memcpy(q + 16, &state, 4);
  std::memcpy(q + 20, &city, 4);
}

// Scans every record with the service's scan calls, two in flight, each
// over the rest of the set from where the last reply ended, over and over.
void service_scan_until(std::atomic<bool>* stop, std::atomic<long>* scanned, std::uint32_t count) {
  Gate gate = tev::platform::connect_gate(153, nullptr);
  if (!gate || count == 0) return;
  std::uint32_t city = 0, state = 0;
  if (!first_town(*gate, &city, &state)) return;
  constexpr std::uint32_t piece = 4096;
  constexpr int depth = 2;
  std::uint8_t q[24], r[164] = {0};
  std::uint32_t next = 0;
  auto send = [&] {
    std::uint32_t n = count - next < piece ? count - next : piece;
    scantown(q, next, n, city, state);
    gate->send_call(1, q, sizeof q, r, sizeof r);
    next = next + n >= count ? 0 : next + n;
  };
  for (int i = 0; i < depth; ++i) send();
  while (!stop->load(std::memory_order_relaxed)) {
    if (!gate->receive_reply(r, sizeof r) || r[0] != 0) return;
    scanned->fetch_add(1, std::memory_order_relaxed);
    send();
  }
  for (int i = 0; i < depth; ++i) gate->receive_reply(r, sizeof r);
}

// Lists every town of the state of record 0 with the listing calls, as
// TOWNSCAN does, over and over; scanned counts the calls.
void listing_until(std::atomic<bool>* stop, std::atomic<long>* scanned, std::uint32_t count) {
  std::unique_ptr<tev_handle, decltype(&tev_close)> h(tev_open(153), tev_close);
  if (!h || count == 0) return;
  tev_record r0;
  if (tev_getrecord(h.get(), TEV_DB_MAIN, 0, TEV_SKIP_ALL, &r0) != TEV_OK) return;
  tev::clients::TownCriteria c;
  c.any_town = true;
  c.state_code = r0.state_code;
  struct Count : tev::clients::TownLineSink {
    std::atomic<bool>* stop;
    std::atomic<long>* scanned;
    bool enter(std::uint32_t) override { return !stop->load(std::memory_order_relaxed); }
    void line(const tev::clients::TownLine&) override { scanned->fetch_add(1, std::memory_order_relaxed); }
  } sink;
  sink.stop = stop;
  sink.scanned = scanned;
  while (!stop->load(std::memory_order_relaxed))
    if (tev::clients::list_town_lines(h.get(), c, count, sink).status != TEV_OK) return;
}

// findcall one at a time; range(0) = 1: while another connection scans
// with getrecord calls, 2: with the service's scan calls, 3: while it
// lists with the listing calls.
void BM_FindcallLatency(benchmark::State& state) {
  Gate gate = connect_or_skip(state);
  if (!gate) return;
  std::uint32_t count = record_count(*gate);
  std::vector<std::vector<std::uint8_t>> calls = findcall_requests(*gate, count, 64);
  if (calls.empty()) {
    state.SkipWithError("no call signs");
    return;
  }
  std::atomic<bool> stop{false};
  std::atomic<long> scanned{0};
  std::thread scanner;
  if (state.range(0) == 1) {
    scanner = std::thread(scan_until, &stop, &scanned, count);
    while (scanned.load() < 20000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } else if (state.range(0) == 2) {
    scanner = std::thread(service_scan_until, &stop, &scanned, count);
    while (scanned.load() < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } else if (state.range(0) == 3) {
    scanner = std::thread(listing_until, &stop, &scanned, count);
    while (scanned.load() < 2000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<double> us;
  std::uint8_t r[164] = {0};
  std::size_t i = 0;
  long scanned_at_start = scanned.load();
  auto t_start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const std::vector<std::uint8_t>& q = calls[i++ % calls.size()];
    auto t0 = std::chrono::steady_clock::now();
    gate->send_call(1, q.data(), static_cast<int>(q.size()), r, sizeof r);
    bool ok = gate->receive_reply(r, sizeof r);
    auto t1 = std::chrono::steady_clock::now();
    if (!ok || r[0] != 0) {
      state.SkipWithError("findcall failed");
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t_start).count();
  long scanned_during = scanned.load() - scanned_at_start;
  stop = true;
  if (scanner.joinable()) scanner.join();
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  auto at = [&](double p) { return us[static_cast<std::size_t>(p * static_cast<double>(us.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = us.back();
  state.counters["scan_calls_per_s"] = seconds > 0 ? static_cast<double>(scanned_during) / seconds : 0;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindcallLatency)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
