// The town listing: the codes of the city and state from the dictionaries,
// then every record of the data base read with no texts made, and each
// match read again whole. The answer is sent while the scan runs:
//
//   {"city":..,"state":..,"database":..,"offset":N,"limit":N,
//    "records":[ record, ... ],"more":true|false,"total":N}
//
// offset matches are passed over, at most limit are listed, "more" tells
// whether another match follows and "total" is the number of matches of
// the whole listing. Once the page is full the scan goes on to the end
// counting the matches only (no record read), unless the total of this
// listing is kept for the service's load (town_totals.h); it then ends at
// once. The total comes last as it may be known only then. Between matches the scan goes on
// in slices, each on a session of its own, so a long scan does not keep a
// connection to the service from the other requests; the slices are made
// away from the event loops (BodyStream::off_loop), so a listing never
// holds back the other connections of its worker. The scan is the one of
// clients/scan: the service's scan calls, or a getrecord walk of an older
// service.
#pragma once

#include <cstdint>
#include <string>

#include "httpd/response.h"
#include "httpd/session.h"

namespace tev::httpd {

struct TownQuery {
  std::string city;  // "*" for every city of the state
  std::string state;
  bool canada = false;
  std::uint32_t limit = 100;
  std::uint32_t offset = 0;
};
constexpr std::uint32_t max_town_limit = 1000;
constexpr std::uint32_t town_slice = 16384;  // records scanned per piece

Response api_town(SessionPool& pool, const TownQuery& q);

}  // namespace tev::httpd
