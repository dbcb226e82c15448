// The date a public licence file carries. The FCC's zips hold a `counts`
// file whose line "File Creation Date: <date>" says when the file was made
// (for example "File Creation Date: Sun Dec 27 09:05:01 EST 2026"); that date
// orders the weekly file and the daily ones. When a zip has no such line the
// server's Last-Modified stands in for it.
#pragma once

#include <ctime>
#include <string>

namespace tev::update {

// The time of an HTTP or "File Creation Date" text; -1 when it is none.
std::time_t parse_date(const std::string& text);

// The creation date in a counts file's text; -1 when it has none.
std::time_t counts_creation_date(const std::string& counts_text);

// yyyy-mm-dd (UTC) of t, for messages.
std::string day_text(std::time_t t);

}  // namespace tev::update
