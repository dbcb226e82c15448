// scantexts: each record of the range read as a scan reads it (so a failure
// comes at the same record as in a scan or a walk of getrecord calls with
// skip_mask 127), its codes compared; a match read again as getrecord with skip_mask 0
// reads it, and its listing texts copied from the ResultRecord.
#include "service/scan_texts.h"

#include "service/context.h"
#include "service/engine.h"
#include "service/le.h"
#include "service/lookup.h"
#include "service/scan.h"
#include "service/state.h"

namespace tev {

namespace {

struct Field {
  int offset;
  int width;
};

// The texts of an entry, in their order.
constexpr Field listing_fields[] = {{rr::call_sign, 7}, {rr::licence_class, 2}, {rr::surname, 21},
                                    {rr::given_name, 12}, {rr::initial, 2},      {rr::street, 36},
                                    {rr::postal_code, 6}};

int text_length(const Field& f) {
  const std::uint8_t* p = result_record + f.offset;
  int n = 0;
  while (n < f.width && p[n] != 0) ++n;
  return n;
}

}  // namespace

void scan_texts(const std::uint8_t* request, std::uint8_t* reply) {
  int length = get_le16(request + 4);
  unsigned flags = get_le16(request + 6);
  std::uint32_t first = get_le32(request + 8);
  std::uint32_t count = get_le32(request + 12);
  std::uint32_t state_code = get_le32(request + 16);
  std::uint32_t city_code = get_le32(request + 20);
  const bool any_town = (flags & scantexts_any_town) != 0;
  put_le32(reply + 4, first);
  put_le16(reply + 8, 0);
  put_le16(reply + 10, 0);
  if (length > reply_block_size) length = reply_block_size;
  if (length < scantexts_reply_min || (flags & ~scantexts_any_town) != 0 ||
      !scan_range_and_codes_valid(request, any_town)) {
    reply[0] = 2;  // bad parameter
    return;
  }
  const int room = length - scantexts_reply_header;
  const std::uint32_t end = first + (count < scan_slice_records ? count : scan_slice_records);
  int used = 0;
  int entries = 0;
  std::uint32_t n = first;
  ScanReader records(first, end);
  for (; n < end; ++n) {
    // Where a failure to read this record leaves the reply.
    put_le32(reply + 4, n);
    records.read(n);
    if (records.state_code() != state_code || (!any_town && records.city_code() != city_code)) continue;
    getrecord(0, n);
    int lengths[sizeof listing_fields / sizeof listing_fields[0]];
    int size = 4;
    for (std::size_t i = 0; i < sizeof listing_fields / sizeof listing_fields[0]; ++i) {
      lengths[i] = text_length(listing_fields[i]);
      size += lengths[i] + 1;
    }
    if (used + size > room) break;  // the next call begins with this match
    std::uint8_t* out = reply + scantexts_reply_header + used;
    put_le32(out, n);
    out += 4;
    for (std::size_t i = 0; i < sizeof listing_fields / sizeof listing_fields[0]; ++i) {
      const std::uint8_t* text = result_record + listing_fields[i].offset;
      for (int k = 0; k < lengths[i]; ++k) *out++ = text[k];
      *out++ = 0;
    }
    used += size;
    ++entries;
    put_le16(reply + 8, static_cast<std::uint16_t>(entries));
    put_le16(reply + 10, static_cast<std::uint16_t>(used));
  }
  put_le32(reply + 4, n);
}

}  // namespace tev
