// The decoding steps of a record and the user-entry overlay.
#include "service/decode.h"

#include <cstring>

#include "service/callsign.h"
#include "service/context.h"
#include "service/page_cache.h"
#include "service/dict.h"
#include "service/files.h"
#include "service/le.h"
#include "service/protocol.h"
#include "service/raise.h"
#include "service/records.h"
#include "service/state.h"
#include "service/store.h"
#include "service/userdb.h"

namespace tev {
namespace {

char* field(int offset) { return reinterpret_cast<char*>(result_record + offset); }

bool wanted(std::uint16_t bit) { return (skip_mask & bit) == 0; }

void made(std::uint16_t bit) {
  std::uint16_t t = get_le16(result_record + rr::text_skipped);
  put_le16(result_record + rr::text_skipped, static_cast<std::uint16_t>(t & ~bit));
}

// Writes v as exactly `digits` decimal digits with leading zeros.
void put_decimal(char* out, std::uint32_t v, int digits) {
  for (int k = digits - 1; k >= 0; --k) {
    out[k] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  out[digits] = '\0';
}

// Copies at most size - 1 characters of a text that ends at its zero or at
// src_size bytes, and terminates it.
void copy_text(char* dst, int size, const std::uint8_t* src, int src_size) {
  int n = 0;
  while (n < size - 1 && n < src_size && src[n] != 0) {
    dst[n] = static_cast<char>(src[n]);
    ++n;
  }
  dst[n] = '\0';
}

// The page of a date file that values are being taken from. A walk through
// consecutive records takes hundreds of values from each page, so a page is
// copied here once it is used a second time in a row (or comes right after
// the page held) and its values are read from the copy; a value at a random
// place is read through the page cache alone. The copy holds the bytes that
// one read of the page returned (fewer at the end of the file); a value
// that needs a byte past them is read through the page cache, so a short
// read always comes from the file.
struct DateWindow {
  int fd = -1;
  std::uint32_t epoch = 0;
  std::uint64_t page = 0;           // page number held (valid when fd != -1)
  std::uint64_t length = 0;         // bytes held
  std::uint64_t last_page = ~0ull;  // page of the value read last
  std::uint8_t bytes[cache_page_size];
};
DateWindow date_windows[3];  // TEVDBB.DAT, TEVDBX.DAT, TEVDBI.DAT

// The 16-bit word at offset of a date file; a short read raises code.
inline std::uint16_t read_date_word(DateWindow& w, int fd, std::uint64_t offset, int code) {
  if (const std::uint8_t* held = view_at(fd, offset, 2)) return get_le16(held);
  const std::uint64_t page = offset / cache_page_size;
  const std::uint64_t in_page = offset % cache_page_size;
  const bool held = w.fd == fd && w.epoch == cached_pages_epoch;
  if (held && w.page == page) {
    w.last_page = page;
    if (in_page + 2 <= w.length) return get_le16(w.bytes + in_page);
  } else if (page == w.last_page || (held && page == w.page + 1)) {
    w.fd = -1;
    long got = read_at(fd, w.bytes, cache_page_size, page * cache_page_size);
    if (got >= 0) {
      w.fd = fd;
      w.epoch = cached_pages_epoch;
      w.page = page;
      w.length = static_cast<std::uint64_t>(got);
    }
    w.last_page = page;
    if (got >= 0 && in_page + 2 <= static_cast<std::uint64_t>(got)) return get_le16(w.bytes + in_page);
  } else {
    w.last_page = page;
  }
  std::uint8_t v[2];
  if (read_at(fd, v, 2, offset) < 2) raise_error(code);
  return get_le16(v);
}

// The three date files where all that are open are held in memory: their
// bytes (nullptr for one not open) and the records below which every
// value of them lies in what is held, 0 when one of them is not held. Found
// again whenever the held views or the files change.
struct HeldDates {
  std::uint32_t generation = 0;  // held_views_generation never is
  int fds[3] = {-1, -1, -1};
  const std::uint8_t* bytes[3] = {nullptr, nullptr, nullptr};
  std::uint64_t below = 0;
};
HeldDates held_dates;

void find_held_dates() {
  HeldDates d;
  d.generation = held_views_generation;
  d.fds[0] = birth_fd;
  d.fds[1] = expire_fd;
  d.fds[2] = first_lic_fd;
  d.below = ~static_cast<std::uint64_t>(0);
  for (int k = 0; k < 3; ++k) {
    const int fd = d.fds[k];
    if (fd == -1) continue;
    const std::uint64_t size = held_size(fd);
    const std::uint8_t* bytes = size > 0 ? view_at(fd, 0, static_cast<std::size_t>(size)) : nullptr;
    // Record n's value needs the bytes up to 144 + 9n/8 + 2 (birth dates,
    // 9 bits each) or 144 + 2n + 2.
    std::uint64_t fit = 0;
    if (bytes != nullptr && size >= 146) fit = k == 0 ? (size - 146) * 8 / 9 : (size - 146) / 2;
    d.bytes[k] = bytes;
    if (fit < d.below) d.below = fit;
  }
  held_dates = d;
}

// The call sign of the record decoded last, as call_key_checked would take
// it from the text decode_remaining wrote: the letters c1, c2 and c6 come
// from the record (a code of 27 to 31, or 0 for c2, is no letter), c3 to
// c5 from the bucket (always a digit and letters). The three characters of
// a bucket are kept for the next record of the same bucket.
std::uint32_t decoded_key = 0;
bool decoded_key_valid = false;
std::int32_t chars_bucket = -1;
char bucket_chars[3];
std::uint32_t bucket_key_bits = 0;  // c5, c4 and the digit in their places


// The steps of a decode, one function each; the Linux build puts them
// together in decode_record (a scan decodes one record per request), the
// DOS build keeps one copy of each.
#ifdef TEV_DOS
#define DECODE_STEP __attribute__((noinline))
#else
#define DECODE_STEP [[gnu::always_inline]] inline
#endif

// Asks for what the rest of the decode reads at random places (the
// dictionary entries of the texts wanted, the record's three date values),
// so that those reads overlap instead of following one another. Linux only
// (the DOS build has nothing in memory to ask for).
DECODE_STEP void prefetch_step(bool with_names) {
  if constexpr (!store_holds_files) return;
  // A walk without texts (TOWNSCAN's) reads its date values in file order,
  // which the processor fetches ahead by itself.
  if ((skip_mask & 0x7F) == 0x7F) return;
  if (with_names) {
    if (wanted(skip_surname)) dict_prefetch(0, read_code_field(0));
    if (wanted(skip_given_name)) dict_prefetch(1, read_code_field(1));
  }
  if (wanted(skip_street)) dict_prefetch(2, read_code_field(2));
  if (wanted(skip_city)) dict_prefetch(3, read_code_field(3));
  if (current_context == &main_context) {
    const std::uint64_t n = static_cast<std::uint32_t>(current_record);
    if (const std::uint8_t* b = view_at(birth_fd, 144 + 9 * n / 8, 2)) __builtin_prefetch(b);
    if (const std::uint8_t* e = view_at(expire_fd, 144 + 2 * n, 2)) __builtin_prefetch(e);
    if (const std::uint8_t* f = view_at(first_lic_fd, 144 + 2 * n, 2)) __builtin_prefetch(f);
  }
}

DECODE_STEP void surname_step() {
  std::uint32_t code = read_code_field(0);
  put_le32(result_record + rr::surname_code, code);
  if (wanted(skip_surname)) {
    dict_text(0, code, full_surname, 24);
    // The field holds 20 characters; the full text stays in full_surname
    // for the name search.
    copy_text(field(rr::surname), 21, reinterpret_cast<const std::uint8_t*>(full_surname), 25);
    made(skip_surname);
  }
}

DECODE_STEP void given_name_step() {
  std::uint32_t code = read_code_field(1);
  put_le32(result_record + rr::given_name_code, code);
  if (wanted(skip_given_name)) {
    dict_text(1, code, field(rr::given_name), 11);
    made(skip_given_name);
  }
}

DECODE_STEP void initial_step() {
  char* p = field(rr::initial);
  p[0] = letter_char(record_bytes[5] >> 3);
  p[1] = '\0';
}

DECODE_STEP void remaining_step() {
  const bool main_db = current_context == &main_context;
  const std::uint8_t* rec = record_bytes;
  put_le32(result_record + rr::record_number, static_cast<std::uint32_t>(current_record));
  put_le32(result_record + rr::name_position, static_cast<std::uint32_t>(current_name_pos));

  unsigned w = get_le16(rec);
  std::uint32_t b = static_cast<std::uint32_t>(current_bucket);
  if (current_bucket != chars_bucket) {
    bucket_chars[0] = static_cast<char>('0' + b / 702);
    bucket_chars[1] = static_cast<char>('A' + (b / 27) % 26);
    bucket_chars[2] = letter_char(b % 27);
    bucket_key_bits = bucket_key_bits_of(b);
    chars_bucket = current_bucket;
  }
  char* cs = field(rr::call_sign);
  const unsigned c1 = (w >> 5) & 31, c2 = w & 31, c6 = (w >> 10) & 31;
  cs[0] = letter_char(c1);
  cs[1] = static_cast<char>(64 + c2);
  cs[2] = bucket_chars[0];
  cs[3] = bucket_chars[1];
  cs[4] = bucket_chars[2];
  cs[5] = letter_char(c6);
  cs[6] = '\0';
  decoded_key_valid = c1 <= 26 && c2 >= 1 && c2 <= 26 && c6 <= 26;
  decoded_key = (w & 0x7FFFu) | bucket_key_bits;

  if (main_db) {
    char* lc = field(rr::licence_class);
    lc[0] = "NTGAECRM"[rec[5] & 7];
    lc[1] = '\0';
    std::uint32_t zip = rec[2] | (rec[3] << 8) | ((rec[4] & 1u) << 16);
    if (zip > 99999) zip = 99999;
    put_le32(result_record + rr::postal_value, zip);
    if (wanted(skip_postal_code)) {
      put_decimal(field(rr::postal_code), zip, 5);
      made(skip_postal_code);
    }
    std::uint16_t year = static_cast<std::uint16_t>(rec[4] >> 1);
    if (year > 99) year = 99;
    put_le16(result_record + rr::birth_year, year);
    if (wanted(skip_birth_year)) {
      put_decimal(field(rr::birth_year_text), year, 2);
      made(skip_birth_year);
    }
  } else {
    char* lc = field(rr::licence_class);
    lc[0] = ' ';
    lc[1] = '\0';
    put_le16(result_record + rr::birth_year, 0);
    if (wanted(skip_birth_year)) {
      std::memcpy(field(rr::birth_year_text), "  ", 3);
      made(skip_birth_year);
    }
    std::uint32_t P = rec[2] | (rec[3] << 8) | (static_cast<std::uint32_t>(rec[4]) << 16) |
                      (static_cast<std::uint32_t>(rec[5] & 7u) << 24);
    put_le32(result_record + rr::postal_value, P);
    if (wanted(skip_postal_code)) {
      char* pc = field(rr::postal_code);
      pc[6] = '\0';  // offset 146: the first byte of birth_year_text
      for (int k = 5; k >= 0; --k) {
        if (k & 1) {
          pc[k] = static_cast<char>('0' + (P & 15));
          P >>= 4;
        } else {
          pc[k] = static_cast<char>('A' + (P & 31));
          P >>= 5;
        }
      }
      made(skip_postal_code);
    }
  }

  std::uint32_t city = read_code_field(3);
  put_le32(result_record + rr::city_code, city);
  if (wanted(skip_city)) {
    dict_text(3, city, field(rr::city), 20);
    made(skip_city);
  }
  std::uint32_t street = read_code_field(2);
  put_le32(result_record + rr::street_code, street);
  if (wanted(skip_street)) {
    dict_text(2, street, field(rr::street), 35);
    made(skip_street);
  }
  std::uint32_t state = read_code_field(4);
  put_le32(result_record + rr::state_code, state);
  if (wanted(skip_state)) {
    dict_text(4, state, field(rr::state), 2);
    made(skip_state);
  }

  std::memset(result_record + rr::birth_day, 0, rr::size - rr::birth_day);
  if (main_db) {
    std::uint64_t n = static_cast<std::uint32_t>(current_record);
    if constexpr (store_holds_files) {
      if (held_dates.generation != held_views_generation || held_dates.fds[0] != birth_fd ||
          held_dates.fds[1] != expire_fd || held_dates.fds[2] != first_lic_fd)
        find_held_dates();
      if (n < held_dates.below) {
        if (const std::uint8_t* b = held_dates.bytes[0]) {
          std::uint64_t bit = 9 * n;
          std::uint16_t word = get_le16(b + 144 + bit / 8);
          put_le16(result_record + rr::birth_day, static_cast<std::uint16_t>((word >> (bit % 8)) & 0x1FF));
        }
        if (const std::uint8_t* x = held_dates.bytes[1]) {
          std::uint16_t word = get_le16(x + 144 + 2 * n);
          put_le16(result_record + rr::expiration_day, word & 0x1FF);
          result_record[rr::expiration_year] = static_cast<std::uint8_t>(word >> 9);
        }
        if (const std::uint8_t* f = held_dates.bytes[2]) {
          std::uint16_t word = get_le16(f + 144 + 2 * n);
          put_le16(result_record + rr::first_licensed_day, word & 0x1FF);
          result_record[rr::first_licensed_year] = static_cast<std::uint8_t>(word >> 9);
        }
        return;
      }
    }
    if (birth_fd != -1) {
      std::uint64_t bit = 9 * n;
      std::uint16_t word = read_date_word(date_windows[0], birth_fd, 144 + bit / 8, err_birth);
      put_le16(result_record + rr::birth_day, static_cast<std::uint16_t>((word >> (bit % 8)) & 0x1FF));
    }
    if (expire_fd != -1) {
      std::uint16_t word = read_date_word(date_windows[1], expire_fd, 144 + 2 * n, err_expire);
      put_le16(result_record + rr::expiration_day, word & 0x1FF);
      result_record[rr::expiration_year] = static_cast<std::uint8_t>(word >> 9);
    }
    if (first_lic_fd != -1) {
      std::uint16_t word = read_date_word(date_windows[2], first_lic_fd, 144 + 2 * n, err_first_lic);
      put_le16(result_record + rr::first_licensed_day, word & 0x1FF);
      result_record[rr::first_licensed_year] = static_cast<std::uint8_t>(word >> 9);
    }
  }
}

}  // namespace

void decode_surname_known(const char* text, int length) {
  std::uint32_t code = read_code_field(0);
  put_le32(result_record + rr::surname_code, code);
  if (wanted(skip_surname)) {
    std::memcpy(full_surname, text, static_cast<std::size_t>(length) + 1);
    // As copy_text(field, 21, ...) makes it: the first 20 characters.
    const int n = length < 20 ? length : 20;
    std::memcpy(field(rr::surname), text, static_cast<std::size_t>(n));
    field(rr::surname)[n] = '\0';
    made(skip_surname);
  }
}

void decode_surname() { surname_step(); }
void decode_given_name() { given_name_step(); }
void decode_initial() { initial_step(); }
void decode_remaining() {
  prefetch_step(false);
  remaining_step();
}

void decode_record() {
  prefetch_step(true);
  surname_step();
  given_name_step();
  initial_step();
  remaining_step();
}

void overlay_user_entry() {
  std::uint8_t entry[user_record_size];
  // The call sign field is the one decode_remaining just made.
  if (userdb_find_key(decoded_key_valid, decoded_key, entry) == 0) apply_user_entry(entry, false);
}

void apply_user_entry(const std::uint8_t* entry, bool alone) {
  result_record[rr::user_flags] |= 1;
  if (alone) {
    result_record[rr::user_flags] |= 2;
    put_le32(result_record + rr::name_position, 0xFFFFFFFFu);
    std::memcpy(field(rr::licence_class), " ", 2);
    std::memcpy(field(rr::birth_year_text), "  ", 3);
    put_le16(result_record + rr::birth_year, 0);
    put_le16(result_record + rr::birth_day, 0);
    put_le16(result_record + rr::expiration_day, 0);
    result_record[rr::expiration_year] = 0;
    put_le16(result_record + rr::first_licensed_day, 0);
    result_record[rr::first_licensed_year] = 0;
  }
  // Each text is cut to its ResultRecord field. A Canadian postal code
  // takes six characters, its zero falling on offset 146 as in a decoded
  // Canadian record; a ZIP code takes five.
  const bool canada = current_context == &canada_context;
  copy_text(field(rr::call_sign), 7, entry + user::call_sign, 7);
  copy_text(field(rr::surname), 21, entry + user::surname, 25);
  copy_text(field(rr::initial), 2, entry + user::initial, 2);
  copy_text(field(rr::given_name), 12, entry + user::given_name, 12);
  copy_text(field(rr::street), 36, entry + user::street, 36);
  copy_text(field(rr::city), 21, entry + user::city, 21);
  copy_text(field(rr::state), 3, entry + user::state, 3);
  copy_text(field(rr::postal_code), canada ? 7 : 6, entry + user::postal_code, 10);

  const char* pc = field(rr::postal_code);
  std::uint32_t value = 0;
  if (canada) {
    value = static_cast<std::uint32_t>(pack_postal_code(pc));
  } else {
    const char* s = pc;
    while (*s == ' ') ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    while (is_ascii_digit(*s)) value = value * 10 + static_cast<std::uint32_t>(*s++ - '0');
    if (negative) value = 0u - value;
  }
  put_le32(result_record + rr::postal_value, value);
}

std::int32_t pack_postal_code(const char* text) {
  std::int32_t P = 0;
  for (int k = 0; k < 6; ++k) {
    char c = text[k];
    if (k % 2 == 0) {
      if (!is_ascii_letter(c)) return -1;
      P = P * 32 + (to_ascii_upper(c) - 'A');
    } else {
      if (!is_ascii_digit(c)) return -1;
      P = P * 16 + (c - '0');
    }
  }
  if (text[6] != '\0') return -1;
  return P;
}

}  // namespace tev
