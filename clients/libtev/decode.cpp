// Reply blocks decoded into the library's structs. The result record of the
// four record functions lies at reply offset 4 (offsets below are reply
// offsets):
//   +4 record_number  +8 name_position  +12..+28 the five dictionary codes
//   (surname, given name, street, city, state)  +32 postal_value
//   +36 u16 birth_year  +38 u16 text_skipped  +40 text[7] call_sign
//   +47 text[2] licence_class  +49 text[21] surname  +70 text[12] given_name
//   +82 text[2] initial  +84 text[36] street  +120 text[21] city
//   +141 text[3] state  +144 text[6] postal_code (a Canadian one's zero
//   falls on +150)  +150 text[3] birth_year_text  +153 u16 birth_day
//   +155 u16 expiration_day  +157 u8 expiration_year
//   +158 u16 first_licensed_day  +160 u8 first_licensed_year
//   +161 u8 user_flags
// Texts come padded with blanks (a one-letter prefix, an empty text stored
// as one blank); the library hands them back without.
#include <cstring>

#include "clients/libtev/wire.h"

namespace tev::lib {

namespace {

// The text of a field of the given width, without leading and trailing
// blanks, cut to the room of the destination (dst_size includes the zero).
void get_text(const std::uint8_t* reply, int offset, int width, char* dst, std::size_t dst_size) {
  const char* p = reinterpret_cast<const char*>(reply + offset);
  std::size_t n = 0;
  while (n < static_cast<std::size_t>(width) && p[n] != '\0') ++n;
  std::size_t b = 0;
  while (b < n && p[b] == ' ') ++b;
  while (n > b && p[n - 1] == ' ') --n;
  std::size_t len = n - b;
  if (len > dst_size - 1) len = dst_size - 1;
  std::memcpy(dst, p + b, len);
  dst[len] = '\0';
}

// The numbers at the start of the record: where it stands, its codes.
void read_numbers(const std::uint8_t* reply, tev_record* r) {
  r->record_number = le32(reply + 4);
  r->name_position = static_cast<std::int32_t>(le32(reply + 8));
  r->surname_code = le32(reply + 12);
  r->given_name_code = le32(reply + 16);
  r->street_code = le32(reply + 20);
  r->city_code = le32(reply + 24);
  r->state_code = le32(reply + 28);
  r->postal_value = le32(reply + 32);
  r->text_skipped = le16(reply + 38) & TEV_SKIP_ALL;
}

// The text of a field as the service wrote it (texts it does not pad).
void get_plain(const std::uint8_t* reply, int offset, int width, char* dst) {
  const char* p = reinterpret_cast<const char*>(reply + offset);
  std::size_t n = 0;
  while (n < static_cast<std::size_t>(width) - 1 && p[n] != '\0') ++n;
  std::memcpy(dst, p, n);
  dst[n] = '\0';
}

char get_letter(const std::uint8_t* reply, int offset) {
  char c = static_cast<char>(reply[offset]);
  return c == ' ' ? '\0' : c;
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Expiration dates may lie ahead, by at most this many years.
constexpr int expiration_ahead = 20;

// A date of the option files: a day of the year and a two-digit year part
// (a 7-bit field; values above 99 are read by their last two digits).
tev_date stored_date(int day, int year_part, int this_year, int ahead) {
  if (day == 0) return tev_date{0, 0, 0};
  return date_of_day(full_year(year_part % 100, this_year, ahead), day);
}

}  // namespace

int full_year(int two_digit, int this_year, int ahead) {
  int limit = this_year + ahead;
  int year = limit - (limit % 100) + two_digit;
  if (year > limit) year -= 100;
  return year;
}

tev_date date_of_day(int year, int day) {
  static constexpr int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  tev_date d{0, 0, 0};
  if (day < 1 || day > (leap(year) ? 366 : 365)) return d;
  int month = 0;
  while (true) {
    int n = month_days[month] + (month == 1 && leap(year) ? 1 : 0);
    if (day <= n) break;
    day -= n;
    ++month;
  }
  d.year = year;
  d.month = month + 1;
  d.day = day;
  return d;
}

void decode_record(const std::uint8_t* reply_bytes, int lr, int this_year, tev_record* r) {
  // The fields are read from the copy in raw, whose bytes past lr are the
  // zeros the record starts with.
  std::memcpy(r->raw, reply_bytes, static_cast<std::size_t>(lr));
  const std::uint8_t* reply = r->raw;
  read_numbers(reply, r);
  if (lr <= 40) return;  // a short reply: the numbers up to the codes only

  get_text(reply, 40, 7, r->call_sign, sizeof r->call_sign);
  r->canada = r->call_sign[0] == 'V';
  r->licence_class = get_letter(reply, 47);
  r->initial = get_letter(reply, 82);
  // A text the request skipped holds what an earlier request left there.
  unsigned made = ~r->text_skipped;
  if (made & TEV_SKIP_SURNAME) get_text(reply, 49, 21, r->surname, sizeof r->surname);
  if (made & TEV_SKIP_GIVEN_NAME) get_text(reply, 70, 12, r->given_name, sizeof r->given_name);
  if (made & TEV_SKIP_STREET) get_text(reply, 84, 36, r->street, sizeof r->street);
  if (made & TEV_SKIP_CITY) get_text(reply, 120, 21, r->city, sizeof r->city);
  if (made & TEV_SKIP_STATE) get_text(reply, 141, 3, r->state, sizeof r->state);
  if (made & TEV_SKIP_POSTAL_CODE) get_text(reply, 144, 6, r->postal_code, sizeof r->postal_code);
  r->user_flags = reply[161] & (TEV_USER_APPLIED | TEV_USER_ALONE);
  if (r->canada) return;  // no birth year, no dates

  // Birth: the year part is in the record (0 with no birth day: none), the
  // day in the birth date file.
  int birth_part = static_cast<int>(le16(reply + 36)) % 100;
  int birth_day = static_cast<int>(le16(reply + 153));
  if (birth_part != 0 || birth_day != 0) {
    r->birth_year = full_year(birth_part, this_year, 0);
    r->birth_date = date_of_day(r->birth_year, birth_day);
    r->birth_date.year = r->birth_year;
  }
  r->expiration_date =
      stored_date(static_cast<int>(le16(reply + 155)), reply[157], this_year, expiration_ahead);
  r->first_licensed_date = stored_date(static_cast<int>(le16(reply + 158)), reply[160], this_year, 0);
}

namespace {

// The answer of a record call that asked only the first bytes of its reply
// (a scan): the record's numbers up to what came, everything else zero or
// empty, without clearing the whole answer for each of a million records.
void decode_short_record(const std::uint8_t* reply, int lr, tev_answer* a) {
  a->count = 0;
  a->code = 0;
  a->option_mask = 0;
  a->info.label[0] = '\0';
  a->info.description[0] = '\0';
  a->text[0] = '\0';
  tev_record* r = &a->record;
  // The bytes that came in fixed-size pieces, the rest cleared by the C
  // library's clear (the compiler's own form of a fixed-size clear, a
  // string instruction, costs more than the whole rest of the decoding).
  int i = 0;
  for (; i + 16 <= lr; i += 16) std::memcpy(r->raw + i, reply + i, 16);
  for (; i < lr; ++i) r->raw[i] = reply[i];
  std::memset(r->raw + lr, 0, sizeof r->raw - static_cast<std::size_t>(lr));
  // The reply block went out as zeros and the service writes nothing behind
  // the header of a failed call: the numbers read as 0 then.
  const std::uint8_t* p = r->raw;
  read_numbers(p, r);
  r->canada = 0;
  r->call_sign[0] = r->surname[0] = r->given_name[0] = r->street[0] = r->city[0] = '\0';
  r->state[0] = r->postal_code[0] = '\0';
  r->licence_class = r->initial = '\0';
  r->birth_year = 0;
  r->birth_date = r->expiration_date = r->first_licensed_date = tev_date{0, 0, 0};
  r->user_flags = 0;
}

}  // namespace

void decode_answer(int function, int lr, const std::uint8_t* reply, int this_year,
                   tev_answer* a) {
  bool record_function = reply_length(function) == max_reply;
  if (record_function && lr <= 40) {
    a->function = function;
    a->status = map_status(reply[0]);
    a->error_code = a->status == TEV_SERVICE_ERROR ? reply[1] : 0;
    decode_short_record(reply, lr, a);
    return;
  }
  // A reply asked back in part reads as zeros past what came.
  std::uint8_t whole[max_reply];
  if (lr < reply_length(function)) {
    std::memset(whole, 0, sizeof whole);
    std::memcpy(whole, reply, static_cast<std::size_t>(lr));
    reply = whole;
  }
  std::memset(a, 0, sizeof *a);
  a->function = function;
  a->status = map_status(reply[0]);
  if (a->status == TEV_SERVICE_ERROR) a->error_code = reply[1];
  bool answered = a->status == TEV_OK || a->status == TEV_NOT_FOUND;
  switch (function) {
    case TEV_FN_FINDCALL:
    case TEV_FN_GETRECORD:
    case TEV_FN_FINDNAME:
    case TEV_FN_GETNAMERECORD:
      // The service sends the record also with "not found": the neighbour.
      if (answered) decode_record(reply, lr, this_year, &a->record);
      break;
    case TEV_FN_GETCOUNT:
      if (a->status == TEV_OK) a->count = le32(reply + 4);
      break;
    case TEV_FN_GETDBINFO:
      if (a->status == TEV_OK) {
        get_text(reply, 4, 10, a->info.label, sizeof a->info.label);
        get_text(reply, 14, 25, a->info.description, sizeof a->info.description);
      }
      break;
    case TEV_FN_GETDICTCODE:
      a->code = a->status == TEV_OK ? static_cast<std::int32_t>(le32(reply + 4)) : -1;
      break;
    case TEV_FN_GETZIPTEXT:
      if (a->status == TEV_OK) get_plain(reply, 4, 32, a->text);
      break;
    case TEV_FN_GETOPTIONS:
      if (a->status == TEV_OK) a->option_mask = le16(reply + 4);
      break;
    case TEV_FN_GETXREF:
      if (a->status == TEV_OK) get_text(reply, 4, 7, a->text, 7);
      break;
    case TEV_FN_GETXREFREV:
      if (a->status == TEV_OK) get_text(reply, 8, 7, a->text, 7);
      break;
    case TEV_FN_TRUSTEE:
      if (a->status == TEV_OK) get_text(reply, 4, 7, a->text, 7);
      break;
    case TEV_FN_ZIPPOSITION:
      if (a->status == TEV_OK) {
        a->lat_e6 = static_cast<std::int32_t>(le32(reply + 4));
        a->lon_e6 = static_cast<std::int32_t>(le32(reply + 8));
      }
      break;
    case TEV_FN_SCANTOWN:
    case TEV_FN_SCANSTATE:
    case TEV_FN_SCANTEXTS:
      // Read by tev_scan_answer() and tev_scantexts_answer() from the reply block as it came.
      std::memcpy(a->record.raw, reply, static_cast<std::size_t>(lr));
      break;
    default:
      break;
  }
}

}  // namespace tev::lib
