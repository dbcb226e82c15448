// Downloads into the cache with libcurl: conditional on what the cache
// already holds (If-None-Match / If-Modified-Since), resumed when an earlier
// download was cut (Range with If-Range), retried with a growing pause on a
// server error or a broken connection, and bounded by a connect time and a
// stall time (no byte for that long ends the attempt).
//
// A new download is left in NAME.part for the caller to check; commit_fetch
// then moves it over NAME with its validators. Nothing replaces NAME before
// the caller has checked the new file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>

#include "tevupdate/cache_entry.h"

namespace tev::update {

struct FetchSettings {
  long connect_timeout_s = 20;
  long stall_timeout_s = 60;  // no byte for this long: the attempt fails
  int attempts = 4;           // tries in all, on a server error or a cut
  double retry_pause_s = 2;   // the first pause; doubled after each try
  bool progress_bar = false;  // standard error is a terminal
};

enum class FetchOutcome {
  fetched,       // a new file is in NAME.part
  not_modified,  // the server says the cached NAME is current
  failed,
};

struct FetchResult {
  FetchOutcome outcome = FetchOutcome::failed;
  CacheEntry entry;   // the validators of the new file (fetched)
  std::string error;  // why it failed
};

// Fetches url for the cache file `file` (its .meta, .part and .part.meta
// beside it). label names the file in messages and progress on err.
FetchResult fetch(const std::string& url, const std::filesystem::path& file,
                  const std::string& label, const FetchSettings& settings,
                  std::ostream& err);

// Moves NAME.part over NAME and writes NAME.meta; false when it cannot.
bool commit_fetch(const std::filesystem::path& file, const CacheEntry& entry);

// Drops a new download that its check refused (NAME.part and its meta).
void discard_fetch(const std::filesystem::path& file);

// The path beside file with suffix appended ("x.zip" + ".meta").
std::filesystem::path with_suffix(const std::filesystem::path& file, const char* suffix);

}  // namespace tev::update
