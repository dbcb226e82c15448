// The values of the licence databases, brought into the forms of a TEV
// record: call signs, dates, ZIP and Canadian postal codes, licence classes,
// names and street addresses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/importer/summary.h"

namespace tev::importer {

// Field lengths of the data files.
constexpr std::size_t kSurnameMax = 24;
constexpr std::size_t kGivenMax = 11;
constexpr std::size_t kStreetMax = 35;
constexpr std::size_t kCityMax = 20;

// The call sign in capitals when the six-character form can hold it: a
// prefix of one or two letters, one digit, a suffix of one to three letters.
std::optional<std::string> call_sign_form(std::string_view raw);

// A date mm/dd/yyyy as its day of the year (1 to 366) and the year's last
// two digits; nullopt when it is not a real date.
struct DayOfYear {
  int day = 0;
  int year = 0;   // 0 to 99
  int sortable = 0;  // yyyymmdd, to compare dates
};
std::optional<DayOfYear> parse_us_date(std::string_view raw);

// The five-digit ZIP code of a 5-digit, 9-digit or 5+4 ZIP; nullopt else.
std::optional<std::string> zip5(std::string_view raw);

// A Canadian postal code as A1B2C3: capitals, with or without one blank or
// hyphen after the third character; nullopt when it is not of that form.
std::optional<std::string> canadian_postal_code(std::string_view raw);

// The province of a Canadian postal code's first letter; empty when the
// letter belongs to none. X (NT or NU) is NU for the VY0 call area.
std::string province_of_postal_code(const std::string& postal,
                                    const std::string& call_sign);

// Licence class of an FCC licence: the operator class N, T, G, A, E as itself
// and P as T; without an operator class, by applicant type: B (amateur club)
// and C (corporation) give C, R (RACES) R, M (military recreation) M.
// 0 when neither gives a class.
char licence_class(std::string_view operator_class, std::string_view applicant_type);

// Surname made of a last name and a suffix, the suffix after one blank
// (periods and commas dropped from it: "Jr." gives JR); when both do not fit
// in kSurnameMax, the last name is cut so that the suffix stays.
std::string surname_with_suffix(std::string_view last, std::string_view suffix,
                                TextCounts& counts);

// The middle initial: one capital letter, or empty.
std::string middle_initial(std::string_view raw, TextCounts& counts);

// The street: the street address, else "PO BOX" and the box number.
std::string street_or_po_box(std::string_view street, std::string_view po_box,
                             TextCounts& counts);

// The two-letter state or province code in capitals; empty when it is not
// two letters.
std::string state_code(std::string_view raw);

}  // namespace tev::importer
