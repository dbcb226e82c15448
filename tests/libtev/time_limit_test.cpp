// The handle's time limit against a real TEVAPI that stops answering
// (SIGSTOP): single calls and batches end with TEV_TIMEOUT instead of
// waiting for ever, and the handle serves again once the service runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "clients/include/tev/tev.h"
#include "tests/service/proc_fixture.h"
#include "tests/support/records.h"

namespace proc_test {
namespace {

using tev::test::numbered_call;

// The service stopped for the scope; running again at its end, whatever
// the test did.
class Stopped {
 public:
  explicit Stopped(pid_t pid) : pid_(pid) { kill(pid_, SIGSTOP); }
  ~Stopped() { resume(); }
  void resume() {
    if (pid_ > 0) kill(pid_, SIGCONT);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

class TimeLimitTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    DataSet s;
    s.label = "TEV000777";
    for (int i = 0; i < 200; ++i)
      s.main.push_back(rec(numbered_call(i), 'G', "TEXAN", "TEX", "", "1 MAIN ST", "AUSTIN", "TX", "73301"));
    write_set(s, data_.path);
    install({data_.path});
    pid_ = service_pid(runtime_.path);
    ASSERT_GT(pid_, 0);
    h_ = tev_open(0);
    // Connected and answered before the service stops.
    ASSERT_EQ(tev_getcount(h_, TEV_DB_MAIN, &count_), TEV_OK);
  }
  void TearDown() override {
    tev_close(h_);
    ProcessTest::TearDown();
  }

  // The status of a findcall on the handle, or -1 when it has not come
  // back within limit_ms (the service is then resumed so that it can).
  int findcall_within(int limit_ms, Stopped* stopped, std::string* call_out = nullptr) {
    auto f = std::async(std::launch::async, [this, call_out] {
      tev_record r;
      int rc = tev_findcall(h_, TEV_DB_MAIN, numbered_call(5).c_str(), 0, &r);
      if (call_out != nullptr) *call_out = r.call_sign;
      return rc;
    });
    if (f.wait_for(std::chrono::milliseconds(limit_ms)) == std::future_status::ready) return f.get();
    stopped->resume();
    f.wait();
    return -1;
  }

  pid_t pid_ = -1;
  tev_handle* h_ = nullptr;
  uint32_t count_ = 0;
};

TEST_F(TimeLimitTest, SingleCallEndsAtTheLimitAndTheHandleServesAgain) {
  tev_set_time_limit(h_, 300);
  {
    Stopped stopped(pid_);
    EXPECT_EQ(findcall_within(10000, &stopped), TEV_TIMEOUT);
    EXPECT_STREQ(tev_strerror(TEV_TIMEOUT), "the service did not answer in time");
  }
  std::string call;
  EXPECT_EQ(findcall_within(10000, nullptr, &call), TEV_OK);
  EXPECT_EQ(call, numbered_call(5));
}

TEST_F(TimeLimitTest, EveryCallOfABatchFailsOnce) {
  tev_set_time_limit(h_, 300);
  {
    Stopped stopped(pid_);
    for (int i = 0; i < 50; ++i) {
      tev_call c{};
      c.function = TEV_FN_FINDCALL;
      std::string call = numbered_call(i);
      c.text = call.c_str();
      c.tag = static_cast<uint64_t>(i);
      ASSERT_EQ(tev_submit(h_, &c), TEV_OK);
    }
    auto f = std::async(std::launch::async, [this] {
      int timed_out = 0;
      while (tev_pending(h_) > 0) {
        tev_answer a;
        if (tev_receive(h_, &a) == TEV_TIMEOUT) ++timed_out;
      }
      return timed_out;
    });
    // One wait of the limit for the whole batch, not one per call.
    if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      stopped.resume();
      f.wait();
      FAIL() << "the batch waited past every bound";
    }
    EXPECT_EQ(f.get(), 50);
  }
  uint32_t count = 0;
  EXPECT_EQ(tev_getcount(h_, TEV_DB_MAIN, &count), TEV_OK);
  EXPECT_EQ(count, count_);
}

TEST_F(TimeLimitTest, DefaultLimitIsAFewSeconds) {
  Stopped stopped(pid_);
  EXPECT_EQ(findcall_within(20000, &stopped), TEV_TIMEOUT);
}

TEST_F(TimeLimitTest, ZeroWaitsForTheAnswer) {
  tev_set_time_limit(h_, 0);
  Stopped stopped(pid_);
  std::string call;
  auto f = std::async(std::launch::async, [this, &call] {
    tev_record r;
    int rc = tev_findcall(h_, TEV_DB_MAIN, numbered_call(9).c_str(), 0, &r);
    call = r.call_sign;
    return rc;
  });
  EXPECT_EQ(f.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
  stopped.resume();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(f.get(), TEV_OK);
  EXPECT_EQ(call, numbered_call(9));
}

}  // namespace
}  // namespace proc_test
