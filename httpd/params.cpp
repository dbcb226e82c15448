/*
 * Turns raw client text into values the handlers can use, or refuses it. The checks return false
 * on refusal and write to out only on success, so a default already held there survives a bad
 * value. percent_decode works on path segments before the other checks see them, and neither trims
 * nor changes case.
 */
#include "httpd/params.h"

#include <cctype>

namespace tev::httpd {

namespace {

// Strips spaces only; a tab stays and is then refused by the character checks.
std::string trimmed(const std::string& in) {
  std::size_t b = in.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  std::size_t e = in.find_last_not_of(' ');
  return in.substr(b, e - b + 1);
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The length is counted after trimming, so " k1abc " passes and becomes K1ABC.
bool normal_call(const std::string& in, std::string* out) {
  std::string t = trimmed(in);
  if (t.empty() || t.size() > 6) return false;
  for (char& c : t) {
    // The cast is needed because isalnum is undefined for negative char values; the second test
    // keeps out non-ASCII letters that a locale might accept.
    if (!std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) return false;
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  *out = t;
  return true;
}

bool normal_text(const std::string& in, std::size_t max_len, bool allow_empty, std::string* out) {
  std::string t = trimmed(in);
  if (t.size() > max_len || (t.empty() && !allow_empty)) return false;
  for (char& c : t) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) return false;
    c = static_cast<char>(std::toupper(u));
  }
  *out = t;
  return true;
}

// Ten digits are at most 9999999999, which fits 64 bits, so v cannot overflow before it is
// compared with max. Leading zeros count towards the ten.
bool parse_number(const std::string& in, std::uint32_t max, std::uint32_t* out) {
  if (in.empty() || in.size() > 10) return false;
  std::uint64_t v = 0;
  for (char c : in) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > max) return false;
  *out = static_cast<std::uint32_t>(v);
  return true;
}

bool parse_flag(const std::string& in, bool* out) {
  if (in != "0" && in != "1") return false;
  *out = in == "1";
  return true;
}

bool normal_zip(const std::string& in, std::string* out) {
  std::string t = trimmed(in);
  if (t.size() != 5) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  *out = t;
  return true;
}

bool percent_decode(const std::string& in, std::string* out) {
  std::string r;
  r.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      r += in[i];
      continue;
    }
    // Both digits must be there: "%4" ends too early and is refused, while "%41" gives 4 * 16 + 1
    // = 65, the letter A.
    if (i + 2 >= in.size()) return false;
    int hi = hex(in[i + 1]);
    int lo = hex(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return false;
    r += c;
    i += 2;
  }
  *out = r;
  return true;
}

}  // namespace tev::httpd
