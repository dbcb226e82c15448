#include "httpd/callbook_query.h"

#include <cctype>

namespace tev::httpd {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding of a form item, '+' a blank; false for a malformed
// escape or a NUL.
bool form_decode(const std::string& in, std::size_t begin, std::size_t end, std::string* out) {
  out->clear();
  for (std::size_t i = begin; i < end; ++i) {
    char c = in[i];
    if (c == '+') {
      *out += ' ';
    } else if (c == '%') {
      if (end - i < 3) return false;
      int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      char d = static_cast<char>(hi * 16 + lo);
      if (d == 0) return false;
      *out += d;
      i += 2;
    } else if (c == 0) {
      return false;
    } else {
      *out += c;
    }
  }
  return true;
}

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::optional<std::string> CallbookQuery::get(const std::string& name) const {
  for (const auto& [k, v] : params)
    if (same_name(k, name)) return v;
  return std::nullopt;
}

bool parse_callbook_query(const std::string& text, CallbookQuery* out, std::string* error) {
  out->params.clear();
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find_first_of("&;", pos);
    if (end == std::string::npos) end = text.size();
    if (end > pos) {
      std::size_t eq = text.find('=', pos);
      if (eq == std::string::npos || eq > end) eq = end;
      if (eq - pos > 3 * callbook_max_name || end - eq > 3 * callbook_max_value + 1) {
        *error = "parameter too long";
        return false;
      }
      std::string name, value;
      if (!form_decode(text, pos, eq, &name) || !form_decode(text, eq < end ? eq + 1 : end, end, &value)) {
        *error = "malformed parameter";
        return false;
      }
      if (name.empty()) {
        *error = "parameter without a name";
        return false;
      }
      if (name.size() > callbook_max_name || value.size() > callbook_max_value) {
        *error = "parameter too long";
        return false;
      }
      if (out->get(name)) {
        *error = "parameter repeated: " + name.substr(0, callbook_max_name);
        return false;
      }
      if (out->params.size() == callbook_max_params) {
        *error = "too many parameters";
        return false;
      }
      out->params.emplace_back(std::move(name), std::move(value));
    }
    pos = end + 1;
  }
  return true;
}

std::string without_passwords(const std::string& target) {
  std::size_t q = target.find('?');
  if (q == std::string::npos) return target;
  std::string out = target.substr(0, q + 1);
  std::size_t pos = q + 1;
  while (pos <= target.size()) {
    std::size_t end = target.find_first_of("&;", pos);
    if (end == std::string::npos) end = target.size();
    std::size_t eq = target.find('=', pos);
    if (eq == std::string::npos || eq > end) eq = end;
    std::string name;
    bool secret = form_decode(target, pos, eq, &name) && (same_name(name, "password") || same_name(name, "p"));
    if (secret && eq < end) out.append(target, pos, eq + 1 - pos).append("*");
    else if (!form_decode(target, pos, eq, &name) && eq < end) out.append(target, pos, eq + 1 - pos).append("*");
    else out.append(target, pos, end - pos);
    if (end < target.size()) out += target[end];
    pos = end + 1;
  }
  return out;
}

}  // namespace tev::httpd
