// The library's calls and TOWNSCAN's scan against an in-memory service:
// what goes on the wire and how the scan reads the answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>

#include "clients/include/tev/tev.h"
#include "clients/townscan.h"
#include "tests/clients/fake_gate.h"

namespace clients_test {
namespace {

using namespace tev::clients;

// Every test starts on a fresh fake with TEVAPI unset, so neither the caller's environment nor an
// earlier test decides which number is used. TearDown puts the socket transport back.
class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TEVAPI");
    use_fake();
  }
  void TearDown() override {
    unsetenv("TEVAPI");
    use_socket();
  }
};

// Values outside the range, and text without a number, fall back to 153. Leading blanks and
// trailing letters are let through, as " 77z" gives 77, and 65736 gives 200 because only its low
// 16 bits count: 65736 - 65536 = 200.
TEST_F(BindingTest, MultiplexNumberTakesOneTo254Only) {
  struct {
    const char* value;  // nullptr: unset
    int id;
  } cases[] = {{nullptr, 153}, {"200", 200}, {"1", 1}, {"254", 254}, {"255", 153},
               {"0", 153},     {"-5", 153},  {"abc", 153}, {" 77z", 77}, {"65736", 200}};
  for (const auto& c : cases) {
    if (c.value != nullptr)
      setenv("TEVAPI", c.value, 1);
    else
      unsetenv("TEVAPI");
    // Cleared for each value, so that the size of 1 below proves a single connection for the whole
    // sequence of calls on this handle.
    fake().opened_under.clear();
    tev_handle* h = tev_open(0);
    EXPECT_EQ(tev_number(h), c.id);
    EXPECT_EQ(tev_install_check(h), TEV_OK);
    ASSERT_EQ(fake().opened_under.size(), 1u);
    EXPECT_EQ(fake().opened_under[0], c.id) << (c.value ? c.value : "unset");
    tev_close(h);
  }
}

// A getcount request is just the four header bytes: the function number, two zeros and the data
// base. The loop index doubles as the expected data base, 0 for the first call and 1 for the
// second.
TEST_F(BindingTest, RequestHeaderCarriesFunctionAndDataBase) {
  tev_handle* h = tev_open(0);
  std::uint32_t count = 0;
  fake().count = 42;
  EXPECT_EQ(tev_getcount(h, TEV_DB_MAIN, &count), TEV_OK);
  EXPECT_EQ(count, 42u);
  EXPECT_EQ(tev_getcount(h, TEV_DB_CANADA, &count), TEV_OK);
  ASSERT_EQ(fake().seen.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const std::vector<std::uint8_t>& q = fake().seen[static_cast<std::size_t>(i)].request;
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[0], 2);
    EXPECT_EQ(q[1], 0);
    EXPECT_EQ(q[2], 0);
    EXPECT_EQ(q[3], i);
  }
  tev_close(h);
}

// The /v argument selects the Canada data base. When its getcount fails, the message has to be the
// whole output, with no search header before it.
TEST_F(BindingTest, CanadaScanNeedsTheProbeToSucceed) {
  fake().canada = false;
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  const char* args[] = {"TOWNSCAN", "/v", "TOWN", "ST"};
  EXPECT_EQ(townscan_run(4, args, out, nullptr), 1);
  std::fclose(out);
  EXPECT_EQ(std::string(buf, len), "Canadian Database not installed\n");
  std::free(buf);

  // No record function is set, so the three records are all zeros and match nothing; this part is
  // about the data base byte of the calls.
  use_fake();
  fake().count = 3;
  out = open_memstream(&buf, &len);
  EXPECT_EQ(townscan_run(4, args, out, nullptr), 0);
  std::fclose(out);
  std::free(buf);
  // Every call after the probe asks the Canada data base.
  for (const SeenCall& c : fake().seen) EXPECT_EQ(c.request[3], 1) << int(c.request[0]);
}

// The count starts at 7 so that the 0 after the failure shows that the library cleared it.
TEST_F(BindingTest, AbsentOrLostServiceAndTheNextCall) {
  tev_handle* h = tev_open(0);
  std::uint32_t count = 7;
  fake().present = false;
  EXPECT_EQ(tev_install_check(h), TEV_NO_SERVICE);
  EXPECT_EQ(tev_getcount(h, TEV_DB_MAIN, &count), TEV_NO_SERVICE);
  EXPECT_EQ(count, 0u);
  // The next call connects again.
  fake().present = true;
  EXPECT_EQ(tev_getcount(h, TEV_DB_MAIN, &count), TEV_OK);
  // One call has been answered by now, so a limit of 1 makes the next one fail.
  fake().lose_after = 1;
  EXPECT_EQ(tev_getcount(h, TEV_DB_MAIN, &count), TEV_TRANSPORT);
  std::size_t opened = fake().opened_under.size();
  fake().lose_after = -1;
  EXPECT_EQ(tev_getcount(h, TEV_DB_MAIN, &count), TEV_OK);
  // After a lost connection the handle opens exactly one new one by itself; the caller does not
  // have to open it again.
  EXPECT_EQ(fake().opened_under.size(), opened + 1);
  tev_close(h);
}

