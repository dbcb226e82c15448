/*
 * Checks the conversion between positions and grid locators in both directions, and the distance
 * and bearing between two positions. Input that cannot be converted gives an empty string from
 * maidenhead and an empty result from locator_centre.
 */
#include "clients/callbook/locator.h"

#include <gtest/gtest.h>

namespace tev::callbook {
namespace {

TEST(Locator, SixCharactersOfKnownPlaces) {
  struct Case {
    double lat, lon;
    const char* locator;
  } cases[] = {
      {41.714775, -72.727260, "FN31pr"},  // Newington, CT
      {51.477928, -0.001545, "IO91xl"},   // Greenwich, just west of 0
      {-33.868820, 151.209290, "QF56od"}, // Sydney
      {0, 0, "JJ00aa"},
      {-90, -180, "AA00aa"},
      {90, 180, "RR99xx"},  // the last field holds the pole and the antimeridian
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locator);
    EXPECT_EQ(maidenhead({c.lat, c.lon}), c.locator);
    auto back = locator_centre(c.locator);
    ASSERT_TRUE(back);
    EXPECT_EQ(maidenhead(*back), c.locator);  // the centre lies in the square
  }
  // Values just outside the ranges, and the NaN that 0.0 / 0.0 gives, are refused rather than
  // clamped.
  EXPECT_EQ(maidenhead({90.5, 0}), "");
  EXPECT_EQ(maidenhead({0, -180.1}), "");
  EXPECT_EQ(maidenhead({0.0 / 0.0, 0}), "");
}

TEST(Locator, CentresAndWhatIsNoLocator) {
  auto fn31 = locator_centre("fn31");
  ASSERT_TRUE(fn31);
  // N is 13 * 10 - 90 = 40, the digit 1 adds 1 and half a square 0.5. For the longitude, F is 5 *
  // 20 - 180 = -80, the digit 3 adds 6 and half a square 1.
  EXPECT_DOUBLE_EQ(fn31->lat, 41.5);
  EXPECT_DOUBLE_EQ(fn31->lon, -73.0);
  EXPECT_TRUE(locator_centre("FN31PR"));
  EXPECT_TRUE(locator_centre("FN31pr45"));
  // SN31 fails because fields end at R, and FN31py because subsquares end at X.
  for (const char* bad : {"", "F", "FN3", "SN31", "FNA1", "FN31py", "FN31p", "FN31pr4", "FN31prAB"})
    EXPECT_FALSE(locator_centre(bad)) << bad;
}

TEST(Locator, DistanceAndShortPathBearing) {
  Position newington{41.714775, -72.727260}, greenwich{51.477928, -0.001545};
  EXPECT_NEAR(distance_km(newington, greenwich), 5426.6, 0.5);
  EXPECT_NEAR(bearing_deg(newington, greenwich), 52.2, 0.1);
  EXPECT_NEAR(bearing_deg(greenwich, newington), 288.7, 0.1);
  EXPECT_EQ(distance_km(newington, newington), 0);
  EXPECT_EQ(bearing_deg(newington, newington), 0);
  // Due east along the equator, and due north.
  EXPECT_NEAR(bearing_deg({0, 0}, {0, 10}), 90, 1e-9);
  EXPECT_NEAR(bearing_deg({0, 0}, {10, 0}), 0, 1e-9);
  // Half a great circle: pi times a mean radius of 6371 km.
  EXPECT_NEAR(distance_km({0, 0}, {0, 180}), 20015, 1);
}

}  // namespace
}  // namespace tev::callbook
