// The queue of calls of a handle and its connection; see handle.h.
#include "clients/libtev/handle.h"

#include <cstring>

namespace tev::lib {

namespace {

std::unique_ptr<platform::GateClient> socket_gate(int number, std::string* message) {
  return platform::connect_gate(number, message);
}

GateOpener g_opener = socket_gate;

}  // namespace

void set_gate_opener(GateOpener opener) { g_opener = opener != nullptr ? opener : socket_gate; }

std::unique_ptr<platform::GateClient> open_gate(int number, std::string* message) {
  return g_opener(number, message);
}

}  // namespace tev::lib

using tev::lib::Slot;
using tev::lib::WireCall;

bool tev_handle::connect() {
  if (gate) return true;
  message.clear();
  gate = tev::lib::open_gate(number, &message);
  if (gate && gate->install_check()) return true;
  gate.reset();
  return false;
}

void tev_handle::push(const WireCall& wire, std::uint64_t tag, const std::uint8_t* reply) {
  Slot& s = slots.emplace_back();
  s.wire = wire;
  s.tag = tag;
  if (reply != nullptr)
    std::memcpy(s.reply, reply, wire.lr);
  else
    std::memset(s.reply, 0, wire.lr);
}

void tev_handle::fail_all(int status) {
  for (std::size_t i = answered; i < slots.size(); ++i) {
    slots[i].failed = status;
    slots[i].reply[0] = tev::lib::lost_status;
  }
  answered = slots.size();
  on_wire = 0;
  gate.reset();
}

void tev_handle::receive_one() {
  // Refilled in batches, so that one write carries many frames: when half
  // the window or less is on the wire, it is filled up again.
  if (on_wire <= window / 2) {
    std::size_t queued = slots.size() - answered - on_wire;
    if (queued > 0) {
      if (!connect()) {
        fail_all(TEV_NO_SERVICE);
        return;
      }
      while (on_wire < window && answered + on_wire < slots.size()) {
        Slot& s = slots[answered + on_wire];
        gate->send_call(1, s.wire.request, s.wire.lq, s.reply, s.wire.lr);
        ++on_wire;
      }
    }
  }
  Slot& s = slots[answered];
  if (!gate->receive_reply(s.reply, s.wire.lr)) {
    fail_all(TEV_TRANSPORT);
    return;
  }
  ++answered;
  --on_wire;
}

int tev_handle::call(const WireCall& wire, const std::uint8_t* reply, std::uint8_t* answer) {
  push(wire, 0, reply);
  while (answered < slots.size()) receive_one();
  Slot& s = slots.back();
  int status = s.failed;
  if (status == TEV_OK) {
    status = tev::lib::map_status(s.reply[0]);
    std::memcpy(answer, s.reply, wire.lr);
  }
  error_code = status == TEV_SERVICE_ERROR ? s.reply[1] : 0;
  slots.pop_back();
  --answered;
  return status;
}
