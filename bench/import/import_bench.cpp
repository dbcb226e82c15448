// Import time and peak memory of `mktevdb --uls` on synthetic files of the
// published sizes: 1,000,000 active US licences with 500,000 cancelled,
// expired or terminated ones beside them, and 90,000 Canadian rows.
// Targets: 30 s or less, 1 GB or less. mktevdb runs as a child process; its
// wall time is the iteration time and its peak resident set (getrusage of
// the child) the counter peak_rss_MB. TEV_BENCH_IMPORT_ACTIVE sets another
// number of active licences (the others scale with it).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/import/uls_gen.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Inputs {
  fs::path dir;
  tev::bench::GenCounts counts;
  bool ok = false;
  ~Inputs() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

Inputs& inputs() {
  static Inputs in = [] {
    Inputs i;
    if (const char* a = std::getenv("TEV_BENCH_IMPORT_ACTIVE")) {
      i.counts.active = std::atol(a);
      i.counts.inactive = i.counts.active / 2;
      i.counts.canadian = i.counts.active * 9 / 100;
    }
    std::string tmpl = (fs::temp_directory_path() / "tevimpbench-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) return i;
    i.dir = buf.data();
    std::string error;
    i.ok = tev::bench::generate_licence_files(i.dir.string(), i.counts, error);
    return i;
  }();
  return in;
}

void BM_ImportUlsAndIsed(benchmark::State& state) {
  Inputs& in = inputs();
  if (!in.ok) {
    state.SkipWithError("could not generate the input files");
    return;
  }
  const std::string mktevdb = std::string(TEV_BIN_DIR) + "/mktevdb";
  long peak_kb = 0;
  for (auto _ : state) {
    std::string out = (in.dir / "out").string();
    std::vector<std::string> args = {mktevdb, "--uls", (in.dir / "uls").string(), "--ised",
                                     (in.dir / "amateur_delim.txt").string(), out};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, (in.dir / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int rc = posix_spawn(&pid, mktevdb.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
      state.SkipWithError("cannot start mktevdb");
      return;
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("mktevdb failed (see stderr.txt of the input directory)");
      return;
    }
    state.SetIterationTime(seconds);
    peak_kb = std::max(peak_kb, ru.ru_maxrss);
  }
  state.counters["peak_rss_MB"] = static_cast<double>(peak_kb) / 1024.0;
  state.counters["active_us"] = static_cast<double>(in.counts.active);
  state.counters["target_s"] = 30;
  state.counters["target_MB"] = 1024;
}

BENCHMARK(BM_ImportUlsAndIsed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
