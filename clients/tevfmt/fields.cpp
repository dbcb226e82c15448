// Mapping of decoded records, info, cross-references and ZIP texts onto
// named fields.
#include "clients/tevfmt/fields.h"

#include <cstdio>

namespace tev::fmt {

namespace {

// Keeps an absent text apart from an empty one: only a missing optional becomes none.
Value text_or_none(const std::optional<std::string>& t) {
  return t ? Value::of(*t) : Value::none();
}

}  // namespace

const std::vector<std::string>& record_keys() {
  // The order must match the calls in put_record_fields; absent_record_fields and the CSV header
  // rely on this list for their columns.
  static const std::vector<std::string> keys = {
      "call_sign",     "database",        "licence_class",       "licence_class_name",
      "surname",       "given_name",      "initial",             "street",
      "city",          "state",           "postal_code",         "zip_text",
      "birth_year",    "birth_date",      "expiration_date",     "first_licensed_date",
      "user_entry",    "record_number",   "name_position",       "xref",
      "xref_reverse"};
  return keys;
}

// Matches capital letters only. Any other character, including the zero that put_record_fields
// passes for a blank class, gives an empty string, never a null pointer.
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

// Writes the date without a closing zero and returns its length, so callers must use the count;
// buf needs room for 10 characters. The result is 0 without a usable year, 4 for the year alone
// when month or day is out of range, and 10 for the full form: {1987, 0, 0} gives "1987", {1987,
// 6, 5} gives "1987-06-05".
std::size_t date_chars(const tev_date& d, char* buf) {
  // The upper bound keeps both halves of the year within two digits, which is all the helper below
  // can write.
  if (d.year <= 0 || d.year > 9999) return 0;
  auto two = [](char* at, int v) {
    at[0] = static_cast<char>('0' + v / 10);
    at[1] = static_cast<char>('0' + v % 10);
  };
  two(buf, d.year / 100);
  two(buf + 2, d.year % 100);
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) return 4;
  buf[4] = '-';
  two(buf + 5, d.month);
  buf[7] = '-';
  two(buf + 8, d.day);
  return 10;
}

std::string date_text(const tev_date& d) {
  char buf[16];
  // A length of 0 gives an empty string, and the unset buffer is then not read.
  return std::string(buf, date_chars(d, buf));
}

const char* user_entry_name(unsigned user_flags) {
  // The first test wins when both flags are set, so such a record reads as "alone".
  if (user_flags & TEV_USER_ALONE) return "alone";
  if (user_flags & TEV_USER_APPLIED) return "applied";
  return "none";
}

// Joins given name, initial and surname, putting a space only before a part that follows another:
// a record with just a surname gets no leading space. An initial of zero or blank is skipped.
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

// Hands over one value per key of record_keys, in that order, whether known or not. Empty names
// and addresses stay empty texts, while unknown dates, numbers and cross-references become none.
void put_record_fields(const tev_record& r, const RecordExtras& extras, FieldSink& sink) {
  // A blank class turns into the terminator itself, so the text is empty rather than one space;
  // the initial gets the same treatment.
  char cls[2] = {r.licence_class == ' ' ? '\0' : r.licence_class, 0};
  char initial[2] = {r.initial == ' ' ? '\0' : r.initial, 0};
  // A birth date known only to the year still has the year.
  tev_date birth = r.birth_date;
  // Only the local copy is filled in. With month and day at zero, a birth_year of 1950 then comes
  // out of date_chars as "1950".
  if (birth.year == 0) birth.year = r.birth_year;
  // The characters live in the lambda's own buffer and are handed over as a view, valid only
  // during the call to the sink.
  auto date = [&sink](const char* key, const tev_date& d) {
    char buf[16];
    std::size_t n = date_chars(d, buf);
    if (n == 0) sink.none(key);
    else sink.text(key, std::string_view(buf, n));
  };
  auto optional = [&sink](const char* key, const std::optional<std::string>& t) {
    if (t) sink.text(key, *t);
    else sink.none(key);
  };
  sink.text("call_sign", r.call_sign);
  sink.text("database", r.canada ? "canada" : "main");
  sink.text("licence_class", cls);
  sink.text("licence_class_name", licence_class_name(cls[0]));
  sink.text("surname", r.surname);
  sink.text("given_name", r.given_name);
  sink.text("initial", initial);
  sink.text("street", r.street);
  sink.text("city", r.city);
  sink.text("state", r.state);
  sink.text("postal_code", r.postal_code);
  // A Canadian record gets an empty text here, not none, whatever extras holds.
  sink.text("zip_text", r.canada ? std::string_view() : std::string_view(extras.zip_text));
  if (r.birth_year > 0) sink.number("birth_year", r.birth_year);
  else sink.none("birth_year");
  date("birth_date", birth);
  date("expiration_date", r.expiration_date);
  date("first_licensed_date", r.first_licensed_date);
  sink.text("user_entry", user_entry_name(r.user_flags));
  sink.number("record_number", r.record_number);
  // Zero is a valid position; only a negative value means there is none.
  if (r.name_position >= 0) sink.number("name_position", r.name_position);
  else sink.none("name_position");
  optional("xref", extras.xref);
  optional("xref_reverse", extras.xref_reverse);
}

Fields record_fields(const tev_record& r, const RecordExtras& extras) {
  Fields f;
  // Sized by the key list, since put_record_fields emits one field per key.
  f.reserve(record_keys().size());
  FieldsSink sink(f);
  put_record_fields(r, extras, sink);
  return f;
}

// Names come out in the order of the table, not of the bits in the mask, and a bit without an
// entry is silently passed over. A new option needs a row here to be listed.
std::vector<std::string> option_names(unsigned option_mask) {
  static const struct {
    unsigned bit;
    const char* name;
  } names[] = {{TEV_OPT_BIRTH_DATES, "birth_dates"}, {TEV_OPT_FIRST_LICENSED, "first_licensed"},
               {TEV_OPT_EXPIRATION, "expiration"},   {TEV_OPT_XREF, "xref"},
               {TEV_OPT_XREF_REVERSE, "xref_reverse"}, {TEV_OPT_ZIP_TEXTS, "zip_texts"},
               {TEV_OPT_ZIP_POSITIONS, "zip_positions"}, {TEV_OPT_TRUSTEES, "trustees"}};
  std::vector<std::string> out;
  for (const auto& n : names)
    if (option_mask & n.bit) out.push_back(n.name);
  return out;
}

// A missing Canadian count shows as none, which keeps it apart from a count of 0.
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

// The ZIP is given back even when no text was found, so the caller can still tell which one was
// asked for.
Fields zip_fields(const std::string& zip, const std::optional<std::string>& text) {
  return {{"zip", Value::of(zip)}, {"zip_text", text_or_none(text)}};
}

}  // namespace tev::fmt
