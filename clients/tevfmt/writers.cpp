// JSON, CSV and text writers of named fields.
#include "clients/tevfmt/writers.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "clients/tevfmt/text_line.h"

namespace tev::fmt {

namespace {

// The number with its places; its length in buf (48 bytes).
std::size_t real_chars(double value, int decimals, char* buf) {
  int n = std::snprintf(buf, 48, "%.*f", decimals, value);
  if (n < 0) return 0;
  // snprintf returns the length the whole number would need, so it is cut to the 47 characters
  // that fit in buf besides the closing zero.
  std::size_t len = static_cast<std::size_t>(n) < 48 ? static_cast<std::size_t>(n) : 47;
  // "-0.0" is no number a reader expects.
  if (len > 0 && buf[0] == '-' && std::string_view(buf, len).find_first_not_of("-0.") == std::string_view::npos) {
    // A value such as -0.04 with one place prints as "-0.0" and becomes "0.0", while "-0.1" holds
    // another digit and keeps its sign. The closing zero is not moved along, so callers must go by
    // the returned length.
    std::memmove(buf, buf + 1, len - 1);
    --len;
  }
  return len;
}

std::string real_text(const Value& v) {
  char buf[48];
  return std::string(buf, real_chars(v.real, v.decimals, buf));
}

std::string cell_text(const Value& v) {
  switch (v.kind) {
    case Value::TEXT: return v.text;
    case Value::NUMBER: return std::to_string(v.number);
    case Value::LIST: {
      std::string out;
      // The blank goes in front of a text once out holds something, so "A" and "B" give "A B" with
      // none at either end.
      for (const std::string& s : v.list) out += (out.empty() ? "" : " ") + s;
      return out;
    }
    case Value::REAL: return real_text(v);
    case Value::NONE: break;
  }
  return "";
}


// Each separator is written only when something stands before it: "NEWINGTON, CT 06111" in full,
// "CT 06111" without a city, and an empty text when all three parts are empty.
std::string town_text(const tev_record& r) {
  std::string t = r.city;
  if (r.state[0] != 0) t += (t.empty() ? "" : ", ") + std::string(r.state);
  if (r.postal_code[0] != 0) t += (t.empty() ? "" : " ") + std::string(r.postal_code);
  return t;
}

std::string thousands(unsigned long n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, itself included, are a multiple of three:
    // 1234567 gets one at i = 1 (six left) and at i = 4 (three left), giving 1,234,567. The test i
    // > 0 keeps 123456 from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

nlohmann::ordered_json to_json(const Fields& fields) {
  // Starting from an object makes an empty list of fields come out as {} and not as null. The
  // ordered type keeps the keys in the order of the fields.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const Field& f : fields) {
    switch (f.value.kind) {
      case Value::TEXT: j[f.key] = f.value.text; break;
      case Value::NUMBER: j[f.key] = f.value.number; break;
      case Value::LIST: j[f.key] = f.value.list; break;
      case Value::NONE: j[f.key] = nullptr; break;
      case Value::REAL: {
        // Rounded to its places, as the CSV shows it; whole numbers stay
        // numbers with a point ("-5.0").
        j[f.key] = std::strtod(real_text(f.value).c_str(), nullptr);
        break;
      }
    }
  }
  return j;
}

std::string json_line(const Fields& fields) {
  // The indent of -1 keeps the object on one line, and line feeds inside texts are escaped, so the
  // one added here is the only raw one. The default error handler would throw on bytes that are
  // not UTF-8.
  return to_json(fields).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string csv_line(const std::vector<std::string>& cells) {
  std::string out;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += ',';
    out += csv_cell(cells[i]);
  }
  out += "\r\n";
  return out;
}

// Writes the comma before a cell, not after it, so each method that adds a cell must call this
// first. A cell without a value needs nothing more: "a", none, "b" gives a,,b.
void CsvRowSink::next() {
  if (!first_) out_ += ',';
  first_ = false;
}

void CsvRowSink::text(const char*, std::string_view value) {
  next();
  append_csv_cell(out_, value);
}

void CsvRowSink::number(const char*, long long value) {
  next();
  char buf[24];
  // The longest value, -9223372036854775808, has 20 characters, so buf cannot run out and the
  // error code needs no check. to_chars writes no closing zero; the length comes from r.ptr.
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void CsvRowSink::real(const char*, double value, int decimals) {
  next();
  char buf[48];
  append_csv_cell(out_, std::string_view(buf, real_chars(value, decimals, buf)));
}

void CsvRowSink::none(const char*) { next(); }

void CsvRowSink::end() {
  out_ += "\r\n";
  // Without this the next row would begin with a comma. The finished row stays in out_, which the
  // sink does not clear.
  first_ = true;
}

// The columns line up with those of csv_row only when both are given fields with the same keys in
// the same order.
std::string csv_header(const Fields& fields) {
  std::vector<std::string> cells;
  for (const Field& f : fields) cells.push_back(f.key);
  return csv_line(cells);
}

std::string csv_row(const Fields& fields) {
  std::vector<std::string> cells;
  for (const Field& f : fields) cells.push_back(cell_text(f.value));
  return csv_line(cells);
}

// Name and town get a line even when empty; the other lines appear only when there is something to
// show.
std::string text_block(const tev_record& r, const RecordExtras& extras) {
  std::string out = r.call_sign;
  const char* cls = licence_class_name(r.licence_class);
  if (*cls != 0) out += std::string("  ") + cls;
  out += r.canada ? "  (Canada data base" : "  (main data base";
  out += ", record " + std::to_string(r.record_number) + ")\n";
  text_line(out, "name", full_name(r));
  if (r.street[0] != 0) text_line(out, "street", r.street);
  text_line(out, "town", town_text(r));
  if (!r.canada && !extras.zip_text.empty()) text_line(out, "zip text", extras.zip_text);
  tev_date birth = r.birth_date;
  // Without a full date the separate birth year stands in, on a copy because the record is const.
  // With month and day 0, a birth_year of 1950 shows as "1950"; when both years are 0 the line is
  // left out.
  if (birth.year == 0) birth.year = r.birth_year;
  std::string d = date_text(birth);
  if (!d.empty()) text_line(out, "born", d);
  d = date_text(r.expiration_date);
  if (!d.empty()) text_line(out, "expires", d);
  d = date_text(r.first_licensed_date);
  if (!d.empty()) text_line(out, "first licensed", d);
  if (extras.xref) text_line(out, "linked to", *extras.xref);
  if (extras.xref_reverse) text_line(out, "linked from", *extras.xref_reverse);
  // The flags are tested in this order so that a record with both set shows as "only there".
  if (r.user_flags & TEV_USER_ALONE)
    text_line(out, "user data base", "only there");
  else if (r.user_flags & TEV_USER_APPLIED)
    text_line(out, "user data base", "entry applied");
  // Position 0 is a real one and is printed; a negative number means there is none.
  if (r.name_position >= 0) text_line(out, "name position", std::to_string(r.name_position));
  return out;
}

std::string text_table_header(bool with_position) {
  char buf[160];
  // The column widths must stay equal to those in text_table_row. The position heading takes 11
  // characters, as "%c %8d " does there.
  std::snprintf(buf, sizeof buf, "%s%-6s %-19s %-26s %s\n", with_position ? "  position " : "",
                "call", "class", "name", "town");
  return buf;
}

std::string text_table_row(const tev_record& r, bool with_position, bool marked) {
  std::string name = r.surname;
  std::string given = r.given_name;
  // A zero or a blank both mean no initial. HIRAM, P and MAXIM become "MAXIM, HIRAM P".
  if (r.initial != 0 && r.initial != ' ') given += (given.empty() ? "" : " ") + std::string(1, r.initial);
  if (!given.empty()) name += ", " + given;
  std::string out;
  char buf[256];
  if (with_position) {
    std::snprintf(buf, sizeof buf, "%c %8d ", marked ? '>' : ' ', r.name_position);
    out += buf;
  }
  // The widths are minimums: a name longer than 26 characters pushes the town to the right and is
  // not cut to its column.
  std::snprintf(buf, sizeof buf, "%-6s %-19s %-26s %s\n", r.call_sign, licence_class_name(r.licence_class),
                name.c_str(), town_text(r).c_str());
  out += buf;
  return out;
}

std::string text_info(const Info& info) {
  std::string out;
  text_line(out, "label", info.label);
  text_line(out, "description", info.description);
  text_line(out, "main records", thousands(info.main_records));
  // An installed data base with no records shows "0", which differs from one that is not
  // installed.
  text_line(out, "canada records", info.canada_records ? thousands(*info.canada_records) : "not installed");
  std::string opts;
  for (const std::string& n : option_names(info.option_mask)) opts += (opts.empty() ? "" : ", ") + n;
  text_line(out, "option files", opts.empty() ? "none" : opts);
  return out;
}

std::string text_xref(const XrefFields& x) {
  std::string out = x.call_sign + "\n";
  text_line(out, "linked to", x.xref ? *x.xref : "none");
  text_line(out, "linked from", x.xref_reverse ? *x.xref_reverse : "none");
  return out;
}

std::string text_zip(const std::string& zip, const std::optional<std::string>& text) {
  return zip + "  " + (text ? *text : "(no text)") + "\n";
}

}  // namespace tev::fmt
