// Reference-system questions against the real spatial_ref_sys of a started database.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <string>

#include "app/core/crs.h"
#include "app/core/database.h"

namespace {

class Crs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    database_ = new orvanta::ViewerDatabase([](orvanta::MessageKind, const std::string &text) {
      ADD_FAILURE() << text;
    });
    database_->CreateDatabase();
  }
  static void TearDownTestSuite() {
    delete database_;
    database_ = nullptr;
  }
  sqlite3 *db() { return database_->GetSqlite(); }
  static orvanta::ViewerDatabase *database_;
};
orvanta::ViewerDatabase *Crs::database_ = nullptr;

TEST_F(Crs, NamesAndGeographicSystems) {
  struct Case {
    const char *name;
    int code;
    bool longlat, geographic;
  };
  const Case cases[] = {
      {"EPSG:4326", 4326, true, true},       {"EPSG:3857", 3857, false, false},
      {"epsg:4326", 0, false, false},        {"CRS:84", 0, false, true},
      {"IAU2000:30100", 0, false, true},     {"IAU2000:49900", 0, false, true},
      {"IAU2000:30101", 0, false, false},    {"EPSG:0", 0, false, false},
      {"EPSG:abc", 0, false, false},         {"EPSG:-4326", 0, false, false},
      {"EPSG4326", 0, false, false},         {"EPSG:4326abc", 4326, true, true},
      {"EPSG:99999999999", 0, false, false}, {"EPSG:999999", 999999, false, false},
      {"EPSG:4258", 4258, true, true},       {"EPSG:32632", 32632, false, false},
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

  const char *refused[] = {nullptr, "EPSG:999999", "IAU2000:30100", "epsg:3857"};
  testing::internal::CaptureStderr();
  for (const char *name : refused) {
    double w = 1, e = 2, s = 3, n = 4;
    EXPECT_EQ(orvanta::BBoxFromLongLat(db(), name, &w, &e, &s, &n), 0);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(e, 2);
    EXPECT_EQ(s, 3);
    EXPECT_EQ(n, 4);
  }
  testing::internal::GetCapturedStderr();
}

}  // namespace
