// The engine state shared by the look-ups.
#include "service/state.h"

#include <cstring>

namespace tev {

std::uint8_t result_record[rr::size];
std::uint16_t skip_mask = 0;

std::int32_t current_record = -1;
std::int32_t current_name_pos = -1;
std::int32_t current_bucket = -1;
std::int32_t bucket_first = 0;
std::int32_t bucket_end = 0;

std::uint8_t record_buffer[32];

// Neither reset below clears these bytes; only the bounds block_first and block_end go back to 0.
std::uint8_t record_block[record_block_size + record_copy_size];
std::int32_t block_first = 0;
std::int32_t block_end = 0;
std::uint16_t block_lead = 0;

char full_surname[25];

// Leaves bucket_first, bucket_end, block_lead, skip_mask and the result buffers as they were.
void clear_record_caches() {
  forget_record_read_ahead();
  block_first = 0;
  block_end = 0;
  current_bucket = -1;
  current_name_pos = -1;
  current_record = -1;
}

// Resets what clear_record_caches leaves alone as well. The values repeat the initialisers above,
// so a changed initial value has to be changed here too.
void reset_record_state() {
  clear_record_caches();
  bucket_first = 0;
  bucket_end = 0;
  block_lead = 0;
  skip_mask = 0;
  std::memset(result_record, 0, sizeof result_record);
  std::memset(record_buffer, 0, sizeof record_buffer);
  std::memset(full_surname, 0, sizeof full_surname);
}

}  // namespace tev
