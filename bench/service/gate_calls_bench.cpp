// Calls per second through the call gate's socket to a resident TEVAPI, with
// 1, 4 and 16 clients at once, each on its own connection, one call at a
// time (what CALLDUMP does), and one client keeping calls in flight (what
// TOWNSCAN does). TEVAPI must be resident under 153 in $XDG_RUNTIME_DIR;
// bench/service/run starts it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/call_gate.h"

namespace {

// getrecord of record n with no texts made, the scan's request.
void getrecord(std::uint8_t* q, std::uint32_t n) {
  std::memset(q, 0, 10);
  q[0] = 5;
  q[4] = 127;
  q[6] = static_cast<std::uint8_t>(n);
  q[7] = static_cast<std::uint8_t>(n >> 8);
  q[8] = static_cast<std::uint8_t>(n >> 16);
  q[9] = static_cast<std::uint8_t>(n >> 24);
}

std::unique_ptr<tev::platform::GateClient> connect_or_skip(benchmark::State& state) {
  std::unique_ptr<tev::platform::GateClient> gate = tev::platform::connect_gate(153, nullptr);
  if (!gate || !gate->install_check()) {
    state.SkipWithError("TEVAPI is not resident under 153");
    return nullptr;
  }
  return gate;
}

void BM_CallsOneAtATime(benchmark::State& state) {
  std::unique_ptr<tev::platform::GateClient> gate = connect_or_skip(state);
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
BENCHMARK(BM_CallsOneAtATime)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void BM_CallsInFlight(benchmark::State& state) {
  std::unique_ptr<tev::platform::GateClient> gate = connect_or_skip(state);
  if (!gate) return;
  const int window = static_cast<int>(state.range(0));
  std::uint8_t q[10], r[164] = {0};
  std::uint32_t n = 0;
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
BENCHMARK(BM_CallsInFlight)->Arg(128)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
