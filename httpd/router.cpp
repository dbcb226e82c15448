/*
 * Turns one request into a Response by matching its path. route() tries the callbook endpoints
 * first, on the path as sent, then splits the rest into decoded segments and picks a handler by
 * their number and text. Values from the path or the query are checked into a call sign, a ZIP
 * code or a query struct before a handler gets the session pool, and the first bad one ends the
 * request with an error answer. Nothing is kept here between requests.
 */
#include "httpd/router.h"

#include <cctype>

#include "httpd/api.h"
#include "httpd/page.h"
#include "httpd/params.h"
#include "httpd/town.h"
#include "tevcmd/home_call.h"

namespace tev::httpd {

namespace {

// Path segments, each decoded; false when one is malformed.
bool segments(const std::string& path, std::vector<std::string>* out) {
  // "/v1/W1AW/json" gives three segments, "/" gives a single empty one, and a trailing slash adds
  // an empty one at the end. On success out therefore holds at least one segment.
  out->clear();
  if (path.empty() || path[0] != '/') return false;
  std::size_t pos = 1;
  for (;;) {
    std::size_t slash = path.find('/', pos);
    std::string raw = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    std::string seg;
    if (!percent_decode(raw, &seg)) return false;
    out->push_back(seg);
    if (slash == std::string::npos) return true;
    pos = slash + 1;
  }
}

Response asset(const char* type, const char* body) {
  Response r;
  r.content_type = type;
  // The length is found from the closing NUL, so an asset must not hold a NUL of its own.
  r.body = body;
  return r;
}

Response name_search(const Request& req, SessionPool& pool) {
  NameQuery q;
  std::optional<std::string> v = arg(req, "surname");
  if (!v || !normal_text(*v, 24, false, &q.surname)) return bad_parameter("surname: 1 to 24 characters");
  // From here on the arguments are optional: an absent one skips its check and leaves the default
  // in q.
  if ((v = arg(req, "given")) && !normal_text(*v, 11, true, &q.given_name))
    return bad_parameter("given: up to 11 characters");
  if ((v = arg(req, "initial"))) {
    std::string i;
    // normal_text gives capitals, so a small letter passes the range test too. A blank initial is
    // accepted and stored as 0, like none given.
    if (!normal_text(*v, 1, true, &i) || (!i.empty() && (i[0] < 'A' || i[0] > 'Z')))
      return bad_parameter("initial: one letter");
    q.initial = i.empty() ? 0 : i[0];
  }
  if ((v = arg(req, "around")) && !parse_number(*v, max_around, &q.around))
    return bad_parameter("around: a number from 0 to " + std::to_string(max_around));
  if ((v = arg(req, "canada")) && !parse_flag(*v, &q.canada)) return bad_parameter("canada: 0 or 1");
  // limit or offset ask for a page of the name's holders instead.
  if ((v = arg(req, "limit"))) {
    // parse_number checks only the upper bound, so zero is refused separately.
    if (!parse_number(*v, max_name_limit, &q.limit) || q.limit == 0)
      return bad_parameter("limit: a number from 1 to " + std::to_string(max_name_limit));
    q.paged = true;
  }
  if ((v = arg(req, "offset"))) {
    if (!parse_number(*v, 0x7FFFFFFF, &q.offset)) return bad_parameter("offset: a number from 0");
    q.paged = true;
  }
  // Tested by presence, so even around=0 is refused beside limit or offset.
  if (q.paged && arg(req, "around")) return bad_parameter("around: not with limit or offset");
  return api_name(pool, q);
}

Response town_listing(const Request& req, SessionPool& pool) {
  TownQuery q;
  std::optional<std::string> v = arg(req, "city");
  if (!v || !normal_text(*v, 20, false, &q.city)) return bad_parameter("city: 1 to 20 characters, or *");
  v = arg(req, "state");
  // The 2 passed to normal_text is only a maximum; the size test refuses a single character.
  if (!v || !normal_text(*v, 2, false, &q.state) || q.state.size() != 2)
    return bad_parameter("state: two letters");
  if ((v = arg(req, "canada")) && !parse_flag(*v, &q.canada)) return bad_parameter("canada: 0 or 1");
  if ((v = arg(req, "limit")) && (!parse_number(*v, max_town_limit, &q.limit) || q.limit == 0))
    return bad_parameter("limit: a number from 1 to " + std::to_string(max_town_limit));
  if ((v = arg(req, "offset")) && !parse_number(*v, 0x7FFFFFFF, &q.offset))
    return bad_parameter("offset: a number from 0");
  return api_town(pool, q);
}

template <typename Answer>
Response with_call(const std::string& raw, SessionPool& pool, Answer answer) {
  std::string call;
  // The home call is taken out first, because normal_call refuses the slash of a portable form.
  if (!normal_call(logged_call(raw), &call)) return bad_parameter("not a call sign (1 to 6 letters and digits)");
  return answer(pool, call);
}

}  // namespace

std::string logged_call(const std::string& text) {
  if (text.find('/') == std::string::npos) return text;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = text.find('/', start);
    std::size_t end = slash == std::string::npos ? text.size() : slash;
    // An empty part, as in "/W1AW" or "W1AW//": in the latter the second part starts and ends at
    // 5, so the text goes back unchanged.
    if (end == start) return text;
    // The cast keeps negative char values away from isalnum, and the 0x80 test refuses non-ASCII
    // letters that a locale might accept.
    for (std::size_t i = start; i < end; ++i)
      if (!std::isalnum(static_cast<unsigned char>(text[i])) || static_cast<unsigned char>(text[i]) >= 0x80)
        return text;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string home = cmd::home_call(text);
  // With no home call found the text keeps its slash, so normal_call then refuses it.
  return home.empty() ? text : home;
}

std::optional<std::string> arg(const Request& req, const std::string& name) {
  // An argument sent without a value yields an empty string, not nullopt, so callers can tell it
  // from an absent one.
  for (const auto& [k, v] : req.args)
    if (k == name) return v;
  return std::nullopt;
}

std::optional<CallbookProtocol> callbook_path(const std::string& path) {
  // Exact comparison with the undecoded path. The server uses the same test to decide whether to
  // read a POSTed form, so a path added here changes both.
  if (path == "/xml/current/" || path == "/xml/current" || path == "/xml/" || path == "/xml")
    return CallbookProtocol::qrz;
  if (path == "/xml.php") return CallbookProtocol::hamqth;
  return std::nullopt;
}

Response route(const Request& req, SessionPool& pool, CallbookService* callbook) {
  // Comes before the general method check, which would refuse the POST these endpoints take.
  if (std::optional<CallbookProtocol> p = callbook_path(req.path)) {
    if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
      Response r = error_response(405, "bad_parameter", "only GET, HEAD and POST are served here");
      r.headers.emplace_back("Allow", "GET, HEAD, POST");
      return r;
    }
    if (callbook == nullptr) return not_found("the callbook endpoints are not served");
    // A POST is read from its body alone; arguments in its URL are not passed on.
    return callbook_request(*p, req.method == "POST" ? req.body : req.query, *callbook);
  }
  if (req.method != "GET" && req.method != "HEAD") {
    Response r = error_response(405, "bad_parameter", "only GET and HEAD are served");
    r.headers.emplace_back("Allow", "GET, HEAD");
    return r;
  }
  std::vector<std::string> seg;
  if (!segments(req.path, &seg)) return bad_parameter("malformed path");
  if (!req.args_ok) return bad_parameter("malformed query argument");

