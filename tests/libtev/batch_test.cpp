// The batch form against a resident TEVAPI: answers in the order of the
// calls with thousands in flight.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "clients/include/tev/tev.h"
#include "tests/service/proc_fixture.h"
#include "tests/support/records.h"

namespace proc_test {
namespace {

using tev::test::numbered_call;

// n records, all in AUSTIN, TX.
DataSet numbered_set(int n) {
  DataSet s;
  s.label = "TEV000888";
  for (int i = 0; i < n; ++i)
    s.main.push_back(
        rec(numbered_call(i), 'G', "TEXAN", "TEX", "", "1 CONGRESS AVE", "AUSTIN", "TX", "73301"));
  return s;
}

std::string call_of(int i) { return numbered_call(i); }

class BatchTest : public ProcessTest {};

// Submits a findcall; the library copies the text.
int submit_findcall(tev_handle* h, const std::string& call, uint64_t tag) {
  tev_call c{};
  c.function = TEV_FN_FINDCALL;
  c.text = call.c_str();
  c.tag = tag;
  return tev_submit(h, &c);
}

TEST_F(BatchTest, AnswersComeInOrderWithThousandsInFlight) {
  const int n = 5000;
  write_set(numbered_set(n), data_.path);
  install({data_.path});
  std::vector<std::string> calls;
  for (int i = 0; i < n; ++i) calls.push_back(call_of(i));
  // The default window, and every call on the wire at once: far more
  // replies than the service keeps for a client that does not read.
  for (std::size_t window : {std::size_t{0}, std::size_t{2 * n}}) {
    tev_handle* h = tev_open(0);
    if (window != 0) tev_set_window(h, window);
    // Every call submitted before the first answer is taken: findcalls of
    // every record and, between them, a getcount now and then.
    for (int i = 0; i < n; ++i) {
      tev_call c{};
      c.function = TEV_FN_FINDCALL;
      c.text = calls[static_cast<std::size_t>(i)].c_str();
      c.tag = static_cast<uint64_t>(i);
      ASSERT_EQ(tev_submit(h, &c), TEV_OK);
      if (i % 1000 == 999) {
        tev_call g{};
        g.function = TEV_FN_GETCOUNT;
        g.tag = 1000000u + static_cast<uint64_t>(i);
        ASSERT_EQ(tev_submit(h, &g), TEV_OK);
      }
    }
    EXPECT_EQ(tev_pending(h), static_cast<std::size_t>(n + n / 1000));
    for (int i = 0; i < n; ++i) {
      tev_answer a;
      ASSERT_EQ(tev_receive(h, &a), TEV_OK) << i;
      ASSERT_EQ(a.tag, static_cast<uint64_t>(i));
      ASSERT_EQ(a.function, TEV_FN_FINDCALL);
      ASSERT_EQ(a.record.call_sign, calls[static_cast<std::size_t>(i)]);
      if (i % 1000 == 999) {
        ASSERT_EQ(tev_receive(h, &a), TEV_OK);
        EXPECT_EQ(a.tag, 1000000u + static_cast<uint64_t>(i));
        EXPECT_EQ(a.count, static_cast<uint32_t>(n));
      }
    }
    EXPECT_EQ(tev_pending(h), 0u);
    tev_close(h);
  }
}

TEST_F(BatchTest, SingleCallsBetweenBatchAnswersAndSmallWindows) {
  const int n = 300;
  write_set(numbered_set(n), data_.path);
  install({data_.path});
  for (std::size_t window : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096}}) {
    tev_handle* h = tev_open(0);
    tev_set_window(h, window);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(submit_findcall(h, call_of(i), static_cast<uint64_t>(i)), TEV_OK);
    }
    for (int i = 0; i < n; ++i) {
      // A single call waits behind the batch; the answers before it are
      // kept for tev_receive.
      if (i % 50 == 10) {
        tev_record r;
        ASSERT_EQ(tev_getrecord(h, TEV_DB_MAIN, static_cast<uint32_t>(i), 0, &r), TEV_OK);
        EXPECT_EQ(r.record_number, static_cast<uint32_t>(i));
      }
      tev_answer a;
      ASSERT_EQ(tev_receive(h, &a), TEV_OK);
      ASSERT_EQ(a.tag, static_cast<uint64_t>(i)) << "window " << window;
      ASSERT_EQ(a.record.call_sign, call_of(i));
    }
    EXPECT_EQ(tev_pending(h), 0u);
    tev_close(h);
  }
}

