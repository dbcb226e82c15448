#include "tevupdate/file_date.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <sstream>

namespace tev::update {

std::time_t parse_date(const std::string& text) {
  if (text.empty()) return -1;
  std::time_t t = curl_getdate(text.c_str(), nullptr);
  return t;
}

std::time_t counts_creation_date(const std::string& counts_text) {
  std::istringstream in(counts_text);
  std::string line;
  const std::string key = "creation date";
  while (std::getline(in, line)) {
    std::string lower;
    for (char c : line) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t at = lower.find(key);
    if (at == std::string::npos) continue;
    std::size_t colon = line.find(':', at + key.size());
    if (colon == std::string::npos) continue;
    std::time_t t = parse_date(line.substr(colon + 1));
    if (t != -1) return t;
  }
  return -1;
}

std::string day_text(std::time_t t) {
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return "?";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

}  // namespace tev::update
