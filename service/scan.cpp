// scantown and scanstate: each record of the range read as getrecord with
// skip_mask 127 reads it (so the user data base and the date files take
// part, and a failure comes at the same record), its city and state codes
// compared with the request's.
#include "service/scan.h"

#include "service/callsign.h"
#include "service/context.h"
#include "service/engine.h"
#include "service/files.h"
#include "service/le.h"
#include "service/lookup.h"
#include "service/records.h"
#include "service/state.h"
#include "service/store.h"
#include "service/userdb.h"

namespace tev {

namespace {

// Codes of dictionary i run from 0 to this bound less one: half the
// extent of part 1, rounded up, then those of part 2.
std::uint32_t code_bound(const DbContext& ctx, int i) {
  std::uint64_t bound = (static_cast<std::uint64_t>(ctx.dict_extent[i]) + 1) / 2;
  if (ctx.has_dict_part2) bound += (static_cast<std::uint64_t>(ctx.dict2_extent[i]) + 1) / 2;
  return bound > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bound);
}

// Whether the 2 bytes at offset of the date file fd (-1: none) are held in
// memory, and so everything before them (a held file is held whole).
bool date_held(int fd, std::uint64_t offset) { return fd == -1 || view_at(fd, offset, 2) != nullptr; }

}  // namespace

ScanReader::ScanReader(std::uint32_t first, std::uint32_t end) {
  if (end <= first) return;
  const std::uint64_t last = end - 1;
  // The places getrecord reads the date values of the last record at.
  quick_ = current_context != &main_context ||
           (date_held(birth_fd, 144 + 9 * last / 8) && date_held(expire_fd, 144 + 2 * last) &&
            date_held(first_lic_fd, 144 + 2 * last));
}

void ScanReader::read(std::uint32_t n) {
  if (!quick_) {
    getrecord(0x7F, n);
    city_ = get_le32(result_record + rr::city_code);
    state_ = get_le32(result_record + rr::state_code);
    return;
  }
  // The steps of getrecord that can fail, in its order (the date values,
  // between the bucket and the user data base, cannot here).
  current_record = static_cast<std::int32_t>(n);
  current_name_pos = -1;
  read_record_block(current_record);
  find_bucket();
  // The user data base looks up the record's call sign: its key, bits 0-14
  // the record's first word, the digit and the first two suffix letters
  // from its bucket (service/callsign.h), as the record's decoding makes it.
  const unsigned w = get_le16(record_bytes);
  if (current_bucket != key_bucket_) {
    bucket_bits_ = bucket_key_bits_of(static_cast<std::uint32_t>(current_bucket));
    key_bucket_ = current_bucket;
  }
  const unsigned c1 = (w >> 5) & 31, c2 = w & 31, c6 = (w >> 10) & 31;
  const bool letters = c1 <= 26 && c2 >= 1 && c2 <= 26 && c6 <= 26;
  std::uint8_t entry[user_record_size];
  userdb_find_key(letters, (w & 0x7FFFu) | bucket_bits_, entry);
  // An entry changes the texts of a record, never its codes.
  city_ = read_code_field(3);
  state_ = read_code_field(4);
}

bool scan_range_and_codes_valid(const std::uint8_t* request, bool any_town) {
  const DbContext& ctx = *current_context;
  std::uint32_t first = get_le32(request + 8);
  std::uint32_t count = get_le32(request + 12);
  std::uint32_t state_code = get_le32(request + 16);
  std::uint32_t city_code = get_le32(request + 20);
  return count != 0 && first < ctx.record_count && count <= ctx.record_count - first &&
         state_code < code_bound(ctx, 4) && (any_town || city_code < code_bound(ctx, 3));
}

void scan_records(const std::uint8_t* request, std::uint8_t* reply, bool any_town) {
  int length = get_le16(request + 4);
  std::uint32_t first = get_le32(request + 8);
  std::uint32_t count = get_le32(request + 12);
  std::uint32_t state_code = get_le32(request + 16);
  std::uint32_t city_code = get_le32(request + 20);
  put_le32(reply + 4, first);
  put_le16(reply + 8, 0);
  put_le16(reply + 10, 0);
  if (length > reply_block_size) length = reply_block_size;
  if (length < scan_reply_min || !scan_range_and_codes_valid(request, any_town)) {
    reply[0] = 2;  // bad parameter
    return;
  }
  const std::uint32_t room = static_cast<std::uint32_t>(length - scan_reply_header) / 4;
  const std::uint32_t end = first + (count < scan_slice_records ? count : scan_slice_records);
  std::uint32_t found = 0;
  std::uint32_t n = first;
  ScanReader records(first, end);
  while (n < end) {
    // Where a failure to read this record leaves the reply.
    put_le32(reply + 4, n);
    records.read(n);
    bool match = records.state_code() == state_code && (any_town || records.city_code() == city_code);
    ++n;
    if (!match) continue;
    put_le32(reply + scan_reply_header + 4 * found, n - 1);
    ++found;
    put_le16(reply + 8, static_cast<std::uint16_t>(found));
    if (found == room) break;
  }
  put_le32(reply + 4, n);
}

}  // namespace tev
