// The client side of the service call, shared by TOWNSCAN and CALLDUMP.
//
// Every request block starts with the 4-byte header: function code, two
// bytes 0, db_select (the low byte of selected_db). The multiplex number
// comes from the TEVAPI variable only when it reads as 1 to 254; otherwise
// the clients call under 153, without a message.
//
// Besides the one-call-at-a-time svc_call, a scanning client may keep calls
// in flight: svc_send queues a call, svc_receive takes the reply of the
// oldest call still outstanding.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/call_gate.h"

namespace tev::clients {

extern int multiplex_id;  // 153 until the TEVAPI variable says otherwise
extern int selected_db;   // 0 main data base, 1 Canada data base

// 0 when the service answers the install check, -1 otherwise.
int svc_present();

// Fills the request header and makes one call; returns the reply's status
// byte, 255 when the service is not reachable or went away during the call.
int svc_call(int function, std::uint8_t* request, int request_len, std::uint8_t* reply,
             int reply_len);

// Switches selected_db after probing the service with getcount under the new
// value: 0 when accepted, -1 otherwise (selected_db then keeps its value).
int svc_select(int db);

// Pipelined calls: svc_send fills the header and queues the call (the reply
// block is sent as it is); svc_receive waits for the oldest reply, returns
// its status, 255 when the service went away (reply[0] is then 255 too).
void svc_send(int function, std::uint8_t* request, int request_len, const std::uint8_t* reply,
              int reply_len);
int svc_receive(std::uint8_t* reply, int reply_len);

// For tests: how a connection to the service is made (the socket by
// default), and the module put back to its initial state.
using GateOpener = std::unique_ptr<platform::GateClient> (*)(int multiplex_id);
void set_gate_opener(GateOpener opener);
void svc_reset();

}  // namespace tev::clients
