// Ellipsoid table, great-circle and Vincenty distances on known values, length units, and
// degrees-minutes-seconds text both ways.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "ops_test_util.h"

namespace {

TEST(Ellipsoids, LookupByExactName) {
  double a = 0, b = 0, rf = 0;
  ASSERT_EQ(veskEllipseParams("WGS84", &a, &b, &rf), 1);
  EXPECT_EQ(a, 6378137);
  EXPECT_EQ(rf, 298.257223563);
  // For this entry the semi-minor axis follows from a and rf, as a * (1 - 1 / rf), hence the
  // tolerance. For airy below, b is exact and rf is the derived value, a / (a - b).
  EXPECT_NEAR(b, 6356752.314245179, 1e-8);
  ASSERT_EQ(veskEllipseParams("airy", &a, &b, &rf), 1);
  EXPECT_EQ(b, 6356256.91);
  EXPECT_NEAR(rf, 299.3249753150345, 1e-9);
  ASSERT_EQ(veskEllipseParams("sphere", &a, &b, &rf), 1);
  // Equal axes mean no flattening, so its inverse is infinite.
  EXPECT_TRUE(std::isinf(rf));
  // Marker values: a failed lookup must leave the outputs alone. Case and trailing blanks count,
  // so none of these names match.
  a = b = rf = 7;
  for (const char *name : {"wgs84", "", "WGS84 ", "Sphere"}) EXPECT_EQ(veskEllipseParams(name, &a, &b, &rf), 0);
  EXPECT_EQ(veskEllipseParams(nullptr, &a, &b, &rf), 0);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(rf, 7);
}

TEST(Distances, KnownValues) {
  double a, b, rf;
  veskEllipseParams("WGS84", &a, &b, &rf);
  // Arguments run latitude, longitude for each point, so this is one degree along the equator.
  // With both axes equal the result is the radius times pi / 180.
  EXPECT_NEAR(veskGreatCircleDistance(6370997, 6370997, 0, 0, 0, 1), 111194.87428468118, 1e-6);
  // With unequal axes a mean radius of (2a + b) / 3 is used, about 6371008.77. The geodesic on the
  // next line follows the real equator with radius a and is longer.
  EXPECT_NEAR(veskGreatCircleDistance(a, b, 0, 0, 0, 1), 111195.07973463158, 1e-6);
  EXPECT_NEAR(veskGeodesicDistance(a, b, rf, 0, 0, 0, 1), 111319.4907932264, 1e-6);
  EXPECT_EQ(veskGeodesicDistance(a, b, rf, 12, 34, 12, 34), 0);
  // Vincenty does not converge within 100 passes on this nearly antipodal pair: -1, in both
  // directions; neither does it on a coordinate that is not a number.
  EXPECT_EQ(veskGeodesicDistance(a, b, rf, 0, 0, 0.5, 179.7), -1);
  EXPECT_EQ(veskGeodesicDistance(a, b, rf, 0.5, 179.7, 0, 0), -1);
  EXPECT_EQ(veskGeodesicDistance(a, b, rf, 0, 0, 0.5, 179.5), -1);
  for (double bad : {static_cast<double>(NAN), static_cast<double>(INFINITY)})
    EXPECT_EQ(veskGeodesicDistance(a, b, rf, 0, 0, bad, 179.7), -1) << bad;

  // A line holding that pair has no length; the part before it has its own.
  const double line[] = {0, 1, 0, 0, 179.7, 0.5};  // X longitude, Y latitude
  // A count of 2 uses the first two vertices alone, so the pair that fails is not reached.
  EXPECT_EQ(veskGeodesicTotalLength(a, b, rf, VESK_XY, line, 2), veskGeodesicDistance(a, b, rf, 1, 0, 0, 0));
  // One failing segment makes the whole length -1; no partial sum is returned.
  EXPECT_EQ(veskGeodesicTotalLength(a, b, rf, VESK_XY, line, 3), -1);
  EXPECT_EQ(veskGeodesicTotalLength(a, b, rf, VESK_XY, line, 1), 0);
  // Each vertex takes four doubles, and the 9s in Z and M would spoil the sum if the stride were
  // wrong. Two steps of one degree give twice the single distance.
  const double xyzm[] = {0, 0, 9, 9, 0, 1, 9, 9, 0, 2, 9, 9};
  EXPECT_NEAR(veskGreatCircleTotalLength(a, b, VESK_XYZM, xyzm, 3), 2 * 111195.07973463158, 1e-6);
  EXPECT_EQ(veskGreatCircleTotalLength(a, b, VESK_XY, line, 0), 0);
}

TEST(LengthUnits, ConversionsAndCodes) {
  double out = 0;
  ASSERT_EQ(veskConvertLength(1, VESK_LEN_FT, VESK_LEN_M, &out), 1);
  EXPECT_EQ(out, 0.3048);
  ASSERT_EQ(veskConvertLength(1000, VESK_LEN_M, VESK_LEN_KM, &out), 1);
  EXPECT_EQ(out, 1);
  // 1852 and 1609.344 are the metres in a nautical mile and in a statute mile.
  ASSERT_EQ(veskConvertLength(1, VESK_LEN_KMI, VESK_LEN_MI, &out), 1);
  EXPECT_DOUBLE_EQ(out, 1852 / 1609.344);
  // The US survey inch is defined by 39.37 inches to the metre.
  ASSERT_EQ(veskConvertLength(39.37, VESK_LEN_US_IN, VESK_LEN_M, &out), 1);
  EXPECT_DOUBLE_EQ(out, 1);
  ASSERT_EQ(veskConvertLength(5.5, 13, 13, &out), 1);
  EXPECT_EQ(out, 5.5);
  // Codes outside the range are refused on either side, and the output keeps this 42.
  out = 42;
  for (int bad : {21, -1}) {
    EXPECT_EQ(veskConvertLength(1, bad, 1, &out), 0);
    EXPECT_EQ(veskConvertLength(1, 1, bad, &out), 0);
  }
  EXPECT_EQ(out, 42);
  veskFree(nullptr);
  veskFree(std::malloc(8));
}

TEST(Dms, ParseForms) {
  // The literals are cut after each UTF-8 mark because a hex escape takes in every hex digit that
  // follows: \xB0 directly before 26 would be read as one escape.
  const char *same[] = {
      "40\xC2\xB0"
      "26\xE2\x80\xB2"
      "46\xE2\x80\xB3"
      "N 79\xC2\xB0"
      "58\xE2\x80\xB2"
      "56\xE2\x80\xB3"
      "W",
      "N 40\xC2\xB0"
      "26\xE2\x80\xB2"
      "46\xE2\x80\xB3 W 79\xC2\xB0"
      "58\xE2\x80\xB2"
      "56\xE2\x80\xB3",
      "40d26'46\"N 79d58'56\"W",
      " \t40 d 26 ' 46 \" N\t79d 58' 56\"W trailing text",
  };
  for (const char *t : same) {
    double lon = 0, lat = 0;
    ASSERT_EQ(veskParseDMS(t, &lon, &lat), 1) << t;
    // 40 + 26/60 + 46/3600 = 40.446111, rounded to six decimals, so the tolerance is half of the
    // last digit. W makes the longitude negative.
    EXPECT_NEAR(lat, 40.446111, 5e-7) << t;
    EXPECT_NEAR(lon, -79.982222, 5e-7) << t;
  }
  const struct {
    // A comma or a point may separate decimals of a second. The limits of 90 and 180 degrees are
    // themselves accepted, but one second more is refused. In rows with ok 0 the coordinates are
    // not read.
    const char *text;
    int ok;
    double lat, lon;
  } cases[] = {
      {"40d60'0\"N 79d0'0\"W", 0, 0, 0},      // minutes of 60
      {"40d0'60\"N 79d0'0\"W", 0, 0, 0},      // seconds of 60
      {"40d0'12.5.3\"N 79d0'0\"W", 0, 0, 0},  // two separators
      {"40d0'12,5\"N 79d0'0\"E", 1, 40 + 12 / 3600.0, 79},
      {"40d0'12.5\"N 79d0'0\"E", 1, 40 + 12.5 / 3600.0, 79},
      {"90d0'0\"S 0d0'0\"E", 1, -90, 0},
      {"90d0'1\"N 0d0'0\"E", 0, 0, 0},
      {"95d0'0\"N 0d0'0\"E", 0, 0, 0},
      {"0d0'0\"N 180d0'0\"W", 1, 0, -180},
      {"0d0'0\"N 120d0'0\"W", 1, 0, -120},
      {"0d0'0\"N 180d0'1\"W", 0, 0, 0},
      {"40d26'46\" 79d58'56\"W", 0, 0, 0},   // missing letter
      {"40d26'46\"n 79d58'56\"W", 0, 0, 0},  // lower case
      {"40d26'46N 79d58'56\"W", 0, 0, 0},    // missing mark
      {"40d26'46\"N", 0, 0, 0},
      {"40d26'46\"E 79d58'56\"N", 0, 0, 0},  // latitude first
      {"99999999999999999999d0'0\"N 0d0'0\"E", 0, 0, 0},
      {"", 0, 0, 0},
  };
  for (const auto &c : cases) {
    // Start values no valid text could produce; a refused text must leave both of them in place.
    double lon = 1234, lat = 5678;
    EXPECT_EQ(veskParseDMS(c.text, &lon, &lat), c.ok) << c.text;
    if (c.ok) {
      EXPECT_NEAR(lat, c.lat, 1e-12) << c.text;
      EXPECT_NEAR(lon, c.lon, 1e-12) << c.text;
    } else {
      EXPECT_EQ(lon, 1234);
      EXPECT_EQ(lat, 5678);
    }
  }
  double lon, lat;
  EXPECT_EQ(veskParseDMS(nullptr, &lon, &lat), 0);
}

// Copies the C string before freeing it, since the caller owns what veskConvertToDMS returns. NULL
// becomes a marker text, so refusals can be compared like any other result.
std::string dms(double lon, double lat) {
  char *t = veskConvertToDMS(lon, lat);
  if (t == nullptr) return "(null)";
  std::string s = t;
  std::free(t);
  return s;
}

TEST(Dms, Format) {
  const std::string deg = "\xC2\xB0", min = "\xE2\x80\xB2", sec = "\xE2\x80\xB3";
  // Latitude is padded to two digits and longitude to three. The sign becomes a letter: 0.982222
  // degrees are 58.93332 minutes, and 0.93332 minutes round to 56 seconds.
  EXPECT_EQ(dms(-79.982222, 40.446111),
            "40" + deg + "26" + min + "46" + sec + "N 079" + deg + "58" + min + "56" + sec + "W");
  EXPECT_EQ(dms(180.5, 0), "(null)");
  EXPECT_EQ(dms(0, -90.1), "(null)");
  EXPECT_EQ(dms(NAN, 0), "(null)");
  // A seconds part above 59.5 carries into the minutes (and on into the degrees).
  EXPECT_EQ(dms(10 + 59 / 60.0 + 59.7 / 3600, 1 + 59.6 / 3600),
            "01" + deg + "01" + min + "00" + sec + "N 011" + deg + "00" + min + "00" + sec + "E");
  // Half a second still prints as 00, and zero counts as N and E.
  EXPECT_EQ(dms(0, 0.5 / 3600), "00" + deg + "00" + min + "00" + sec + "N 000" + deg + "00" + min + "00" + sec + "E");
  EXPECT_EQ(dms(-180, -90), "90" + deg + "00" + min + "00" + sec + "S 180" + deg + "00" + min + "00" + sec + "W");

  // Text and numbers convert into each other.
  double lon = 0, lat = 0;
  char *t = veskConvertToDMS(-79.982222, 40.446111);
  ASSERT_EQ(veskParseDMS(t, &lon, &lat), 1);
  std::free(t);
  // Text holds whole seconds, so a round trip may be off by half a second, which is 1/7200 of a
  // degree.
  EXPECT_NEAR(lat, 40.446111, 1.0 / 7200);
  EXPECT_NEAR(lon, -79.982222, 1.0 / 7200);
}

}  // namespace
