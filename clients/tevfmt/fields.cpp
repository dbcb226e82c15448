// Mapping of decoded records, info, cross-references and ZIP texts onto
// named fields.
#include "clients/tevfmt/fields.h"

#include <cstdio>

namespace tev::fmt {

namespace {

Value text_or_none(const std::optional<std::string>& t) {
  return t ? Value::of(*t) : Value::none();
}

// An empty result of date_text becomes none, so JSON shows null and not an empty text.
Value date_or_none(const tev_date& d) {
  std::string t = date_text(d);
  return t.empty() ? Value::none() : Value::of(t);
}

}  // namespace

// The keys must stay in step with the list in record_fields, in names and order: a CSV header made
// from these stands above rows made from those fields.
const std::vector<std::string>& record_keys() {
  static const std::vector<std::string> keys = {
      "call_sign",     "database",        "licence_class",       "licence_class_name",
      "surname",       "given_name",      "initial",             "street",
      "city",          "state",           "postal_code",         "zip_text",
      "birth_year",    "birth_date",      "expiration_date",     "first_licensed_date",
      "user_entry",    "record_number",   "name_position",       "xref",
      "xref_reverse"};
  return keys;
}

const char* licence_class_name(char letter) {
  switch (letter) {
    case 'N': return "Novice";
    case 'T': return "Technician";
    case 'G': return "General";
    case 'A': return "Advanced";
    case 'E': return "Amateur Extra";
    case 'C': return "Club";
    case 'R': return "RACES";
    case 'M': return "Military Recreation";
    default: return "";
  }
}

// A month or day out of range drops both, not just the bad one: 1987, 5, 0 gives "1987", while
// 1987, 5, 3 gives "1987-05-03". A year outside 1 to 9999 counts as no date, which also keeps the
// year at four digits.
std::string date_text(const tev_date& d) {
  if (d.year <= 0 || d.year > 9999) return "";
  char buf[16];
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31)
    std::snprintf(buf, sizeof buf, "%04d", d.year);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

// The flags are tested in order of precedence: a record with both bits set is "alone".
const char* user_entry_name(unsigned user_flags) {
  if (user_flags & TEV_USER_ALONE) return "alone";
  if (user_flags & TEV_USER_APPLIED) return "applied";
  return "none";
}

// Each blank is added only when something already stands before it, so a missing part leaves no
// doubled or leading blank: without a given name the result is "P MAXIM". An initial of 0 or ' '
// counts as missing.
std::string full_name(const tev_record& r) {
  std::string name = r.given_name;
  if (r.initial != 0 && r.initial != ' ') {
    if (!name.empty()) name += ' ';
    name += r.initial;
  }
  if (r.surname[0] != 0) {
    if (!name.empty()) name += ' ';
    name += r.surname;
  }
  return name;
}

Fields record_fields(const tev_record& r, const RecordExtras& extras) {
  // A blank class turns into an empty text, and licence_class_name then gets 0 and returns "", so
  // both class fields are empty texts and not null.
  char cls[2] = {r.licence_class == ' ' ? '\0' : r.licence_class, 0};
  char initial[2] = {r.initial == ' ' ? '\0' : r.initial, 0};
  // A birth date known only to the year still has the year.
  tev_date birth = r.birth_date;
  // Only the year is filled in; with month and day 0, date_text then prints just the year.
  // text_block applies the same rule and should change with this one.
  if (birth.year == 0) birth.year = r.birth_year;
  // Missing texts of the record itself stay empty texts; none is kept for numbers, dates and
  // cross-references. Name position 0 is a real position, so only a negative one becomes none,
  // whereas a birth year of 0 means unknown. A Canadian record drops the ZIP text even if the
  // caller supplied one.
  Fields f = {
      {"call_sign", Value::of(r.call_sign)},
      {"database", Value::of(r.canada ? "canada" : "main")},
      {"licence_class", Value::of(cls)},
      {"licence_class_name", Value::of(licence_class_name(cls[0]))},
      {"surname", Value::of(r.surname)},
      {"given_name", Value::of(r.given_name)},
      {"initial", Value::of(initial)},
      {"street", Value::of(r.street)},
      {"city", Value::of(r.city)},
      {"state", Value::of(r.state)},
      {"postal_code", Value::of(r.postal_code)},
      {"zip_text", Value::of(r.canada ? std::string() : extras.zip_text)},
      {"birth_year", r.birth_year > 0 ? Value::num(r.birth_year) : Value::none()},
      {"birth_date", date_or_none(birth)},
      {"expiration_date", date_or_none(r.expiration_date)},
      {"first_licensed_date", date_or_none(r.first_licensed_date)},
      {"user_entry", Value::of(user_entry_name(r.user_flags))},
      {"record_number", Value::num(r.record_number)},
      {"name_position", r.name_position >= 0 ? Value::num(r.name_position) : Value::none()},
      {"xref", text_or_none(extras.xref)},
      {"xref_reverse", text_or_none(extras.xref_reverse)},
  };
  return f;
}

// The names come out in table order, whatever the mask; bits without a row in the table are
// ignored, and a mask of 0 gives an empty list.
std::vector<std::string> option_names(unsigned option_mask) {
  static const struct {
    unsigned bit;
    const char* name;
  } names[] = {{TEV_OPT_BIRTH_DATES, "birth_dates"}, {TEV_OPT_FIRST_LICENSED, "first_licensed"},
               {TEV_OPT_EXPIRATION, "expiration"},   {TEV_OPT_XREF, "xref"},
               {TEV_OPT_XREF_REVERSE, "xref_reverse"}, {TEV_OPT_ZIP_TEXTS, "zip_texts"}};
  std::vector<std::string> out;
  for (const auto& n : names)
    if (option_mask & n.bit) out.push_back(n.name);
  return out;
}

// A Canada count of 0 stays the number 0; only an absent count becomes none.
Fields info_fields(const Info& info) {
  return {{"label", Value::of(info.label)},
          {"description", Value::of(info.description)},
          {"main_records", Value::num(info.main_records)},
          {"canada_records", info.canada_records ? Value::num(*info.canada_records) : Value::none()},
          {"options", Value::items(option_names(info.option_mask))}};
}

Fields xref_fields(const XrefFields& x) {
  return {{"call_sign", Value::of(x.call_sign)},
          {"xref", text_or_none(x.xref)},
          {"xref_reverse", text_or_none(x.xref_reverse)}};
}

// An empty text that is present stays a text; only an absent one becomes none.
Fields zip_fields(const std::string& zip, const std::optional<std::string>& text) {
  return {{"zip", Value::of(zip)}, {"zip_text", text_or_none(text)}};
}

}  // namespace tev::fmt
