// The scan functions of the service (64 scantown, 65 scanstate): request
// blocks built here, replies read back from the reply block. Layouts in
// tev.h.
#include <cstring>
#include <new>

#include "clients/include/tev/tev.h"
#include "clients/libtev/handle.h"

#define TEV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using tev::lib::WireCall;

constexpr int scan_request_bytes = 24;
constexpr int scan_reply_header = 12;

bool encode_scan(const tev_scan* scan, WireCall* wire) {
  if (scan == nullptr || (scan->db != TEV_DB_MAIN && scan->db != TEV_DB_CANADA) || scan->count == 0)
    return false;
  std::uint8_t* q = wire->request;
  std::memset(q, 0, sizeof wire->request);
  int function = scan->any_town ? TEV_FN_SCANSTATE : TEV_FN_SCANTOWN;
  q[0] = static_cast<std::uint8_t>(function);
  q[3] = static_cast<std::uint8_t>(scan->db);
  tev::lib::put_le16(q + 4, tev::lib::max_reply);
  tev::lib::put_le32(q + 8, scan->first);
  tev::lib::put_le32(q + 12, scan->count);
  tev::lib::put_le32(q + 16, scan->state_code);
  tev::lib::put_le32(q + 20, scan->any_town ? 0 : scan->city_code);
  wire->lq = scan_request_bytes;
  wire->lr = tev::lib::max_reply;
  wire->function = static_cast<std::uint8_t>(function);
  return true;
}

// The result of a reply block; a count beyond what the block holds is cut.
void decode_scan(const std::uint8_t* reply, tev_scan_result* result) {
  result->next = tev::lib::le32(reply + 4);
  unsigned found = tev::lib::le16(reply + 8);
  if (found > TEV_SCAN_MAX_FOUND) found = TEV_SCAN_MAX_FOUND;
  result->found = found;
  for (unsigned i = 0; i < found; ++i) result->records[i] = tev::lib::le32(reply + scan_reply_header + 4 * i);
}

void empty_result(const tev_scan* scan, tev_scan_result* result) {
  result->next = scan != nullptr ? scan->first : 0;
  result->found = 0;
}

}  // namespace

TEV_EXPORT int tev_scan_range(tev_handle* h, const tev_scan* scan, tev_scan_result* result) {
  if (result == nullptr) return TEV_BAD_ARGUMENT;
  empty_result(scan, result);
  WireCall wire;
  if (h == nullptr || !h->number_ok || !encode_scan(scan, &wire)) return TEV_BAD_ARGUMENT;
  std::uint8_t reply[tev::lib::max_reply] = {};
  int status;
  try {
    status = h->call(wire, nullptr, reply);
  } catch (const std::bad_alloc&) {
    return TEV_NO_MEMORY;
  }
  if (status == TEV_OK || status == TEV_SERVICE_ERROR) decode_scan(reply, result);
  return status;
}

TEV_EXPORT int tev_submit_scan(tev_handle* h, const tev_scan* scan) {
  WireCall wire;
  if (h == nullptr || !h->number_ok || !encode_scan(scan, &wire)) return TEV_BAD_ARGUMENT;
  try {
    h->push(wire, scan->tag);
  } catch (const std::bad_alloc&) {
    return TEV_NO_MEMORY;
  }
  return TEV_OK;
}

TEV_EXPORT int tev_scan_answer(const tev_answer* answer, tev_scan_result* result) {
  if (answer == nullptr || result == nullptr) return TEV_BAD_ARGUMENT;
  result->next = 0;
  result->found = 0;
  if (answer->function != TEV_FN_SCANTOWN && answer->function != TEV_FN_SCANSTATE) return TEV_BAD_ARGUMENT;
  if (answer->status == TEV_OK || answer->status == TEV_SERVICE_ERROR) decode_scan(answer->record.raw, result);
  return answer->status;
}
