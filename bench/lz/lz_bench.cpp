// Throughput of lz_unpack and lz_pack on a real data file set (a synthetic
// set of 200,000 main records written by our data set writer), and the
// packed size against gzip -9 of the same files, with gzip run side by side.
//
//   lz_bench [--benchmark_filter=...]       TEV_BENCH_RECORDS=N to change the set
//
// Counters: x_target is the throughput over the target (20 MB/s of output
// for unpacking, 5 MB/s of input for packing); x_gzip is our figure over
// gzip's for the same bytes (speed), size_vs_gzip9 our packed bytes over
// gzip -9's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "install/lz_pack.h"
#include "install/lz_unpack.h"
#include "install/packdb_format.h"
#include "tools/writer/tevdb_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;
using namespace tev::install;

struct Stream {
  std::string name;
  LzParams params;
  Bytes symbols;  // bytes, or six-bit symbols for the dictionaries
  Bytes packed;
  Bytes padded;   // packed and the byte the reader may take beyond it
};

struct DataSetFixture {
  fs::path dir;
  std::vector<fs::path> files;
  std::vector<Stream> streams;
  std::uint64_t input_bytes = 0;   // bytes of the files
  std::uint64_t packed_bytes = 0;  // bytes of our streams
  std::uint64_t gzip_bytes = 0;    // bytes of gzip -9 of each file
  double gzip_seconds = 0, gunzip_seconds = 0;
};

