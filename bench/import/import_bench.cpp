// Import time and peak memory of `mktevdb --uls` on synthetic files of the
// published sizes: 1,000,000 active US licences with 500,000 cancelled,
// expired or terminated ones beside them, and 90,000 Canadian rows.
// Targets: 30 s or less, 1 GB or less. The same weekly file followed by five
// daily directories of 20,000 changed licences each is measured beside it
// (TEV_BENCH_IMPORT_DAILY sets another number per day). mktevdb runs as a child process; its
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

constexpr int kDays = 5;

struct Inputs {
  fs::path dir;
  tev::bench::GenCounts counts;
  std::vector<tev::bench::ActiveLicence> actives;
  bool ok = false;
  bool dailies = false;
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
    i.ok = tev::bench::generate_licence_files(i.dir.string(), i.counts, error, &i.actives);
    return i;
  }();
  return in;
}

// The daily directories, written the first time they are asked for.
bool make_dailies(Inputs& in) {
  if (in.dailies) return true;
  long changed = 20000;
  if (const char* d = std::getenv("TEV_BENCH_IMPORT_DAILY")) changed = std::atol(d);
  std::string error;
  in.dailies = tev::bench::generate_daily_files(in.dir.string(), in.actives, kDays, changed, 7, error);
  return in.dailies;
}

struct Run {
  bool ok = false;
  double seconds = 0;
  long peak_kb = 0;
};

// One run of mktevdb with args (after the program name), timed.
Run run_mktevdb(const Inputs& in, std::vector<std::string> args) {
  const std::string mktevdb = std::string(TEV_BIN_DIR) + "/mktevdb";
  args.insert(args.begin(), mktevdb);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, (in.dir / "stderr.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Run run;
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int rc = posix_spawn(&pid, mktevdb.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return run;
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_kb = ru.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The iterations of one benchmark: mktevdb with args, its time and peak
// resident set; false when it failed.
bool measure(benchmark::State& state, const Inputs& in, const std::vector<std::string>& args) {
  long peak_kb = 0;
  for (auto _ : state) {
    Run run = run_mktevdb(in, args);
    if (!run.ok) {
      state.SkipWithError("mktevdb failed (see stderr.txt of the input directory)");
      return false;
    }
    state.SetIterationTime(run.seconds);
    peak_kb = std::max(peak_kb, run.peak_kb);
  }
  state.counters["peak_rss_MB"] = static_cast<double>(peak_kb) / 1024.0;
  return true;
}

void BM_ImportUlsAndIsed(benchmark::State& state) {
  Inputs& in = inputs();
  if (!in.ok) {
    state.SkipWithError("could not generate the input files");
    return;
  }
  if (!measure(state, in,
               {"--uls", (in.dir / "uls").string(), "--ised", (in.dir / "amateur_delim.txt").string(),
                (in.dir / "out").string()}))
    return;
  state.counters["active_us"] = static_cast<double>(in.counts.active);
  state.counters["target_s"] = 30;
  state.counters["target_MB"] = 1024;
}

BENCHMARK(BM_ImportUlsAndIsed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_ImportWeeklyAndFiveDailies(benchmark::State& state) {
  Inputs& in = inputs();
  if (!in.ok || !make_dailies(in)) {
    state.SkipWithError("could not generate the input files");
    return;
  }
  std::vector<std::string> args = {"--uls", (in.dir / "uls").string()};
  for (int day = 1; day <= kDays; ++day) {
    args.push_back("--uls");
    args.push_back((in.dir / ("daily" + std::to_string(day))).string());
  }
  args.push_back("--ised");
  args.push_back((in.dir / "amateur_delim.txt").string());
  args.push_back((in.dir / "out-daily").string());
  if (!measure(state, in, args)) return;
  state.counters["daily_dirs"] = kDays;
}

BENCHMARK(BM_ImportWeeklyAndFiveDailies)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
