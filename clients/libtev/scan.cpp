// The scan functions of the service (64 scantown, 65 scanstate, 69
// scantexts): request blocks built here, replies read back from the reply
// block. Layouts in tev.h.
#include <cstring>
#include <new>

#include "clients/include/tev/tev.h"
#include "clients/libtev/handle.h"

#define TEV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using tev::lib::WireCall;

// The last field, the city code, starts at offset 20 and takes 4 bytes, which makes 24.
constexpr int scan_request_bytes = 24;
constexpr int scan_reply_header = 12;

// encode_call refuses the scan functions, because reply_length gives 0 for them, so their blocks
// are built here. The checks come first: a null scan, another database or a count of 0 returns
// false with wire untouched.
bool encode_scan(const tev_scan* scan, WireCall* wire, bool texts = false) {
  if (scan == nullptr || (scan->db != TEV_DB_MAIN && scan->db != TEV_DB_CANADA) || scan->count == 0)
    return false;
  std::uint8_t* q = wire->request;
  std::memset(q, 0, sizeof wire->request);
  // Without texts the choice between one town and the whole state is made by the function code;
  // with texts the code stays the same and the flag at offset 6 makes it.
  int function = texts ? TEV_FN_SCANTEXTS : scan->any_town ? TEV_FN_SCANSTATE : TEV_FN_SCANTOWN;
  q[0] = static_cast<std::uint8_t>(function);
  if (texts && scan->any_town) q[6] = 1;  // flag: every town of the state
  q[3] = static_cast<std::uint8_t>(scan->db);
  // Tells the service the size of the reply block, 164 bytes, the same number as in lr. It fills
  // offsets 4 and 5 and leaves the flag at 6 alone.
  tev::lib::put_le16(q + 4, tev::lib::max_reply);
  tev::lib::put_le32(q + 8, scan->first);
  tev::lib::put_le32(q + 12, scan->count);
  tev::lib::put_le32(q + 16, scan->state_code);
  // With any_town set the city code is sent as 0, whatever the caller left in the field.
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
  // The block has 164 - 12 = 152 bytes for records, room for 38 of 4 bytes each; the cut keeps the
  // loop inside the result's array.
  if (found > TEV_SCAN_MAX_FOUND) found = TEV_SCAN_MAX_FOUND;
  result->found = found;
  for (unsigned i = 0; i < found; ++i) result->records[i] = tev::lib::le32(reply + scan_reply_header + 4 * i);
}

// One text of an entry into its field: it must end within the field's
// width (size - 1 characters) and within the entries' bytes.
bool take_text(const std::uint8_t*& p, const std::uint8_t* end, char* field, std::size_t size) {
  std::size_t n = 0;
  while (p + n < end && p[n] != 0) {
    // With a size of 7, six characters pass and a seventh before the zero is refused, which keeps
    // a place for the terminator.
    if (n + 1 >= size) return false;
    ++n;
  }
  if (p + n >= end) return false;
  std::memcpy(field, p, n);
  field[n] = '\0';
  // p moves past the zero only on success, so the next call starts at the next text.
  p += n + 1;
  return true;
}

// The entries of a scantexts reply block; false when they break the layout
// (more entries or bytes than the block holds, a text too long or not
// ended, bytes left over).
bool decode_scantexts(const std::uint8_t* reply, tev_scantexts_result* result) {
  result->next = tev::lib::le32(reply + 4);
  unsigned found = tev::lib::le16(reply + 8);
  unsigned bytes = tev::lib::le16(reply + 10);
  result->found = 0;
  // At most 152 bytes can follow the header; checking this first keeps end inside the reply block.
  if (found > TEV_SCANTEXTS_MAX_FOUND || bytes > static_cast<unsigned>(tev::lib::max_reply - scan_reply_header))
    return false;
  const std::uint8_t* p = reply + scan_reply_header;
  const std::uint8_t* end = p + bytes;
  // An entry is a record number and seven texts, read in this fixed order. With all texts empty it
  // still takes 4 + 7 = 11 bytes.
  for (unsigned i = 0; i < found; ++i) {
    tev_listing_entry& e = result->entries[i];
    if (end - p < 4) return false;
    e.record = tev::lib::le32(p);
    p += 4;
    if (!take_text(p, end, e.call_sign, sizeof e.call_sign) ||
        !take_text(p, end, e.licence_class, sizeof e.licence_class) ||
        !take_text(p, end, e.surname, sizeof e.surname) ||
        !take_text(p, end, e.given_name, sizeof e.given_name) ||
        !take_text(p, end, e.initial, sizeof e.initial) || !take_text(p, end, e.street, sizeof e.street) ||
        !take_text(p, end, e.postal_code, sizeof e.postal_code))
      return false;
    // Counted only when the entry is complete. After a false return found may still cover earlier
    // entries, so the caller has to clear it.
    result->found = i + 1;
  }
  return p == end;
}

