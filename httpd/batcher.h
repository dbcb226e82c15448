// The look-ups of many requests over one service connection, driven by
// one worker's event loop: requests queue their call sign, pump() puts
// them on the wire together and hands out the answers that have come, and
// the loop waits on descriptor() between pumps. Nothing here waits for the
// service except finish() and an overdue answer (see pump). The answer goes
// back to its request as it came. A look-up whose connection was found lost
// (a service restarted since) is submitted once more, from its findcall
// on, on the connection made again.
//
// A look-up may want more than the record (Wants): once its findcall has
// found the record, the calls for the rest go out in the next write with
// those of the other look-ups of the batch, still without waiting:
//   position  the ZIP code's position (a US record with a ZIP code only);
//             no position (not found, refused, a service without the
//             call) leaves it out;
//   xref      the cross-referenced call (getxref in the record's data
//             base); not found leaves it out. A data set without the
//             cross-reference file answers every call not found, so the
//             option mask need not be asked.
// Any other status of those calls is the look-up's failure (LookupAnswer::failed).
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "clients/tevfmt/fields.h"
#include "httpd/response.h"
#include "httpd/session.h"

namespace tev::httpd {

struct Wants {
  bool position = false;
  bool xref = false;
};

// What a look-up got.
struct LookupAnswer {
  CallAnswer found;         // the findcall's answer
  fmt::RecordExtras extras;  // what was wanted and is held
  int failed = TEV_OK;      // the status of a wanted call that failed
  int failed_code = 0;      // its code with TEV_SERVICE_ERROR
};

class Batcher {
 public:
  using Done = std::function<void(const CallAnswer&)>;
  using LookedUp = std::function<void(const LookupAnswer&)>;
  using Clock = std::chrono::steady_clock;

  // Over a session the caller holds for as long as the batcher lives;
  // an answer that has not come after limit is waited for (the session's
  // own time limit then ends the wait).
  Batcher(Session& session, std::chrono::milliseconds limit);
  Batcher(const Batcher&) = delete;
  Batcher& operator=(const Batcher&) = delete;

  // Queues a look-up; done is called once, from pump() or finish() (at
  // once when finished or refused: found.status then says why).
  void submit(const std::string& call, Wants wants, LookedUp done);
  // The findcall alone.
  void submit(const std::string& call, Done done);
  // Sends what was submitted and hands out every answer at hand, without
  // waiting, unless the oldest call is overdue.
  void pump();
  // The socket to wait on for answers, -1 when there is none.
  int descriptor() const { return session_.findcall_descriptor(); }
  // Look-ups submitted and not yet answered.
  std::size_t outstanding() const { return open_; }
  // How long the loop may wait before the oldest call is overdue
  // (milliseconds; -1 with nothing outstanding).
  int wait_ms() const;
  // Answers everything outstanding, waiting for the service as long as
  // it takes (within its time limits); later look-ups are answered at
  // once with TEV_NO_SERVICE.
  void finish();

 private:
  enum class Kind { findcall, position, xref };
  struct Item {
    std::string call;
    Wants wants;
    LookedUp done;
    bool retried = false;
    unsigned round = 0;  // which sending of it the calls on the wire are of
    int left = 0;        // its calls on the wire
    LookupAnswer got;
  };
  using ItemPtr = std::shared_ptr<Item>;
  // One call on the wire, in the order sent.
  struct Slot {
    ItemPtr item;
    Kind kind;
    unsigned round;
  };
  void send();
  void take(std::size_t n);
  void follow(const ItemPtr& it);
  void put(const ItemPtr& it, Kind kind, int submitted);
  void answer(Item& it, Kind kind, const CallAnswer& a);
  void complete(Item& it);

  Session& session_;
  std::chrono::milliseconds limit_;
  std::deque<ItemPtr> queued_;  // not yet submitted to the session
  std::deque<Slot> waiting_;    // submitted, in order
  bool unsent_ = false;         // submitted, not yet flushed
  std::size_t open_ = 0;        // look-ups not yet answered
  Clock::time_point oldest_;    // when the front of waiting_ was sent
  bool finished_ = false;
};

}  // namespace tev::httpd
