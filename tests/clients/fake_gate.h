// An in-memory service behind the client library, for tests of the library
// and of the tools without a process: a table of records, every call seen.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/call_gate.h"

namespace clients_test {

struct SeenCall {
  int multiplex_id;
  std::vector<std::uint8_t> request;
};

struct FakeService {
  bool present = true;
  bool canada = true;                // getcount under db_select 1 answers 0
  std::uint32_t count = 0;
  int lose_after = -1;               // calls answered before the service goes away
  int dict_status = -1;              // forced getdictcode status, -1: normal
  std::function<void(std::uint32_t n, std::uint16_t mask, std::uint8_t* reply)> record;
  // The scan functions (64, 65), answered from `record` as the service
  // answers them; off, they are unknown (status 3), as to an older service.
  bool scans = false;
  // Records whose read fails (status 4, error 16), getrecord and scan alike.
  std::function<bool(std::uint32_t n)> unreadable;
  // Changes a scan reply after it was made (a service that misbehaves).
  std::function<void(std::uint8_t* reply)> bend_scan;
  // The listing function (69), answered from `record` as the service
  // answers it (each match read again with every text); off, unknown.
  bool texts = false;
  std::function<void(std::uint8_t* reply)> bend_texts;
  std::vector<SeenCall> seen;
  std::vector<int> opened_under;     // multiplex numbers connections were made for
};

FakeService& fake();  // the one the opener below connects to
std::unique_ptr<tev::platform::GateClient> open_fake(int multiplex_id, std::string* message);

// Installs the fake as the library's transport, fresh, for each test;
// use_socket() puts the socket back.
void use_fake();
void use_socket();

inline void put_text(std::uint8_t* reply, int off, const char* text) {
  std::strcpy(reinterpret_cast<char*>(reply + off), text);
}

}  // namespace clients_test