// Every record is in TOWN, ST; its call sign tells its number.
void numbered(std::uint32_t n, std::uint16_t mask, std::uint8_t* r) {
  // 7 and 9 are the codes that the fake dictionary gives for TOWN and ST. They are set under every
  // mask, since the match is made on them, while the long texts appear only under mask 0.
  r[4 + 20] = 7;
  r[4 + 24] = 9;
  char call[8];
  // The remainder keeps the number at five digits, so the call sign and its zero take 7 of the 8
  // bytes.
  std::snprintf(call, sizeof call, "K%05u", n % 100000);
  put_text(r, 40, call);
  put_text(r, 47, "G");
  if (mask == 0) {
    put_text(r, 49, "SURNAME");
    put_text(r, 70, "GIVEN");
    put_text(r, 82, " ");
    put_text(r, 84, "STREET");
    put_text(r, 144, "12345");
  }
}

// Runs the tool on a memory stream and hands back all it printed. The stream has to be closed
// before buf and len are read, because only then are they final, and the buffer is the caller's to
// free.
std::string run_townscan(std::vector<const char*> args, tev::platform::KeyPoll* keys, int* code) {
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  args.insert(args.begin(), "TOWNSCAN");
  *code = townscan_run(static_cast<int>(args.size()), args.data(), out, keys);
  std::fclose(out);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

int lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// Of the records 0 to 999, 334 are multiples of 3, so the output is two header lines, 334 matches
// and the closing line.
TEST_F(BindingTest, ScanOutputDoesNotDependOnCallsInFlight) {
  fake().count = 1000;
  fake().record = [](std::uint32_t n, std::uint16_t mask, std::uint8_t* r) {
    numbered(n, mask, r);
    if (n % 3 != 0) r[4 + 24] = 1;  // every third record in the state
  };
  int code = 0;
  std::string out = run_townscan({"TOWN", "ST"}, nullptr, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(lines(out), 2 + 334 + 1);
  EXPECT_NE(out.find("K00000 G SURNAME              GIVEN         STREET                        12345\n"),
            std::string::npos);
  EXPECT_NE(out.find("334 matches in 1000 records\n"), std::string::npos);
  // Matches come out in record order, each read again with every text.
  std::size_t a = out.find("K00003"), b = out.find("K00996");
  EXPECT_LT(a, b);
  int full = 0;
  // A getrecord request with a zero in the low byte of its mask asks for every text, so this
  // counts the second reads of the matches and leaves out the walk.
  for (const SeenCall& c : fake().seen)
    if (c.request[0] == 5 && c.request[4] == 0) ++full;
  EXPECT_EQ(full, 334);
}

// A keyboard whose answer depends on how often it was asked: the function gets the poll number,
// from 0, and returns a key or -1 for none. The count left in polls_ shows where the scan looked.
class CountingKeys : public tev::platform::KeyPoll {
 public:
  explicit CountingKeys(std::function<int(int)> key_at_poll) : key_(std::move(key_at_poll)) {}
  int poll_key() override { return key_(polls_++); }
  int polls_ = 0;

 private:
  std::function<int(int)> key_;
};

TEST_F(BindingTest, EscIsSeenEvery256Records) {
  fake().count = 1000;
  fake().record = numbered;
  // A key pressed while record 300 is scanned is read at record 512: the
  // third poll (records 0, 256, 512).
  CountingKeys esc([](int poll) { return poll == 2 ? 27 : -1; });
  int code = 0;
  std::string out = run_townscan({"TOWN", "ST"}, &esc, &code);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(esc.polls_, 3);
  EXPECT_EQ(lines(out), 2 + 512);  // records 0 to 511, no closing line
  EXPECT_EQ(out.find("matches"), std::string::npos);

  // Other keys are read and ignored.
  use_fake();
  fake().count = 1000;
  fake().record = numbered;
  CountingKeys other([](int) { return 'x'; });
  out = run_townscan({"*", "ST"}, &other, &code);
  EXPECT_EQ(code, 0);
  // 1000 records are polled at 0, 256, 512 and 768.
  EXPECT_EQ(other.polls_, 4);
  EXPECT_NE(out.find("1000 matches in 1000 records\n"), std::string::npos);
}

// One TOWNSCAN run: what it printed, how it ended, the keyboard polls and
// the getrecord calls it made with no texts and with every text.
struct ToolRun {
  std::string out;
  int code = -1;
  int polls = 0;
  int walk_calls = 0;
  int full_calls = 0;
  int scan_calls = 0;
  int text_calls = 0;
};

// What the fake service answers: getrecord alone, the scans too, or the
// scans and the listing texts.
enum class Knows { records, scans, texts };

// The listing texts come on top of the scans, so a service that knows function 69 knows 64 and 65
// as well.
void knows(Knows k) {
  fake().scans = k != Knows::records;
  fake().texts = k == Knows::texts;
}

// Starts from a fresh fake, so that the calls counted at the end belong to this run alone. Records
// for which in_state is false get the state code 1, which does not match the 9 of ST.
ToolRun townscan_with(Knows k, std::uint32_t count, std::function<bool(std::uint32_t)> in_state,
                  std::vector<const char*> args, std::function<int(int)> key = [](int) { return -1; }) {
  use_fake();
  fake().count = count;
  knows(k);
  fake().record = [in_state](std::uint32_t n, std::uint16_t mask, std::uint8_t* r) {
    numbered(n, mask, r);
    if (!in_state(n)) r[4 + 24] = 1;
  };
  CountingKeys keys(std::move(key));
  ToolRun run;
  run.out = run_townscan(std::move(args), &keys, &run.code);
  run.polls = keys.polls_;
  for (const SeenCall& c : fake().seen) {
    // The same function number serves two purposes: mask 0 is the full read of a match, another
    // low byte the short read of the walk.
    if (c.request[0] == 5) ++(c.request[4] == 0 ? run.full_calls : run.walk_calls);
    if (c.request[0] == 64 || c.request[0] == 65) ++run.scan_calls;
    if (c.request[0] == 69) ++run.text_calls;
  }
  return run;
}

// The walk over single records is the yardstick: the two faster ways must print the same text and
// poll the keyboard as often, and differ only in the calls they make. The cases include ranges
// without a match, full replies and a match in the very last record.
TEST_F(BindingTest, ServiceScanGivesTheLinesOfTheRecordWalk) {
  struct Case {
    const char* what;
    std::uint32_t count;
    std::function<bool(std::uint32_t)> in_state;
    std::vector<const char*> args;
    int matches;
  } cases[] = {
      {"every third", 1000, [](std::uint32_t n) { return n % 3 == 0; }, {"TOWN", "ST"}, 334},
      {"none", 9000, [](std::uint32_t) { return false; }, {"TOWN", "ST"}, 0},
      {"every record, every town", 9000, [](std::uint32_t) { return true; }, {"*", "ST"}, 9000},
      {"clustered at the end", 10000, [](std::uint32_t n) { return n >= 9900; }, {"TOWN", "ST"}, 100},
      {"one record", 1, [](std::uint32_t) { return true; }, {"TOWN", "ST"}, 1},
      {"last of many slices", 70000, [](std::uint32_t n) { return n == 69999; }, {"*", "ST"}, 1},
  };
  for (const Case& c : cases) {
    ToolRun walked = townscan_with(Knows::records, c.count, c.in_state, c.args);
    ToolRun scanned = townscan_with(Knows::scans, c.count, c.in_state, c.args);
    ToolRun listed = townscan_with(Knows::texts, c.count, c.in_state, c.args);
    EXPECT_EQ(listed.out, walked.out) << c.what;
    EXPECT_EQ(listed.code, 0) << c.what;
    EXPECT_EQ(listed.polls, walked.polls) << c.what;
    // When the listing texts are known, the tool has to manage without getrecord and the scans.
    EXPECT_EQ(listed.walk_calls + listed.full_calls + listed.scan_calls, 0) << c.what;
    // A call covers at most 4096 records, so 9000 records need at least (9000 + 4095) / 4096 = 3
    // calls; full replies can make it more.
    EXPECT_GE(listed.text_calls, static_cast<int>((c.count + 4095) / 4096)) << c.what;
    // One call answers the texts of several matches.
    if (c.matches > 100) {
      EXPECT_LT(listed.text_calls, c.matches / 2) << c.what;
    }
    EXPECT_EQ(scanned.out, walked.out) << c.what;
    EXPECT_EQ(scanned.code, 0) << c.what;
    EXPECT_EQ(walked.code, 0) << c.what;
    EXPECT_EQ(scanned.polls, walked.polls) << c.what;
    // One poll for each 256 records begun: 1000 records give (1000 + 255) / 256 = 4, and a single
    // record gives 1.
    EXPECT_EQ(scanned.polls, static_cast<int>((c.count + 255) / 256)) << c.what;
    EXPECT_EQ(walked.walk_calls, static_cast<int>(c.count)) << c.what;
    EXPECT_EQ(scanned.walk_calls, 0) << c.what;
    // The scan returns only record numbers, so each match still costs one getrecord for its texts.
    EXPECT_EQ(scanned.full_calls, c.matches) << c.what;
    EXPECT_EQ(walked.full_calls, c.matches) << c.what;
    EXPECT_GE(scanned.scan_calls, static_cast<int>((c.count + 4095) / 4096)) << c.what;
    EXPECT_NE(walked.out.find(std::to_string(c.matches) + " matches in " + std::to_string(c.count) + " records\n"),
              std::string::npos)
        << c.what;
  }
}

TEST_F(BindingTest, EscAndFailuresComeAtTheSameRecordWithTheServiceScan) {
  auto all = [](std::uint32_t) { return true; };
  const Knows every_way[] = {Knows::records, Knows::scans, Knows::texts};
  // Esc read at the third poll (record 512).
  for (Knows k : every_way) {
    ToolRun r = townscan_with(k, 1000, all, {"TOWN", "ST"}, [](int poll) { return poll == 2 ? 27 : -1; });
    EXPECT_EQ(r.code, 1) << static_cast<int>(k);
    EXPECT_EQ(r.polls, 3) << static_cast<int>(k);
    EXPECT_EQ(lines(r.out), 2 + 512) << static_cast<int>(k);
  }
  // A record that cannot be read: the matches before it, then the error.
  for (std::uint32_t bad : {0u, 255u, 256u, 700u, 4096u, 4097u}) {
    std::vector<ToolRun> both;
    for (Knows k : every_way) {
      // Has to come before the settings below, which it would otherwise wipe out.
      use_fake();
      ToolRun r;
      fake().unreadable = [bad](std::uint32_t n) { return n == bad; };
      fake().count = 5000;
      knows(k);
      fake().record = numbered;
      CountingKeys keys([](int) { return -1; });
      r.out = run_townscan({"TOWN", "ST"}, &keys, &r.code);
      r.polls = keys.polls_;
      both.push_back(r);
    }
    EXPECT_EQ(both[1].out, both[0].out) << bad;
    EXPECT_EQ(both[2].out, both[0].out) << bad;
    EXPECT_EQ(both[1].polls, both[0].polls) << bad;
    EXPECT_EQ(both[2].polls, both[0].polls) << bad;
    // The poll comes before the read, so record 255 fails after 1 poll and record 256 after 2.
    EXPECT_EQ(both[0].polls, static_cast<int>(bad / 256 + 1)) << bad;
    EXPECT_EQ(both[1].code, 1) << bad;
    // Two header lines, one line for each of the records before the bad one, and the error line;
    // there is no closing line.
    EXPECT_EQ(lines(both[1].out), 2 + static_cast<int>(bad) + 1) << bad;
    EXPECT_NE(both[1].out.find("*** Unexpected TEVAPI error 4\n"), std::string::npos) << bad;
  }
}

// Each case alters a reply that was correct when made, and the tool has to end with an error and
// no closing line rather than trust the numbers, loop or print a wrong count.
TEST_F(BindingTest, ScanRepliesThatDoNotFitTheirCallEndTheListing) {
  struct Case {
    const char* what;
    std::function<void(std::uint8_t*)> bend;
  } cases[] = {
      {"next past the range", [](std::uint8_t* r) { r[4] = 0xFF, r[5] = 0xFF, r[6] = 0xFF; }},
      {"no progress", [](std::uint8_t* r) { r[4] = r[5] = r[6] = r[7] = 0; }},
      {"numbers out of order", [](std::uint8_t* r) {
         r[8] = 2;
         std::uint32_t a = 5, b = 3;
         std::memcpy(r + 12, &a, 4);
         std::memcpy(r + 16, &b, 4);
       }},
      {"number past next", [](std::uint8_t* r) {
         r[8] = 1;
         // The record number equals next, while a number in the reply has to lie below it.
         std::uint32_t a = 4095;
         std::memcpy(r + 4, &a, 4);
         a = 4095;
         std::memcpy(r + 12, &a, 4);
       }},
      {"more numbers than the block holds", [](std::uint8_t* r) { r[8] = 200; }},
      {"a status the service never sends", [](std::uint8_t* r) { r[0] = 9; }},
  };
  for (const Case& c : cases) {
    use_fake();
    fake().count = 9000;
    // The listing texts stay off, so the tool uses the scans whose replies are bent.
    fake().scans = true;
    fake().record = numbered;
    fake().bend_scan = c.bend;
    int code = 0;
    std::string out = run_townscan({"TOWN", "ST"}, nullptr, &code);
    EXPECT_EQ(code, 1) << c.what;
    EXPECT_NE(out.find("*** Unexpected TEVAPI error"), std::string::npos) << c.what << "\n" << out.substr(0, 200);
    EXPECT_EQ(out.find("matches in"), std::string::npos) << c.what;
  }
}

// Where the second entry of a listing reply begins, from the first entry.
int second_entry(const std::uint8_t* r) {
  int at = 12 + 4;
  for (int t = 0; t < 7; ++t) at += static_cast<int>(std::strlen(reinterpret_cast<const char*>(r + at))) + 1;
  return at - 12;
}

// As for the scans, but an entry has no fixed length here, so the count of entries, the count of
// bytes and the ends of the texts must agree as well.
TEST_F(BindingTest, ListingRepliesThatBreakTheirCallEndTheListing) {
  auto put32 = [](std::uint8_t* r, int off, std::uint32_t v) { std::memcpy(r + off, &v, 4); };
  struct Case {
    const char* what;
    std::function<void(std::uint8_t*)> bend;
  } cases[] = {
      {"next past the range", [&](std::uint8_t* r) { put32(r, 4, 0xFFFFFF); }},
      {"no progress", [&](std::uint8_t* r) { put32(r, 4, 0); }},
      {"records out of order", [&](std::uint8_t* r) { put32(r, 12 + second_entry(r), 0); }},
      {"a record past next", [&](std::uint8_t* r) {
         std::uint32_t next = 0;
         std::memcpy(&next, r + 4, 4);
         put32(r, 12, next);
       }},
      {"more entries than the block holds", [](std::uint8_t* r) { r[8] = 200; }},
      {"entries past their bytes", [](std::uint8_t* r) { r[8] = static_cast<std::uint8_t>(r[8] + 1); }},
      {"a text not ended", [](std::uint8_t* r) { std::memset(r + 12 + 4, 'A', 160 - 12); }},
      {"a status the service never sends", [](std::uint8_t* r) { r[0] = 9; }},
  };
  for (const Case& c : cases) {
    use_fake();
    fake().count = 9000;
    knows(Knows::texts);
    fake().record = numbered;
    fake().bend_texts = c.bend;
    int code = 0;
    std::string out = run_townscan({"TOWN", "ST"}, nullptr, &code);
    EXPECT_EQ(code, 1) << c.what;
    EXPECT_NE(out.find("*** Unexpected TEVAPI error"), std::string::npos) << c.what << "\n" << out.substr(0, 200);
    EXPECT_EQ(out.find("matches in"), std::string::npos) << c.what;
  }
}

// No records is a valid result, unlike a count that could not be read: the tool ends with 0 and
// prints the closing line.
TEST_F(BindingTest, EmptyDataBaseGivesHeaderAndClosingLine) {
  fake().count = 0;
  int code = -1;
  std::string out = run_townscan({"TOWN", "ST"}, nullptr, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out,
            "Searching 0 records for TOWN, ST, please wait\nEsc quits\n0 matches in 0 records\n");
}

TEST_F(BindingTest, ScanStopsAtAnUnexpectedStatus) {
  fake().count = 600;
  fake().record = numbered;
  // The 300 calls include any the tool makes to functions this fake does not know, so the test
  // fixes the error and the missing closing line but not the number of matches.
  fake().lose_after = 2 + 1 + 300;  // two codes, the count, then 300 calls
  int code = 0;
  std::string out = run_townscan({"TOWN", "ST"}, nullptr, &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(out.find("*** Unexpected TEVAPI error 255\n"), std::string::npos);
  EXPECT_EQ(out.find("matches"), std::string::npos);

  // Gone before the count: no empty listing reported as a success.
  use_fake();
  fake().count = 10;
  // Both dictionary codes are answered and the third call, the count, is lost, so the error is the
  // only line.
  fake().lose_after = 2;
  out = run_townscan({"TOWN", "ST"}, nullptr, &code);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(out, "*** Unexpected TEVAPI error 255\n");

  use_fake();
  // A failure of getdictcode has a message of its own, printed before any search header.
  fake().dict_status = 3;
  out = run_townscan({"TOWN", "ST"}, nullptr, &code);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(out, "Unexpected error 3 in getdictcode\n");
}

}  // namespace
}  // namespace clients_test
