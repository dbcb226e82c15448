// Town scans inside the service: functions of our own beside the look-ups,
// which walk a range of records as getrecord with skip_mask 127 would and
// answer the numbers of those whose city and state codes match.
//
// Request, both functions (little-endian):
//   +4 u16 reply length: bytes of the caller's reply block, 16 to 164
//      (more counts as 164); the numbers never run past it
//   +6 u16 reserved, 0
//   +8 u32 first record of the range
//   +12 u32 count of records in the range, at least 1
//   +16 u32 state code (dictionary 4)
//   +20 u32 city code (dictionary 3), scantown only
// Reply:
//   +4 u32 next: the first record not looked at; first + count when the
//      range is done
//   +8 u16 found: record numbers that follow
//   +10 u16 reserved, 0
//   +12 found x u32: the matching records, ascending
//
// A call looks at no more than scan_slice_records records, and stops after
// the match that fills the reply. Statuses: 0 (also with nothing found);
// 2 for a reply length below 16, a count of 0, a range that reaches past
// the record count, or a code beyond its dictionary (nothing looked at:
// next = first, found = 0); 4 when reading record next failed: the numbers
// found before it are in the reply.
#pragma once

#include <cstdint>

namespace tev {

constexpr int scan_reply_header = 12;
constexpr int scan_reply_min = scan_reply_header + 4;
constexpr std::uint32_t scan_slice_records = 4096;

// Functions 64 (any_town false) and 65 (any_town true); may leave through
// raise_error with the reply filled as far as the scan came.
void scan_records(const std::uint8_t* request, std::uint8_t* reply, bool any_town);

// The city and state codes of records of the current data base, read for
// a scan: each record fails where getrecord with skip_mask 127 fails on it
// (its block, its bucket, its date values, its user data base look-up), in
// the same order, and the codes are those getrecord answers. Where the date
// values of the range are all held in memory (they cannot fail then), a
// record is read without the rest of getrecord: its block, its bucket and
// its user data base look-up alone.
class ScanReader {
 public:
  // For the records first .. end - 1.
  ScanReader(std::uint32_t first, std::uint32_t end);
  // Reads record n; may leave through raise_error.
  void read(std::uint32_t n);
  std::uint32_t city_code() const { return city_; }
  std::uint32_t state_code() const { return state_; }

 private:
  bool quick_ = false;
  std::int32_t key_bucket_ = -1;
  std::uint32_t bucket_bits_ = 0;
  std::uint32_t city_ = 0;
  std::uint32_t state_ = 0;
};

// Whether the range and codes of a scan request (+8 first, +12 count, +16
// state code, +20 city code unless any_town) name records and dictionary
// codes of the current data base (service/scan_texts.cpp shares it).
bool scan_range_and_codes_valid(const std::uint8_t* request, bool any_town);

}  // namespace tev
