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
#include "httpd/session.h"

namespace tev::httpd {

struct Request {
  std::string method;
  std::string path;  // as sent, without the query
  std::vector<std::pair<std::string, std::string>> args;
  bool args_ok = true;  // false when an argument held a NUL
};

// The first value of a query argument.
std::optional<std::string> arg(const Request& req, const std::string& name);

Response route(const Request& req, SessionPool& pool);

}  // namespace tev::httpd
