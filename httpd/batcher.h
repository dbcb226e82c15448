// HamDB look-ups of many requests over one service connection, driven by
// one worker's event loop: requests queue their call sign, pump() puts
// them on the wire together and hands out the answers that have come, and
// the loop waits on descriptor() between pumps. Nothing here waits for the
// service except finish() and an overdue answer (see pump). The answer goes
// back to its request as it came. A call whose connection was found lost (a
// service restarted since) is submitted once more, on the connection made
// again.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>

#include "httpd/response.h"
#include "httpd/session.h"

namespace tev::httpd {

class Batcher {
 public:
  using Done = std::function<void(const CallAnswer&)>;
  using Clock = std::chrono::steady_clock;

  // Over a session the caller holds for as long as the batcher lives;
  // an answer that has not come after limit is waited for (the session's
  // own time limit then ends the wait).
  Batcher(Session& session, std::chrono::milliseconds limit);
  Batcher(const Batcher&) = delete;
  Batcher& operator=(const Batcher&) = delete;

  // Queues a look-up; done is called once, from pump() or finish() (at
  // once when finished or refused).
  void submit(const std::string& call, Done done);
  // Sends what was submitted and hands out every answer at hand, without
  // waiting, unless the oldest call is overdue.
  void pump();
  // The socket to wait on for answers, -1 when there is none.
  int descriptor() const { return session_.findcall_descriptor(); }
  // Look-ups submitted and not yet answered.
  std::size_t outstanding() const { return waiting_.size() + queued_.size(); }
  // How long the loop may wait before the oldest call is overdue
  // (milliseconds; -1 with nothing outstanding).
  int wait_ms() const;
  // Answers everything outstanding, waiting for the service as long as
  // it takes (within its time limits); later look-ups are answered at
  // once with TEV_NO_SERVICE.
  void finish();

 private:
  struct Item {
    std::string call;
    Done done;
    bool retried = false;
  };
  void send();
  void take(std::size_t n);

  Session& session_;
  std::chrono::milliseconds limit_;
  std::deque<Item> queued_;   // not yet submitted to the session
  std::deque<Item> waiting_;  // submitted, in order
  Clock::time_point oldest_;  // when the front of waiting_ was sent
  bool finished_ = false;
};

}  // namespace tev::httpd
