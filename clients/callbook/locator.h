// Maidenhead locators and great-circle distance and bearing.
//
// A locator is 2 letters A-R (fields of 20 x 10 degrees from 180 W, 90 S),
// 2 digits (squares of 2 x 1 degrees), then optionally 2 letters A-X
// (subsquares of 5 x 2.5 minutes) and 2 digits (extended squares); letters in
// any case. Positions are degrees, latitude north and longitude east
// positive.
#pragma once

#include <optional>
#include <string>

namespace tev::callbook {

struct Position {
  double lat = 0;
  double lon = 0;
};

// The 6-character locator of a position ("FN31pr"); "" when the position is
// out of range (|lat| > 90, |lon| > 180) or not a number.
std::string maidenhead(const Position& p);

// The centre of a 4-, 6- or 8-character locator; nullopt when it is not one.
std::optional<Position> locator_centre(const std::string& locator);

// Great-circle distance in kilometres (mean earth radius 6371 km).
double distance_km(const Position& from, const Position& to);

// Initial short-path bearing from `from` to `to`, degrees 0 <= b < 360
// clockwise from true north (0 when the two are the same point).
double bearing_deg(const Position& from, const Position& to);

}  // namespace tev::callbook
