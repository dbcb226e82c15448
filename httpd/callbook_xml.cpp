#include "httpd/callbook_xml.h"

#include <cstdio>
#include <ctime>

#include "clients/tevfmt/callbook_fields.h"
#include "httpd/api.h"
#include "httpd/batcher.h"
#include "httpd/callbook_query.h"
#include "httpd/hamdb.h"
#include "httpd/params.h"
#include "httpd/record_json.h"
#include "httpd/router.h"

namespace tev::httpd {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A call sign shown in a message: at most this many characters.
constexpr std::size_t shown_call_max = 24;

const char* const qrz_open = "<QRZDatabase version=\"1.34\" xmlns=\"http://xmldata.qrz.com\">";
const char* const qrz_close = "</QRZDatabase>\n";
const char* const hamqth_open = "<HamQTH version=\"2.8\" xmlns=\"https://www.hamqth.com\">";
const char* const hamqth_close = "</HamQTH>\n";

void add(Pairs* f, const char* name, const std::string& value) {
  if (!value.empty()) f->emplace_back(name, value);
}

std::string number(long long n) { return std::to_string(n); }

std::string decimal(double v, int places) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", places, v);
  return buf;
}

std::string given_and_initial(const tev_record& r) {
  std::string s = r.given_name;
  if (r.initial != 0) {
    if (!s.empty()) s += ' ';
    s += r.initial;
  }
  return s;
}

std::string land_of(const tev_record& r, const fmt::CallbookInfo& info) {
  if (info.country) return info.country->entity->name;
  return r.canada ? "Canada" : "United States";
}

fmt::CallbookInfo info_of(const tev_record& r, const fmt::RecordExtras& x, const callbook::CountryTable* countries) {
  return fmt::callbook_info(&r, &x, r.call_sign, countries, std::nullopt, fmt::today_utc());
}

void element(std::string* out, const std::string& name, const std::string& value) {
  *out += '<';
  *out += name;
  *out += '>';
  *out += xml_escape(value);
  *out += "</";
  *out += name;
  *out += '>';
}

std::string gm_time() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a %b %d %H:%M:%S %Y", &tm);
  return buf;
}

Response xml_answer(const std::string& body, int status = 200) {
  Response r;
  r.status = status;
  r.content_type = xml_type;
  r.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body;
  return r;
}

// The session part of an answer: the key (when there is one) and an error
// (when there is one).
Response qrz_session(const std::string& key, const std::string& error, const std::string& before = "",
                     int status = 200) {
  std::string x = qrz_open + before + "<Session>";
  if (!key.empty()) element(&x, "Key", key);
  if (!error.empty()) element(&x, "Error", error);
  if (!key.empty()) {
    element(&x, "Count", "0");
    element(&x, "SubExp", "non-subscriber");
  }
  element(&x, "GMTime", gm_time());
  x += "</Session>";
  x += qrz_close;
  return xml_answer(x, status);
}

Response hamqth_session(const std::string& key, const std::string& error, int status = 200) {
  std::string x = std::string(hamqth_open) + "<session>";
  if (!key.empty()) element(&x, "session_id", key);
  if (!error.empty()) element(&x, "error", error);
  x += "</session>";
  x += hamqth_close;
  return xml_answer(x, status);
}

Response session_error(CallbookProtocol p, const std::string& error, int status = 200) {
  return p == CallbookProtocol::qrz ? qrz_session("", error, "", status) : hamqth_session("", error, status);
}

std::string shown(const std::string& call) { return call.substr(0, shown_call_max); }

}  // namespace

Response callbook_refusal(CallbookProtocol protocol, int http_status, const std::string& text) {
  return session_error(protocol, text, http_status);
}

Pairs qrz_fields(const tev_record& r, const fmt::RecordExtras& x, const callbook::CountryTable* countries) {
  fmt::CallbookInfo info = info_of(r, x, countries);
  Pairs f;
  add(&f, "call", r.call_sign);
  add(&f, "fname", given_and_initial(r));
  add(&f, "name", r.surname);
  add(&f, "addr1", r.street);
  add(&f, "addr2", r.city);
  add(&f, "state", r.state);
  add(&f, "zip", r.postal_code);
  add(&f, "country", land_of(r, info));
  add(&f, "class", r.licence_class != 0 ? std::string(1, r.licence_class) : "");
  add(&f, "efdate", fmt::date_text(r.first_licensed_date));
  add(&f, "expdate", fmt::date_text(r.expiration_date));
  add(&f, "born", r.birth_year > 0 ? number(r.birth_year) : "");
  if (x.xref) add(&f, "p_call", *x.xref);
  add(&f, "land", land_of(r, info));
  if (info.position) {
    std::string grid = callbook::maidenhead(*info.position);
    if (!grid.empty()) {
      add(&f, "lat", decimal(info.position->lat, 6));
      add(&f, "lon", decimal(info.position->lon, 6));
      add(&f, "grid", grid);
      add(&f, "geoloc", "zip");
    }
  }
  if (info.country) {
    add(&f, "dxcc", number(info.country->entity->dxcc));
    add(&f, "cqzone", number(info.country->cq));
    add(&f, "ituzone", number(info.country->itu));
  }
  return f;
}

