// The client call binding; see svc_binding.h.
#include "clients/svc_binding.h"

#include <cstdio>
#include <string>

namespace tev::clients {

int multiplex_id = 153;
int selected_db = 0;

namespace {

std::unique_ptr<platform::GateClient> g_gate;
// The number g_gate was opened under; -1 equals no number svc_present takes from the variable, so
// it forces a new connection.
int g_gate_id = -1;
GateOpener g_opener = nullptr;

std::unique_ptr<platform::GateClient> open_socket_gate(int id) {
  std::string message;
  std::unique_ptr<platform::GateClient> gate = platform::connect_gate(id, &message);
  if (!message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
  return gate;
}

void fill_header(int function, std::uint8_t* request) {
  request[0] = static_cast<std::uint8_t>(function);
  request[1] = 0;
  request[2] = 0;
  request[3] = static_cast<std::uint8_t>(selected_db & 0xFF);
}

}  // namespace

int svc_present() {
  if (const char* text = platform::multiplex_variable()) {
    int v = platform::multiplex_text_value(text);
    // A value outside 1 to 254 leaves multiplex_id as it stands, which may be a number taken by an
    // earlier call.
    if (v > 0 && v < 255) multiplex_id = v;
  }
  // The gate is kept across calls while the number stays the same; a failed install check drops
  // it, so the next call connects afresh.
  if (!g_gate || g_gate_id != multiplex_id) {
    g_gate = (g_opener != nullptr ? g_opener : open_socket_gate)(multiplex_id);
    g_gate_id = multiplex_id;
  }
  if (g_gate && g_gate->install_check()) return 0;
  g_gate.reset();
  return -1;
}

void svc_send(int function, std::uint8_t* request, int request_len, const std::uint8_t* reply,
              int reply_len) {
  fill_header(function, request);
  // Without a gate nothing is queued here; svc_receive then reports the loss.
  if (g_gate) g_gate->send_call(1, request, request_len, reply, reply_len);
}

int svc_receive(std::uint8_t* reply, int reply_len) {
  if (!g_gate || !g_gate->receive_reply(reply, reply_len)) {
    reply[0] = platform::gate_lost_status;
    return platform::gate_lost_status;
  }
  return reply[0];
}

int svc_call(int function, std::uint8_t* request, int request_len, std::uint8_t* reply,
             int reply_len) {
  svc_send(function, request, request_len, reply, reply_len);
  return svc_receive(reply, reply_len);
}

int svc_select(int db) {
  if (svc_present() != 0) return -1;
  int old = selected_db;
  // Set before the call because fill_header copies its low byte into the request; any status but
  // 0, the 255 of a lost service included, puts the old value back.
  selected_db = db;
  std::uint8_t request[4] = {0, 0, 0, 0};
  std::uint8_t reply[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  if (svc_call(2, request, sizeof request, reply, sizeof reply) != 0) {
    selected_db = old;
    return -1;
  }
  return 0;
}

void set_gate_opener(GateOpener opener) {
  // Dropping the gate makes the next svc_present connect through the new opener; nullptr brings
  // the socket back.
  g_opener = opener;
  g_gate.reset();
  g_gate_id = -1;
}

// The opener given to set_gate_opener survives the reset.
void svc_reset() {
  multiplex_id = 153;
  selected_db = 0;
  g_gate.reset();
  g_gate_id = -1;
}

}  // namespace tev::clients