TEST_F(BatchTest, PartReplyCarriesTheCodesOnly) {
  write_set(town_set(), data_.path);
  install({data_.path});
  tev_handle* h = tev_open(0);
  int32_t ny = -1;
  ASSERT_EQ(tev_getdictcode(h, TEV_DB_MAIN, 4, "NY", &ny), TEV_OK);
  tev_call c{};
  c.function = TEV_FN_GETRECORD;
  c.skip_mask = TEV_SKIP_ALL;
  EXPECT_EQ(tev_submit_part(h, &c, 3), TEV_BAD_ARGUMENT);
  EXPECT_EQ(tev_submit_part(h, &c, 165), TEV_BAD_ARGUMENT);
  int in_ny = 0;
  for (uint32_t n = 0; n < 8; ++n) {
    c.number = n;
    c.tag = n;
    ASSERT_EQ(tev_submit_part(h, &c, 32), TEV_OK);
  }
  for (uint32_t n = 0; n < 8; ++n) {
    tev_answer a;
    ASSERT_EQ(tev_receive(h, &a), TEV_OK);
    EXPECT_EQ(a.record.record_number, n);
    EXPECT_STREQ(a.record.call_sign, "");  // past the 32 bytes
    in_ny += a.record.state_code == static_cast<uint32_t>(ny);
  }
  EXPECT_EQ(in_ny, 3);
  tev_close(h);
}

TEST_F(BatchTest, ServiceKilledMidBatchAnswersEveryCallWithTransport) {
  const int n = 3000;
  write_set(numbered_set(n), data_.path);
  install({data_.path});
  pid_t service = service_pid(runtime_.path);
  ASSERT_GT(service, 0);
  tev_handle* h = tev_open(0);
  // Five rounds of every call: far more than the window.
  for (int i = 0; i < 5 * n; ++i) {
    ASSERT_EQ(submit_findcall(h, call_of(i % n), static_cast<uint64_t>(i)), TEV_OK);
  }
  tev_answer a;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(tev_receive(h, &a), TEV_OK);
  ASSERT_EQ(kill(service, SIGKILL), 0);
  ASSERT_TRUE(process_gone(service, 5000));
  // What had arrived before is answered; from the first failure on, every
  // call outstanding fails, none is lost and nothing waits.
  int ok = 0, lost = 0;
  while (tev_pending(h) > 0) {
    int status = tev_receive(h, &a);
    ASSERT_EQ(a.tag, static_cast<uint64_t>(100 + ok + lost));
    if (status == TEV_OK) {
      ASSERT_EQ(lost, 0) << "an answer after a failure";
      // Each answer that came back is that of its own call.
      ASSERT_EQ(a.record.call_sign, call_of((100 + ok) % n)) << a.tag;
      ++ok;
    } else {
      ASSERT_EQ(status, TEV_TRANSPORT);
      ++lost;
    }
  }
  EXPECT_EQ(ok + lost, 5 * n - 100);
  EXPECT_GT(lost, 5 * n - 100 - 2 * 2048);
  // Nothing listens any more; a service started again is found again.
  uint32_t count = 0;
  EXPECT_EQ(tev_getcount(h, TEV_DB_MAIN, &count), TEV_NO_SERVICE);
  install({data_.path});
  EXPECT_EQ(tev_getcount(h, TEV_DB_MAIN, &count), TEV_OK);
  EXPECT_EQ(count, static_cast<uint32_t>(n));
  tev_close(h);
}

TEST_F(BatchTest, RingGrownAfterWrapKeepsEveryAnswer) {
  // 60 calls fill the first ring of 64; taking 40 moves its head, so the
  // next ones wrap round. A single call then keeps the 20 answers before
  // it in the ring, and 160 more make it grow while it has wrapped and
  // holds those answers: every answer must still be its own call's.
  const int n = 300;
  write_set(numbered_set(n), data_.path);
  install({data_.path});
  tev_handle* h = tev_open(0);
  int next = 0, taken = 0;
  auto submit_some = [&](int k) {
    for (int i = 0; i < k; ++i, ++next)
      ASSERT_EQ(submit_findcall(h, call_of(next), static_cast<uint64_t>(next)), TEV_OK);
  };
  auto receive_some = [&](int k) {
    for (int i = 0; i < k; ++i, ++taken) {
      tev_answer a;
      ASSERT_EQ(tev_receive(h, &a), TEV_OK) << taken;
      ASSERT_EQ(a.tag, static_cast<uint64_t>(taken));
      ASSERT_EQ(a.record.call_sign, call_of(taken)) << taken;
    }
  };
  ASSERT_NO_FATAL_FAILURE(submit_some(60));
  ASSERT_NO_FATAL_FAILURE(receive_some(40));
  tev_record r;
  ASSERT_EQ(tev_getrecord(h, TEV_DB_MAIN, 7, 0, &r), TEV_OK);
  EXPECT_EQ(r.record_number, 7u);
  ASSERT_NO_FATAL_FAILURE(submit_some(160));
  EXPECT_EQ(tev_pending(h), 180u);
  ASSERT_NO_FATAL_FAILURE(receive_some(180));
  EXPECT_EQ(tev_pending(h), 0u);
  tev_close(h);
}

