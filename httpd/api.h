// The answers of the look-up endpoints, each on a session of the pool:
// HamDB's form, and TEV's own JSON API (call, name, xref, zip, info).
// Errors are one JSON object,
//   {"error": text, "status": "not_found"|"bad_parameter"|"no_service"|
//    "service_error", "code": the service's internal code or null}
// with 404, 400, 503 (504 when the service did not answer within the
// time limit) or 500.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "clients/callbook/country_file.h"
#include "clients/tevfmt/callbook_fields.h"
#include "httpd/response.h"
#include "httpd/session.h"

namespace tev::httpd {

Response error_response(int http_status, const char* status, const std::string& text, int code = 0);
Response bad_parameter(const std::string& text);
Response not_found(const std::string& text);
// The answer to a failed service call (any status but TEV_OK).
Response service_failure(int tev_status, const Session& session);
Response service_failure(int tev_status, int error_code);

// The HamDB answer to a findcall's outcome; record is read only with
// TEV_OK. Statuses that say the text cannot be a call sign give NOT_FOUND.
Response hamdb_result(int tev_status, int error_code, const tev_record& record, bool xml,
                      const fmt::CallbookInfo& info = {});
// The HamDB answer to a batched findcall of call: the record's ZIP position
// asked on a session of the pool (one call more), its status by today's
// date, its country (or, for a call not held, the country alone) from the
// country table (null: none).
Response hamdb_complete(SessionPool& pool, const std::string& call, const CallAnswer& answer, bool xml,
                        const callbook::CountryTable* countries);
// The same for a look-up of the server's batch, which asked the record's
// ZIP position with it (a failure of that call is the answer's failure).
Response hamdb_batched(const std::string& call, const LookupAnswer& answer, bool xml,
                       const callbook::CountryTable* countries);
// The same for a request's call sign (any text), asked on a session of the
// pool.
Response hamdb_answer(SessionPool& pool, const std::string& call, bool xml,
                      const callbook::CountryTable* countries = nullptr);
// The look-up a HamDB request needs (the record and its ZIP code's
// position), or its answer when it needs none (NOT_FOUND for anything that
// is not a call sign).
Response hamdb_request(const std::string& call, bool xml);

// call already checked by normal_call.
// The record's fields then the callbook's (fmt::callbook_fields: position,
// grid, status, country, DXCC, zones), the keys and values of `tev call
// --format json`. A call not held: 404 not_found, and when the country file
// knows the call, "callbook" with the record's keys (all null but
// call_sign) and the callbook's, as `tev call` shows such a call.
Response api_call(SessionPool& pool, const std::string& call, const callbook::CountryTable* countries = nullptr);
Response api_xref(SessionPool& pool, const std::string& call);
Response api_zip(SessionPool& pool, const std::string& zip);
Response api_info(SessionPool& pool);

// The name search: the name found with `around` neighbours on each side,
//   {"found":bool,"position":N|null,"total":N,"records":[...]}
// or, with paged, a page of the holders of the name (name_range.h),
//   {"found":bool,"position":N|null,"total":N,"offset":N,"limit":N,
//    "records":[...],"more":bool}
// total: the holders of the name in the name index (name_range.h);
// position: the name's place in name order (paged: the first holder's).
struct NameQuery {
  std::string surname, given_name;
  char initial = 0;
  std::uint32_t around = 0;
  bool canada = false;
  bool paged = false;
  std::uint32_t limit = 25;
  std::uint32_t offset = 0;
};
constexpr std::uint32_t max_around = 50;
constexpr std::uint32_t max_name_limit = 1000;
Response api_name(SessionPool& pool, const NameQuery& q);

// A JSON document as the body of a 200 answer.
std::string json_text(const nlohmann::ordered_json& doc);

}  // namespace tev::httpd
