// Record checks and the stored form of a data base's records.
#include "tools/writer/prepare.h"

#include <algorithm>

#include "tools/writer/text_form.h"

namespace tev::writer {

// Checks raw records and turns them into the form the data files are built from, in call sign
// order. prepare_base has prepare_record check and convert each record, then sorts the results and
// refuses a call sign that appears twice. Texts are replaced by ids from intern: an id is the
// position of the text in texts, so equal texts share one id. The checks return "" or a message
// that starts with the place of the record, and the first message ends the run with the
// PreparedBase only partly filled.
std::uint32_t TextTable::intern(const std::string& text) {
  auto [it, fresh] = ids.try_emplace(text, static_cast<std::uint32_t>(texts.size()));
  if (fresh) texts.push_back(text);
  return it->second;
}

// Uses the place given with the input if there is one; otherwise the zero-based index is shown
// counting from 1, so index 0 reads "main record 1".
std::string record_place(const std::string& where, const char* kind, std::size_t index) {
  if (!where.empty()) return where;
  return std::string(kind) + " record " + std::to_string(index + 1);
}

std::string check_text(const std::string& place, const char* field, const std::string& raw,
                       std::size_t max, std::string& stored) {
  // Both checks look at the stored form, since that is what gets written, while the messages quote
  // the raw text the user knows. On success the caller goes on with stored.
  stored = store_form(raw);
  if (auto bad = outside_alphabet(stored)) {
    return place + ": " + field + ": character " + quoted(std::string(1, *bad)) + " in " +
           quoted(raw) + " is outside the 6-bit alphabet (blank to ^, no small letters after capitalisation, no _)";
  }
  if (stored.size() > max) {
    return place + ": " + field + ": " + quoted(raw) + " is longer than " + std::to_string(max) +
           " characters";
  }
  return "";
}

std::string check_state(const std::string& place, const std::string& raw, std::string& stored) {
  std::string err = check_text(place, "state", raw, 2, stored);
  if (!err.empty()) return err;
  // check_text only sets the upper limit of two; this refuses shorter states and those containing
  // a blank.
  if (stored.size() != 2 || stored.find(' ') != std::string::npos) {
    return place + ": state: " + quoted(raw) + " is not exactly two characters";
  }
  return "";
}

std::string check_initial(const std::string& place, const std::string& raw, std::uint8_t& code,
                          std::string& stored) {
  stored = store_form(raw);
  // A single blank is the stored form of a missing initial and gets code 0. It has to be handled
  // before the letter test, which would refuse it.
  if (stored == " ") {
    code = 0;
    return "";
  }
  if (stored.size() != 1 || stored[0] < 'A' || stored[0] > 'Z') {
    return place + ": initial: " + quoted(raw) + " is not empty or one letter";
  }
  code = static_cast<std::uint8_t>(letter_code(stored[0]));
  return "";
}

// form is assigned only on success. field names the input in the message, so that a
// cross-reference can say which of its two call signs is wrong.
std::string check_call(const std::string& place, const std::string& raw, std::string& form,
                       const char* field) {
  auto f = call_form(raw);
  if (!f) {
    return place + ": " + field + ": " + quoted(raw) +
           " is not a call sign (an optional letter, a letter, a digit, one to three letters)";
  }
  form = *f;
  return "";
}

namespace {

// Both limits are allowed values.
std::string check_range(const std::string& place, const char* field, int v, int max) {
  if (v < 0 || v > max) {
    return place + ": " + field + ": " + std::to_string(v) + " is outside 0 to " + std::to_string(max);
  }
  return "";
}

std::string prepare_record(const Record& r, bool canada, std::size_t index, PreparedBase& out,
                           PreparedRecord& p) {
  const char* kind = canada ? "Canada" : "main";
  std::string place = record_place(r.where, kind, index);
  std::string err, form;
  if (!(err = check_call(place, r.call_sign, form)).empty()) return err;
  // The service sends call signs that begin with V to the Canada data base.
  char first = form[0] == ' ' ? form[1] : form[0];
  if (!canada && first == 'V') {
    return place + ": call_sign: " + quoted(r.call_sign) +
           " begins with V: such call signs belong to the Canada data base";
  }
  if (canada && first != 'V') {
    return place + ": call_sign: " + quoted(r.call_sign) +
           " does not begin with V: the Canada data base holds only call signs that begin with V";
  }
  std::copy(form.begin(), form.end(), p.form.begin());
  // Puts the bucket above the 15-bit key within the bucket, so one comparison orders by bucket
  // first and by key second: bucket 2 with key 5 gives 65541. This relies on call_bucket_key
  // staying below 32768.
  p.sort_key = call_bucket(form) * 32768 + call_bucket_key(form);

  static const char* const names[4] = {"surname", "given_name", "street", "city"};
  const std::string* raws[4] = {&r.surname, &r.given_name, &r.street, &r.city};
  static const std::size_t maxes[4] = {surname_max, given_name_max, street_max, city_max};
  std::string stored;
  // i is also the dictionary number, so the order of the three arrays must match: 0 surname, 1
  // given name, 2 street, 3 city. The state follows as 4. A text is interned only after it has
  // passed its check.
  for (int i = 0; i < 4; ++i) {
    if (!(err = check_text(place, names[i], *raws[i], maxes[i], stored)).empty()) return err;
    p.text_id[i] = out.dict[i].intern(stored);
  }
  if (!(err = check_state(place, r.state, stored)).empty()) return err;
  p.text_id[4] = out.dict[4].intern(stored);
  if (!(err = check_initial(place, r.initial, p.initial_code, stored)).empty()) return err;

  // Canada records take only the postal code from here; class, birth and licence dates keep the
  // values of a fresh PreparedRecord and are not checked.
  if (canada) {
    auto pc = pack_postal_code(r.postal_code);
    if (!pc) {
      return place + ": postal_code: " + quoted(r.postal_code) +
             " is not a Canadian postal code (letter, digit, letter, digit, letter, digit)";
    }
    p.postal = *pc;
  } else {
    auto zip = zip_number(r.postal_code);
    if (!zip) return place + ": postal_code: " + quoted(r.postal_code) + " is not a five-digit ZIP code";
    p.postal = *zip;
    int ci = class_index(r.licence_class);
    if (ci < 0) {
      return place + ": licence_class: " + quoted(std::string(1, r.licence_class)) +
             " is not one of N T G A E C R M";
    }
    p.class_index = static_cast<std::uint8_t>(ci);
    if (!(err = check_range(place, "birth_year", r.birth_year, 99)).empty()) return err;
    // The day limits of 511 and the year limits of 127 are the largest values of 9 and 7 bits, the
    // widths these fields have in the date files.
    if (!(err = check_range(place, "birth_day", r.birth_day, 511)).empty()) return err;
    if (!(err = check_range(place, "expiration_day", r.expiration_day, 511)).empty()) return err;
    if (!(err = check_range(place, "expiration_year", r.expiration_year, 127)).empty()) return err;
    if (!(err = check_range(place, "first_licensed_day", r.first_licensed_day, 511)).empty()) return err;
    if (!(err = check_range(place, "first_licensed_year", r.first_licensed_year, 127)).empty()) return err;
    p.birth_year = static_cast<std::uint8_t>(r.birth_year);
    p.birth_day = static_cast<std::uint16_t>(r.birth_day);
    // Day in bits 0-8, year in bits 9-15: day 100 of year 50 gives 100 + 50 * 512 = 25700. The
    // range checks above keep the day from running into the year bits.
    p.expiration_word = static_cast<std::uint16_t>(r.expiration_day | (r.expiration_year << 9));
    p.first_licensed_word = static_cast<std::uint16_t>(r.first_licensed_day | (r.first_licensed_year << 9));
  }
  return "";
}

}  // namespace

std::string record_count_problem(std::size_t n, bool canada) {
  const char* name = canada ? "Canada data base" : "main data base";
  if (n == 0) return std::string(name) + ": no records (a data base needs at least one)";
  if (n > static_cast<std::size_t>(max_records)) {
    return std::string(name) + ": " + std::to_string(n) + " records, more than the " +
           std::to_string(max_records) + " that 20-bit index entries can address";
  }
  return "";
}

std::string prepare_base(const std::vector<Record>& records, bool canada, PreparedBase& out) {
  std::string problem = record_count_problem(records.size(), canada);
  if (!problem.empty()) return problem;
  // Sized before the loop, so that each record is filled in place at the index of its input
  // record.
  out.records.assign(records.size(), PreparedRecord{});
  // Streets are nearly all different; the other texts repeat a lot.
  out.dict[2].ids.reserve(records.size());
  for (int i : {0, 1, 3}) out.dict[i].ids.reserve(records.size() / 8);
  std::vector<std::uint32_t> order(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::string err = prepare_record(records[i], canada, i, out, out.records[i]);
    if (!err.empty()) return err;
    order[i] = static_cast<std::uint32_t>(i);
  }
  // Call sign order; equal keys are the same call sign twice.
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const auto& ra = out.records[a];
    const auto& rb = out.records[b];
    return ra.sort_key != rb.sort_key ? ra.sort_key < rb.sort_key : a < b;
  });
  // After sorting, equal keys are neighbours, so comparing each record with the one before it
  // finds every duplicate.
  for (std::size_t k = 1; k < order.size(); ++k) {
    if (out.records[order[k]].sort_key == out.records[order[k - 1]].sort_key) {
      const Record& r = records[order[k]];
      const Record& first = records[order[k - 1]];
      return record_place(r.where, canada ? "Canada" : "main", order[k]) + ": call_sign: " +
             quoted(r.call_sign) + " appears twice (also at " +
             record_place(first.where, canada ? "Canada" : "main", order[k - 1]) + ")";
    }
  }
  // Only the records change places. Their text ids remain valid because the dictionaries are not
  // reordered, and from here on the position in out.records is the record number in call sign
  // order.
  std::vector<PreparedRecord> sorted;
  sorted.reserve(order.size());
  for (std::uint32_t i : order) sorted.push_back(out.records[i]);
  out.records = std::move(sorted);
  return "";
}

}  // namespace tev::writer
