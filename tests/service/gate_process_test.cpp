// The call gate's connection slots and the removal's wait, with the real
// programs: a resident TEVAPI in the test's own runtime directory whose
// slots are all held by idle connections still answers CALLDUMP and
// TEVAPI /r; TEVAPI /r gives up on a copy that answers the install check but
// never the removal, with a message.
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/call_gate.h"
#include "platform/residency.h"
#include "tests/service/proc_fixture.h"

namespace proc_test {
namespace {

class GateProcessTest : public ProcessTest {};

// More idle connections than the service has slots, all of one user, held
// open for the whole test: the longest-idle ones make room for the clients
// that come after them.
TEST_F(GateProcessTest, ThreeHundredIdleConnectionsDoNotLockOutCalldumpOrRemoval) {
  write_set(town_set(), data_.path);
  install({data_.path});
  pid_t pid = service_pid(runtime_.path);
  ASSERT_GT(pid, 0);
  std::vector<int> idle;
  for (int i = 0; i < 300; ++i) {
    int fd = connect_raw(runtime_.path);
    ASSERT_GE(fd, 0) << i;
    idle.push_back(fd);
  }
  Outcome c = calldump({"/c", "W1AW"});
  EXPECT_EQ(c.code, 0) << c.err;
  EXPECT_EQ(c.out, "W1AW ,E,HIRAM P,MAXIM,225 MAIN ST,NEWINGTON,CT,06111,69,NEWINGTON CT\n");
  // The connections made room for are closed by the service, unanswered.
  EXPECT_TRUE(closed_unanswered(idle.front(), 5000));
  Outcome r = tevapi({"/r"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "TEVAPI removed\n");
  EXPECT_TRUE(process_gone(pid, 5000));
  for (int fd : idle) close(fd);
}

// A stand-in for a copy stuck in its removal call: it holds the address and
// its lock file as the resident service does and answers the install check
// (the gate does that itself), but its handler does not return until the
// test lets it go.
class StuckHolder {
 public:
  explicit StuckHolder(const std::string& runtime_dir) {
    std::string message;
    if (tev::platform::claim_address(runtime_dir, 153, &r_, &message) != tev::platform::Claim::claimed) {
      ADD_FAILURE() << message;
      return;
    }
    tev::platform::note_pid(r_, getpid());
    if (pipe(stop_) != 0) return;
    tev::platform::GateServerOptions o;
    o.stop_fd = stop_[0];
    server_ = std::thread([this, o] { tev::platform::serve_gate(r_.listen_fd, stuck, this, o); });
  }
  ~StuckHolder() {
    {
      std::lock_guard<std::mutex> lock(m_);
      released_ = true;
    }
    cv_.notify_all();
    if (server_.joinable()) {
      if (write(stop_[1], "x", 1) != 1) ADD_FAILURE();
      server_.join();
    }
    tev::platform::release_address(&r_);
    if (stop_[0] >= 0) close(stop_[0]);
    if (stop_[1] >= 0) close(stop_[1]);
  }
  int calls() {
    std::lock_guard<std::mutex> lock(m_);
    return calls_;
  }

 private:
  static tev::platform::GateVerdict stuck(tev::platform::GateCall& call, void* context) {
    StuckHolder& h = *static_cast<StuckHolder*>(context);
    std::unique_lock<std::mutex> lock(h.m_);
    ++h.calls_;
    h.cv_.wait(lock, [&] { return h.released_; });
    call.reply[0] = 0;
    return tev::platform::GateVerdict::serve_on;
  }

  tev::platform::Residency r_;
  int stop_[2] = {-1, -1};
  std::thread server_;
  std::mutex m_;
  std::condition_variable cv_;
  bool released_ = false;
  int calls_ = 0;
};

TEST_F(GateProcessTest, RemovalGivesUpOnACopyThatNeverAnswersTheRemoveCall) {
  StuckHolder holder(runtime_.path);
  // Killed by the test's own limit (exit code 137) if it waited for ever.
  Outcome r = run({bin("TEVAPI"), "/r"}, {}, 40);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "TEVAPI not responding (process " + std::to_string(getpid()) + ")\n");
  EXPECT_EQ(holder.calls(), 1);
}

}  // namespace
}  // namespace proc_test
