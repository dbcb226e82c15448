// Damaged data sets: every request on a set that loads ends, with a result
// or an internal error, in time bounded by the data it reads; counts the
// files cannot hold are refused at load.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>
#include <algorithm>

#include "fuzz/request_mix.h"
#include "service/context.h"
#include "tests/engine/fixture.h"

namespace engine_test {
namespace {

// Runs fn; a run that has not ended after `seconds` ends the test binary
// with a message, since a request that spins never comes back to fail.
void ends_within(int seconds, const std::string& what, const std::function<void()>& fn) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return done; })) {
      std::fprintf(stderr, "still running after %d s: %s\n", seconds, what.c_str());
      std::_Exit(1);
    }
  });
  fn();
  {
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_one();
  watchdog.join();
}

// The synthetic set with two-part dictionaries that the damage below is
// described on.
const std::string& two_part_dir() {
  static TempDir dir;
  static bool written = false;
  if (!written) {
    written = true;
    DataSet s = tev::writer::synthetic_data_set(3000, 1);
    s.part2 = true;
    tev::writer::WriteResult r = tev::writer::write_data_set(s, dir.path);
    if (!r.ok) ADD_FAILURE() << r.message;
  }
  return dir.path;
}

class DamageTest : public EngineTest {
 protected:
  void copy_set(const std::string& from) {
    for (const std::string& name : tev::test::list_dir(from)) write_file(dir.file(name), read_file(from + "/" + name));
  }
  std::string file(const char* name) const { return dir.file(name); }
  TempDir dir;
};

TEST_F(DamageTest, OneChangedByteOfTheDictionaryDirectory) {
  copy_set(two_part_dir());
  // The low byte of dictionary 0's start in the 80-byte directory: the
  // start moves back into the middle of another dictionary.
  patch(file("TEVDB2.DAT"), 185, std::string(1, '\0'));
  load(dir.path);
  ends_within(20, "getdictcode 0 A", [] {
    Reply r = call(getdictcode_req(0, "A"));
    EXPECT_TRUE(r.status() == 1 || r.status() == 4) << r.status();
  });
}

std::uint32_t le32(const std::string& f, std::size_t at) {
  return static_cast<unsigned char>(f[at]) | (static_cast<unsigned char>(f[at + 1]) << 8) |
         (static_cast<unsigned char>(f[at + 2]) << 16) | (static_cast<std::uint32_t>(static_cast<unsigned char>(f[at + 3])) << 24);
}

std::uint64_t packed20(std::uint64_t n) { return (20 * n + 7) / 8; }
std::uint64_t six_bit(std::uint64_t chars) { return (6 * chars + 7) / 8; }

// Where the data of each file of a written set end, reckoned from the
// headers as this test reads them.
struct FileEnd {
  const char* name;
  std::uint64_t end;
};
std::vector<FileEnd> data_ends(const std::string& dir) {
  std::string t1 = read_file(dir + "/TEVDB1.DAT");
  std::string t2 = read_file(dir + "/TEVDB2.DAT");
  std::string ve = read_file(dir + "/TEVDBVE.DAT");
  std::string z = read_file(dir + "/TEVDBZ.DAT");
  const std::uint64_t n = le32(t1, 128);
  const unsigned len = static_cast<unsigned char>(t1[144]);
  std::uint64_t dict_end = 0;
  for (int i = 0; i < 5; ++i) {
    dict_end = std::max<std::uint64_t>(dict_end, le32(t2, 144 + 8 * i) + six_bit(le32(t2, 148 + 8 * i)));
  }
  const std::uint64_t vn = le32(ve, 128);
  const unsigned vlen = static_cast<unsigned char>(ve[144]);
  std::uint64_t ve_end = std::max<std::uint64_t>(220 + vn * vlen, le32(ve, 152) + packed20(7021));
  ve_end = std::max<std::uint64_t>(ve_end, le32(ve, 156) + packed20(vn));
  for (int i = 0; i < 5; ++i) {
    ve_end = std::max<std::uint64_t>(ve_end, le32(ve, 148) + le32(ve, 180 + 8 * i) + six_bit(le32(ve, 184 + 8 * i)));
  }
  std::uint64_t zip_end = le32(z, 90) + 5 * static_cast<std::uint64_t>(static_cast<unsigned char>(z[94]) | (static_cast<unsigned char>(z[95]) << 8));
  std::uint64_t p_end = 148 + 8 * static_cast<std::uint64_t>(le32(read_file(dir + "/TEVDBP.DAT"), 144));
  std::uint64_t pr_end = 148 + 8 * static_cast<std::uint64_t>(le32(read_file(dir + "/TEVDBPR.DAT"), 144));
  return {
      {"TEVDB1.DAT", 168 + n * len},   {"TEVDB2.DAT", dict_end},      {"TEVDB3.DAT", 144 + packed20(7021)},
      {"TEVDB4.DAT", 144 + packed20(n)}, {"TEVDBB.DAT", 144 + (9 * n + 7) / 8}, {"TEVDBX.DAT", 144 + 2 * n},
      {"TEVDBI.DAT", 144 + 2 * n},     {"TEVDBZ.DAT", zip_end},       {"TEVDBVE.DAT", ve_end},
      {"TEVDBP.DAT", p_end},           {"TEVDBPR.DAT", pr_end},
  };
}

