// TOWNSCAN with its window of calls in flight, as a process against a
// resident TEVAPI: every listing compared line for line with a plain scan
// made here one call at a time, whatever the matches and wherever they lie;
// and a scan while another connection asks for call signs.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "clients/include/tev/tev.h"
#include "tests/service/proc_fixture.h"
#include "tests/support/records.h"

namespace proc_test {
namespace {

// Records of digit 9 come last in record order (the digit leads it).
std::string call_of(int i) { return tev::test::numbered_call(i); }

struct Town {
  const char* city;
  const char* state;
};

template <typename TownOf>
DataSet town_set_of(int n, TownOf town_of) {
  DataSet s;
  s.label = "TEV000999";
  for (int i = 0; i < n; ++i) {
    Town t = town_of(i);
    std::string street = std::to_string(i + 1) + " MAIN ST";
    s.main.push_back(rec(call_of(i), "NTGAECRM"[i % 8], "RIVERA", "ANA", i % 3 ? "" : "B", street,
                         t.city, t.state, "7" + std::to_string(3000 + i % 1000)));
  }
  return s;
}

std::string text_at(const uint8_t* raw, int offset, int width) {
  const char* p = reinterpret_cast<const char*>(raw + offset);
  std::size_t n = 0;
  while (n < static_cast<std::size_t>(width) && p[n] != '\0') ++n;
  return std::string(p, n);
}

// The listing of a plain scan: one getrecord at a time, the full record
// asked for after each match.
std::string plain_scan(const std::string& city, const std::string& state) {
  tev_handle* h = tev_open(0);
  int32_t town = -1, st = -1;
  bool any = city == "*";
  if (!any) {
    EXPECT_EQ(tev_getdictcode(h, TEV_DB_MAIN, 3, city.c_str(), &town), TEV_OK);
  }
  EXPECT_EQ(tev_getdictcode(h, TEV_DB_MAIN, 4, state.c_str(), &st), TEV_OK);
  uint32_t count = 0;
  EXPECT_EQ(tev_getcount(h, TEV_DB_MAIN, &count), TEV_OK);
  std::string out = "Searching " + std::to_string(count) + " records for " + city + ", " + state +
                    ", please wait\nEsc quits\n";
  uint32_t matches = 0;
  for (uint32_t n = 0; n < count; ++n) {
    tev_record r;
    EXPECT_EQ(tev_getrecord(h, TEV_DB_MAIN, n, TEV_SKIP_ALL, &r), TEV_OK);
    if (!((any || r.city_code == static_cast<uint32_t>(town)) && r.state_code == static_cast<uint32_t>(st)))
      continue;
    EXPECT_EQ(tev_getrecord(h, TEV_DB_MAIN, n, 0, &r), TEV_OK);
    char line[200];
    std::snprintf(line, sizeof line, "%s %s %-20.20s %-11.11s %s %-29.29s %s\n",
                  text_at(r.raw, 40, 7).c_str(), text_at(r.raw, 47, 2).c_str(),
                  text_at(r.raw, 49, 21).c_str(), text_at(r.raw, 70, 12).c_str(),
                  text_at(r.raw, 82, 2).c_str(), text_at(r.raw, 84, 36).c_str(),
                  text_at(r.raw, 144, 6).c_str());
    out += line;
    ++matches;
  }
  out += std::to_string(matches) + " matches in " + std::to_string(count) + " records\n";
  tev_close(h);
  return out;
}

class TownscanWindowTest : public ProcessTest {
 protected:
  // Runs TOWNSCAN and the plain scan; both listings must be equal, line
  // for line, with the number of matching lines expected.
  void compare(const std::string& city, const std::string& state, int expected_matches) {
    Outcome r = townscan({city, state});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string plain = plain_scan(city, state);
    ASSERT_EQ(r.out, plain) << city << ", " << state;
    EXPECT_NE(r.out.find(std::to_string(expected_matches) + " matches in"), std::string::npos);
  }
};

// Enough records for several windows of calls on the wire.
constexpr int records = 6000;

TEST_F(TownscanWindowTest, EveryRecordMatches) {
  write_set(town_set_of(records, [](int) { return Town{"AUSTIN", "TX"}; }), data_.path);
  install({data_.path});
  compare("AUSTIN", "TX", records);
  compare("*", "TX", records);
}

TEST_F(TownscanWindowTest, NoRecordMatches) {
  // AUSTIN and CA are both known, never together.
  write_set(town_set_of(records, [](int i) {
              return i % 500 == 0 ? Town{"SACRAMENTO", "CA"} : Town{"AUSTIN", "TX"};
            }),
            data_.path);
  install({data_.path});
  compare("AUSTIN", "CA", 0);
  compare("SACRAMENTO", "TX", 0);
}

TEST_F(TownscanWindowTest, MatchesClusteredAtTheEnd) {
  // The records of digit 9 are the last tenth of the record order.
  write_set(town_set_of(records, [](int i) {
              return i % 10 == 9 ? Town{"EL PASO", "TX"} : Town{"AUSTIN", "TX"};
            }),
            data_.path);
  install({data_.path});
  compare("EL PASO", "TX", records / 10);
  // And the other way round: every record but the last tenth.
  compare("AUSTIN", "TX", records - records / 10);
}

TEST_F(TownscanWindowTest, ScanWhileAnotherConnectionAsksForCallSigns) {
  write_set(town_set_of(records, [](int i) {
              return i % 3 == 0 ? Town{"EL PASO", "TX"} : Town{"AUSTIN", "TX"};
            }),
            data_.path);
  install({data_.path});
  std::string plain = plain_scan("AUSTIN", "TX");
  std::atomic<bool> scanning{true};
  Outcome scan;
  std::thread t([&] {
    scan = townscan({"AUSTIN", "TX"});
    scanning = false;
  });
  // Single findcalls and small batches on a connection of their own until
  // the scan is over (and a few after).
  tev_handle* h = tev_open(0);
  int asked = 0, wrong = 0;
  for (int round = 0; scanning || round < 3; ++round) {
    for (int k = 0; k < 20; ++k, ++asked) {
      tev_record r;
      std::string call = call_of((asked * 37) % records);
      if (tev_findcall(h, TEV_DB_MAIN, call.c_str(), 0, &r) != TEV_OK || r.call_sign != call) ++wrong;
    }
    for (int k = 0; k < 50; ++k) {
      std::string call = call_of((asked + k) * 11 % records);
      tev_call c{};
      c.function = TEV_FN_FINDCALL;
      c.text = call.c_str();
      c.tag = static_cast<uint64_t>((asked + k) * 11 % records);
      tev_submit(h, &c);
    }
    for (int k = 0; k < 50; ++k, ++asked) {
      tev_answer a;
      if (tev_receive(h, &a) != TEV_OK || a.record.call_sign != call_of(static_cast<int>(a.tag)))
        ++wrong;
    }
  }
  tev_close(h);
  t.join();
  EXPECT_EQ(wrong, 0) << "of " << asked;
  EXPECT_EQ(scan.code, 0);
  EXPECT_EQ(scan.out, plain);
}

}  // namespace
}  // namespace proc_test
