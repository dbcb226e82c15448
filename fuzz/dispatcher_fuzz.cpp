// Request blocks through the dispatcher on the fuzz set: the input is cut
// into 64-byte request blocks (the last one filled with zeros), served one
// after another on a freshly loaded set, so that every run starts alike and
// the blocks of one run meet each other's cached state. The scans' replies
// are checked too: their numbers ascend inside the range looked at, and
// never run past the reply length the request gave; the listing's entries
// (function 69) fill exactly the bytes its reply gives, each text within
// its field's width. A ZIP position answers
// a latitude and longitude in range with status 0, zeros otherwise, and
// nothing behind them; a trustee a call sign in capitals with status 0,
// zeros otherwise, and nothing behind its seven bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_set.h"
#include "service/engine.h"
#include "service/protocol.h"
#include "service/scan.h"
#include "service/scan_texts.h"

namespace {

std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void check_scan(const std::uint8_t* request, const std::uint8_t* reply) {
  if (request[0] != tev::fn_scantown && request[0] != tev::fn_scanstate) return;
  if (reply[0] != 0 && reply[0] != 2 && reply[0] != 4) std::abort();
  std::uint32_t length = request[4] | request[5] << 8;
  if (length > tev::reply_block_size) length = tev::reply_block_size;
  std::uint32_t first = le32(request + 8);
  std::uint32_t next = le32(reply + 4);
  std::uint32_t found = reply[8] | reply[9] << 8;
  std::uint32_t room = length < tev::scan_reply_min ? 0 : (length - tev::scan_reply_header) / 4;
  bool ok = found <= room && next >= first && next - first <= tev::scan_slice_records &&
            (reply[0] != 2 || (found == 0 && next == first));
  std::uint32_t last = first;
  for (std::uint32_t i = 0; ok && i < found; ++i) {
    std::uint32_t n = le32(reply + tev::scan_reply_header + 4 * i);
    ok = n >= last && n < next && (i == 0 || n > last);
    last = n;
  }
  // Nothing written behind the numbers.
  for (std::uint32_t i = tev::scan_reply_header + 4 * found; ok && i < tev::reply_block_size; ++i)
    ok = reply[i] == 0xEE;
  if (!ok) {
    std::fprintf(stderr, "scan %d: status %d, next %u from %u, %u found in room for %u\n", request[0], reply[0],
                 next, first, found, room);
    std::abort();
  }
}

void check_texts(const std::uint8_t* request, const std::uint8_t* reply) {
  if (request[0] != tev::fn_scantexts) return;
  if (reply[0] != 0 && reply[0] != 2 && reply[0] != 4) std::abort();
  std::uint32_t length = request[4] | request[5] << 8;
  if (length > tev::reply_block_size) length = tev::reply_block_size;
  std::uint32_t first = le32(request + 8);
  std::uint32_t next = le32(reply + 4);
  std::uint32_t found = reply[8] | reply[9] << 8;
  std::uint32_t bytes = reply[10] | reply[11] << 8;
  bool ok = next >= first && next - first <= tev::scan_slice_records &&
            (bytes == 0 || tev::scantexts_reply_header + bytes <= length) &&
            (reply[0] != 2 || (found == 0 && bytes == 0 && next == first));
  const int widths[] = {7, 2, 21, 12, 2, 36, 6};
  std::uint32_t at = tev::scantexts_reply_header;
  const std::uint32_t end = tev::scantexts_reply_header + bytes;
  std::uint32_t last = first;
  for (std::uint32_t i = 0; ok && i < found; ++i) {
    ok = at + 4 <= end;
    if (!ok) break;
    std::uint32_t n = le32(reply + at);
    ok = n >= last && n < next && (i == 0 || n > last);
    last = n;
    at += 4;
    for (int w : widths) {
      int k = 0;
      while (ok && at < end && reply[at] != 0) {
        ++at;
        ok = ++k <= w;
      }
      ok = ok && at < end;
      ++at;  // the zero
    }
  }
  ok = ok && at == end;
  for (std::uint32_t i = end; ok && i < tev::reply_block_size; ++i) ok = reply[i] == 0xEE;
  if (!ok) {
    std::fprintf(stderr, "scantexts: status %d, next %u from %u, %u entries in %u bytes of %u\n", reply[0], next,
                 first, found, bytes, length);
    std::abort();
  }
}

void check_position(const std::uint8_t* request, const std::uint8_t* reply) {
  if (request[0] != tev::fn_zipposition) return;
  const auto lat = static_cast<std::int32_t>(le32(reply + 4));
  const auto lon = static_cast<std::int32_t>(le32(reply + 8));
  bool ok = reply[0] == 0 ? lat >= -90000000 && lat <= 90000000 && lon >= -180000000 && lon <= 180000000
                          : lat == 0 && lon == 0;
  ok = ok && reply[0] != 3;
  for (int i = 12; ok && i < tev::reply_block_size; ++i) ok = reply[i] == 0xEE;
  if (!ok) {
    std::fprintf(stderr, "position: status %d, %d %d\n", reply[0], lat, lon);
    std::abort();
  }
}

void check_trustee(const std::uint8_t* request, const std::uint8_t* reply) {
  if (request[0] != tev::fn_trustee) return;
  bool ok = reply[0] <= 2 || reply[0] == 4;
  int n = 0;
  while (n < 7 && reply[4 + n] != 0) {
    const std::uint8_t c = reply[4 + n];
    ok = ok && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    ++n;
  }
  ok = ok && (reply[0] == 0 ? n >= 3 && n <= 6 : n == 0);
  for (int i = 4 + n; ok && i < 11; ++i) ok = reply[i] == 0;
  for (int i = 11; ok && i < tev::reply_block_size; ++i) ok = reply[i] == 0xEE;
  if (!ok) {
    std::fprintf(stderr, "trustee: status %d, %.7s\n", reply[0], reinterpret_cast<const char*>(reply + 4));
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16 * tev::request_block_size) return -1;  // keeps runs short; not added to the corpus
  if (!tev::fuzz::load_set(tev::fuzz::fuzz_set_dir())) std::abort();
  for (std::size_t at = 0; at < size; at += tev::request_block_size) {
    std::uint8_t request[tev::request_block_size] = {};
    std::size_t n = size - at < sizeof request ? size - at : sizeof request;
    std::memcpy(request, data + at, n);
    std::uint8_t reply[tev::reply_block_size];
    std::memset(reply, 0xEE, sizeof reply);
    tev::service_pass(request, reply);
    // Status 0 to 4 only; the reserved word is always 0.
    if (reply[0] > 4 || reply[2] != 0 || reply[3] != 0) {
      std::fprintf(stderr, "function %d: status %d, reserved %d %d\n", request[0], reply[0], reply[2], reply[3]);
      std::abort();
    }
    check_scan(request, reply);
    check_texts(request, reply);
    check_position(request, reply);
    check_trustee(request, reply);
  }
  return 0;
}
