// The XML callbook protocols loggers parse, on TEV's look-ups:
//
// QRZDatabase form, at /xml/current/ and /xml/:
//   ?username=U;password=P;agent=A
//     <QRZDatabase version="1.34" xmlns="http://xmldata.qrz.com"><Session>
//     <Key>K</Key><Count>0</Count><SubExp>non-subscriber</SubExp>
//     <GMTime>Sun Aug 16 03:51:47 2026</GMTime></Session></QRZDatabase>
//   ?s=K;callsign=CALL
//     <Callsign> call, fname (given name and initial), name (surname),
//     addr1 (street), addr2 (town), state, zip, country, class, efdate
//     (first licensed), expdate, born (year), p_call (the previous call,
//     from the cross-reference), land, and when known lat, lon, grid,
//     geoloc ("zip": the ZIP code's centre), dxcc, cqzone, ituzone
//     </Callsign> then <Session><Key>K</Key>...</Session>.
//   Errors in <Session><Error>: "Not found: CALL", "Session Timeout",
//   "Username/password incorrect", and ours for bad input.
//
// HamQTH form, at /xml.php:
//   ?u=U&p=P  <HamQTH version="2.8" xmlns="https://www.hamqth.com">
//             <session><session_id>K</session_id></session></HamQTH>
//   ?id=K&callsign=CALL&prg=NAME
//     <search> callsign, nick (given name), qth (town), country, adif
//     (DXCC number), itu, cq, grid, adr_name, adr_street1, adr_city,
//     adr_zip, adr_country, us_state, latitude, longitude, continent,
//     utc_offset, lic_year </search>
//   Errors in <session><error>: "Callsign not found", "Session does not
//   exist or expired", "Wrong user name or password", and ours.
//
// A field TEV does not hold is left out, never made up. Dates are
// YYYY-MM-DD. A portable form (K1ABC/P, DL/K1ABC) is looked up by its home
// call. Parameters are read by callbook_query.h from the query or a POSTed
// form; answers are 200 but for a request that cannot be read (400).
#pragma once

#include <optional>
#include <string>

#include "clients/callbook/country_file.h"
#include "clients/tevfmt/fields.h"
#include "httpd/callbook_logins.h"
#include "httpd/response.h"
#include "httpd/session.h"

namespace tev::httpd {

enum class CallbookProtocol { qrz, hamqth };

struct CallbookService {
  CallbookService(CallbookLogins l, SessionKeys::Clock::duration lifetime, std::size_t max_keys)
      : logins(std::move(l)), keys(lifetime, max_keys) {}
  CallbookLogins logins;
  SessionKeys keys;
  std::optional<callbook::CountryTable> countries;
};

// The answer to a request of the protocol with the parameters in text (a
// query string or a form body), or for a look-up with a valid key the
// look-up it needs (Response::lookup, with what it wants besides the
// record), which the server gathers into its batch and completes.
Response callbook_request(CallbookProtocol protocol, const std::string& text, CallbookService& service);

// The answer to a look-up of the protocol under session key, from what
// the batch got (asked: the call sign as the request gave it, for the
// message of a call not held).
Response callbook_complete(CallbookProtocol protocol, const std::string& key, const std::string& asked,
                           const LookupAnswer& answer, const callbook::CountryTable* countries);

// An error answer of the protocol, for a request refused before it is
// read (its head or form over the bounds).
Response callbook_refusal(CallbookProtocol protocol, int http_status, const std::string& text);

// What a held call answers (no session part), for the tests and the page:
// the elements of the protocol in order, values unescaped.
std::vector<std::pair<std::string, std::string>> qrz_fields(const tev_record& r, const fmt::RecordExtras& x,
                                                            const callbook::CountryTable* countries);
std::vector<std::pair<std::string, std::string>> hamqth_fields(const tev_record& r, const fmt::RecordExtras& x,
                                                               const callbook::CountryTable* countries);

}  // namespace tev::httpd
