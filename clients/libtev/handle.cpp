// The queue of calls of a handle and its connection; see handle.h.
#include "clients/libtev/handle.h"

#include <algorithm>
#include <cstring>

namespace tev::lib {

namespace {

std::unique_ptr<platform::GateClient> socket_gate(int number, std::string* message) {
  return platform::connect_gate(number, message);
}

// One opener serves all handles. It is never null, since set_gate_opener puts the socket back when
// given nullptr, so open_gate calls it unchecked.
GateOpener g_opener = socket_gate;

}  // namespace

void set_gate_opener(GateOpener opener) { g_opener = opener != nullptr ? opener : socket_gate; }

std::unique_ptr<platform::GateClient> open_gate(int number, std::string* message) {
  return g_opener(number, message);
}

// Both arrays are allocated before the ring is changed, so a bad_alloc leaves the queue as it was.
// The length goes 64, 128, 256 and so on, because at() masks with the length minus one and needs a
// power of two.
void SlotRing::grow() {
  std::size_t n = items_.empty() ? 64 : 2 * items_.size();
  std::vector<Slot> bigger(n);
  std::unique_ptr<SlotStore[]> more(new SlotStore[n]);
  // Copying in queue order unwinds a wrapped ring: with head_ at 60 of 64, slot 4 moves from place
  // 0 to place 4. This must come before the swaps, as at() uses the old length.
  for (std::size_t i = 0; i < size_; ++i) {
    bigger[i] = (*this)[i];
    more[i] = stores_[at(i)];
  }
  items_.swap(bigger);
  stores_.swap(more);
  head_ = 0;
}

}  // namespace tev::lib

using tev::lib::Slot;
using tev::lib::WireCall;

namespace {

// The reply block of a call as the caller holds it before the call.
constexpr std::uint8_t zero_reply[tev::lib::max_reply] = {};

}  // namespace

bool tev_handle::connect() {
  if (gate) return true;
  message.clear();
  gate = tev::lib::open_gate(number, &message);
  if (gate) gate->set_time_limit(time_limit_ms);
  if (gate && gate->install_check()) return true;
  gate.reset();
  return false;
}

void tev_handle::push(const WireCall& wire, std::uint64_t tag, const std::uint8_t* reply) {
  // The place may have held an earlier call, so its old status and lengths must be overwritten.
  Slot& s = slots.push_back();
  std::size_t i = slots.size() - 1;
  s.tag = tag;
  s.failed = TEV_OK;
  s.lq = wire.lq;
  s.lr = wire.lr;
  s.function = wire.function;
  // A findcall request of 13 bytes lies in the slot; a scan request of 24 bytes goes to the store.
  if (wire.lq <= tev::lib::inline_request)
    std::memcpy(s.request, wire.request, tev::lib::inline_request);
  else
    std::memcpy(slots.long_request(i), wire.request, tev::lib::max_request);
  s.given_reply = reply != nullptr;
  if (s.given_reply) std::memcpy(slots.reply(i), reply, wire.lr);
}

int tev_handle::lost_status() const { return gate && gate->timed_out() ? TEV_TIMEOUT : TEV_TRANSPORT; }

// Starting at answered leaves the status of the answers already kept alone. Afterwards answered
// equals the queue's size, which ends the waiting loop in call().
void tev_handle::fail_all(int status) {
  for (std::size_t i = answered; i < slots.size(); ++i) slots[i].failed = status;
  answered = slots.size();
  on_wire = 0;
  gate.reset();
}

bool tev_handle::send_queued() {
  std::size_t queued = slots.size() - answered - on_wire;
  if (queued == 0) return true;
  if (!connect()) {
    fail_all(TEV_NO_SERVICE);
    return false;
  }
  // With 5000 calls queued and a window of 2048, 2048 go out now and 2952 wait for receive_one to
  // refill the window.
  while (on_wire < window && answered + on_wire < slots.size()) {
    std::size_t i = answered + on_wire;
    Slot& s = slots[i];
    gate->send_call(1, slots.request(i), s.lq, s.given_reply ? slots.reply(i) : zero_reply, s.lr);
    ++on_wire;
  }
  return true;
}

std::size_t tev_handle::ready() {
  std::size_t n = answered;
  if (on_wire == 0 || !gate) return n;
  bool lost = false;
  std::size_t bytes = gate->take_arrived(&lost);
  if (lost) return answered + on_wire;
  for (std::size_t i = answered; i < answered + on_wire; ++i) {
    std::size_t need = static_cast<std::size_t>(std::clamp<int>(slots[i].lr, tev::platform::gate_min_reply,
                                                                 tev::platform::gate_max_reply));
    if (bytes < need) break;
    bytes -= need;
    ++n;
  }
  return n;
}

// Needs at least one call not yet answered, since slots[answered] is read without a check.
bool tev_handle::receive_one(std::uint8_t* into) {
  // Refilled in batches, so that one write carries many frames: when half
  // the window or less is on the wire, it is filled up again.
  if (on_wire <= window / 2 && !send_queued()) return false;
  std::uint8_t* dst = into != nullptr ? into : slots.reply(answered);
  if (!gate->receive_reply(dst, slots[answered].lr)) {
    // lost_status() asks the gate whether it timed out, so it has to run before fail_all drops the
    // gate.
    fail_all(lost_status());
    return false;
  }
  --on_wire;
  if (into == nullptr) ++answered;
  return true;
}

int tev_handle::call(const WireCall& wire, const std::uint8_t* reply, std::uint8_t* answer) {
  push(wire, 0, reply);
  while (answered < slots.size()) receive_one();
  int status = slots.back().failed;
  const std::uint8_t* got = slots.reply(slots.size() - 1);
  if (status == TEV_OK) {
    status = tev::lib::map_status(got[0]);
    std::memcpy(answer, got, wire.lr);
  }
  // No failed call carries this status, only map_status gives it, so got holds a real reply when
  // its second byte is read.
  error_code = status == TEV_SERVICE_ERROR ? got[1] : 0;
  slots.pop_back();
  --answered;
  return status;
}
