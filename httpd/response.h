// What a handler answers: a status, a content type, extra headers, and a
// body given whole or produced piece by piece (the town listing, which is
// sent while the scan runs).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tev::httpd {

class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // Appends the next piece to out (never nothing while more follows);
  // false once the body is complete. A failure after the head was sent
  // cannot change the status: failed() then tells the connection to end
  // without completing the body, so the client sees it cut.
  virtual bool next(std::string* out) = 0;
  virtual bool failed() const = 0;
  // True for a stream whose pieces take service calls: the server then
  // calls next() on a thread of its own, never on a connection's event
  // loop, and sets the connection aside until the piece is made.
  virtual bool off_loop() const { return false; }
};

struct LookupAnswer;
struct Response;

// A look-up left to the server: it gathers those of many requests into
// one batch to the service (httpd/batcher.h).
struct BatchedLookup {
  std::string call;  // checked, in capitals
  bool xml = false;  // HamDB's XML form
  // What the answer needs besides the record (the ZIP code's position,
  // the cross-reference), asked in the same batch.
  bool position = false, xref = false;
  // How the answer is made of what the batch got; unset: the HamDB
  // answer (hamdb_batched).
  std::function<Response(const LookupAnswer&)> complete;
};

struct Response {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::unique_ptr<BodyStream> stream;
  std::optional<BatchedLookup> lookup;  // when set, the rest is still empty
};

constexpr const char* json_type = "application/json";
constexpr const char* xml_type = "application/xml; charset=utf-8";
constexpr const char* html_type = "text/html; charset=utf-8";
constexpr const char* js_type = "text/javascript; charset=utf-8";
constexpr const char* css_type = "text/css; charset=utf-8";

}  // namespace tev::httpd
