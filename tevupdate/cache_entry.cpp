#include "tevupdate/cache_entry.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

namespace tev::update {

std::optional<CacheEntry> read_cache_entry(const std::filesystem::path& meta) {
  std::ifstream in(meta);
  if (!in) return std::nullopt;
  nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  CacheEntry e;
  auto text = [&](const char* key, std::string& into) {
    auto it = j.find(key);
    if (it != j.end() && it->is_string()) into = it->get<std::string>();
  };
  text("url", e.url);
  text("etag", e.etag);
  text("last_modified", e.last_modified);
  auto size = j.find("size");
  if (size != j.end() && size->is_number_unsigned()) e.size = size->get<std::uint64_t>();
  return e;
}

bool write_cache_entry(const std::filesystem::path& meta, const CacheEntry& entry) {
  nlohmann::json j = {{"url", entry.url},
                      {"etag", entry.etag},
                      {"last_modified", entry.last_modified},
                      {"size", entry.size}};
  std::filesystem::path tmp = meta;
  tmp += ".new";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << j.dump() << "\n";
    out.flush();
    if (!out) return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, meta, ec);
  return !ec;
}

}  // namespace tev::update