std::string load_message(const std::string& dir) {
  const char* m = tev::load_data_files(dir.c_str());
  return m == nullptr ? std::string("<ok>") : std::string(m);
}

TEST_F(DamageTest, DataAreasMustLieInTheirFiles) {
  for (const std::string& from : {small_dir(), two_part_dir()}) {
    for (const FileEnd& e : data_ends(from)) {
      SCOPED_TRACE(std::string(e.name) + (from == small_dir() ? " small set" : " two-part set"));
      ASSERT_GE(static_cast<std::uint64_t>(file_size(from + "/" + e.name)), e.end);
      copy_set(from);
      truncate_file(file(e.name), static_cast<long>(e.end) - 1);
      tev::reset_engine();
      EXPECT_EQ(load_message(dir.path), "Cannot read file " + dir.path + "\\" + e.name);
      EXPECT_FALSE(tev::canada_loaded());
      truncate_file(file(e.name), static_cast<long>(e.end));
      tev::reset_engine();
      EXPECT_EQ(load_message(dir.path), "<ok>");
      ends_within(20, e.name, [] { tev::fuzz::run_request_mix(); });
    }
  }
}

void put_le32_at(const std::string& path, long at, std::uint32_t v) {
  std::string b(4, '\0');
  for (int k = 0; k < 4; ++k) b[static_cast<std::size_t>(k)] = static_cast<char>(v >> (8 * k));
  patch(path, at, b);
}

void at_least(const std::string& path, std::uint64_t size) {
  if (static_cast<std::uint64_t>(file_size(path)) < size) truncate_file(path, static_cast<long>(size));
}

// The record count of all four main files (their common headers stay
// equal), with a name index to match: a sparse file where the count asks
// for more than it holds.
void set_main_count(const std::string& dir, std::uint32_t n) {
  for (const char* name : {"TEVDB1.DAT", "TEVDB2.DAT", "TEVDB3.DAT", "TEVDB4.DAT"}) put_le32_at(dir + "/" + name, 128, n);
  at_least(dir + "/TEVDB4.DAT", 144 + packed20(n));
}

// The record file and the date files made long enough for the count too.
void make_room_for_records(const std::string& dir, std::uint32_t n) {
  const unsigned len = static_cast<unsigned char>(read_file(dir + "/TEVDB1.DAT")[144]);
  at_least(dir + "/TEVDB1.DAT", 168 + static_cast<std::uint64_t>(n) * len);
  at_least(dir + "/TEVDBB.DAT", 144 + (9 * static_cast<std::uint64_t>(n) + 7) / 8);
  at_least(dir + "/TEVDBX.DAT", 144 + 2 * static_cast<std::uint64_t>(n));
  at_least(dir + "/TEVDBI.DAT", 144 + 2 * static_cast<std::uint64_t>(n));
}