  if (seg.size() == 1) {
    if (seg[0].empty()) return asset(html_type, page_html);
    if (seg[0] == "tev.js") return asset(js_type, page_js);
    if (seg[0] == "tev.css") return asset(css_type, page_css);
  }
  // The fourth segment, APPNAME, may be left out and its text is not looked at.
  if (seg[0] == "v1" && (seg.size() == 3 || seg.size() == 4) && (seg[2] == "json" || seg[2] == "xml"))
    return hamdb_request(logged_call(seg[1]), seg[2] == "xml");
  if (seg.size() >= 3 && seg[0] == "api" && seg[1] == "v1") {
    const std::string& fn = seg[2];
    if (seg.size() == 3) {
      if (fn == "name") return name_search(req, pool);
      if (fn == "town") return town_listing(req, pool);
      if (fn == "info") return api_info(pool);
    } else if (seg.size() == 4) {
      if (fn == "call") {
        // Points into the callbook service's own table, without a copy; null when there is no
        // service or it has no table.
        const callbook::CountryTable* countries =
            callbook != nullptr && callbook->countries ? &*callbook->countries : nullptr;
        return with_call(seg[3], pool,
                         [countries](SessionPool& p, const std::string& c) { return api_call(p, c, countries); });
      }
      if (fn == "xref") return with_call(seg[3], pool, api_xref);
      if (fn == "zip") {
        std::string zip;
        if (!normal_zip(seg[3], &zip)) return bad_parameter("not a ZIP code (five digits)");
        return api_zip(pool, zip);
      }
    }
  }
  // Known functions with the wrong number of segments end here too, such as /api/v1/call without a
  // call sign.
  return not_found("no such page");
}

}  // namespace tev::httpd
