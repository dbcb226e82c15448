// The callbook's fields of a call: position, locator, status, DXCC entity,
// distance and bearing.
#include "clients/tevfmt/callbook_fields.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "clients/tevfmt/text_line.h"

namespace tev::fmt {

namespace {


// Packs a date into one decimal number so that dates compare as plain integers: 2024-03-15 becomes
// 20240315.
long date_key(const tev_date& d) { return d.year * 10000L + d.month * 100L + d.day; }

// The precision goes in as the argument for the asterisk, so 41.71463 with 4 places gives
// "41.7146"; snprintf bounds the text to the buffer.
std::string fixed(double v, int places) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", places, v);
  return buf;
}

}  // namespace

const std::vector<std::string>& callbook_keys() {
  // The order here must match the order in which put_callbook_fields emits its values, since the
  // CSV header is built from this list.
  static const std::vector<std::string> keys = {"lat",       "lon",     "grid",      "status",
                                                "country",   "dxcc",    "continent", "cq_zone",
                                                "itu_zone",  "utc_offset", "distance_km", "bearing",
                                                "trustee"};
  return keys;
}

const std::vector<std::string>& record_callbook_keys() {
  // Built once, on the first call, by the lambda; later calls return a reference to the same
  // vector, which lives until the program ends.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k = record_keys();
    k.insert(k.end(), callbook_keys().begin(), callbook_keys().end());
    return k;
  }();
  return keys;
}

std::optional<std::string> licence_status(const tev_date& expiration, const tev_date& today) {
  if (expiration.year <= 0) return std::nullopt;
  tev_date last = expiration;
  // A month or day out of range makes the whole date run to 31 December: {2025, 0, 0} gives key
  // 20251231, still active against 20250601. Left at zero, the key would be 20250000 and the
  // licence would read as expired from January on.
  if (last.month < 1 || last.month > 12 || last.day < 1 || last.day > 31) last = {last.year, 12, 31};
  return date_key(last) >= date_key(today) ? "active" : "expired";
}

tev_date today_utc() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections; date_key needs the real
  // year and month.
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

// Each source may be missing on its own: a null extras leaves position and trustee empty, a null
// record leaves the status empty. The country is resolved from the call alone, so a call without a
// record can still get one.
CallbookInfo callbook_info(const tev_record* record, const RecordExtras* extras, const std::string& call,
                           const callbook::CountryTable* countries, const std::optional<callbook::Position>& from,
                           const tev_date& today) {
  CallbookInfo info;
  info.from = from;
  if (extras != nullptr) {
    info.position = extras->zip_position;
    info.trustee = extras->trustee;
  }
  if (record != nullptr) info.status = licence_status(record->expiration_date, today);
  if (countries != nullptr) info.country = countries->resolve(call);
  return info;
}

// Emits every key of callbook_keys exactly once and in that order, with none for what is unknown,
// so that rows keep their columns. A branch added here needs its none counterpart.
void put_callbook_fields(const CallbookInfo& info, FieldSink& sink) {
  const auto& p = info.position;
  std::string grid = p ? callbook::maidenhead(*p) : "";
  if (p) {
    sink.real("lat", p->lat, 6);
    sink.real("lon", p->lon, 6);
  } else {
    sink.none("lat");
    sink.none("lon");
  }
  if (grid.empty()) sink.none("grid");
  else sink.text("grid", grid);
  if (info.status) sink.text("status", *info.status);
  else sink.none("status");
  if (const auto& c = info.country) {
    sink.text("country", c->entity->name);
    sink.number("dxcc", c->entity->dxcc);
    sink.text("continent", c->continent);
    sink.number("cq_zone", c->cq);
    sink.number("itu_zone", c->itu);
    sink.real("utc_offset", c->utc_offset, 1);
  } else {
    for (const char* key : {"country", "dxcc", "continent", "cq_zone", "itu_zone", "utc_offset"}) sink.none(key);
  }
  // An empty grid also holds back distance and bearing, although lat and lon have already gone
  // out.
  if (p && info.from && !grid.empty()) {
    sink.number("distance_km", std::llround(callbook::distance_km(*info.from, *p)));
    // Rounding can reach 360, as 359.6 does; the remainder turns that into 0.
    sink.number("bearing", std::llround(callbook::bearing_deg(*info.from, *p)) % 360);
  } else {
    sink.none("distance_km");
    sink.none("bearing");
  }
  if (info.trustee) sink.text("trustee", *info.trustee);
  else sink.none("trustee");
}

Fields callbook_fields(const CallbookInfo& info) {
  Fields f;
  // One slot per key is enough, because put_callbook_fields emits each key once.
  f.reserve(callbook_keys().size());
  FieldsSink sink(f);
  put_callbook_fields(info, sink);
  return f;
}

Fields absent_record_fields(const std::string& call, const CallbookInfo& info) {
  Fields f;
  // Walks record_keys so that the columns line up with those of a call that has a record.
  for (const std::string& k : record_keys()) f.push_back({k, k == "call_sign" ? Value::of(call) : Value::none()});
  for (Field& c : callbook_fields(info)) f.push_back(std::move(c));
  return f;
}

std::string utc_offset_text(double hours) {
  if (hours == 0) return "UTC";
  // The sign is taken off before hours and minutes are split, so that both come out positive: -3.5
  // gives 210 minutes, then 3 and 30, then "UTC-3:30". Whole hours get no minutes part.
  long minutes = std::lround(std::fabs(hours) * 60);
  std::string t = std::string("UTC") + (hours < 0 ? "-" : "+") + std::to_string(minutes / 60);
  if (minutes % 60 != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, ":%02ld", minutes % 60);
    t += buf;
  }
  return t;
}

// Unlike the fields, the text leaves out what is unknown instead of showing none. Position and
// distance lines depend on a non-empty grid; the country lines do not.
std::string text_callbook(const CallbookInfo& info) {
  std::string out;
  if (info.status) text_line(out, "status", *info.status);
  if (info.trustee) text_line(out, "trustee", *info.trustee);
  if (info.position) {
    std::string grid = callbook::maidenhead(*info.position);
    if (!grid.empty()) {
      text_line(out, "grid", grid);
      text_line(out, "position", fixed(info.position->lat, 4) + ", " + fixed(info.position->lon, 4) +
                                " (the ZIP code's centre)");
      if (info.from) {
        long long km = std::llround(callbook::distance_km(*info.from, *info.position));
        long long deg = std::llround(callbook::bearing_deg(*info.from, *info.position)) % 360;
        text_line(out, "distance", std::to_string(km) + " km, bearing " + std::to_string(deg) + " degrees");
      }
    }
  }
  if (info.country) {
    const auto& c = *info.country;
    text_line(out, "country", c.entity->name + " (DXCC " + std::to_string(c.entity->dxcc) + ", " + c.continent + ")");
    text_line(out, "zones", "CQ " + std::to_string(c.cq) + ", ITU " + std::to_string(c.itu) + ", " +
                           utc_offset_text(c.utc_offset));
  }
  return out;
}

std::string text_absent(const std::string& call, const CallbookInfo& info) {
  return call + "  (not in the data base)\n" + text_callbook(info);
}

}  // namespace tev::fmt
