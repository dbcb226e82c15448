// What makes an answer one an HTTP cache may hold: its entity tag, built
// from the service's load stamp (tev_load_stamp) and this program's
// version, so that it changes with every load of the data set (a reload
// included, even one that keeps the set's label) and with every release
// of tevhttpd whose answers may read differently; the If-None-Match test;
// and which paths are look-up answers at all.
//
//   ETag: "<stamp in hex>-<load count>-<version>"
//
// If-None-Match is a list of entity tags separated by commas (each
// optionally weak, W/"..."), or "*"; it matches when one of them is the
// answer's tag, compared weakly as a GET's If-None-Match is.
#pragma once

#include <cstdint>
#include <string>

namespace tev::httpd {

std::string load_tag(std::uint64_t stamp, std::uint32_t count);

// True when the header's value names tag (tag with its quotes).
bool none_match(const char* header, const std::string& tag);

// The look-up answers (HamDB, /api/v1/...): those a cache may hold when
// they succeed. The page's assets, /api/v1/info (whether the service runs)
// and the callbook endpoints (their sessions and logins) are not among
// them.
bool lookup_path(const std::string& path);

}  // namespace tev::httpd
