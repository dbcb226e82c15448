/*
 * Turns look-ups on the licence service into HTTP answers. The api_ functions lease one session,
 * make their service calls in turn and stop at the first status they cannot use, which
 * service_failure maps to an error object. The HamDB side is in stages, so that a look-up can be
 * run elsewhere: hamdb_request checks the text and gives either an answer or a look-up to run,
 * hamdb_complete or hamdb_batched takes the outcome, and hamdb_result writes the body. Name
 * searches first settle on a position or a range in the name index, then name_records reads that
 * stretch and its extras.
 */
#include "httpd/api.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "httpd/batcher.h"
#include "httpd/hamdb.h"
#include "httpd/name_range.h"
#include "httpd/params.h"
#include "clients/tevfmt/writers.h"
#include "httpd/record_json.h"

namespace tev::httpd {

namespace {

// Leaves the status of a fresh Response as it is; error_response builds on this and sets its own
// status afterwards.
Response json_ok(const nlohmann::ordered_json& doc) {
  Response r;
  r.content_type = json_type;
  r.body = json_text(doc);
  return r;
}

// Name order: surname, given name, initial.
int name_order(const NameQuery& q, const tev_record& r) {
  // Positive when the query sorts after the record, negative when before, 0 when all three parts
  // agree.
  if (int c = q.surname.compare(r.surname)) return c;
  if (int c = q.given_name.compare(r.given_name)) return c;
  // A record holds a blank for no initial while a query holds 0; without this step the two would
  // never compare equal.
  char ri = r.initial == ' ' ? 0 : r.initial;
  // Gives 1, 0 or -1: a query's 'B' against a record's 'A' is 1 - 0 = 1, and no initial against
  // 'A' is 0 - 1 = -1.
  return (q.initial > ri) - (q.initial < ri);
}

// Moves *rec to the first name at or after q, starting from the neighbour findname left there.
// rec->name_position must not be negative, since it is cast to unsigned before the steps.
int settle_on_name(Session& s, int db, const NameQuery& q, tev_record* rec) {
  tev_record other{};
  if (name_order(q, *rec) > 0) {
    int rc = s.getnamerecord(db, static_cast<std::uint32_t>(rec->name_position) + 1, &other);
    // One step forward is enough, as the neighbour is taken to be next to the place. If the read
    // fails, *rec keeps the record before the place.
    if (rc == TEV_OK) *rec = other;
    // Past the last name: the last one stays.
    return rc == TEV_OK || rc == TEV_NOT_FOUND || rc == TEV_REFUSED ? TEV_OK : rc;
  }
  // A few steps back at most: the search ends next to the place.
  for (int step = 0; step < 4 && rec->name_position > 0; ++step) {
    // The loop condition keeps the position above 0 here, so the subtraction cannot wrap.
    int rc = s.getnamerecord(db, static_cast<std::uint32_t>(rec->name_position) - 1, &other);
    // Unlike the step forward, a position below a valid one should exist, so here NOT_FOUND is a
    // failure as well.
    if (rc != TEV_OK) return rc;
    // The previous name sorts before q, so *rec is already the first at or after it. An equal name
    // compares 0 and does not stop the walk, which therefore goes on towards the first of several
    // equal holders.
    if (name_order(q, other) > 0) break;
    *rec = other;
  }
  return TEV_OK;
}

}  // namespace

std::string json_text(const nlohmann::ordered_json& doc) {
  // An indent of -1 gives the document on one line. The replace handler puts U+FFFD for bytes that
  // are not valid UTF-8; the default handler would throw on such a text.
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// A code of 0 means there is none and is written as null, so that clients find the key in each
// error object.
Response error_response(int http_status, const char* status, const std::string& text, int code) {
  nlohmann::ordered_json e;
  e["error"] = text;
  e["status"] = status;
  if (code != 0)
    e["code"] = code;
  else
    e["code"] = nullptr;
  Response r = json_ok(e);
  r.status = http_status;
  return r;
}

Response bad_parameter(const std::string& text) { return error_response(400, "bad_parameter", text); }
Response not_found(const std::string& text) { return error_response(404, "not_found", text); }

Response service_failure(int st, const Session& s) { return service_failure(st, s.error_code()); }

// Expects a failure: TEV_OK would fall to the default and become a 500. Only TEV_SERVICE_ERROR
// passes the internal code on; for the other statuses the object's code is null.
Response service_failure(int st, int code) {
  switch (st) {
    case TEV_NOT_FOUND: return not_found("not found");
    case TEV_REFUSED: return bad_parameter("the service refused the value");
    case TEV_BAD_ARGUMENT: return bad_parameter("a value the service cannot take");
    case TEV_NO_SERVICE: return error_response(503, "no_service", "the TEV service is not running");
    case TEV_TRANSPORT: return error_response(503, "no_service", "the connection to the TEV service was lost");
    case TEV_TIMEOUT: return error_response(504, "no_service", "the TEV service did not answer in time");
    case TEV_SERVICE_ERROR: return error_response(500, "service_error", "internal error of the TEV service", code);
    case TEV_UNKNOWN_FUNCTION: return error_response(500, "service_error", "the service does not know the function");
    case TEV_NO_MEMORY: return error_response(500, "service_error", "out of memory");
    default: return error_response(500, "service_error", "unexpected status " + std::to_string(st));
  }
}

Response hamdb_result(int st, int code, const tev_record& record, bool xml, const fmt::CallbookInfo& info) {
  // The service refusing the text is a call sign that cannot exist.
  if (st != TEV_OK && st != TEV_NOT_FOUND && st != TEV_REFUSED && st != TEV_BAD_ARGUMENT)
    return service_failure(st, code);
  // For a call not held the writers get a null record, and what they can still tell comes from
  // info.
  const tev_record* found = st == TEV_OK ? &record : nullptr;
  Response r;
  r.content_type = xml ? xml_type : json_type;
  r.body = xml ? hamdb_xml(found, info) : hamdb_json(found, info) + "\n";
  return r;
}

Response hamdb_complete(SessionPool& pool, const std::string& call, const CallAnswer& a, bool xml,
                        const callbook::CountryTable* countries) {
  LookupAnswer got;
  got.found = a;
  // The position is asked only for a found record outside Canada that has a postal code; otherwise
  // no second session is leased and the extras stay as they were built.
  if (a.status == TEV_OK && !a.record.canada && a.record.postal_code[0] != 0) {
    Lease s(pool);
    int rc = fetch_extras(*s, a.record, 0, &got.extras);
    if (rc != TEV_OK) return service_failure(rc, *s);
  }
  return hamdb_batched(call, got, xml, countries);
}

Response hamdb_batched(const std::string& call, const LookupAnswer& a, bool xml,
                       const callbook::CountryTable* countries) {
  const bool found = a.found.status == TEV_OK;
  // A failure of the extras counts only when the record was found; for a call not held there was
  // nothing to add to.
  if (found && a.failed != TEV_OK) return service_failure(a.failed, a.failed_code);
  // A held record is described under its own call sign, a missing one under the call asked for,
  // which is enough to look up the country.
  fmt::CallbookInfo info = fmt::callbook_info(found ? &a.found.record : nullptr, found ? &a.extras : nullptr,
                                              found ? std::string(a.found.record.call_sign) : call, countries,
                                              std::nullopt, fmt::today_utc());
  return hamdb_result(a.found.status, a.found.error_code, a.found.record, xml, info);
}

Response hamdb_request(const std::string& call, bool xml) {
  std::string c;
  // Text that is no call sign is answered here as not found, without a service call.
  if (!normal_call(call, &c)) return hamdb_result(TEV_NOT_FOUND, 0, tev_record{}, xml);
  // This Response has no body yet: its lookup tells the caller what to ask, and the caller must
  // replace it with the finished answer.
  Response r;
  r.lookup = BatchedLookup{c, xml, true, false, nullptr};  // the answer writes the ZIP code's position
  return r;
}

Response hamdb_answer(SessionPool& pool, const std::string& call, bool xml, const callbook::CountryTable* countries) {
  Response r = hamdb_request(call, xml);
  if (!r.lookup) return r;
  CallAnswer a;
  {
    // The lease ends with this block, before hamdb_complete takes its own, so one request does not
    // hold two sessions at once. The error code is copied out while the session is still held.
    Lease s(pool);
    a.status = s->findcall(TEV_DB_MAIN, r.lookup->call.c_str(), &a.record);
    a.error_code = s->error_code();
  }
  return hamdb_complete(pool, r.lookup->call, a, xml, countries);
}

Response api_call(SessionPool& pool, const std::string& call, const callbook::CountryTable* countries) {
  Lease s(pool);
  tev_record rec{};
  int rc = s->findcall(TEV_DB_MAIN, call.c_str(), &rec);
  const tev_date today = fmt::today_utc();
  if (rc == TEV_NOT_FOUND) {
    Response r = not_found("call sign not found");
    fmt::CallbookInfo info = fmt::callbook_info(nullptr, nullptr, call, countries, std::nullopt, today);
    if (info.country) {
      // What the country file says of the call, in the record's form.
      nlohmann::ordered_json doc = nlohmann::ordered_json::parse(r.body);
      // The error object is parsed again and extended, so the answer keeps its 404 and its error,
      // status and code keys.
      doc["callbook"] = fmt::to_json(fmt::absent_record_fields(call, info));
      r.body = json_text(doc);
    }
    return r;
  }
  if (rc != TEV_OK) return service_failure(rc, *s);
  unsigned options = 0;
  rc = s->getoptions(&options);
  if (rc != TEV_OK) return service_failure(rc, *s);
  std::vector<fmt::RecordExtras> l;
  // The extras come back in the order of the records given, one for each; with a single record the
  // answer is l[0].
  rc = s->extras_of({rec}, options, &l);
  if (rc != TEV_OK) return service_failure(rc, *s);
  fmt::Fields fields = fmt::record_fields(rec, l[0]);
  fmt::CallbookInfo info = fmt::callbook_info(&rec, &l[0], rec.call_sign, countries, std::nullopt, today);
  for (fmt::Field& f : fmt::callbook_fields(info)) fields.push_back(std::move(f));
  return json_ok(fmt::to_json(fields));
}

Response api_xref(SessionPool& pool, const std::string& call) {
  Lease s(pool);
  unsigned options = 0;
  int rc = s->getoptions(&options);
  if (rc != TEV_OK) return service_failure(rc, *s);
  if ((options & (TEV_OPT_XREF | TEV_OPT_XREF_REVERSE)) == 0)
    return not_found("the data set has no cross-reference files");
  // Relies on call not being empty. VE3ABC is looked up in the Canada data base, W1AW in the main
  // one.
  int db = call[0] == 'V' ? TEV_DB_CANADA : TEV_DB_MAIN;
  fmt::XrefFields x;
  x.call_sign = call;
  char linked[7] = {};
  // Each direction is asked only if the data set has its file. NOT_FOUND in one leaves that field
  // unset and does not end the request, since the other may still have a link.
  if (options & TEV_OPT_XREF) {
    rc = s->getxref(db, call.c_str(), linked);
    // Copied into a string at once, because the reverse look-up below writes into the same buffer.
    if (rc == TEV_OK) x.xref = std::string(linked);
    else if (rc != TEV_NOT_FOUND) return service_failure(rc, *s);
  }
  if (options & TEV_OPT_XREF_REVERSE) {
    rc = s->getxrefrev(db, call.c_str(), linked);
    if (rc == TEV_OK) x.xref_reverse = std::string(linked);
    else if (rc != TEV_NOT_FOUND) return service_failure(rc, *s);
  }
  if (!x.xref && !x.xref_reverse) return not_found("no cross-reference for this call sign");
  return json_ok(fmt::to_json(fmt::xref_fields(x)));
}

Response api_zip(SessionPool& pool, const std::string& zip) {
  Lease s(pool);
  char text[32] = {};
  int rc = s->getziptext(zip.c_str(), text);
  if (rc == TEV_NOT_FOUND) return not_found("no text for this ZIP code");
  if (rc != TEV_OK) return service_failure(rc, *s);
  return json_ok(fmt::to_json(fmt::zip_fields(zip, std::string(text))));
}

Response api_info(SessionPool& pool) {
  Lease s(pool);
  tev_dbinfo info{};
  int rc = s->getdbinfo(TEV_DB_MAIN, &info);
  if (rc != TEV_OK) return service_failure(rc, *s);
  std::uint32_t main_count = 0;
  rc = s->getcount(TEV_DB_MAIN, &main_count);
  if (rc != TEV_OK) return service_failure(rc, *s);
  std::uint32_t canada_count = 0;
  rc = s->getcount(TEV_DB_CANADA, &canada_count);
  // Any answer but a count means no Canada data base; a lost service is
  // still a lost service.
  if (rc == TEV_NO_SERVICE || rc == TEV_TRANSPORT || rc == TEV_TIMEOUT) return service_failure(rc, *s);
  fmt::Info fi;
  fi.label = info.label;
  fi.description = info.description;
  fi.main_records = main_count;
  // Left unset, not 0, when the Canada data base gave no count.
  if (rc == TEV_OK) fi.canada_records = canada_count;
  rc = s->getoptions(&fi.option_mask);
  if (rc != TEV_OK) return service_failure(rc, *s);
  return json_ok(fmt::to_json(fmt::info_fields(fi)));
}

namespace {

// The records at name positions first .. first + n - 1 with what further
// calls add, as JSON; the one at `known` (if any) is taken as it is.
int name_records(Session& s, int db, std::uint32_t first, std::uint32_t n, const tev_record* known,
                 unsigned options, nlohmann::ordered_json* out, int* error_code) {
  std::vector<tev_record> records;
  std::vector<CallAnswer> got;
  // The batch also covers the known record's position, which keeps got[i] the answer for first +
  // i; that one answer is then passed over.
  if (n > 0) s.getnamerecords(db, first, n, &got);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (known != nullptr && static_cast<std::uint32_t>(known->name_position) == first + i) {
      records.push_back(*known);
      continue;
    }
    const CallAnswer& a = got[i];
    // Each position has its own status. The first bad one ends the call with that answer's code,
    // and *out is not touched until all reads have succeeded.
    if (a.status != TEV_OK) {
      *error_code = a.error_code;
      return a.status;
    }
    records.push_back(a.record);
  }
  std::vector<fmt::RecordExtras> extras;
  int rc = s.extras_of(records, options, &extras);
  if (rc != TEV_OK) {
    *error_code = s.error_code();
    return rc;
  }
  *out = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < records.size(); ++i) out->push_back(record_object(records[i], extras[i]));
  return TEV_OK;
}

Response name_page(Session& s, int db, std::uint32_t count, const NameQuery& q) {
  NameRange range;
  if (count > 0) {
    int rc = name_range(s, db, count, NameKey{q.surname, q.given_name, q.initial}, &range);
    if (rc != TEV_OK) return service_failure(rc, s);
  }
  const std::uint32_t total = range.size();
  // Holding skip to total keeps total - skip from wrapping. With 30 holders, offset 25 and limit
  // 10, skip is 25, n is 5 and more is false; offset 40 gives skip 30 and n 0, an empty page.
  const std::uint32_t skip = std::min(q.offset, total);
  const std::uint32_t n = std::min(q.limit, total - skip);
  nlohmann::ordered_json o;
  o["found"] = total > 0;
  o["position"] = total > 0 ? nlohmann::ordered_json(range.first) : nlohmann::ordered_json(nullptr);
  o["total"] = total;
  o["offset"] = q.offset;
  o["limit"] = q.limit;
  nlohmann::ordered_json records = nlohmann::ordered_json::array();
  if (n > 0) {
    unsigned options = 0;
    int rc = s.getoptions(&options);
    if (rc != TEV_OK) return service_failure(rc, s);
    int code = 0;
    rc = name_records(s, db, range.first + skip, n, nullptr, options, &records, &code);
    // Uses the code name_records handed back, which may belong to one record of the batch and not
    // to the session's last call.
    if (rc != TEV_OK) return service_failure(rc, code);
  }
  o["records"] = std::move(records);
  o["more"] = skip + n < total;
  return json_ok(o);
}

}  // namespace

