// getdictcode, getrecord and getnamerecord: access by dictionary text, by
// record number and by place in name order.
#include "service/context.h"
#include "service/decode.h"
#include "service/dict.h"
#include "service/lookup.h"
#include "service/records.h"
#include "service/state.h"

namespace tev {

// Turns a dictionary text into its code, or fills the shared result record for a place given by
// record number or name order. The user overlay runs last because it looks up the call sign that
// decoding has just written. A place past the end yields entry 0 but returns 1.
std::int32_t getdictcode(std::uint16_t selector, const char* text) {
  if (selector > 4) return -1;
  const DbContext& ctx = *current_context;
  std::int64_t r = dict_find(selector, text, 1);
  if (r == -1 && ctx.has_dict_part2 && ctx.dict2_extent[selector] != 0) {
    std::int64_t r2 = dict_find(selector, text, 2);
    // Part 2 positions continue after part 1's extent rounded up to even: extent 7 and r2 = 4 give
    // 12, so code 6, which dict_text maps back to 4.
    if (r2 != -1) r = r2 + ((static_cast<std::int64_t>(ctx.dict_extent[selector]) + 1) & ~static_cast<std::int64_t>(1));
  }
  return r == -1 ? -1 : static_cast<std::int32_t>(r / 2);
}

int getrecord(std::uint16_t mask, std::uint32_t number) {
  begin_result(mask);
  const DbContext& ctx = *current_context;
  if (ctx.record_count == 0) return 1;  // nothing to return
  bool in_range = number < ctx.record_count;
  std::int32_t n = in_range ? static_cast<std::int32_t>(number) : 0;
  current_record = n;
  // Not reached by name order; decode_remaining stores this as name_position 0xFFFFFFFF.
  current_name_pos = -1;
  read_record_block(n);
  find_bucket();
  decode_record();
  overlay_user_entry();
  return in_range ? 0 : 1;
}

int getnamerecord(std::uint16_t mask, std::uint32_t position) {
  begin_result(mask);
  const DbContext& ctx = *current_context;
  if (ctx.record_count == 0) return 1;  // nothing to return
  bool in_range = position < ctx.record_count;
  current_name_pos = in_range ? static_cast<std::int32_t>(position) : 0;
  read_name_entry();
  find_bucket();
  decode_record();
  overlay_user_entry();
  return in_range ? 0 : 1;
}

}  // namespace tev
