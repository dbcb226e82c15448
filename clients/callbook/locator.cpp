/*
 * Converts between positions in degrees and Maidenhead locators, and computes distance and initial
 * bearing on a sphere. Both locator directions work on coordinates shifted to start at 180 W, 90
 * S, peeling off or adding ever smaller cells. Converting a position to a locator and back gives
 * the centre of its cell, not the original point. The functions share no state.
 */
#include "clients/callbook/locator.h"

#include <cctype>
#include <cmath>

namespace tev::callbook {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthKm = 6371.0;
double rad(double d) { return d * kPi / 180.0; }
}  // namespace

std::string maidenhead(const Position& p) {
  // Written as a negated range test so that NaN, which fails every comparison, is refused too.
  if (!(p.lat >= -90 && p.lat <= 90 && p.lon >= -180 && p.lon <= 180)) return "";
  // The north pole and the antimeridian fall into the last field.
  double lon = std::fmin(p.lon + 180.0, 360.0 - 1e-9);
  double lat = std::fmin(p.lat + 90.0, 180.0 - 1e-9);
  std::string s(6, ' ');
  // For 41.7147, -72.7272 the shifted values are 131.7147 and 107.2728: fields 13 and 5 give "FN",
  // squares 1 and 3 give "31", subsquares 17 and 15 give "pr".
  int lon_field = static_cast<int>(lon / 20), lat_field = static_cast<int>(lat / 10);
  s[0] = static_cast<char>('A' + lon_field);
  s[1] = static_cast<char>('A' + lat_field);
  lon -= lon_field * 20;
  lat -= lat_field * 10;
  int lon_sq = static_cast<int>(lon / 2), lat_sq = static_cast<int>(lat);
  s[2] = static_cast<char>('0' + lon_sq);
  s[3] = static_cast<char>('0' + lat_sq);
  lon -= lon_sq * 2;
  lat -= lat_sq;
  int lon_sub = static_cast<int>(lon * 12), lat_sub = static_cast<int>(lat * 24);
  // Keeps a product rounded up to 24 from yielding a letter past 'x'.
  if (lon_sub > 23) lon_sub = 23;
  if (lat_sub > 23) lat_sub = 23;
  s[4] = static_cast<char>('a' + lon_sub);
  s[5] = static_cast<char>('a' + lat_sub);
  return s;
}

std::optional<Position> locator_centre(const std::string& loc) {
  std::size_t n = loc.size();
  if (n != 4 && n != 6 && n != 8) return std::nullopt;
  auto up = [&](std::size_t i) { return std::toupper(static_cast<unsigned char>(loc[i])); };
  auto digit = [&](std::size_t i) { return std::isdigit(static_cast<unsigned char>(loc[i])) != 0; };
  if (up(0) < 'A' || up(0) > 'R' || up(1) < 'A' || up(1) > 'R' || !digit(2) || !digit(3))
    return std::nullopt;
  double lon = (up(0) - 'A') * 20.0 + (loc[2] - '0') * 2.0 - 180.0;
  double lat = (up(1) - 'A') * 10.0 + (loc[3] - '0') * 1.0 - 90.0;
  // The size of the smallest cell read so far; half of it is added at the end, so "FN31" starts at
  // 41, -74 and returns 41.5, -73.
  double lon_size = 2.0, lat_size = 1.0;
  if (n >= 6) {
    if (up(4) < 'A' || up(4) > 'X' || up(5) < 'A' || up(5) > 'X') return std::nullopt;
    lon_size = 2.0 / 24;
    lat_size = 1.0 / 24;
    lon += (up(4) - 'A') * lon_size;
    lat += (up(5) - 'A') * lat_size;
  }
  if (n == 8) {
    if (!digit(6) || !digit(7)) return std::nullopt;
    lon_size /= 10;
    lat_size /= 10;
    lon += (loc[6] - '0') * lon_size;
    lat += (loc[7] - '0') * lat_size;
  }
  return Position{lat + lat_size / 2, lon + lon_size / 2};
}

double distance_km(const Position& a, const Position& b) {
  double dlat = rad(b.lat - a.lat), dlon = rad(b.lon - a.lon);
  double h = std::sin(dlat / 2) * std::sin(dlat / 2) +
             std::cos(rad(a.lat)) * std::cos(rad(b.lat)) * std::sin(dlon / 2) * std::sin(dlon / 2);
  // Rounding can push the root just above 1 for nearly opposite points, where asin would return
  // NaN.
  return 2 * kEarthKm * std::asin(std::fmin(1.0, std::sqrt(h)));
}

double bearing_deg(const Position& a, const Position& b) {
  double y = std::sin(rad(b.lon - a.lon)) * std::cos(rad(b.lat));
  double x = std::cos(rad(a.lat)) * std::sin(rad(b.lat)) -
             std::sin(rad(a.lat)) * std::cos(rad(b.lat)) * std::cos(rad(b.lon - a.lon));
  if (x == 0 && y == 0) return 0;
  double deg = std::atan2(y, x) * 180.0 / kPi;
  // atan2 gives -180 to 180, so -90 becomes 270.
  deg = std::fmod(deg + 360.0, 360.0);
  return deg >= 360.0 ? 0 : deg;
}

}  // namespace tev::callbook