Bytes read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double run_timed(const std::string& cmd) {
  const auto t0 = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

DataSetFixture& data() {
  static DataSetFixture* f = [] {
    auto* d = new DataSetFixture;
    long n = 200000;
    if (const char* e = std::getenv("TEV_BENCH_RECORDS")) n = std::atol(e);
    d->dir = fs::temp_directory_path() / ("tev-lz-bench-" + std::to_string(std::random_device{}()));
    const auto r = tev::writer::write_data_set(tev::writer::synthetic_data_set(n, 1), d->dir.string());
    if (!r.ok) std::abort();
    for (const auto& de : fs::directory_iterator(d->dir)) {
      const std::string name = de.path().filename().string();
      if (name == "USERDB.DAT" || name.find(".gz") != std::string::npos) continue;
      d->files.push_back(de.path());
    }
    std::sort(d->files.begin(), d->files.end());
    for (const fs::path& p : d->files) {
      Stream s{p.filename().string(), kLzByteStream, read_all(p), {}, {}};
      d->input_bytes += s.symbols.size();
      if (s.name == "TEVDB2.DAT") {
        // The dictionaries travel as six-bit symbols: the first part (up to
        // dictionary 0) as bytes, the rest three bytes to four symbols.
        const std::uint32_t table = s.symbols[134] ? get_u32le(&s.symbols[144]) : 144;
        const std::uint32_t d0 = get_u32le(&s.symbols[table]);
        Bytes six;
        for (std::size_t i = d0; i < s.symbols.size(); i += 3) {
          std::uint8_t b[3] = {s.symbols[i], i + 1 < s.symbols.size() ? s.symbols[i + 1] : std::uint8_t{0},
                               i + 2 < s.symbols.size() ? s.symbols[i + 2] : std::uint8_t{0}};
          std::uint8_t q[4];
          split_six_bit(b, q);
          six.insert(six.end(), q, q + 4);
        }
        s.symbols.resize(d0);
        d->streams.push_back(Stream{"TEVDB2.DAT dictionaries", kLzSixBitStream, six, {}, {}});
      }
      d->streams.push_back(std::move(s));
    }
    for (Stream& s : d->streams) {
      lz_pack(s.symbols.data(), s.symbols.size(), s.params.literal_count, s.params.threshold, s.packed);
      d->packed_bytes += s.packed.size();
      s.padded = s.packed;
      s.padded.push_back(0);
    }
    // gzip -9 of the same files, one by one, compressing and decompressing.
    std::string list;
    for (const fs::path& p : d->files) list += " '" + p.string() + "'";
    d->gzip_seconds = run_timed("gzip -9 -k -f" + list);
    std::string gz;
    for (const fs::path& p : d->files) {
      d->gzip_bytes += fs::file_size(p.string() + ".gz");
      gz += " '" + p.string() + ".gz'";
    }
    d->gunzip_seconds = run_timed("gzip -d -c" + gz + " > /dev/null");
    return d;
  }();
  return *f;
}

std::uint64_t symbol_total() {
  std::uint64_t n = 0;
  for (const Stream& s : data().streams) n += s.symbols.size();
  return n;
}

void BM_LzUnpack(benchmark::State& state) {
  DataSetFixture& d = data();
  std::vector<LzDecoder> dec(1);
  Bytes out;
  for (auto _ : state) {
    for (const Stream& s : d.streams) {
      out.resize(s.symbols.size());
      const Bytes& in = s.padded;
      lz_unpack_start(dec[0], static_cast<std::uint32_t>(s.symbols.size()), s.params.literal_count,
                      s.params.threshold);
      lz_unpack_some(dec[0], in.data(), in.size(), out.data(), out.size());
      benchmark::DoNotOptimize(out.data());
    }
  }
  const double bytes = static_cast<double>(d.input_bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.input_bytes));
  state.counters["x_target"] = benchmark::Counter(bytes / 20e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["x_gzip"] =
      benchmark::Counter(d.gunzip_seconds, benchmark::Counter::kIsIterationInvariantRate);
}

// The callback form, one byte and one symbol per call, as INSTALL uses it.
void BM_LzUnpackCallbacks(benchmark::State& state) {
  DataSetFixture& d = data();
  Bytes out;
  for (auto _ : state) {
    for (const Stream& s : d.streams) {
      out.clear();
      std::size_t at = 0;
      lz_unpack(
          static_cast<std::uint32_t>(s.symbols.size()), s.params.literal_count, s.params.threshold,
          [&]() -> std::uint8_t { return at < s.packed.size() ? s.packed[at++] : 0; },
          [&](std::uint8_t b) { out.push_back(b); });
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.input_bytes));
  state.counters["x_target"] = benchmark::Counter(static_cast<double>(d.input_bytes) / 20e6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LzPack(benchmark::State& state) {
  DataSetFixture& d = data();
  for (auto _ : state) {
    for (const Stream& s : d.streams) {
      Bytes out;
      lz_pack(s.symbols.data(), s.symbols.size(), s.params.literal_count, s.params.threshold, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  const double bytes = static_cast<double>(d.input_bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.input_bytes));
  state.counters["x_target"] = benchmark::Counter(bytes / 5e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["x_gzip"] =
      benchmark::Counter(d.gzip_seconds, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["size_vs_gzip9"] =
      static_cast<double>(d.packed_bytes) / static_cast<double>(d.gzip_bytes);
  state.counters["packed_vs_input"] =
      static_cast<double>(d.packed_bytes) / static_cast<double>(d.input_bytes);
  state.counters["input_MB"] = bytes / 1e6;
  state.counters["symbols"] = static_cast<double>(symbol_total());
}

// gzip run side by side over the same files (one process each run).
void BM_Gzip9(benchmark::State& state) {
  DataSetFixture& d = data();
  std::string list;
  for (const fs::path& p : d.files) list += " '" + p.string() + "'";
  for (auto _ : state) run_timed("gzip -9 -c" + list + " > /dev/null");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.input_bytes));
  state.counters["gzip9_bytes"] = static_cast<double>(d.gzip_bytes);
  state.counters["our_bytes"] = static_cast<double>(d.packed_bytes);
}

void BM_Gunzip(benchmark::State& state) {
  DataSetFixture& d = data();
  std::string gz;
  for (const fs::path& p : d.files) gz += " '" + p.string() + ".gz'";
  for (auto _ : state) run_timed("gzip -d -c" + gz + " > /dev/null");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.input_bytes));
}

BENCHMARK(BM_LzUnpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzUnpackCallbacks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzPack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gzip9)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gunzip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(data().dir, ec);
  return 0;
}