TEST_F(DamageTest, RecordCountsAboveTheIndexEntriesAreRefused) {
  // 0x7FFFFFFF records with a name index to match (a sparse file of
  // 5.4 GB): before this was refused, one findname walked back over 2^31
  // name positions.
  copy_set(small_dir());
  set_main_count(dir.path, 0x7FFFFFFF);
  ASSERT_GT(file_size(file("TEVDB4.DAT")), 5000000000L);
  EXPECT_EQ(load_message(dir.path), "Too many records in " + dir.path + "\\TEVDB1.DAT");

  copy_set(small_dir());
  set_main_count(dir.path, 1048576);
  tev::reset_engine();
  EXPECT_EQ(load_message(dir.path), "Too many records in " + dir.path + "\\TEVDB1.DAT");

  // The largest count the 20-bit entries address loads, and the requests
  // on the records of zeros behind the real ones end.
  copy_set(small_dir());
  set_main_count(dir.path, 1048575);
  make_room_for_records(dir.path, 1048575);
  tev::reset_engine();
  EXPECT_EQ(load_message(dir.path), "<ok>");
  EXPECT_EQ(call(request(2)).u32(4), 1048575u);
  ends_within(20, "requests on 1048575 records", [] { tev::fuzz::run_request_mix(); });

  copy_set(small_dir());
  put_le32_at(file("TEVDBVE.DAT"), 128, 0x80000005u);
  tev::reset_engine();
  EXPECT_EQ(load_message(dir.path), "Too many records in " + dir.path + "\\TEVDBVE.DAT");
}

// The record block near the top of the 32-bit record numbers: a count
// above 2^31 (which loading refuses) made the end of the block overflow a
// signed number.
TEST_F(DamageTest, RecordBlockAtTheTopOfTheRecordNumbers) {
  load(small_dir());
  tev::canada_context.record_count = 0x80000005u;
  Reply r = call(getrecord_req(0x7FFFFFFF, 127, 1));
  EXPECT_EQ(r.status(), 4);
  EXPECT_EQ(r.error(), 3);
  tev::canada_context.record_count = 3;
  EXPECT_EQ(call(getrecord_req(2, 127, 1)).status(), 0);
}

// Each byte of the headers' counts, starts and extents set to 0 and to 255
// in turn: a set that still loads answers every request of the mix.
TEST_F(DamageTest, EveryChangedHeaderByteEitherRefusesTheSetOrIsServed) {
  struct Range {
    const char* from;
    const char* name;
    long first, last;
  };
  const Range ranges[] = {
      {"small", "TEVDB2.DAT", 144, 183},   // dictionary entries
      {"two-part", "TEVDB2.DAT", 184, 263},  // the dictionary directory
      {"small", "TEVDBVE.DAT", 128, 219},  // count, bases, code fields, dictionaries
      {"small", "TEVDB1.DAT", 144, 167},   // record layout
      {"small", "TEVDBZ.DAT", 90, 103},    // ZIP index
      {"small", "TEVDBP.DAT", 144, 147},   // pair count
  };
  int loaded = 0;
  for (const Range& g : ranges) {
    const std::string& from = std::string(g.from) == "small" ? small_dir() : two_part_dir();
    copy_set(from);
    const std::string original = read_file(file(g.name));
    for (long at = g.first; at <= g.last; ++at) {
      for (int value : {0x00, 0xFF}) {
        std::string f = original;
        if (static_cast<unsigned char>(f[static_cast<std::size_t>(at)]) == value) continue;
        f[static_cast<std::size_t>(at)] = static_cast<char>(value);
        write_file(file(g.name), f);
        tev::reset_engine();
        if (tev::load_data_files(dir.path.c_str()) != nullptr) continue;
        ++loaded;
        ends_within(20, std::string(g.name) + " byte " + std::to_string(at) + " = " + std::to_string(value),
                    [] { tev::fuzz::run_request_mix(); });
      }
    }
    write_file(file(g.name), original);
  }
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace engine_test
