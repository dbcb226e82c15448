// The library's calls and TOWNSCAN's scan against an in-memory service:
// what goes on the wire and how the scan reads the answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "clients/include/tev/tev.h"
#include "clients/townscan.h"
#include "tests/clients/fake_gate.h"

namespace clients_test {
namespace {

using namespace tev::clients;

// TEVAPI is unset before and after each test, so neither the caller's environment nor an earlier
// test decides the multiplex number.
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

TEST_F(BindingTest, MultiplexNumberTakesOneTo254Only) {
  // Numbers outside 1 to 254 and text without a number fall back to 153. " 77z" shows that a
  // leading blank and trailing letters are passed over. "65736" gives 200 because only the low 16
  // bits count: 65736 - 65536 = 200.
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
    // Cleared for each case, so the size of 1 below shows that opening the handle and checking the
    // installation together make just one connection.
    fake().opened_under.clear();
    tev_handle* h = tev_open(0);
    EXPECT_EQ(tev_number(h), c.id);
    EXPECT_EQ(tev_install_check(h), TEV_OK);
    ASSERT_EQ(fake().opened_under.size(), 1u);
    EXPECT_EQ(fake().opened_under[0], c.id) << (c.value ? c.value : "unset");
    tev_close(h);
  }
}

TEST_F(BindingTest, RequestHeaderCarriesFunctionAndDataBase) {
  tev_handle* h = tev_open(0);
  std::uint32_t count = 0;
  fake().count = 42;
  EXPECT_EQ(tev_getcount(h, TEV_DB_MAIN, &count), TEV_OK);
  EXPECT_EQ(count, 42u);
  EXPECT_EQ(tev_getcount(h, TEV_DB_CANADA, &count), TEV_OK);
  ASSERT_EQ(fake().seen.size(), 2u);
  // The main data base was asked first and Canada second, so i is also the data base number
  // expected in the last header byte.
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

TEST_F(BindingTest, CanadaScanNeedsTheProbeToSucceed) {
  // The fake now answers getcount for data base 1 with status 1, which must end the run with the
  // message alone, before any heading.
  fake().canada = false;
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  const char* args[] = {"TOWNSCAN", "/v", "TOWN", "ST"};
  EXPECT_EQ(townscan_run(4, args, out, nullptr), 1);
  std::fclose(out);
  EXPECT_EQ(std::string(buf, len), "Canadian Database not installed\n");
  std::free(buf);

  // A fresh fake also empties seen, so the check at the end covers this run only. No record
  // function is set, so the three records come back as zeros.
  use_fake();
  fake().count = 3;
  out = open_memstream(&buf, &len);
  EXPECT_EQ(townscan_run(4, args, out, nullptr), 0);
  std::fclose(out);
  std::free(buf);
  // Every call after the probe asks the Canada data base.
  for (const SeenCall& c : fake().seen) EXPECT_EQ(c.request[3], 1) << int(c.request[0]);
}

TEST_F(BindingTest, AbsentOrLostServiceAndTheNextCall) {
  tev_handle* h = tev_open(0);
  // Starts at 7 so that the 0 expected after the failed call must have been written by
  // tev_getcount.
  std::uint32_t count = 7;
  fake().present = false;
  EXPECT_EQ(tev_install_check(h), TEV_NO_SERVICE);
  EXPECT_EQ(tev_getcount(h, TEV_DB_MAIN, &count), TEV_NO_SERVICE);
  EXPECT_EQ(count, 0u);
  // The next call connects again.
  fake().present = true;
  EXPECT_EQ(tev_getcount(h, TEV_DB_MAIN, &count), TEV_OK);
  // seen already holds the call answered just above, so the next one exceeds the limit and gets no
  // reply.
  fake().lose_after = 1;
  EXPECT_EQ(tev_getcount(h, TEV_DB_MAIN, &count), TEV_TRANSPORT);
  std::size_t opened = fake().opened_under.size();
  fake().lose_after = -1;
  EXPECT_EQ(tev_getcount(h, TEV_DB_MAIN, &count), TEV_OK);
  // Exactly one more connection: the lost one is given up and the next call opens its replacement.
  EXPECT_EQ(fake().opened_under.size(), opened + 1);
  tev_close(h);
}

// Every record is in TOWN, ST; its call sign tells its number.
void numbered(std::uint32_t n, std::uint16_t mask, std::uint8_t* r) {
  // Offsets are 4 status bytes plus the ResultRecord offset, so 4 + 20 is the city code and 40 the
  // call sign. 7 and 9 are the codes the fake's dictionary gives for TOWN and ST; serve has zeroed
  // their upper bytes.
  r[4 + 20] = 7;
  r[4 + 24] = 9;
  char call[8];
  std::snprintf(call, sizeof call, "K%05u", n % 100000);
  put_text(r, 40, call);
  put_text(r, 47, "G");
  // With any skip bit set the texts stay empty, so they can reach the listing only through a read
  // with mask 0.
  if (mask == 0) {
    put_text(r, 49, "SURNAME");
    put_text(r, 70, "GIVEN");
    put_text(r, 82, " ");
    put_text(r, 84, "STREET");
    put_text(r, 144, "12345");
  }
}

// args is taken by value because the program name is inserted in front.
std::string run_townscan(std::vector<const char*> args, tev::platform::KeyPoll* keys, int* code) {
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  args.insert(args.begin(), "TOWNSCAN");
  *code = townscan_run(static_cast<int>(args.size()), args.data(), out, keys);
  // buf and len are only up to date after a flush or close, so the stream is closed before they
  // are read.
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

TEST_F(BindingTest, ScanOutputDoesNotDependOnCallsInFlight) {
  fake().count = 1000;
  fake().record = [](std::uint32_t n, std::uint16_t mask, std::uint8_t* r) {
    numbered(n, mask, r);
    // State code 1 is not ST, so only records 0, 3, ... 999 match, which makes 334.
    if (n % 3 != 0) r[4 + 24] = 1;  // every third record in the state
  };
  int code = 0;
  std::string out = run_townscan({"TOWN", "ST"}, nullptr, &code);
  EXPECT_EQ(code, 0);
  // Two heading lines, one line for each match and the closing line.
  EXPECT_EQ(lines(out), 2 + 334 + 1);
  EXPECT_NE(out.find("K00000 G SURNAME              GIVEN         STREET                        12345\n"),
            std::string::npos);
  EXPECT_NE(out.find("334 matches in 1000 records\n"), std::string::npos);
  // Matches come out in record order, each read again with every text.
  std::size_t a = out.find("K00003"), b = out.find("K00996");
  EXPECT_LT(a, b);
  // Counts record requests whose low mask byte is 0. A total equal to the matches shows that
  // records which do not match are never read with all their texts.
  int full = 0;
  for (const SeenCall& c : fake().seen)
    if (c.request[0] == 5 && c.request[4] == 0) ++full;
  EXPECT_EQ(full, 334);
}

class CountingKeys : public tev::platform::KeyPoll {
 public:
  explicit CountingKeys(std::function<int(int)> key_at_poll) : key_(std::move(key_at_poll)) {}
  // Hands key_ the number of the poll, counted from 0, and keeps the total in polls_ for the
  // tests.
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

TEST_F(BindingTest, EmptyDataBaseGivesHeaderAndClosingLine) {
  fake().count = 0;
  // Starts at -1 so that the 0 expected below has to come from the run.
  int code = -1;
  std::string out = run_townscan({"TOWN", "ST"}, nullptr, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out,
            "Searching 0 records for TOWN, ST, please wait\nEsc quits\n0 matches in 0 records\n");
}

TEST_F(BindingTest, ScanStopsAtAnUnexpectedStatus) {
  fake().count = 600;
  fake().record = numbered;
  // Call 304 is the first without a reply. Every record matches here, so the 300 calls include
  // second reads as well as first ones.
  fake().lose_after = 2 + 1 + 300;  // two codes, the count, then 300 calls
  int code = 0;
  std::string out = run_townscan({"TOWN", "ST"}, nullptr, &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(out.find("*** Unexpected TEVAPI error 255\n"), std::string::npos);
  EXPECT_EQ(out.find("matches"), std::string::npos);

  // Gone before the count: no empty listing reported as a success.
  use_fake();
  fake().count = 10;
  // Both dictionary codes are answered and getcount, the third call, is lost.
  fake().lose_after = 2;
  out = run_townscan({"TOWN", "ST"}, nullptr, &code);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(out, "*** Unexpected TEVAPI error 255\n");

  use_fake();
  // Forces status 3 although the fake knows both names. A failed dictionary call has its own
  // message, and the run ends before the heading.
  fake().dict_status = 3;
  out = run_townscan({"TOWN", "ST"}, nullptr, &code);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(out, "Unexpected error 3 in getdictcode\n");
}

}  // namespace
}  // namespace clients_test
