// The town listing: the codes of the city and state from the dictionaries,
// then every record of the data base read with no texts made, and each
// match read again whole. The answer is sent while the scan runs:
//
//   {"city":..,"state":..,"database":..,"offset":N,"limit":N,
//    "records":[ record, ... ],"more":true|false}
//
// offset matches are passed over, at most limit are listed, and "more"
// tells whether another match follows. Between matches the scan goes on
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