TEST_F(BatchTest, InstallCheckWithCallsInFlight) {
  const int n = 100;
  write_set(numbered_set(n), data_.path);
  install({data_.path});
  tev_handle* h = tev_open(0);
  for (int i = 0; i < n; ++i) ASSERT_EQ(submit_findcall(h, call_of(i), static_cast<uint64_t>(i)), TEV_OK);
  tev_answer a;
  ASSERT_EQ(tev_receive(h, &a), TEV_OK);
  EXPECT_EQ(a.record.call_sign, call_of(0));
  // The check must not take or disturb the answers still on the wire.
  EXPECT_EQ(tev_install_check(h), TEV_OK);
  for (int i = 1; i < n; ++i) {
    ASSERT_EQ(tev_receive(h, &a), TEV_OK) << i;
    ASSERT_EQ(a.tag, static_cast<uint64_t>(i));
    ASSERT_EQ(a.record.call_sign, call_of(i)) << i;
  }
  EXPECT_EQ(tev_pending(h), 0u);
  EXPECT_EQ(tev_install_check(h), TEV_OK);
  tev_close(h);
}

TEST_F(BatchTest, EventLoopFormAnswersWithoutWaiting) {
  const int n = 500;
  write_set(numbered_set(n), data_.path);
  install({data_.path});
  tev_handle* h = tev_open(0);
  EXPECT_EQ(tev_descriptor(h), -1);
  EXPECT_EQ(tev_ready(h), 0u);
  EXPECT_EQ(tev_flush(h), TEV_OK);  // nothing queued
  int taken = 0;
  // Rounds of submissions, each answered as its replies come, the loop
  // waiting on the descriptor only.
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < n / 5; ++i) {
      int k = round * (n / 5) + i;
      ASSERT_EQ(submit_findcall(h, call_of(k), static_cast<uint64_t>(k)), TEV_OK);
    }
    EXPECT_EQ(tev_ready(h), 0u);  // not sent yet
    ASSERT_EQ(tev_flush(h), TEV_OK);
    ASSERT_GE(tev_descriptor(h), 0);
    long long deadline = now_ms() + 10000;
    while (tev_pending(h) > 0 && now_ms() < deadline) {
      std::size_t ready = tev_ready(h);
      if (ready == 0) {
        pollfd p{tev_descriptor(h), POLLIN, 0};
        poll(&p, 1, 100);
        continue;
      }
      ASSERT_LE(ready, tev_pending(h));
      for (std::size_t r = 0; r < ready; ++r, ++taken) {
        tev_answer a;
        ASSERT_EQ(tev_receive(h, &a), TEV_OK);
        ASSERT_EQ(a.tag, static_cast<uint64_t>(taken));
        ASSERT_EQ(a.record.call_sign, call_of(taken));
      }
    }
  }
  EXPECT_EQ(taken, n);
  // Calls on the wire when the service is killed are all at hand at once,
  // each failed.
  pid_t service = service_pid(runtime_.path);
  ASSERT_EQ(kill(service, SIGSTOP), 0);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(submit_findcall(h, call_of(i), static_cast<uint64_t>(i)), TEV_OK);
  ASSERT_EQ(tev_flush(h), TEV_OK);
  EXPECT_EQ(tev_ready(h), 0u);
  ASSERT_EQ(kill(service, SIGKILL), 0);
  kill(service, SIGCONT);
  ASSERT_TRUE(process_gone(service, 5000));
  long long deadline = now_ms() + 5000;
  while (tev_ready(h) < 10 && now_ms() < deadline) usleep(10000);
  EXPECT_EQ(tev_ready(h), 10u);
  for (int i = 0; i < 10; ++i) {
    tev_answer a;
    EXPECT_EQ(tev_receive(h, &a), TEV_TRANSPORT);
  }
  // No service: the flush says so, and the calls fail with it.
  ASSERT_EQ(submit_findcall(h, call_of(1), 1), TEV_OK);
  EXPECT_EQ(tev_flush(h), TEV_NO_SERVICE);
  EXPECT_EQ(tev_ready(h), 1u);
  tev_answer a;
  EXPECT_EQ(tev_receive(h, &a), TEV_NO_SERVICE);
  tev_close(h);
}

TEST_F(BatchTest, TwoHandlesInTwoThreads) {
  constexpr int n = 2000;
  write_set(numbered_set(n), data_.path);
  install({data_.path});
  // Each thread: its own handle, a batch of every call sign in its own
  // order, and single calls between the answers.
  auto work = [](int offset, int* failures) {
    tev_handle* h = tev_open(0);
    for (int i = 0; i < n; ++i) {
      if (submit_findcall(h, call_of((i + offset) % n), static_cast<uint64_t>(i)) != TEV_OK)
        ++*failures;
    }
    for (int i = 0; i < n; ++i) {
      tev_answer a;
      if (tev_receive(h, &a) != TEV_OK || a.tag != static_cast<uint64_t>(i) ||
          a.record.call_sign != call_of((i + offset) % n))
        ++*failures;
      if (i % 100 == 0) {
        tev_record r;
        if (tev_findcall(h, TEV_DB_MAIN, call_of(i).c_str(), 0, &r) != TEV_OK ||
            r.call_sign != call_of(i))
          ++*failures;
      }
    }
    tev_close(h);
  };
  int failures[2] = {0, 0};
  std::thread a(work, 0, &failures[0]);
  std::thread b(work, n / 2, &failures[1]);
  a.join();
  b.join();
  EXPECT_EQ(failures[0], 0);
  EXPECT_EQ(failures[1], 0);
}

}  // namespace
}  // namespace proc_test
