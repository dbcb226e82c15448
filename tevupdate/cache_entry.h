// What the download cache knows of one file it holds. Beside every cached
// file NAME lies NAME.meta, a JSON object:
//   {"url": "...", "etag": "...", "last_modified": "...", "size": N}
// etag and last_modified are the server's validators as it sent them (empty
// when it sent none); they make the next download conditional. A download
// that was cut lies in NAME.part with its validators in NAME.part.meta, so
// that the next run resumes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tev::update {

struct CacheEntry {
  std::string url;
  std::string etag;
  std::string last_modified;
  std::uint64_t size = 0;
};

// nullopt when the file is missing or not of this form.
std::optional<CacheEntry> read_cache_entry(const std::filesystem::path& meta);

// Writes through a temporary file and a rename; false when it cannot.
bool write_cache_entry(const std::filesystem::path& meta, const CacheEntry& entry);

}  // namespace tev::update
