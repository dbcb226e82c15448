// Speed and size of the engine on a synthetic data set of 1,000,000 main
// records with every option file, warm page cache.
//
//   findcall      every text made (skip_mask 0), call signs in random order
//   findname      every text made, names in random order
//   getrecord     a scan of every record with skip_mask 127 (TOWNSCAN's walk)
//   size          the data set against the same records in SQLite with an
//                 index on the call sign (sqlite3 command on a CSV)
//   baseline      one 1024-byte pread of the dictionary file: the unit that
//                 the look-ups are counted in, measured side by side
//
// The data set is written once into $TEV_BENCH_DATA (default
// $TMPDIR/tev-engine-bench-1000000) and reused while its marker is there.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "service/engine.h"
#include "tools/writer/tevdb_writer.h"

namespace {

constexpr long record_count = 1000000;
constexpr std::uint32_t seed = 1;

// Built once by bench() and only read by the benchmarks after that. calls has one request per main
// record, names at most 200000; both hold complete request blocks made ahead, so the timed look-up
// loops build nothing.
struct Bench {
  std::string dir;
  std::vector<std::array<std::uint8_t, tev::request_block_size>> calls;
  std::vector<std::array<std::uint8_t, tev::request_block_size>> names;
  std::uint32_t main_count = 0;
  double tev_bytes = 0, tev_all_bytes = 0, sqlite_bytes = 0;
};

long size_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// An inner quote is doubled, as CSV wants it: a"b becomes "a""b".
std::string csv_text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The same records in SQLite: one table, an index on the call sign.
double sqlite_size(const tev::writer::DataSet& set, const std::string& dir) {
  std::string csv = dir + "/bench-records.csv";
  std::string db = dir + "/bench-records.sqlite";
  std::string sql = dir + "/bench-records.sql";
  // A database left by an earlier run is taken as it is; bench() removes it beforehand when the
  // fingerprint has changed.
  if (size_of(db) > 0) return static_cast<double>(size_of(db));
  {
    // The end of this block closes both streams, so the CSV and the script are complete on disk
    // before sqlite3 reads them.
    std::ofstream out(csv);
    for (const auto* base : {&set.main, &set.canada}) {
      for (const auto& r : *base) {
        out << csv_text(r.call_sign) << ',' << csv_text(std::string(1, r.licence_class)) << ','
            << csv_text(r.surname) << ',' << csv_text(r.given_name) << ',' << csv_text(r.initial) << ','
            << csv_text(r.street) << ',' << csv_text(r.city) << ',' << csv_text(r.state) << ','
            << csv_text(r.postal_code) << ',' << r.birth_year << ',' << r.birth_day << ',' << r.expiration_day
            << ',' << r.expiration_year << ',' << r.first_licensed_day << ',' << r.first_licensed_year << '\n';
      }
    }
    std::ofstream s(sql);
    // The table exists before .import, so the first CSV row goes in as data and not as column
    // names. The index is built after the rows, and VACUUM rewrites the database without the free
    // pages that would swell its size.
    s << "CREATE TABLE records(call_sign TEXT, licence_class TEXT, surname TEXT, given_name TEXT,"
         " initial TEXT, street TEXT, city TEXT, state TEXT, postal_code TEXT, birth_year INTEGER,"
         " birth_day INTEGER, expiration_day INTEGER, expiration_year INTEGER,"
         " first_licensed_day INTEGER, first_licensed_year INTEGER);\n"
         ".mode csv\n.import '"
      << csv << "' records\nCREATE INDEX records_call ON records(call_sign);\nVACUUM;\n";
  }
  std::string cmd = "sqlite3 '" + db + "' < '" + sql + "'";
  // 0 stands for no figure: BM_Size then reports a ratio of 0 instead of dividing by it.
  if (std::system(cmd.c_str()) != 0) return 0;
  ::unlink(csv.c_str());
  return static_cast<double>(size_of(db));
}

void warm(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  static char buf[1 << 16];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
  ::close(fd);
}

// The static is built by the first benchmark that asks, and later calls, repetitions included, get
// the same object. The set-up may write a million records, so each benchmark calls this ahead of
// its timed loop. A failed write or load ends the program.
Bench& bench() {
  static Bench b = [] {
    Bench s;
    const char* env = std::getenv("TEV_BENCH_DATA");
    const char* tmp = std::getenv("TMPDIR");
    s.dir = env != nullptr ? env
                           : std::string(tmp != nullptr ? tmp : "/tmp") + "/tev-engine-bench-" +
                                 std::to_string(record_count);
    // Generated even when the files are reused, since the fingerprint, the SQLite table and the
    // requests are taken from it.
    tev::writer::DataSet set = tev::writer::synthetic_data_set(record_count, seed);
    // The marker holds a fingerprint of the set, so a set written by an
    // older writer is written again.
    std::uint64_t print = 1469598103934665603ull;
    for (const auto* base : {&set.main, &set.canada}) {
      for (const auto& r : *base) {
        for (const std::string* t : {&r.call_sign, &r.surname, &r.given_name, &r.street, &r.city, &r.postal_code})
          for (char c : *t) print = (print ^ static_cast<unsigned char>(c)) * 1099511628211ull;
      }
    }
    std::string marker = s.dir + "/BENCH-COMPLETE";
    std::string want = std::to_string(print);
    std::string have;
    // Without a marker have stays empty and cannot equal want, which has at least one digit, so
    // the set is written.
    std::ifstream(marker) >> have;
    if (have != want) {
      ::unlink((s.dir + "/bench-records.sqlite").c_str());
      std::fprintf(stderr, "writing %ld records into %s ...\n", record_count, s.dir.c_str());
      tev::writer::WriteResult w = tev::writer::write_data_set(set, s.dir);
      if (!w.ok) {
        std::fprintf(stderr, "%s\n", w.message.c_str());
        std::exit(1);
      }
      // Written last: a run that stops during write_data_set leaves no matching marker, and the
      // next one starts over.
      std::ofstream(marker) << want << "\n";
    }
    for (const char* n : {"TEVDB1.DAT", "TEVDB2.DAT", "TEVDB3.DAT", "TEVDB4.DAT", "TEVDBVE.DAT", "TEVDBB.DAT",
                          "TEVDBX.DAT", "TEVDBI.DAT"})
      s.tev_bytes += static_cast<double>(size_of(s.dir + "/" + n));
    s.tev_all_bytes = s.tev_bytes;
    for (const char* n : {"TEVDBZ.DAT", "TEVDBP.DAT", "TEVDBPR.DAT", "USERDB.DAT"})
      s.tev_all_bytes += static_cast<double>(size_of(s.dir + "/" + n));
    s.sqlite_bytes = sqlite_size(set, s.dir);

    // Both loaders answer a null pointer for success and a message otherwise; the second runs only
    // if the first succeeded.
    const char* msg = tev::load_data_files(s.dir.c_str());
    if (msg == nullptr) msg = tev::userdb_load(s.dir.c_str());
    if (msg != nullptr) {
      std::fprintf(stderr, "load: %s\n", msg);
      std::exit(1);
    }
    for (const char* n : {"TEVDB1.DAT", "TEVDB2.DAT", "TEVDB3.DAT", "TEVDB4.DAT", "TEVDBB.DAT", "TEVDBX.DAT",
                          "TEVDBI.DAT", "TEVDBVE.DAT"})
      warm(s.dir + "/" + n);
    s.main_count = static_cast<std::uint32_t>(set.main.size());

    std::mt19937 rng(seed);
    for (const auto& r : set.main) {
      // Zeroed first, so the skip mask in byte 4 is 0 and a call sign under six characters is
      // followed by zero bytes.
      std::array<std::uint8_t, tev::request_block_size> q{};
      q[0] = 4;
      std::memcpy(q.data() + 6, r.call_sign.data(), std::min<std::size_t>(r.call_sign.size(), 6));
      s.calls.push_back(q);
      // A surname over 20 bytes is left out, not cut, so the request carries the whole surname. It
      // takes bytes 6 to 25 at most, and byte 26 stays 0.
      if (r.surname.size() <= 20 && s.names.size() < 200000) {
        std::array<std::uint8_t, tev::request_block_size> n{};
        n[0] = 6;
        std::memcpy(n.data() + 6, r.surname.data(), r.surname.size());
        std::memcpy(n.data() + 27, r.given_name.data(), std::min<std::size_t>(r.given_name.size(), 11));
        if (!r.initial.empty()) n[39] = static_cast<std::uint8_t>(r.initial[0]);
        s.names.push_back(n);
      }
    }
    // The fixed seed keeps the order the same from run to run, and shuffling keeps the look-ups
    // from following the order of the records.
    std::shuffle(s.calls.begin(), s.calls.end(), rng);
    std::shuffle(s.names.begin(), s.names.end(), rng);
    return s;
  }();
  return b;
}

void BM_Baseline_Pread1024(benchmark::State& state) {
  Bench& b = bench();
  int fd = ::open((b.dir + "/TEVDB2.DAT").c_str(), O_RDONLY);
  // Leaves out the last two block positions so that a 1024-byte read stays inside the file. With
  // 20 blocks the count is 18, the last offset 17 * 512 = 8704, and the read ends at 9728 of 10240
  // bytes.
  long blocks = size_of(b.dir + "/TEVDB2.DAT") / 512 - 2;
  std::uint8_t buf[1024];
  std::uint64_t x = 12345;
  for (auto _ : state) {
    // A cheap multiply-and-add generator picks the block; the shift takes the high bits, as the
    // low ones of such a generator repeat after short cycles.
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    off_t off = static_cast<off_t>((x >> 33) % static_cast<std::uint64_t>(blocks)) * 512;
    benchmark::DoNotOptimize(::pread(fd, buf, sizeof buf, off));
  }
  ::close(fd);
}

void BM_Findcall(benchmark::State& state) {
  Bench& b = bench();
  std::uint8_t reply[tev::reply_block_size];
  std::size_t k = 0;
  long found = 0;
  for (auto _ : state) {
    tev::service_pass(b.calls[k].data(), reply);
    // A first reply byte of 0 is success. The counter is averaged over the iterations, so 1 means
    // that each look-up found its record.
    found += reply[0] == 0;
    if (++k == b.calls.size()) k = 0;
  }
  state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
  state.counters["target_us"] = 1;
}

void BM_Findname(benchmark::State& state) {
  Bench& b = bench();
  std::uint8_t reply[tev::reply_block_size];
  std::size_t k = 0;
  long found = 0;
  for (auto _ : state) {
    tev::service_pass(b.names[k].data(), reply);
    found += reply[0] == 0;
    if (++k == b.names.size()) k = 0;
  }
  state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
  state.counters["target_us"] = 2;
}

void BM_GetrecordScan127(benchmark::State& state) {
  Bench& b = bench();
  std::array<std::uint8_t, tev::request_block_size> q{};
  q[0] = 5;
  q[4] = 127;
  std::uint8_t reply[tev::reply_block_size];
  long bad = 0;
  for (auto _ : state) {
    for (std::uint32_t n = 0; n < b.main_count; ++n) {
      // The record number goes into bytes 6 to 9 in the machine's own byte order, counting from 0
      // up to main_count - 1.
      std::memcpy(q.data() + 6, &n, 4);
      tev::service_pass(q.data(), reply);
      bad += reply[0] != 0;
    }
  }
  // One iteration is a whole scan, so the items are iterations times records; the library turns
  // them into a rate to hold against target_per_s.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * b.main_count);
  state.counters["failed"] = static_cast<double>(bad);
  state.counters["target_per_s"] = 50e6;
}

void BM_Size(benchmark::State& state) {
  Bench& b = bench();
  // A copy: DoNotOptimize may treat what it is given as written, and the
  // counters below read the set's own figures.
  double bytes = b.tev_bytes;
  for (auto _ : state) benchmark::DoNotOptimize(bytes);
  state.counters["tev_MB"] = b.tev_bytes / 1e6;
  state.counters["tev_all_files_MB"] = b.tev_all_bytes / 1e6;
  state.counters["sqlite_MB"] = b.sqlite_bytes / 1e6;
  state.counters["ratio"] = b.sqlite_bytes > 0 ? b.tev_bytes / b.sqlite_bytes : 0;
  state.counters["target_ratio"] = 0.25;
}

BENCHMARK(BM_Baseline_Pread1024)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Findcall)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Findname)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetrecordScan127)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Size)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
