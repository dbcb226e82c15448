// Copying an ADIF log with fields filled in from looked-up records.
#include "tevcmd/adif_fill.h"

#include <algorithm>

#include "clients/tevfmt/fields.h"
#include "tevcmd/adx.h"
#include "tevcmd/home_call.h"

namespace tev::cmd {

namespace {

// The length must be the value's count in bytes, since a reader uses it to find where the value
// ends. NAME with length 5 and type S gives NAME:5:S between the angle brackets; an empty type
// drops its colon too.
std::string tag(std::string_view name, std::size_t length, std::string_view type) {
  std::string t = "<" + std::string(name) + ":" + std::to_string(length);
  if (!type.empty()) t += ":" + std::string(type);
  return t + ">";
}

// True for an empty value as well, as nothing is found in it either.
bool blank(std::string_view v) { return v.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The call as logged, in capitals without the blanks around it.
std::string upper_trimmed(std::string_view v) {
  std::size_t b = v.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return "";
  std::size_t e = v.find_last_not_of(" \t\r\n");
  std::string s(v.substr(b, e - b + 1));
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string element(std::string_view name, std::string_view value) {
  std::string n(name);
  return "<" + n + ">" + adif::xml_text(value) + "</" + n + ">";
}

// A new field, and a field written over one the record has (tag_begin to
// value_end), in the log's form.
std::string added_field(const FillOptions& o, std::string_view name, const std::string& value) {
  if (o.form == FillOptions::Form::ADX) return element(name, value);
  // The space after the value is not counted in the length, so it is free text between fields.
  return tag(name, value.size(), "") + value + " ";
}
// No space is added here: what followed the old value in the log is still copied after the new
// one.
std::string replaced_field(const FillOptions& o, const adif::Field& f, const std::string& value) {
  if (o.form == FillOptions::Form::ADX) return element(f.name, value);
  return tag(f.name, value.size(), f.type) + value;
}

}  // namespace

// One entry for each record, in the log's order and also for those without a call, because
// fill_log pairs them by index.
std::vector<QsoCall> qso_calls(const adif::Log& log) {
  std::vector<QsoCall> out;
  for (const adif::Record& r : log.records) {
    QsoCall q;
    const adif::Field* call = adif::find_field(r, "CALL");
    q.has_call = call != nullptr && !blank(call->value);
    if (q.has_call) q.home = home_call(call->value);
    out.push_back(q);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> fill_values(const tev_record& r) {
  std::vector<std::pair<std::string, std::string>> v;
  // Blank values are dropped here, so a lookup can never blank out a logged field, even with
  // overwrite.
  auto add = [&v](const char* name, const std::string& value) {
    if (!blank(value)) v.emplace_back(name, value);
  };
  std::string name = fmt::full_name(r);
  add("NAME", name);
  add("QTH", r.city);
  add("STATE", r.state);
  if (r.canada) add("VE_PROV", r.state);
  // Salem, OR and 97301 give "Salem, OR 97301"; without the city it is "OR 97301", with no stray
  // separator.
  std::string town = r.city;
  if (r.state[0] != 0) town += (town.empty() ? "" : ", ") + std::string(r.state);
  if (r.postal_code[0] != 0) town += (town.empty() ? "" : " ") + std::string(r.postal_code);
  std::string address;
  // The country line is never blank, so every found record yields at least an ADDRESS.
  for (const std::string& line : {name, std::string(r.street), town, std::string(r.canada ? "CANADA" : "USA")})
    if (!blank(line)) address += (address.empty() ? "" : "\r\n") + line;
  add("ADDRESS", address);
  return v;
}

std::vector<std::pair<std::string, std::string>> country_values(const callbook::CountryTable& t,
                                                                const std::string& call) {
  std::vector<std::pair<std::string, std::string>> v;
  std::optional<callbook::CountryAnswer> a = t.resolve(call);
  // An entity of the WAE list only, or one without a DXCC number, is no
  // DXCC entity.
  if (!a || a->entity->dxcc <= 0 || a->entity->wae_only) return v;
  v.emplace_back("DXCC", std::to_string(a->entity->dxcc));
  v.emplace_back("COUNTRY", a->entity->name);
  if (a->cq > 0) v.emplace_back("CQZ", std::to_string(a->cq));
  if (a->itu > 0) v.emplace_back("ITUZ", std::to_string(a->itu));
  if (!a->continent.empty()) v.emplace_back("CONT", a->continent);
  return v;
}

std::string fill_log(std::string_view bytes, const adif::Log& log, const std::vector<const tev_record*>& found,
                     const FillOptions& options, FillSummary& summary) {
  std::vector<QsoFound> q(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) q[i].record = found[i];
  return fill_log(bytes, log, q, options, summary);
}

std::string fill_log(std::string_view bytes, const adif::Log& log, const std::vector<QsoFound>& found,
                     const FillOptions& options, FillSummary& summary) {
  // The counts start again at each call, so a caller that fills a log in pieces has to add them
  // up.
  summary = FillSummary{};
  std::vector<QsoCall> calls = qso_calls(log);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  std::size_t copied = 0;  // bytes of the input already in out
  for (std::size_t i = 0; i < log.records.size(); ++i) {
    const adif::Record& rec = log.records[i];
    ++summary.qsos;
    if (!calls[i].has_call) {
      // Nothing is lost by leaving here: the record's bytes go out with the next edit or the final
      // append.
      ++summary.skipped;
      continue;
    }
    const QsoFound none;
    // A list shorter than the log counts as not found for the records past its end.
    const QsoFound& q = i < found.size() ? found[i] : none;
    const tev_record* r = q.record;
    std::vector<std::pair<std::string, std::string>> values;
    if (r != nullptr) values = fill_values(*r);
    const adif::Field* call = adif::find_field(rec, "CALL");
    std::string logged = upper_trimmed(call->value);
    // Resolved from the call as logged, not its home call, and also when the lookup found nothing.
    if (options.countries != nullptr)
      for (auto& v : country_values(*options.countries, logged)) values.push_back(std::move(v));
    // The ZIP code's centre is where a station is only at home.
    std::string grid;
    if (options.grid && r != nullptr && q.position && logged == calls[i].home) grid = callbook::maidenhead(*q.position);
    if (r == nullptr) ++summary.not_found;
    // Only a record that was not found can stop here, so no found one misses being counted below.
    if (values.empty() && grid.empty()) continue;
    // Edits of this record, applied in the order of their places.
    struct Edit {
      // Offsets into bytes, end not included; begin equal to end inserts without removing
      // anything.
      std::size_t begin, end;
      std::string text;
    };
    std::vector<Edit> edits;
    std::string added;
    // A blank field is replaced even without overwrite. A field that already holds the same value
    // gets no edit, so a record with nothing else to change counts as complete.
    for (const auto& [name, value] : values) {
      const adif::Field* f = adif::find_field(rec, name);
      if (f == nullptr)
        added += added_field(options, name, value);
      else if ((blank(f->value) || options.overwrite) && f->value != value)
        // Replaced in place, the tag's spelling and type kept.
        edits.push_back({f->tag_begin, f->value_end, replaced_field(options, *f, value)});
    }
    // Unlike the values above, a square already logged is kept even with overwrite.
    if (!grid.empty()) {
      const adif::Field* f = adif::find_field(rec, "GRIDSQUARE");
      if (f == nullptr)
        added += added_field(options, "GRIDSQUARE", grid);
      else if (blank(f->value))
        edits.push_back({f->tag_begin, f->value_end, replaced_field(options, *f, grid)});
    }
    if (!added.empty()) edits.push_back({rec.eor_begin, rec.eor_begin, added});
    // Fields may stand in any order in a record, but the copy only moves forward: an edit that
    // began before copied would make the length below wrap around.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    // With Salem for an empty QTH:0 tag at bytes 20 to 27, the input up to 20 is copied, the new
    // field written, and copied set to 27, which skips the old tag.
    for (const Edit& e : edits) {
      out.append(bytes.substr(copied, e.begin - copied));
      out += e.text;
      copied = e.end;
    }
    if (r == nullptr) continue;  // counted as not found
    bool changed = !edits.empty();
    ++(changed ? summary.filled : summary.complete);
  }
  // Without any edit this copies the whole input unchanged.
  out.append(bytes.substr(copied));
  return out;
}

// Filled, complete, not found and skipped add up to the QSOs, as fill_log puts each record in just
// one of them.
std::string summary_text(const FillSummary& s) {
  return std::to_string(s.qsos) + (s.qsos == 1 ? " QSO: " : " QSOs: ") + std::to_string(s.filled) + " filled, " +
         std::to_string(s.complete) + " already complete, " + std::to_string(s.not_found) + " not found, " +
         std::to_string(s.skipped) + " skipped (no CALL)";
}

}  // namespace tev::cmd
