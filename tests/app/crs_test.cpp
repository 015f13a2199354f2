// Reference-system questions against the real spatial_ref_sys of a started database.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/crs.h"
#include "app/core/database.h"
#include "tests/app/database_fixture.h"

namespace {

using Crs = database_fixture::SuiteDatabase;

TEST_F(Crs, NamesAndGeographicSystems) {
  struct Case {
    const char *name;
    int code;
    bool longlat, geographic;
  };
  const Case cases[] = {
      {"EPSG:4326", 4326, true, true},
      {"EPSG:3857", 3857, false, false},
      {"epsg:4326", 0, false, false},
      {"CRS:84", 0, false, true},
      {"IAU2000:30100", 0, false, true},
      {"IAU2000:49900", 0, false, true},
      {"IAU2000:30101", 0, false, false},
      {"EPSG:0", 0, false, false},
      {"EPSG:abc", 0, false, false},
      {"EPSG:-4326", 0, false, false},
      {"EPSG4326", 0, false, false},
      {"EPSG:4326abc", 4326, true, true},
      {"EPSG:99999999999", 0, false, false},
      {"EPSG:999999", 999999, false, false},
      {"EPSG:4258", 4258, true, true},
      {"EPSG:32632", 32632, false, false},
      // the URN form names the same systems
      {"urn:ogc:def:crs:EPSG::4326", 4326, true, true},
      {"urn:ogc:def:crs:EPSG:6.6:4326", 4326, true, true},
      {"urn:ogc:def:crs:EPSG::3857", 3857, false, false},
      {"urn:ogc:def:crs:EPSG::4326x", 0, false, false},
      {"urn:ogc:def:crs:EPSG:4326", 0, false, false},
      {"urn:ogc:def:crs:EPSG::", 0, false, false},
      {"urn:ogc:def:crs:OGC:1.3:CRS84", 0, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(orvanta::EpsgCode(c.name), c.code);
    EXPECT_EQ(orvanta::IsLongLatEpsg(db(), c.name), c.longlat);
    EXPECT_EQ(orvanta::IsGeographic(db(), c.name), c.geographic);
  }
  EXPECT_FALSE(orvanta::IsGeographic(db(), nullptr));
  EXPECT_FALSE(orvanta::IsLongLatEpsg(db(), nullptr));
  // Without a database only the fixed names are geographic.
  EXPECT_TRUE(orvanta::IsGeographic(nullptr, "IAU2000:30100"));
  EXPECT_FALSE(orvanta::IsGeographic(nullptr, "EPSG:4326"));
}

// The systems the map can be drawn in: what the reference-system catalogue defines, the Moon and
// Mars, and none of the automatic projections; the reason names the system.
TEST_F(Crs, DrawableSystems) {
  struct Case {
    const char *name;
    bool drawable;
    const char *why;  // a part of the reason for an undrawable one
  };
  const Case cases[] = {
      {"EPSG:4326", true, ""},
      {"EPSG:3857", true, ""},
      {"EPSG:32632", true, ""},
      {"CRS:84", true, ""},
      {"urn:ogc:def:crs:EPSG::4326", true, ""},
      {"urn:ogc:def:crs:OGC:1.3:CRS84", true, ""},
      {"IAU2000:30100", true, ""},
      {"AUTO:42001", false, "automatic projection"},
      {"AUTO:42003,9001,0,45", false, "automatic projection"},
      {"AUTO2:42003", false, "automatic projection"},
      {"auto2:42004", false, "automatic projection"},
      {"EPSG:999999", false, "does not know"},
      {"EPSG:0", false, "does not know"},
      {"epsg:4326", false, "does not know"},
      {"CRS:83", false, "does not know"},
      {"IAU2000:30101", false, "does not know"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reason = orvanta::UndrawableCrsReason(db(), c.name);
    EXPECT_EQ(orvanta::IsDrawableCrs(db(), c.name), c.drawable) << reason;
    if (c.drawable) continue;
    EXPECT_NE(reason.find(c.name), std::string::npos) << reason;
    EXPECT_NE(reason.find(c.why), std::string::npos) << reason;
  }
  EXPECT_FALSE(orvanta::IsDrawableCrs(db(), nullptr));
  EXPECT_FALSE(orvanta::IsDrawableCrs(db(), ""));
  // Asked quietly: an unknown code is an answer, not a fault to report.
  testing::internal::CaptureStderr();
  orvanta::IsDrawableCrs(db(), "EPSG:999999");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Lists of systems go by authority, then by code as a number.
TEST(CrsNames, Order) {
  std::vector<std::string> names = {"EPSG:2001", "EPSG:20004",    "EPSG:2000",  "AUTO:42001", "CRS:84",
                                    "EPSG:4326", "epsg:900",      "EPSG:32632", "EPSG:326a",  "AUTO2:42003",
                                    "CRS:83",    "IAU2000:30100", "EPSG:3857",  "plain"};
  orvanta::SortCrsNames(&names);
  const std::vector<std::string> want = {"plain",      "AUTO:42001", "AUTO2:42003", "CRS:83",       "CRS:84",
                                         "epsg:900",   "EPSG:2000",  "EPSG:2001",   "EPSG:3857",    "EPSG:4326",
                                         "EPSG:20004", "EPSG:32632", "EPSG:326a",   "IAU2000:30100"};
  EXPECT_EQ(names, want);
  // A strict order: no name before itself, and never both ways.
  for (const std::string &a : want)
    for (const std::string &b : want) EXPECT_FALSE(orvanta::CrsNameBefore(a, b) && orvanta::CrsNameBefore(b, a));
}

// The SRID that identify gives its geometries and the reprojections: other authorities and
// automatic projections have none, whatever number they end in.
TEST(CrsNames, SridFromCrs) {
  struct Case {
    const char *name;
    int srid;
  };
  const Case cases[] = {
      {"EPSG:4326", 4326},
      {"EPSG:3857", 3857},
      {"CRS:84", 4326},
      {"urn:ogc:def:crs:OGC:1.3:CRS84", 4326},
      {"urn:ogc:def:crs:EPSG::3857", 3857},
      {"urn:ogc:def:crs:EPSG:6.18.3:32632", 32632},
      {"AUTO:42001", -1},
      {"AUTO2:42001,1,0,45", -1},
      {"IAU2000:30100", -1},
      {"CRS:83", -1},
      {"EPSG", -1},
      {"EPSG:", -1},
      {"EPSG:0", -1},
      {"EPSG:-5", -1},
      {"EPSG:+5", -1},
      {"EPSG: 4326", -1},
      {"EPSG:32632x", -1},
      {"EPSG:99999999999", -1},
      {"epsg:4326", -1},
      {"urn:ogc:def:crs:EPSG::", -1},
      {"urn:ogc:def:crs:EPSG:4326", -1},
      {"urn:ogc:def:crs:OGC::AUTO42001", -1},
      {"a:b:5", -1},
      {"", -1},
  };
  for (const Case &c : cases) EXPECT_EQ(orvanta::GetSridFromCrs(c.name), c.srid) << c.name;
  EXPECT_EQ(orvanta::GetSridFromCrs(nullptr), -1);
}

TEST_F(Crs, Proj4Text) {
  char *text = orvanta::GetProj4Text(db(), 4326);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("+proj=longlat"), std::string::npos);
  std::free(text);
  testing::internal::CaptureStderr();
  EXPECT_EQ(orvanta::GetProj4Text(db(), 999999), nullptr);
  EXPECT_EQ(orvanta::GetProj4Text(nullptr, 4326), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("unknown SRID: 999999\n"), std::string::npos) << err;
  EXPECT_NE(err.find("unknown SRID: 4326\t<"), std::string::npos) << err;
}

TEST_F(Crs, BoxFromLongLat) {
  double minx = 10, maxx = 12, miny = 45, maxy = 46;
  ASSERT_EQ(orvanta::BBoxFromLongLat(db(), "EPSG:3857", &minx, &maxx, &miny, &maxy), 1);
  // Spherical Mercator: x = R * lon, y = R * ln(tan(pi/4 + lat/2)), R = 6378137.
  EXPECT_NEAR(minx, 1113194.9079, 0.01);
  EXPECT_NEAR(maxx, 1335833.8895, 0.01);
  EXPECT_NEAR(miny, 5621521.4862, 0.01);
  EXPECT_NEAR(maxy, 5780349.2205, 0.01);

  double a = -10, b = 20, c = -30, d = 40;
  ASSERT_EQ(orvanta::BBoxFromLongLat(db(), "CRS:84", &a, &b, &c, &d), 1);
  EXPECT_NEAR(a, -10, 1e-9);
  EXPECT_NEAR(b, 20, 1e-9);
  EXPECT_NEAR(c, -30, 1e-9);
  EXPECT_NEAR(d, 40, 1e-9);

  // A world box is cut to the system's area of use first: Web Mercator ends near 85 degrees
  // instead of running to +-118 million metres at 89.999999.
  double w = -180, e = 180, s = -89.999999, n = 89.999999;
  ASSERT_EQ(orvanta::BBoxFromLongLat(db(), "EPSG:3857", &w, &e, &s, &n), 1);
  EXPECT_NEAR(w, -20037508.34, 0.01);
  EXPECT_NEAR(e, 20037508.34, 0.01);
  EXPECT_LT(n, 20.1e6);
  EXPECT_GT(n, 19.9e6);
  EXPECT_NEAR(s, -n, 1e-3);
  // A UTM zone: the zone's own six degrees, its outline (not only two corners) reprojected, so
  // the box reaches the zone's widest easting at the equator.
  w = -180, e = 180, s = -89.999999, n = 89.999999;
  ASSERT_EQ(orvanta::BBoxFromLongLat(db(), "EPSG:32632", &w, &e, &s, &n), 1);
  EXPECT_NEAR(w, 166021.44, 1);  // 6 degrees east on the equator
  EXPECT_NEAR(e, 833978.56, 1);  // 12 degrees east on the equator
  EXPECT_NEAR(s, 0, 1e-6);
  EXPECT_NEAR(n, 9329005.18, 100);  // 84 degrees north on the central meridian
  // A box wholly outside the area of use is refused and left alone.
  w = -100, e = -90, s = 10, n = 20;
  EXPECT_EQ(orvanta::BBoxFromLongLat(db(), "EPSG:32632", &w, &e, &s, &n), 0);
  EXPECT_EQ(w, -100);

  const char *refused[] = {nullptr, "EPSG:999999", "IAU2000:30100", "epsg:3857"};
  testing::internal::CaptureStderr();
  for (const char *name : refused) {
    double a1 = 1, b1 = 2, c1 = 3, d1 = 4;
    EXPECT_EQ(orvanta::BBoxFromLongLat(db(), name, &a1, &b1, &c1, &d1), 0);
    EXPECT_EQ(a1, 1);
    EXPECT_EQ(b1, 2);
    EXPECT_EQ(c1, 3);
    EXPECT_EQ(d1, 4);
  }
  testing::internal::GetCapturedStderr();
}

TEST_F(Crs, AreaOfUse) {
  orvanta::GeoArea area;
  ASSERT_TRUE(orvanta::AreaOfUse("EPSG:3857", &area));
  EXPECT_EQ(area.west, -180);
  EXPECT_EQ(area.east, 180);
  EXPECT_NEAR(area.north, 85.06, 1e-9);
  ASSERT_TRUE(orvanta::AreaOfUse("EPSG:32632", &area));
  EXPECT_EQ(area.west, 6);
  EXPECT_EQ(area.east, 12);
  EXPECT_EQ(area.south, 0);
  EXPECT_EQ(area.north, 84);
  ASSERT_TRUE(orvanta::AreaOfUse("CRS:84", &area));
  EXPECT_EQ(area.south, -90);
  for (const char *unknown : {"EPSG:999999", "AUTO:42001", "", "EPSG:"})
    EXPECT_FALSE(orvanta::AreaOfUse(unknown, &area));
  EXPECT_FALSE(orvanta::AreaOfUse(nullptr, &area));
}

}  // namespace
