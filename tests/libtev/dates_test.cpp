// Dates of the data files (a two-digit year part, a day of the year) as
// the library turns them into calendar dates.
#include <gtest/gtest.h>

#include <cstring>

#include "clients/libtev/wire.h"

namespace {

using tev::lib::date_of_day;
using tev::lib::decode_record;
using tev::lib::full_year;

TEST(LibraryDates, DayOfTheYear) {
  struct {
    int year, day;
    int month, mday;  // 0 0: no date
  } cases[] = {
      {2023, 1, 1, 1},    {2023, 31, 1, 31},  {2023, 32, 2, 1},   {2023, 59, 2, 28},
      {2023, 60, 3, 1},   {2024, 60, 2, 29},  {2024, 61, 3, 1},   {2023, 365, 12, 31},
      {2024, 366, 12, 31}, {2023, 366, 0, 0}, {1900, 366, 0, 0},  {2000, 366, 12, 31},
      {2023, 0, 0, 0},    {2023, 367, 0, 0},  {2023, 511, 0, 0},
  };
  for (const auto& c : cases) {
    tev_date d = date_of_day(c.year, c.day);
    EXPECT_EQ(d.month, c.month) << c.year << " day " << c.day;
    EXPECT_EQ(d.day, c.mday) << c.year << " day " << c.day;
    EXPECT_EQ(d.year, c.month == 0 ? 0 : c.year) << c.year << " day " << c.day;
  }
}

TEST(LibraryDates, CenturyOfATwoDigitYear) {
  struct {
    int two_digit, this_year, ahead, full;
  } cases[] = {
      {26, 2026, 0, 2026},  {27, 2026, 0, 1927},  {0, 2026, 0, 2000},   {99, 2026, 0, 1999},
      {46, 2026, 20, 2046}, {47, 2026, 20, 1947}, {99, 2085, 20, 2099}, {5, 2085, 20, 2105},
      {6, 2085, 20, 2006},  {99, 2000, 0, 1999},  {0, 2000, 0, 2000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(full_year(c.two_digit, c.this_year, c.ahead), c.full)
        << c.two_digit << " in " << c.this_year << " ahead " << c.ahead;
}

// A reply block with the given date fields of a main record (reply
// offsets: +36 birth year, +153 birth day, +155/+157 expiration day and
// year, +158/+160 first-licence day and year).
tev_record decoded(int birth_year, int birth_day, int exp_day, int exp_year, int first_day,
                   int first_year, int this_year = 2026) {
  std::uint8_t reply[tev::lib::max_reply] = {};
  std::memcpy(reply + 40, " W1AW ", 7);
  tev::lib::put_le16(reply + 36, static_cast<std::uint32_t>(birth_year));
  tev::lib::put_le16(reply + 153, static_cast<std::uint32_t>(birth_day));
  tev::lib::put_le16(reply + 155, static_cast<std::uint32_t>(exp_day));
  reply[157] = static_cast<std::uint8_t>(exp_year);
  tev::lib::put_le16(reply + 158, static_cast<std::uint32_t>(first_day));
  reply[160] = static_cast<std::uint8_t>(first_year);
  tev_record r{};
  decode_record(reply, tev::lib::max_reply, this_year, &r);
  return r;
}

TEST(LibraryDates, RecordDates) {
  // Birth: a year part of 0 without a day is no birth year; with a day it
  // is 2000.
  tev_record r = decoded(0, 0, 0, 0, 0, 0);
  EXPECT_EQ(r.birth_year, 0);
  EXPECT_EQ(r.birth_date.year, 0);
  r = decoded(0, 45, 0, 0, 0, 0);
  EXPECT_EQ(r.birth_year, 2000);
  EXPECT_EQ(r.birth_date.month, 2);
  EXPECT_EQ(r.birth_date.day, 14);
  // A birth year without a day: month and day 0.
  r = decoded(58, 0, 0, 0, 0, 0);
  EXPECT_EQ(r.birth_year, 1958);
  EXPECT_EQ(r.birth_date.year, 1958);
  EXPECT_EQ(r.birth_date.month, 0);
  // A day the year does not have keeps the year only.
  r = decoded(58, 366, 0, 0, 0, 0);
  EXPECT_EQ(r.birth_date.year, 1958);
  EXPECT_EQ(r.birth_date.month, 0);
  // Expiration up to 20 years ahead; a 7-bit year part above 99 by its
  // last two digits; day 0 is no date whatever the year.
  r = decoded(0, 0, 100, 40, 1, 127);
  EXPECT_EQ(r.expiration_date.year, 2040);
  EXPECT_EQ(r.expiration_date.month, 4);
  EXPECT_EQ(r.expiration_date.day, 9);  // 2040 is a leap year
  EXPECT_EQ(r.first_licensed_date.year, 1927);  // 27 would lie ahead of 2026
  r = decoded(0, 0, 0, 40, 1, 126);
  EXPECT_EQ(r.expiration_date.year, 0);
  EXPECT_EQ(r.first_licensed_date.year, 2026);
  // A Canadian record has no dates.
  std::uint8_t reply[tev::lib::max_reply] = {};
  std::memcpy(reply + 40, "VE3ABC", 7);
  reply[157] = 40;
  tev::lib::put_le16(reply + 155, 100);
  tev_record ca{};
  decode_record(reply, tev::lib::max_reply, 2026, &ca);
  EXPECT_EQ(ca.canada, 1);
  EXPECT_EQ(ca.expiration_date.year, 0);
}

}  // namespace