void empty_result(const tev_scan* scan, tev_scan_result* result) {
  // A scan that gets no answer reports its own first record as next, so it reads as no progress
  // made.
  result->next = scan != nullptr ? scan->first : 0;
  result->found = 0;
}

}  // namespace

TEV_EXPORT int tev_scan_range(tev_handle* h, const tev_scan* scan, tev_scan_result* result) {
  if (result == nullptr) return TEV_BAD_ARGUMENT;
  // Done before the other checks, so a refused call also leaves a defined result; empty_result
  // accepts a null scan.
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
  // A service error also comes with a reply block, so its next and the records found are still
  // handed over. With any other failure the result stays as empty_result set it.
  if (status == TEV_OK || status == TEV_SERVICE_ERROR) decode_scan(reply, result);
  return status;
}

TEV_EXPORT int tev_submit_scan(tev_handle* h, const tev_scan* scan) {
  WireCall wire;
  if (h == nullptr || !h->number_ok || !encode_scan(scan, &wire)) return TEV_BAD_ARGUMENT;
  try {
    // This only queues the call, nothing is sent here. The tag is kept in the slot to tell the
    // answers apart.
    h->push(wire, scan->tag);
  } catch (const std::bad_alloc&) {
    return TEV_NO_MEMORY;
  }
  return TEV_OK;
}

TEV_EXPORT int tev_scan_answer(const tev_answer* answer, tev_scan_result* result) {
  if (answer == nullptr || result == nullptr) return TEV_BAD_ARGUMENT;
  // The scan itself is not at hand here, so without a decoded reply next is 0 and not the scan's
  // first record, unlike in tev_scan_range.
  result->next = 0;
  result->found = 0;
  if (answer->function != TEV_FN_SCANTOWN && answer->function != TEV_FN_SCANSTATE) return TEV_BAD_ARGUMENT;
  if (answer->status == TEV_OK || answer->status == TEV_SERVICE_ERROR) decode_scan(answer->record.raw, result);
  return answer->status;
}

TEV_EXPORT int tev_submit_scan_texts(tev_handle* h, const tev_scan* scan) {
  WireCall wire;
  if (h == nullptr || !h->number_ok || !encode_scan(scan, &wire, true)) return TEV_BAD_ARGUMENT;
  try {
    h->push(wire, scan->tag);
  } catch (const std::bad_alloc&) {
    return TEV_NO_MEMORY;
  }
  return TEV_OK;
}

TEV_EXPORT int tev_scantexts_answer(const tev_answer* answer, tev_scantexts_result* result) {
  if (answer == nullptr || result == nullptr) return TEV_BAD_ARGUMENT;
  result->next = 0;
  result->found = 0;
  if (answer->function != TEV_FN_SCANTEXTS) return TEV_BAD_ARGUMENT;
  if (answer->status == TEV_OK || answer->status == TEV_SERVICE_ERROR) {
    // A block that breaks the layout is reported like a broken connection, and found goes back to
    // 0 so that no partial list is used.
    if (!decode_scantexts(answer->record.raw, result)) {
      result->found = 0;
      return TEV_TRANSPORT;
    }
  }
  return answer->status;
}