Response api_name(SessionPool& pool, const NameQuery& q) {
  Lease s(pool);
  int db = q.canada ? TEV_DB_CANADA : TEV_DB_MAIN;
  // A data base that is not there (getcount's status 1) or holds nothing
  // has no name order: its findname answer carries no record.
  std::uint32_t count = 0;
  int rc = s->getcount(db, &count);
  if (rc != TEV_OK && rc != TEV_NOT_FOUND) return service_failure(rc, *s);
  if (rc == TEV_NOT_FOUND) count = 0;
  // A page is cut from the range of holders alone, so findname and the neighbour search are not
  // needed.
  if (q.paged) return name_page(*s, db, count, q);
  if (count == 0) {
    // With around 0 the client wants one holder, and none is a 404; a request for neighbours gets
    // a normal answer with an empty list.
    if (q.around == 0) return not_found("no licence holder of this name");
    nlohmann::ordered_json o;
    o["found"] = false;
    o["position"] = nullptr;
    o["total"] = 0;
    o["records"] = nlohmann::ordered_json::array();
    return json_ok(o);
  }
  tev_record rec{};
  rc = s->findname(db, q.surname.c_str(), q.given_name.empty() ? nullptr : q.given_name.c_str(), q.initial,
                       &rec);
  if (rc != TEV_OK && rc != TEV_NOT_FOUND) return service_failure(rc, *s);
  bool exact = rc == TEV_OK;
  // A miss may still carry a neighbour; a negative position means it has no place in the name
  // order to step from.
  if (!exact && rec.name_position >= 0) {
    // The neighbour the service answers with lies on either side of where
    // the name would be: step to the first name at or after it.
    rc = settle_on_name(*s, db, q, &rec);
    if (rc != TEV_OK) return service_failure(rc, *s);
  }
  // The service matches the whole name key; a search that leaves out the
  // given name or the initial lands on the first holder of the name, which
  // is what the client asked for.
  bool found = exact ||
               (q.surname == rec.surname && (q.given_name.empty() || q.given_name == rec.given_name) &&
                (q.initial == 0 || q.initial == rec.initial));
  if (!found && q.around == 0) return not_found("no licence holder of this name");
  unsigned options = 0;
  rc = s->getoptions(&options);
  if (rc != TEV_OK) return service_failure(rc, *s);
  NameRange range;
  // Only the size of the range is used here, as the total; the records shown are chosen around the
  // position found.
  rc = name_range(*s, db, count, NameKey{q.surname, q.given_name, q.initial}, &range);
  if (rc != TEV_OK) return service_failure(rc, *s);

  nlohmann::ordered_json o;
  o["found"] = found;
  o["position"] = rec.name_position < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(rec.name_position);
  o["total"] = range.size();
  o["records"] = nlohmann::ordered_json::array();
  // The neighbours in one batch, then their extras in another.
  if (rec.name_position < 0) {
    // Without a position there are no neighbours to work out, so the record goes out alone.
    std::vector<fmt::RecordExtras> extras;
    rc = s->extras_of({rec}, options, &extras);
    if (rc != TEV_OK) return service_failure(rc, *s);
    o["records"].push_back(record_object(rec, extras[0]));
    return json_ok(o);
  }
  std::uint32_t pos = static_cast<std::uint32_t>(rec.name_position);
  // The window is cut at both ends of the index: position 3 with around 5 and a count of 6 gives
  // first 0 and last 5, six records. count - 1 cannot wrap, as a count of 0 was answered above.
  std::uint32_t first = pos > q.around ? pos - q.around : 0;
  std::uint32_t last = std::min<std::uint32_t>(count - 1, pos + q.around);
  int code = 0;
  // rec is passed as the known record, so the entry at pos is the very one that found was judged
  // by.
  rc = name_records(*s, db, first, last - first + 1, &rec, options, &o["records"], &code);
  if (rc != TEV_OK) return service_failure(rc, code);
  return json_ok(o);
}

}  // namespace tev::httpd
