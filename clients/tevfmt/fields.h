// The fields of one call sign record and of the data set's info, in the
// order and with the names that `tev --format json|csv` and the HTTP
// server's /api/v1 show: one key per field, texts without padding, dates as
// "YYYY-MM-DD", a missing value as null (JSON) or an empty field (CSV).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/callbook/locator.h"
#include "tev/tev.h"

namespace tev::fmt {

// A field's value: a text, a whole number, a list of texts, a number with
// decimals (real, written with `decimals` places in CSV and text; JSON
// gets it rounded to them), or none.
struct Value {
  enum Kind { TEXT, NUMBER, LIST, NONE, REAL };
  Kind kind = NONE;
  std::string text;
  long long number = 0;
  std::vector<std::string> list;
  double real = 0;
  int decimals = 0;

  static Value of(std::string t) { return Value{TEXT, std::move(t), 0, {}}; }
  static Value num(long long n) { return Value{NUMBER, {}, n, {}}; }
  static Value items(std::vector<std::string> l) { return Value{LIST, {}, 0, std::move(l)}; }
  static Value none() { return Value{}; }
  static Value decimal(double v, int places) { return Value{REAL, {}, 0, {}, v, places}; }
  bool operator==(const Value&) const = default;
};

struct Field {
  std::string key;
  Value value;
};
using Fields = std::vector<Field>;

// What a record does not hold itself and other service calls give.
struct RecordExtras {
  std::string zip_text;                     // getziptext of the postal code, "" when none
  std::optional<std::string> xref;          // getxref: the call sign paired with it
  std::optional<std::string> xref_reverse;  // getxrefrev: the call sign it is paired with
  // zipposition of the ZIP code: the centre of the ZIP code's area (not
  // the address); none for Canadian records and ZIP codes without one.
  std::optional<callbook::Position> zip_position;
  // trustee: the call sign of a club licence's trustee, none when the data
  // set names none.
  std::optional<std::string> trustee = {};
};

// Takes fields one by one, in order: what record_fields and
// callbook_fields hand to a writer that needs no Fields (the CSV rows of
// `tev call`). Keys are literals; texts live only for the call.
class FieldSink {
 public:
  virtual ~FieldSink() = default;
  virtual void text(const char* key, std::string_view value) = 0;
  virtual void number(const char* key, long long value) = 0;
  virtual void real(const char* key, double value, int decimals) = 0;
  virtual void none(const char* key) = 0;
};

// The record's keys in order (the CSV header).
const std::vector<std::string>& record_keys();
Fields record_fields(const tev_record& r, const RecordExtras& extras);
// The same fields handed to a sink.
void put_record_fields(const tev_record& r, const RecordExtras& extras, FieldSink& sink);

// Collects what a sink is handed as Fields.
class FieldsSink : public FieldSink {
 public:
  explicit FieldsSink(Fields& out) : out_(out) {}
  void text(const char* key, std::string_view value) override { out_.push_back({key, Value::of(std::string(value))}); }
  void number(const char* key, long long value) override { out_.push_back({key, Value::num(value)}); }
  void real(const char* key, double value, int decimals) override {
    out_.push_back({key, Value::decimal(value, decimals)});
  }
  void none(const char* key) override { out_.push_back({key, Value::none()}); }

 private:
  Fields& out_;
};

// "Amateur Extra" for 'E', ... ; "" for 0 or an unknown letter.
const char* licence_class_name(char letter);
// "YYYY-MM-DD"; "YYYY" when month and day are 0; "" when there is no date.
std::string date_text(const tev_date& d);
// The same into buf (at least 11 bytes); its length, 0 when there is no date.
std::size_t date_chars(const tev_date& d, char* buf);
// "none", "applied" or "alone" from the record's user_flags.
const char* user_entry_name(unsigned user_flags);
// The record's name as a reader writes it: "HIRAM P MAXIM".
std::string full_name(const tev_record& r);

// The data set as `tev info` and /api/v1/info show it.
struct Info {
  std::string label;
  std::string description;
  std::uint32_t main_records = 0;
  std::optional<std::uint32_t> canada_records;  // none when not installed
  unsigned option_mask = 0;                     // enum tev_option
};
// The names of the option files in the mask, in bit order.
std::vector<std::string> option_names(unsigned option_mask);
// label, description, main_records, canada_records, options (a list).
Fields info_fields(const Info& info);

// The two cross-reference directions of one call sign (`tev xref`).
struct XrefFields {
  std::string call_sign;
  std::optional<std::string> xref;
  std::optional<std::string> xref_reverse;
};
Fields xref_fields(const XrefFields& x);

// One ZIP code and its text (`tev zip`).
Fields zip_fields(const std::string& zip, const std::optional<std::string>& text);

}  // namespace tev::fmt
