// Which answer a request gets, from its method, its path as sent (still
// percent-encoded, so an encoded slash stays inside its segment) and its
// query arguments (already decoded):
//
//   GET /                              the page (and /tev.js, /tev.css)
//   GET /v1/CALL/json/APPNAME          HamDB JSON
//   GET /v1/CALL/xml/APPNAME           HamDB XML
//   GET /api/v1/call/CALL
//   GET /api/v1/name?surname=&given=&initial=&around=N&canada=0|1
//   GET /api/v1/town?city=&state=&canada=0|1&limit=&offset=
//   GET /api/v1/xref/CALL
//   GET /api/v1/zip/ZIP
//   GET /api/v1/info
//   GET|POST /xml/current/, /xml/      the QRZDatabase XML form
//   GET|POST /xml.php                  the HamQTH XML form
//
// CALL may be a portable form (W1AW/P, VE3/W1AW, its slash written %2F):
// the home call in it is looked up, as when a log is filled.
// HEAD is answered as GET without the body; any other method gets 405.
// A HamDB request comes back as the look-up it needs (Response::lookup).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "httpd/response.h"
#include "httpd/callbook_xml.h"
#include "httpd/session.h"

namespace tev::httpd {

struct Request {
  std::string method;
  std::string path;  // as sent, without the query
  std::vector<std::pair<std::string, std::string>> args;
  bool args_ok = true;  // false when an argument held a NUL
  std::string query;    // as sent, after the '?'
  std::string body;     // a form POSTed to a callbook endpoint
};

// The first value of a query argument.
std::optional<std::string> arg(const Request& req, const std::string& name);

// A call sign as a log may hold it: a portable form (W1AW/P, VE3/W1AW)
// stands for its home call, as when a log is filled. Each part is letters
// and digits; anything else (W1AW/.., W1AW//) stays as sent, to be refused.
std::string logged_call(const std::string& text);

// The protocol of a callbook endpoint's path, if it is one.
std::optional<CallbookProtocol> callbook_path(const std::string& path);

// callbook: the XML endpoints' logins and sessions; null: they answer 404.
Response route(const Request& req, SessionPool& pool, CallbookService* callbook = nullptr);

}  // namespace tev::httpd
