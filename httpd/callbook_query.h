// The parameters of a callbook request (the XML endpoints at /xml/current/,
// /xml/ and /xml.php), from a query string or a POSTed form body alike:
//
//   name=value pairs separated by '&' or ';', each name and value
//   percent-decoded ('+' a blank).
//
// Bounded, so that nothing a client sends grows without limit: at most
// max_params pairs, names of at most max_name bytes, values of at most
// max_value bytes, every name once, no NUL. A text breaking a bound is
// refused with a message saying which.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tev::httpd {

constexpr std::size_t callbook_max_params = 16;
constexpr std::size_t callbook_max_name = 32;
constexpr std::size_t callbook_max_value = 256;
// The largest form body read (larger ones are refused unread).
constexpr std::size_t callbook_max_body = 4096;

struct CallbookQuery {
  std::vector<std::pair<std::string, std::string>> params;
  // The value of a parameter, names compared without regard to case.
  std::optional<std::string> get(const std::string& name) const;
};

// False with a message in error when the text breaks a bound or holds a
// malformed escape.
bool parse_callbook_query(const std::string& text, CallbookQuery* out, std::string* error);

// A request target as the log shows it: the values of parameters named
// password or p (any case) written as "*".
std::string without_passwords(const std::string& target);

}  // namespace tev::httpd
