// Feature geometries of GetFeatureInfo values: GML parsed, exchanged axes corrected by the
// distance to the click, reprojection to the map's system through spatial_ref_sys.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sqlite3.h>

#include "halvane/wms/wms.h"

namespace {

struct Db {
  sqlite3 *db = nullptr;
  Db() {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "CREATE TABLE spatial_ref_sys (srid INTEGER PRIMARY KEY, proj4text TEXT);"
                 "INSERT INTO spatial_ref_sys VALUES (4326, '+proj=longlat +datum=WGS84 +no_defs');"
                 "INSERT INTO spatial_ref_sys VALUES (32632, '+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs');",
                 nullptr, nullptr, nullptr);
  }
  ~Db() { sqlite3_close(db); }
};

hv2_wms_feature_list *one_point(const std::string &srs, const std::string &coords) {
  std::string doc =
      "<FeatureCollection xmlns:gml=\"http://www.opengis.net/gml\"><featureMember><f><g>"
      "<gml:Point srsName=\"" +
      srs + "\"><gml:coordinates>" + coords +
      "</gml:coordinates></gml:Point></g><n>plain</n></f></featureMember></FeatureCollection>";
  return hv2_parse_wms_feature_info(doc.c_str());
}

const veskGeomColl *geometry(hv2_wms_feature_list *l) {
  return hv2_get_wms_feature_attribute_geometry(hv2_get_wms_feature(l, 0), 0);
}

TEST(WmsFeatureGeometry, SwapByClickDistance) {
  Db db;
  struct Case {
    double click_x, click_y, want_x, want_y;
  } cases[] = {{10, 45, 10, 45}, {45, 10, 45, 10}};
  for (const auto &k : cases) {
    hv2_wms_feature_list *l = one_point("EPSG:4326", "45,10");
    ASSERT_NE(l, nullptr);
    hv2_build_wms_feature_geometries(l, 4326, k.click_x, k.click_y, db.db);
    const veskGeomColl *g = geometry(l);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->FirstPoint, nullptr);
    EXPECT_DOUBLE_EQ(g->FirstPoint->X, k.want_x);
    EXPECT_DOUBLE_EQ(g->FirstPoint->Y, k.want_y);
    // A value that is no GML has no geometry.
    EXPECT_EQ(hv2_get_wms_feature_attribute_geometry(hv2_get_wms_feature(l, 0), 1), nullptr);
    hv2_destroy_wms_feature_list(l);
  }
}

TEST(WmsFeatureGeometry, ReprojectedToTheMap) {
  Db db;
  // UTM 32N (500000, 4983000) lies near 9 E, 45 N; written with exchanged axes it is
  // corrected once the reprojected point lands nearer the click turned around.
  for (const char *coords : {"500000,4983000", "4983000,500000"}) {
    hv2_wms_feature_list *l = one_point("EPSG:32632", coords);
    ASSERT_NE(l, nullptr);
    hv2_build_wms_feature_geometries(l, 4326, 9.0, 45.0, db.db);
    const veskGeomColl *g = geometry(l);
    ASSERT_NE(g, nullptr) << coords;
    ASSERT_NE(g->FirstPoint, nullptr) << coords;
    EXPECT_NEAR(g->FirstPoint->X, 9.0, 0.01) << coords;
    EXPECT_NEAR(g->FirstPoint->Y, 45.0, 0.01) << coords;
    hv2_destroy_wms_feature_list(l);
  }
  // A system missing from spatial_ref_sys: no geometry.
  hv2_wms_feature_list *l = one_point("EPSG:32632", "500000,4983000");
  hv2_build_wms_feature_geometries(l, 3003, 9.0, 45.0, db.db);
  EXPECT_EQ(geometry(l), nullptr);
  hv2_destroy_wms_feature_list(l);
  hv2_build_wms_feature_geometries(nullptr, 4326, 0, 0, db.db);
}

}  // namespace
