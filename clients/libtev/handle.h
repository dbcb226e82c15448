// A handle of the library: one connection to the service and the calls
// queued on it. Calls are kept in one queue in the order submitted: first
// those answered and not yet handed back, then those on the wire, then
// those waiting for room in the window. The single-call functions queue
// their call behind the others and wait for it, keeping the answers before
// it for tev_receive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "clients/libtev/wire.h"
#include "platform/call_gate.h"

namespace tev::lib {

// A queued call, 32 bytes: a queue of thousands stays small in the cache.
// A request of up to 16 bytes (every function's but findname's and
// getdictcode's) lies in the slot, a longer one in the store beside it.
constexpr int inline_request = 16;
struct Slot {
  std::uint64_t tag = 0;
  std::int32_t failed = TEV_OK;  // TEV_NO_SERVICE or TEV_TRANSPORT when never answered
  std::uint8_t lq = 0;
  std::uint8_t lr = 0;
  std::uint8_t function = 0;
  bool given_reply = false;  // the reply block to send is in the store
  std::uint8_t request[inline_request];
};
static_assert(sizeof(Slot) == 32);

// What a slot keeps beside it when it needs to: a long request, the reply
// block the caller gave, an answer kept for later.
struct SlotStore {
  std::uint8_t request[max_request];
  std::uint8_t reply[max_reply];
};

// The queue of a handle: a ring that doubles when full, so that a call
// costs no allocation once the queue has reached its working size. The
// stores lie beside the calls, touched only when a slot needs its store;
// an answer handed on at once never goes there.
class SlotRing {
 public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  Slot& operator[](std::size_t i) { return items_[at(i)]; }
  std::uint8_t* reply(std::size_t i) { return stores_[at(i)].reply; }
  // The request of slot i, where it lies.
  const std::uint8_t* request(std::size_t i) {
    std::size_t k = at(i);
    return items_[k].lq <= inline_request ? items_[k].request : stores_[k].request;
  }
  std::uint8_t* long_request(std::size_t i) { return stores_[at(i)].request; }
  Slot& front() { return (*this)[0]; }
  Slot& back() { return (*this)[size_ - 1]; }
  // Room for one more at the back; its fields are the caller's to set.
  Slot& push_back() {
    if (size_ == items_.size()) grow();
    ++size_;
    return back();
  }
  void pop_front() {
    head_ = at(1);
    --size_;
  }
  void pop_back() { --size_; }

 private:
  std::size_t at(std::size_t i) const { return (head_ + i) & (items_.size() - 1); }
  void grow();
  std::vector<Slot> items_;  // a power of two long
  std::unique_ptr<SlotStore[]> stores_;  // as many
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

// How a handle reaches the service; the socket by default. For tests.
using GateOpener = std::unique_ptr<platform::GateClient> (*)(int number, std::string* message);
void set_gate_opener(GateOpener opener);
std::unique_ptr<platform::GateClient> open_gate(int number, std::string* message);

}  // namespace tev::lib

struct tev_handle {
  int number = 153;
  bool number_ok = true;
  int error_code = 0;
  int this_year = 2000;
  std::size_t window = 2048;
  int time_limit_ms = TEV_DEFAULT_TIME_LIMIT_MS;
  std::string message;  // why the last connection was refused, if it was
  std::unique_ptr<tev::platform::GateClient> gate;
  tev::lib::SlotRing slots;
  std::size_t answered = 0;  // slots at the front with their answer
  std::size_t on_wire = 0;   // slots after those, sent and not yet answered

  // Connects and makes the install check, unless connected; false when no
  // service answers.
  bool connect();
  // Queues a call; its reply block starts as the bytes given, else zeros.
  void push(const tev::lib::WireCall& wire, std::uint64_t tag,
            const std::uint8_t* reply = nullptr);
  // Takes the reply of the oldest call on the wire, sending more calls
  // first when the window has room for a batch of them. The reply goes to
  // into when given (the oldest call is then the first in the queue, and
  // the caller takes it off), else it is kept with its call. false when
  // the connection failed under it: every call not answered has failed.
  bool receive_one(std::uint8_t* into = nullptr);
  // Puts the queued calls on the wire, as many as the window takes,
  // without waiting for answers; false when no service answers or the
  // connection failed (every call not answered has then failed).
  bool send_queued();
  // How many answers are at hand without waiting: those kept, and those
  // whose replies have arrived whole (every one, once the connection is
  // lost, since they all fail at once).
  std::size_t ready();
  // Makes one call behind the queued ones and waits for its reply: the
  // status of the call. The reply block starts as reply holds it (zeros
  // when nullptr) and the answer lands in answer (lr bytes), which is left
  // as it is when the call was never answered.
  int call(const tev::lib::WireCall& wire, const std::uint8_t* reply, std::uint8_t* answer);
  // TEV_TIMEOUT when the connection failed because the service did not
  // answer in time, else TEV_TRANSPORT.
  int lost_status() const;
  // Every call not yet answered is answered with the status; the
  // connection is dropped (the next call connects again).
  void fail_all(int status);
};