Pairs hamqth_fields(const tev_record& r, const fmt::RecordExtras& x, const callbook::CountryTable* countries) {
  fmt::CallbookInfo info = info_of(r, x, countries);
  Pairs f;
  std::string land = land_of(r, info);
  add(&f, "callsign", r.call_sign);
  add(&f, "nick", r.given_name);
  add(&f, "qth", r.city);
  add(&f, "country", land);
  if (info.country) {
    add(&f, "adif", number(info.country->entity->dxcc));
    add(&f, "itu", number(info.country->itu));
    add(&f, "cq", number(info.country->cq));
  }
  std::string grid = info.position ? callbook::maidenhead(*info.position) : "";
  add(&f, "grid", grid);
  add(&f, "adr_name", fmt::full_name(r));
  add(&f, "adr_street1", r.street);
  add(&f, "adr_city", r.city);
  add(&f, "adr_zip", r.postal_code);
  add(&f, "adr_country", land);
  if (!r.canada) add(&f, "us_state", r.state);
  if (!grid.empty()) {
    add(&f, "latitude", decimal(info.position->lat, 6));
    add(&f, "longitude", decimal(info.position->lon, 6));
  }
  if (info.country) {
    add(&f, "continent", info.country->continent);
    add(&f, "utc_offset", decimal(info.country->utc_offset, 1));
  }
  add(&f, "lic_year", r.first_licensed_date.year > 0 ? number(r.first_licensed_date.year) : "");
  return f;
}

Response callbook_request(CallbookProtocol p, const std::string& text, CallbookService& service) {
  bool qrz = p == CallbookProtocol::qrz;
  CallbookQuery q;
  std::string error;
  if (!parse_callbook_query(text, &q, &error)) return session_error(p, error, 400);

  std::optional<std::string> user = q.get(qrz ? "username" : "u");
  if (user) {
    std::optional<std::string> password = q.get(qrz ? "password" : "p");
    if (!password || !service.logins.accepts(*user, *password))
      return session_error(p, qrz ? "Username/password incorrect" : "Wrong user name or password");
    std::string key = service.keys.make();
    if (key.empty()) return session_error(p, "no session can be made now (the random source failed)", 503);
    return qrz ? qrz_session(key, "") : hamqth_session(key, "");
  }

  std::optional<std::string> key = q.get(qrz ? "s" : "id");
  if (!key || !service.keys.valid(*key))
    return session_error(p, qrz ? "Session Timeout" : "Session does not exist or expired");

  std::optional<std::string> asked = q.get("callsign");
  std::string trimmed;
  if (asked && !normal_text(*asked, callbook_max_value, true, &trimmed))
    return qrz ? qrz_session(*key, "Invalid callsign") : hamqth_session(*key, "Invalid callsign");
  if (!asked || trimmed.empty())
    return qrz ? qrz_session(*key, "No callsign given") : hamqth_session(*key, "No callsign given");
  std::string call;
  if (!normal_call(logged_call(trimmed), &call))
    return qrz ? qrz_session(*key, "Invalid callsign: " + shown(trimmed))
               : hamqth_session(*key, "Invalid callsign: " + shown(trimmed));

  // Left to the server's batch: the record, the ZIP code's position (both
  // forms write it) and the cross-reference (p_call, in the QRZDatabase
  // form alone; neither writes the reverse one).
  const callbook::CountryTable* countries = service.countries ? &*service.countries : nullptr;
  Response r;
  auto complete = [p, key = *key, shown_call = shown(trimmed), countries](const LookupAnswer& a) {
    return callbook_complete(p, key, shown_call, a, countries);
  };
  r.lookup = BatchedLookup{call, false, true, qrz, std::move(complete)};
  return r;
}

Response callbook_complete(CallbookProtocol p, const std::string& key, const std::string& asked,
                           const LookupAnswer& a, const callbook::CountryTable* countries) {
  bool qrz = p == CallbookProtocol::qrz;
  int rc = a.found.status;
  if (rc == TEV_NOT_FOUND || rc == TEV_REFUSED || rc == TEV_BAD_ARGUMENT)
    return qrz ? qrz_session(key, "Not found: " + asked) : hamqth_session(key, "Callsign not found");
  if (rc == TEV_OK) rc = a.failed;
  if (rc != TEV_OK) {
    Response failed = service_failure(rc, a.found.status != TEV_OK ? a.found.error_code : a.failed_code);
    return session_error(p, "the TEV service is not answering", failed.status);
  }
  const tev_record& rec = a.found.record;
  std::string x;
  if (qrz) {
    x = "<Callsign>";
    for (auto& [name, value] : qrz_fields(rec, a.extras, countries)) element(&x, name, value);
    x += "</Callsign>";
    return qrz_session(key, "", x);
  }
  x = std::string(hamqth_open) + "<search>";
  for (auto& [name, value] : hamqth_fields(rec, a.extras, countries)) element(&x, name, value);
  x += "</search>";
  x += hamqth_close;
  return xml_answer(x);
}

}  // namespace tev::httpd
