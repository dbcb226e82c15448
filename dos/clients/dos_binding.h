// The client side of the service call on DOS, shared by CALLDUMP.COM and
// TOWNSCAN.COM: the multiplex number from the TEVAPI variable (used when it
// reads as 1 to 254, else 153), the install check, one call at a time
// through INT 2Fh with the request header filled in, and the switch to the
// Canada data base after a getcount probe.
#pragma once

#include <cstdint>

#include "service/le.h"
#include "service/protocol.h"

namespace tev::dos_clients {

extern int multiplex_id;  // 153 until the TEVAPI variable says otherwise
extern int selected_db;   // 0 main data base, 1 Canada data base

// 0 when the service answers the install check, -1 otherwise.
int svc_present();

// Writes the function code, two zeros and selected_db into the request
// header and makes the call; returns the reply's status byte.
int svc_call(int function, std::uint8_t* request, std::uint8_t* reply);

// 0 when the service accepted the new selected_db (getcount answered 0),
// -1 otherwise (selected_db keeps its value).
int svc_select(int db);

// The text of a reply field of the given width (cut there when it has no
// zero) into out (width + 1 bytes).
void field_text(const std::uint8_t* reply, int offset, int width, char* out);

// True when a and b are equal without regard to the case of ASCII letters.
bool same_text_any_case(const char* a, const char* b);

// The little-endian readers and writers and the function codes are the
// service's own (service/le.h, service/protocol.h).
using tev::get_le32;
using tev::put_le16;
using tev::put_le32;

}  // namespace tev::dos_clients
