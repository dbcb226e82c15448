// scantown and scanstate: each record of the range read as getrecord with
// skip_mask 127 reads it (so the user data base and the date files take
// part, and a failure comes at the same record), its city and state codes
// compared with the request's.
#include "service/scan.h"

#include "service/context.h"
#include "service/engine.h"
#include "service/le.h"
#include "service/lookup.h"
#include "service/state.h"

namespace tev {

namespace {

// Codes of dictionary i run from 0 to this bound less one: half the
// extent of part 1, rounded up, then those of part 2.
std::uint32_t code_bound(const DbContext& ctx, int i) {
  std::uint64_t bound = (static_cast<std::uint64_t>(ctx.dict_extent[i]) + 1) / 2;
  if (ctx.has_dict_part2) bound += (static_cast<std::uint64_t>(ctx.dict2_extent[i]) + 1) / 2;
  return bound > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bound);
}

}  // namespace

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
  while (n < end) {
    // Where a failure to read this record leaves the reply.
    put_le32(reply + 4, n);
    getrecord(0x7F, n);
    bool match = get_le32(result_record + rr::state_code) == state_code &&
                 (any_town || get_le32(result_record + rr::city_code) == city_code);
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
