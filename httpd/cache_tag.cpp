#include "httpd/cache_tag.h"

#include <cstdio>
#include <string_view>

#include "tev/tev.h"

namespace tev::httpd {

std::string load_tag(std::uint64_t stamp, std::uint32_t count) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "\"%llx-%lu-", static_cast<unsigned long long>(stamp),
                static_cast<unsigned long>(count));
  return std::string(buf) + TEV_VERSION_STRING + "\"";
}

bool none_match(const char* header, const std::string& tag) {
  if (header == nullptr || tag.empty()) return false;
  std::string_view rest(header);
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    while (!item.empty() && blank(item.front())) item.remove_prefix(1);
    while (!item.empty() && blank(item.back())) item.remove_suffix(1);
    if (item == "*") return true;
    if (item.size() > 2 && item[0] == 'W' && item[1] == '/') item.remove_prefix(2);
    if (item == tag) return true;
  }
  return false;
}

bool lookup_path(const std::string& path) {
  // /api/v1/info says whether the service runs (the page's banner): never
  // held, or a stopped service would be hidden behind a cached answer.
  if (path == "/api/v1/info") return false;
  return path.rfind("/v1/", 0) == 0 || path.rfind("/api/v1/", 0) == 0;
}

}  // namespace tev::httpd
