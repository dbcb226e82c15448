// The parameters of tevhttpd's XML callbook endpoints: any bytes as a query
// or form. What is taken keeps every bound; the log's form of a target
// never holds a password value; XML escaping of the values always gives
// valid UTF-8 free of markup characters.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "httpd/callbook_query.h"
#include "httpd/hamdb.h"

using namespace tev::httpd;

namespace {

bool valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || s.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  CallbookQuery q;
  std::string error;
  if (parse_callbook_query(text, &q, &error)) {
    if (q.params.size() > callbook_max_params) std::abort();
    for (const auto& [k, v] : q.params) {
      if (k.empty() || k.size() > callbook_max_name || v.size() > callbook_max_value) std::abort();
      if (k.find('\0') != std::string::npos || v.find('\0') != std::string::npos) std::abort();
      std::string x = xml_escape(v);
      if (!valid_utf8(x) || x.find_first_of("<>\"'") != std::string::npos) std::abort();
    }
  } else if (error.empty()) {
    std::abort();
  }
  std::string logged = without_passwords("/xml.php?" + text);
  CallbookQuery lq;
  if (parse_callbook_query(logged.substr(9), &lq, &error)) {
    for (const char* secret : {"p", "password"}) {
      std::optional<std::string> v = lq.get(secret);
      if (v && *v != "*" && !v->empty()) std::abort();
    }
  }
  return 0;
}
