// The viewer's map descriptors: list rules, equality, CRS change, extent tests and the tile
// grid lookup of tile-service layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/core/crs.h"
#include "app/core/database.h"
#include "app/core/image_request.h"
#include "app/core/map_stack.h"
#include "app/core/map_model.h"
#include "halvane/wms/wms.h"
#include "tests/app/database_fixture.h"
#include "tests/app/layer_fixture.h"

namespace {

using namespace orvanta;

// The layers made below hold a bare pointer to the service and lower its reference count when they
// go, so a test has to keep the returned owner alive longer than its layers. Declaring the service
// first does this, as locals are destroyed in reverse order. The maximum height is fixed at 2048;
// only the maximum width can be varied.
std::unique_ptr<MapService> Service(const char *version = "1.3.0", const char *title = "T", int max_width = 2048,
                                    const char *contact = nullptr) {
  return std::make_unique<MapService>([&] {
    orvanta::MapServiceInfo info;
    info.version = version;
    info.name = "WMS";
    info.title = title;
    info.url_map_get = "http://h/wms?";
    info.url_feature_info_get = "http://h/wms?";
    info.contact_person = contact;
    info.max_width = max_width;
    info.max_height = 2048;
    return info;
  }());
}

std::unique_ptr<MapLayer> Plain(MapService *service, const char *name = "roads", const char *style = nullptr,
                                const char *crs = "EPSG:4326", const char *version = "1.3.0") {
  return std::make_unique<MapLayer>(service, [&] {
    orvanta::MapLayerInfo info =
        layer_fixture::BoxInfo(name, crs, {.minx = 0.0, .miny = 40.0, .maxx = 10.0, .maxy = 50.0}, version);
    info.title = "Roads";
    info.queryable = 1;
    info.request.style_name = style;
    return info;
  }());
}

TEST(MapModel, TextsListsAndLookups) {
  // Null equals only null: an absent text and an empty one count as different, and letter case
  // counts too.
  EXPECT_TRUE(SameText(nullptr, nullptr));
  EXPECT_FALSE(SameText(nullptr, ""));
  EXPECT_TRUE(SameText("a", "a"));
  EXPECT_FALSE(SameText("a", "A"));

  auto service = Service();
  service->AddFormat("image/png");
  service->AddFormat("image/png");
  service->AddFormat("image/jpeg");
  // Three adds leave two entries because the repeated "image/png" is dropped, which puts
  // "image/jpeg" at index 1.
  EXPECT_EQ(service->GetFormatsCount(), 2);
  EXPECT_STREQ(service->GetFormatByIndex(1), "image/jpeg");
  // An index past the end or below zero answers null rather than reading outside the list.
  EXPECT_EQ(service->GetFormatByIndex(2), nullptr);
  EXPECT_EQ(service->GetFormatByIndex(-1), nullptr);

  auto layer = Plain(service.get());
  // The layer's constructor has registered itself with the service; the count falls again as the
  // layers are destroyed at the end of this test.
  EXPECT_EQ(service->GetRefCount(), 1);
  layer->AddStyle("default", nullptr, nullptr);
  layer->AddStyle("default", nullptr, nullptr);  // all three the same: not added
  layer->AddStyle("default", "Other", nullptr);  // another title: added
  EXPECT_EQ(layer->GetStylesCount(), 2);
  const char *n = nullptr, *t = nullptr, *a = nullptr;
  EXPECT_EQ(layer->GetStyleByIndex(1, &n, &t, &a), 1);
  EXPECT_STREQ(n, "default");
  EXPECT_STREQ(t, "Other");
  // `n` and `t` still hold "default" and "Other" from the call before, so finding null in them
  // afterwards shows that a failed lookup overwrites its outputs.
  EXPECT_EQ(layer->GetStyleByIndex(2, &n, &t, &a), 0);
  EXPECT_EQ(n, nullptr);
  EXPECT_EQ(t, nullptr);

  // AddCrs hands back the new entry, which is how its box gets set. For a system already in the
  // list it returns null, so a caller must check the result before using it.
  MapCrs *first = layer->AddCrs("EPSG:3857");
  ASSERT_NE(first, nullptr);
  first->SetBBox(MapBbox(1, 2, 3, 4));
  EXPECT_EQ(layer->AddCrs("EPSG:3857"), nullptr);
  ASSERT_NE(layer->AddCrs("EPSG:4326"), nullptr);
  EXPECT_EQ(layer->GetCrsCount(), 2);
  EXPECT_STREQ(layer->GetCrsByIndex(1), "EPSG:4326");
  EXPECT_TRUE(layer->HasCrsBBox("EPSG:3857"));
  // False has two causes: the system is listed but got no box (EPSG:4326), or it is not listed at
  // all (EPSG:32632).
  EXPECT_FALSE(layer->HasCrsBBox("EPSG:4326"));
  EXPECT_FALSE(layer->HasCrsBBox("EPSG:32632"));
  double x0, y0, x1, y1;
  layer->GetCrsBBox("EPSG:3857", &x0, &y0, &x1, &y1);
  EXPECT_EQ(x0, 1);
  EXPECT_EQ(y1, 4);
  // A missing box comes back as DBL_MAX in all four outputs, so the numbers left by the EPSG:3857
  // call cannot be taken for this system's box.
  layer->GetCrsBBox("EPSG:4326", &x0, &y0, &x1, &y1);
  EXPECT_EQ(x0, DBL_MAX);
  EXPECT_EQ(y0, DBL_MAX);
  EXPECT_EQ(x1, DBL_MAX);
  EXPECT_EQ(y1, DBL_MAX);

  EXPECT_FALSE(layer->HasChildLayers());
  layer->AddChildLayer(nullptr, "a");
  layer->AddChildLayer(nullptr, "a");  // no check
  EXPECT_TRUE(layer->HasChildLayers());
  // A second entry behind the first shows that the repeated child name was kept, unlike a repeated
  // format or CRS.
  EXPECT_NE(layer->GetFirstChildLayer()->GetNext(), nullptr);

  EXPECT_TRUE(layer->IsVisible());
  layer->Hide();
  EXPECT_FALSE(layer->IsVisible());
  layer->Show();
  EXPECT_TRUE(layer->IsVisible());

  // A null name reads back as an empty string for a layer of this kind. A tiled layer answers null
  // instead, as the Equality test checks.
  auto unnamed = Plain(service.get(), nullptr);
  EXPECT_STREQ(unnamed->GetName(), "");
  EXPECT_EQ(service->GetRefCount(), 2);
  // Both layers go before the count is read: it was 2 with both alive and has to reach 0, so each
  // destructor gives back exactly the reference its constructor took.
  unnamed.reset();
  layer.reset();
  EXPECT_EQ(service->GetRefCount(), 0);
}

TEST(MapModel, Equality) {
  auto base = Service("1.3.0", "T", 2048, nullptr);
  // This service differs from `base` in both version and contact person and still has to compare
  // equal, while a different maximum width or a missing title makes two services unequal.
  auto other_version = Service("1.1.1", "T", 2048, "Someone");
  auto other_width = Service("1.3.0", "T", 4096, nullptr);
  auto other_title = Service("1.3.0", nullptr, 2048, nullptr);
  EXPECT_TRUE(base->IsEqual(other_version.get()));
  EXPECT_FALSE(base->IsEqual(other_width.get()));
  EXPECT_FALSE(base->IsEqual(other_title.get()));

  auto a = Plain(base.get(), "roads", nullptr, "EPSG:4326");
  // Style and CRS both differ from those of `a`, while service object and name are the same.
  auto b = Plain(base.get(), "roads", "night", "EPSG:3857");
  auto c = Plain(other_version.get(), "roads");
  auto d = Plain(base.get(), "rivers");
  EXPECT_TRUE(a->IsEqual(b.get()));   // options do not count
  EXPECT_FALSE(a->IsEqual(c.get()));  // another service object, even an equal one
  EXPECT_FALSE(a->IsEqual(d.get()));

  MapLayer t1(base.get(), [&] {
    orvanta::MapTiledLayerInfo info;
    info.name = "g1";
    info.title = "G";
    info.bbox = {.minx = -180, .miny = -90, .maxx = 180, .maxy = 90};
    return info;
  }());
  MapLayer t2(base.get(), [&] {
    orvanta::MapTiledLayerInfo info;
    info.name = "g2";
    info.title = "G";
    info.bbox = {.minx = -180, .miny = -90, .maxx = 180, .maxy = 90};
    return info;
  }());
  // Same name and title as `t1` but another box. Together with `t2`, which differs from `t1` in
  // name alone, it shows that the name decides and the box does not.
  MapLayer t3(base.get(), [&] {
    orvanta::MapTiledLayerInfo info;
    info.name = "g1";
    info.title = "G";
    info.bbox = {.minx = 0, .miny = 0, .maxx = 1, .maxy = 1};
    return info;
  }());
  EXPECT_FALSE(t1.IsEqual(&t2));
  EXPECT_TRUE(t1.IsEqual(&t3));
  // The group's name "g1" is not passed on as the layer's name.
  EXPECT_EQ(t1.GetName(), nullptr);
  EXPECT_EQ(t1.GetCrs(), nullptr);  // no pattern yet
  EXPECT_EQ(t1.GetTiledGroup()->GetResolutionsCount(), 0);
  // With no pattern to search, the lookup returns 0 and `out` reads as unset: tile width -1 and
  // origin DBL_MAX.
  TileGridOrigin out;
  EXPECT_EQ(t1.GetTiledGroup()->FindTilePattern(1.0, 0, 0, &out), 0);
  EXPECT_EQ(out.tile_width, -1);
  EXPECT_EQ(out.origin_x, DBL_MAX);
}

TEST(MapModel, ResolutionsAndTileGrid) {
  auto service = Service();
  // Builds a group with one pattern per extent, all of 256 x 256 pixels with their top left at (0,
  // 100). A pattern's resolution is its extent divided by its pixels, so 128 gives 128 / 256 = 0.5
  // and 64 gives 0.25. UpdateResolutions comes after the last pattern, since the list of
  // resolutions is built from those present.
  auto group = [](std::initializer_list<double> extents) {
    orvanta::MapTiledLayerInfo north;
    north.name = "g";
    north.bbox = {.minx = -180, .miny = 0, .maxx = 180, .maxy = 90};
    auto g = std::make_unique<MapTiledGroup>(north);
    for (double e : extents) g->AddTilePattern(nullptr, "EPSG:4326", 256, 256, 0, 100, e, e);
    g->UpdateResolutions();
    return g;
  };
  auto a = group({128, 64});
  auto b = group({128, 64});
  auto c = group({64, 128});
  auto d = group({128});
  ASSERT_EQ(a->GetResolutionsCount(), 2);
  EXPECT_EQ(a->GetResolutions()[0], 0.5);
  EXPECT_EQ(a->GetResolutions()[1], 0.25);
  EXPECT_TRUE(a->HasSameResolutions(b.get()));
  // `c` holds the same two resolutions as `a` in the other order, and `d` only the first of them:
  // both order and number have to match.
  EXPECT_FALSE(a->HasSameResolutions(c.get()));
  EXPECT_FALSE(a->HasSameResolutions(d.get()));
  auto nan = group({NAN});
  // NaN is unequal to itself, so even a group compared with itself answers false; a shortcut for
  // identical pointers would change this result.
  EXPECT_FALSE(nan->HasSameResolutions(nan.get()));

  // One pattern of origin (0, 100), extents 10 x 10, tiles 256 x 256, group minimum y 0.
  auto grid = group({10});
  // `r` is the resolution asked for and (x, y) the map point; `ox` and `oy` are the tile origin
  // expected back.
  struct Case {
    double r, x, y;
    int result;
    double ox, oy;
  };
  // 10.0 / 256 is the pattern's own resolution; 0.05 matches none, so that row finds nothing.
  // Point (25, 37) lies in the tile 20..30 by 30..40, whose lower left corner is the origin. A
  // positive point on a grid line takes the tile before it: (20, 30) gives (10, 20). Negative
  // values give the grid line nearer zero: -25 gives -20 and -15 gives -10. The point at 1e9 + 5
  // checks a column far from the base, and infinity has to be refused.
  const Case cases[] = {
      {10.0 / 256, 25, 37, 1, 20, 30},     {10.0 / 256, -25, 37, 1, -20, 30}, {0.05, 25, 37, 0, DBL_MAX, DBL_MAX},
      {10.0 / 256, 20, 30, 1, 10, 20},     {10.0 / 256, 0, -15, 1, 0, -10},   {10.0 / 256, 1e9 + 5, 37, 1, 1e9, 30},
      {10.0 / 256, INFINITY, 37, 0, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.x);
    TileGridOrigin out;
    EXPECT_EQ(grid->FindTilePattern(k.r, k.x, k.y, &out), k.result);
    if (k.result == 1) {
      EXPECT_EQ(out.origin_x, k.ox);
      EXPECT_EQ(out.origin_y, k.oy);
      EXPECT_EQ(out.tile_width, 256);
      EXPECT_EQ(out.extent_y, 10);
      // On success `out.pattern` points at the group's own entry, not at a copy, so it is valid
      // only as long as the group is.
      EXPECT_EQ(out.pattern, grid->GetFirstTilePattern());
    } else if (k.ox == DBL_MAX) {
      // Reached by the row with the unmatched resolution. The infinite row carries 0 as its
      // expected origin and so skips this branch: only its result is checked.
      EXPECT_EQ(out.pattern, nullptr);
      EXPECT_EQ(out.origin_x, DBL_MAX);
    }
  }
  // Unusable sizes: a zero tile width or an absent extent.
  orvanta::MapTiledLayerInfo unusable;
  unusable.name = "g";
  unusable.bbox = {.minx = 0, .miny = 0, .maxx = 1, .maxy = 1};
  MapTiledGroup broken(unusable);
  broken.AddTilePattern(nullptr, "EPSG:4326", 256, 0, 0, 0, 256, 256);
  TileGridOrigin out;
  EXPECT_EQ(broken.FindTilePattern(1.0, 0, 0, &out), 0);
}

TEST(MapModel, ExtentTestsWithAndWithoutSwappedAxes) {
  auto service = Service();
  // Map box x 0..10, y 40..50; the swapped layer stores it as the requests write it.
  MapLayer plain(service.get(), [&] {
    orvanta::MapLayerInfo info;
    info.name = "a";
    info.request.version = "1.3.0";
    info.request.crs = "EPSG:3857";
    info.request.bbox = {.minx = 0, .miny = 40, .maxx = 10, .maxy = 50};
    info.geo_bbox = {.minx = DBL_MAX, .miny = DBL_MAX, .maxx = DBL_MAX, .maxy = DBL_MAX};
    info.min_scale_denominator = DBL_MAX;
    info.max_scale_denominator = DBL_MAX;
    return info;
  }());
  // Describes the same ground as `plain` with the axes exchanged: latitudes 40..50 sit in the x
  // fields and longitudes 0..10 in the y fields, and `swap_xy` says so.
  MapLayer swapped(service.get(), [&] {
    orvanta::MapLayerInfo info;
    info.name = "b";
    info.request.swap_xy = 1;
    info.request.version = "1.3.0";
    info.request.crs = "EPSG:4326";
    info.request.bbox = {.minx = 40, .miny = 0, .maxx = 50, .maxy = 10};
    info.geo_bbox = {.minx = DBL_MAX, .miny = DBL_MAX, .maxx = DBL_MAX, .maxy = DBL_MAX};
    info.min_scale_denominator = DBL_MAX;
    info.max_scale_denominator = DBL_MAX;
    return info;
  }());
  // Both layers are asked in map x/y and have to answer alike, so the exchange is undone inside
  // the layer and callers need not know of it. Boxes that merely touch count as intersecting.
  for (const MapLayer *layer : {&plain, &swapped}) {
    SCOPED_TRACE(layer->GetName());
    EXPECT_TRUE(layer->Intersects(10, 50, 20, 60));  // touches at a corner
    EXPECT_TRUE(layer->Intersects(-5, 45, 0, 46));   // touches along an edge
    EXPECT_FALSE(layer->Intersects(11, 40, 20, 50));
    EXPECT_FALSE(layer->Intersects(0, 51, 10, 60));
    // Only a corner beyond the layer's maximum is pulled in: x 30 becomes 10, while y 45 is
    // already below 50 and stays. For the swapped layer that limit of 10 comes from its stored
    // maximum y.
    double maxx = 30, maxy = 45;
    layer->ClipMaxCorner(&maxx, &maxy);
    EXPECT_EQ(maxx, 10);
    EXPECT_EQ(maxy, 45);
  }
  MapLayer tiled(service.get(), [&] {
    orvanta::MapTiledLayerInfo info;
    info.name = "g";
    info.bbox = {.minx = -10, .miny = -5, .maxx = 10, .maxy = 5};
    return info;
  }());
  // A tiled layer is tested against its group's box, with the same rule: touching at the corner
  // (10, 5) counts, while a box starting at 10.5 is outside.
  EXPECT_TRUE(tiled.Intersects(10, 5, 11, 6));
  EXPECT_FALSE(tiled.Intersects(10.5, 0, 11, 1));
  double maxx = 100, maxy = 1;
  tiled.ClipMaxCorner(&maxx, &maxy);
  EXPECT_EQ(maxx, 10);
  EXPECT_EQ(maxy, 1);
}

using database_fixture::DatabaseSystems;

TEST(MapModel, ChangeCrs) {
  // Any message the database reports fails the test. The database is declared before `systems`,
  // which works on its SQLite handle, so it is also destroyed after it.
  ViewerDatabase database([](MessageKind, const std::string &text) { ADD_FAILURE() << text; });
  database.CreateDatabase();
  DatabaseSystems systems(database.GetSqlite());
  auto v130 = Service("1.3.0");
  auto v111 = Service("1.1.1");
  auto layer13 = Plain(v130.get(), "a", nullptr, "EPSG:3857");
  auto layer11 = Plain(v111.get(), "a", nullptr, "EPSG:3857", "1.1.1");

  // ChangeCrs returns 0 both when the layer already has the system and when the system is unknown,
  // so 0 alone does not tell a caller which it was.
  EXPECT_EQ(layer13->ChangeCrs(systems, "EPSG:3857"), 0);  // already its CRS
  EXPECT_EQ(layer13->GetMinX(), 0);
  EXPECT_EQ(layer13->ChangeCrs(systems, "EPSG:999999"), 0);  // unknown: nothing changes
  EXPECT_STREQ(layer13->GetCrs(), "EPSG:3857");

  // The result is 40..50 and 0..10 degrees although the EPSG:3857 box held the bare numbers 0..10
  // and 40..50, which would be a few metres there. The new box is therefore worked out from the
  // layer's geographic box, not from the box of the system it leaves.
  ASSERT_EQ(layer13->ChangeCrs(systems, "EPSG:4326"), 1);
  EXPECT_STREQ(layer13->GetCrs(), "EPSG:4326");
  EXPECT_TRUE(layer13->IsSwapXY());
  EXPECT_NEAR(layer13->GetMinX(), 40, 1e-9);  // latitudes in the x fields
  EXPECT_NEAR(layer13->GetMaxX(), 50, 1e-9);
  EXPECT_NEAR(layer13->GetMinY(), 0, 1e-9);
  EXPECT_NEAR(layer13->GetMaxY(), 10, 1e-9);
  EXPECT_TRUE(layer13->Intersects(5, 45, 6, 46));  // compared in map x/y

  // The same change for a layer that asks in 1.1.1 keeps longitude in x, so its minimum x is 0 and
  // its maximum y is 50.
  ASSERT_EQ(layer11->ChangeCrs(systems, "EPSG:4326"), 1);
  EXPECT_FALSE(layer11->IsSwapXY());
  EXPECT_NEAR(layer11->GetMinX(), 0, 1e-9);
  EXPECT_NEAR(layer11->GetMaxY(), 50, 1e-9);

  // Going back gives true metres, not the numbers the layer was made with: longitude 10 is 10 x
  // 111319.49 = 1113194.9 and latitude 40 is about 4865942.3.
  ASSERT_EQ(layer11->ChangeCrs(systems, "EPSG:3857"), 1);
  EXPECT_NEAR(layer11->GetMaxX(), 1113194.9079, 0.01);
  EXPECT_NEAR(layer11->GetMinY(), 4865942.2795, 0.01);
}

// The axes are exchanged exactly when the layer itself asks in 1.3.0 for a long-lat EPSG system;
// the version its server's capabilities declare plays no part.
TEST(MapModel, ChangeCrsSwapsByTheRequestVersion) {
  ViewerDatabase database([](MessageKind, const std::string &text) { ADD_FAILURE() << text; });
  database.CreateDatabase();
  DatabaseSystems systems(database.GetSqlite());
  // `capabilities` is the version the service declares and `request` the one the layer asks in;
  // either may be null, for a version not given.
  struct Case {
    const char *capabilities, *request, *crs;
    bool swap;
  };
  const Case cases[] = {
      {"1.3.0", "1.3.0", "EPSG:4326", true},
      {"1.3.0", "1.1.1", "EPSG:4326", false},
      {"1.3.0", "1.1.0", "EPSG:4326", false},
      {"1.3.0", nullptr, "EPSG:4326", false},
      {"1.1.1", "1.3.0", "EPSG:4326", true},
      {nullptr, "1.3.0", "EPSG:4326", true},
      {"1.3.0", "1.3.0", "urn:ogc:def:crs:EPSG::4326", true},
      {"1.3.0", "1.3.0", "EPSG:4258", true},
      {"1.3.0", "1.3.0", "CRS:84", false},
      {"1.3.0", "1.3.0", "EPSG:3857", false},
      {"1.3.0", "1.3.0", "EPSG:32632", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.capabilities ? c.capabilities : "-") + " " + (c.request ? c.request : "-") + " " +
                 c.crs);
    auto service = Service(c.capabilities);
    // EPSG:900913 is the target of no row, so each ChangeCrs is a real change and has to return 1.
    auto layer = Plain(service.get(), "a", nullptr, "EPSG:900913", c.request);
    ASSERT_EQ(layer->ChangeCrs(systems, c.crs), 1);
    EXPECT_EQ(layer->IsSwapXY(), c.swap);
    // the box the requests write: latitudes first when swapped
    double lon = c.swap ? layer->GetMinY() : layer->GetMinX();
    double lat = c.swap ? layer->GetMinX() : layer->GetMinY();
    // These two systems are in metres, so the degrees 0 and 40 do not apply to them; their rows
    // check the swap flag only.
    if (std::strcmp(c.crs, "EPSG:3857") == 0 || std::strcmp(c.crs, "EPSG:32632") == 0) continue;
    EXPECT_NEAR(lon, 0, 1e-6);
    EXPECT_NEAR(lat, 40, 1e-6);
  }
}

// The world layer at full extent in windows of several aspects: every GetMap box stays inside
// the system's area of use (the picture's rest is padding), and a layer in tiles of its own
// box covers every pixel of its box that the view shows, with no tile outside it.
TEST(MapModel, FullExtentRequestsStayInsideTheAreaOfUse) {
  ViewerDatabase database([](MessageKind, const std::string &text) { ADD_FAILURE() << text; });
  database.CreateDatabase();
  DatabaseSystems systems(database.GetSqlite());
  struct System {
    const char *crs;
    double limit_x, limit_y;  // |x|, |y| no request may pass (beside the area's own box)
  };
  const System systems_table[] = {
      {"EPSG:4326", 180.0, 90.0},
      {"EPSG:3857", 20037508.3428, 20048966.11},
      {"EPSG:32632", 834000.0, 9330000.0},
  };
  const int windows[][2] = {{1600, 800}, {1600, 1000}, {1000, 1000}};
  for (const System &sys : systems_table) {
    for (const auto &win : windows) {
      for (bool tiled : {false, true}) {
        SCOPED_TRACE(std::string(sys.crs) + " " + std::to_string(win[0]) + "x" + std::to_string(win[1]) +
                     (tiled ? " tiled" : ""));
        auto service = Service("1.1.1");
        auto layer = std::make_unique<MapLayer>(service.get(), [&] {
          orvanta::MapLayerInfo info = layer_fixture::WorldInfo();
          info.request.tiled = tiled ? 1 : 0;
          info.request.tile_width = info.request.tile_height = tiled ? 256 : 0;
          return info;
        }());
        // The world layer is skipped for EPSG:4326 because ChangeCrs answers 0 when the system is
        // already the layer's own, which would fail the assertion.
        if (std::strcmp(sys.crs, "EPSG:4326") != 0) {
          ASSERT_EQ(layer->ChangeCrs(systems, sys.crs), 1);
        }
        double ax0, ay0, ax1, ay1;
        ASSERT_TRUE(orvanta::CrsAreaBox(systems, sys.crs, &ax0, &ay0, &ax1, &ay1));
        // The area box is itself held against fixed limits first, because the request checks
        // further down use it as their bound.
        EXPECT_LE(ax1, sys.limit_x);
        EXPECT_GE(ax0, -sys.limit_x);
        EXPECT_LE(ay1, sys.limit_y);
        EXPECT_GE(ay0, -sys.limit_y);
        // The full extent as the view makes it: the layer's box fitted to the window.
        const int w = win[0], h = win[1];
        const double bw = layer->GetMaxX() - layer->GetMinX(), bh = layer->GetMaxY() - layer->GetMinY();
        // `r` is map units per pixel. The view is centred on the layer's box and is w * r by h * r
        // units large, so it can reach past the box on one axis: at 0.225 units a pixel, a 1600 x
        // 1000 window spans 360 by 225 units, which is 22.5 more above and below a box 180 high.
        const double r = orvanta::FitExtentRatio(bw, bh, w, h);
        const double cx = layer->GetMinX() + bw / 2, cy = layer->GetMinY() + bh / 2;
        const double minx = cx - w / 2.0 * r, maxx = cx + w / 2.0 * r, miny = cy - h / 2.0 * r, maxy = cy + h / 2.0 * r;
        orvanta::RequestList list;
        const orvanta::RequestOptions options =
            orvanta::AreaRequestOptions(orvanta::RequestOptions(), systems, sys.crs, *layer);
        // At least one request has to come out, or the loop over the list would check nothing and
        // pass.
        ASSERT_GT(orvanta::AddLayerRequests(list, layer.get(), nullptr, nullptr, minx, miny, maxx, maxy, r, w, h,
                                            options),
                  0);
        // Tiles of the layer's own grid sit on whole pixels of their own: within one pixel.
        const double tol = tiled ? r : 1e-6 * (ax1 - ax0);
        // An untiled image has to sit on the view's pixel grid to a millionth of a pixel; a tile
        // may be off by up to one pixel.
        const double grid_tol = tiled ? r : 1e-6 * r;
        long covered = 0;
        for (const auto &q : list) {
          EXPECT_GE(q->GetMinX(), ax0 - tol);
          EXPECT_LE(q->GetMaxX(), ax1 + tol);
          EXPECT_GE(q->GetMinY(), ay0 - tol);
          EXPECT_LE(q->GetMaxY(), ay1 + tol);
          // Each image is registered on the view's pixel grid.
          EXPECT_NEAR(q->GetMinX(), minx + q->GetPixelX() * r, grid_tol);
          // Pixel rows count downwards while map y grows upwards, so the image's top edge is
          // measured from the view's maximum y.
          EXPECT_NEAR(q->GetMaxY(), maxy - q->GetPixelY() * r, grid_tol);
          // The image's width on the map equals its pixel width times the view's ratio, so no
          // image is asked for at another scale than the view's.
          EXPECT_NEAR(q->GetMaxX() - q->GetMinX(), q->GetWidth() * r, 1e-6 * r);
          // Only the part of the image within the window counts: an image 256 pixels wide starting
          // at pixel -100 covers columns 0 to 156.
          const int x0 = std::max(0, q->GetPixelX()), x1 = std::min(w, q->GetPixelX() + q->GetWidth());
          const int y0 = std::max(0, q->GetPixelY()), y1 = std::min(h, q->GetPixelY() + q->GetHeight());
          // The test is needed for an image wholly outside the window: both differences could then
          // be negative, and their product would add a positive area.
          if (x1 > x0 && y1 > y0) covered += static_cast<long>(x1 - x0) * (y1 - y0);
        }
        // Every view pixel wholly inside the area (and the layer's box) has an image over it.
        const double bx0 = std::max(ax0, layer->GetMinX()), bx1 = std::min(ax1, layer->GetMaxX());
        const double by0 = std::max(ay0, layer->GetMinY()), by1 = std::min(ay1, layer->GetMaxY());
        // Counts only columns wholly inside: the left edge is rounded up and the right edge down,
        // so edges at 99.4 and 1500.6 give 1500 - 100 = 1400. The outer maximum turns a box that
        // misses the window into 0 instead of a negative count.
        const long inside_x = std::max(0L, std::min<long>(w, static_cast<long>(std::floor((bx1 - minx) / r))) -
                                               std::max<long>(0, static_cast<long>(std::ceil((bx0 - minx) / r))));
        // Rows run from the top, so the box's maximum y gives the first row and its minimum y the
        // last.
        const long inside_y = std::max(0L, std::min<long>(h, static_cast<long>(std::floor((maxy - by0) / r))) -
                                               std::max<long>(0, static_cast<long>(std::ceil((maxy - by1) / r))));
        // At least, not equal: the images may also cover edge pixels that the rounding above left
        // out.
        EXPECT_GE(covered, inside_x * inside_y);
      }
    }
  }
}

TEST(MapModel, TilePatternOwnsItsCopy) {
  const char *request =
      "request=GetMap&layers=global_mosaic&srs=EPSG:4326&format=image/jpeg&styles=visual&"
      "width=512&height=512&bbox=-180,58,-148,90";
  // The text is put on the heap because the pattern made from it takes it over; this test does not
  // free it itself.
  char *text = static_cast<char *>(std::malloc(std::strlen(request) + 1));
  std::memcpy(text, request, std::strlen(request) + 1);
  hv2_wms_tile_pattern *pattern = hv2_create_wms_tile_pattern(text);
  ASSERT_NE(pattern, nullptr);
  auto service = Service();
  MapLayer layer(service.get(), [&] {
    orvanta::MapTiledLayerInfo info;
    info.name = "g";
    info.bbox = {.minx = -180, .miny = -90, .maxx = 180, .maxy = 90};
    return info;
  }());
  // The numbers follow from the request's box -180,58,-148,90: the top left corner is (-180, 90)
  // and each side is 32 degrees, over 512 pixels.
  layer.GetTiledGroup()->AddTilePattern(pattern, "EPSG:4326", 512, 512, -180, 90, 32, 32);
  hv2_destroy_wms_tile_pattern(pattern);  // the layer keeps its own copy
  layer.GetTiledGroup()->UpdateResolutions();
  const MapTilePattern *kept = layer.GetTiledGroup()->GetFirstTilePattern();
  ASSERT_NE(kept->GetPattern(), nullptr);
  // A tiled layer takes its CRS from its patterns; before the first one is added it has none.
  EXPECT_STREQ(layer.GetCrs(), "EPSG:4326");
  // Read after the caller's pattern was destroyed, so the request text has to come from the copy.
  const std::string text_back = kept->GetRequest();
  EXPECT_NE(text_back.find("layers=global_mosaic"), std::string::npos) << text_back;
  // 32 / 512 = 0.0625 degrees a pixel.
  EXPECT_EQ(layer.GetTiledGroup()->GetResolutions()[0], 32.0 / 512);
}

// A tile pattern that reaches a group another way than the tile service walk (a copy, a
// descriptor built again) is judged there too: sides within 0 ... 4096 pixels are kept, any
// other is refused with the reason, quoting the side as the pattern writes it (or as given),
// and leaves nothing to lay: a group of only refused patterns has no level and no request.
TEST(MapModel, TilePatternSidesBeyondTheBoundAreRefused) {
  auto service = Service();
  struct Case {
    const char *side;   // in the pattern's text
    int given;          // the size given beside it
    const char *quote;  // what the reason quotes; null: accepted
  } cases[] = {
      {"256", 256, nullptr},
      {"4096", 4096, nullptr},
      {"4097", 256, "\"4097\""},
      {"16384", 256, "\"16384\""},
      {"2147483647", 256, "\"2147483647\""},
      {"99999999999", 256, "\"99999999999\""},
      {"-256", 256, "\"-256\""},
      // The text within the bound, the size given beside it not.
      {"256", 4097, "(4097)"},
      {"256", 2147483647, "(2147483647)"},
      {"256", -1, "(-1)"},
  };
  for (const Case &k : cases) {
    // Each row runs twice, once with the side under test as the width and once as the height, the
    // other side staying at 256. This shows that both are judged and that the reason names the
    // right one.
    for (const bool as_width : {true, false}) {
      SCOPED_TRACE(std::string(as_width ? "width " : "height ") + k.side + ", given " + std::to_string(k.given));
      const std::string w = as_width ? k.side : "256", h = as_width ? "256" : k.side;
      const std::string text = "layers=a&width=" + w + "&height=" + h + "&bbox=0,0,256,256";
      char *owned = static_cast<char *>(std::malloc(text.size() + 1));
      ASSERT_NE(owned, nullptr);
      std::memcpy(owned, text.c_str(), text.size() + 1);
      hv2_wms_tile_pattern *pattern = hv2_create_wms_tile_pattern(owned);
      ASSERT_NE(pattern, nullptr);
      MapLayer layer(service.get(), [&] {
        orvanta::MapTiledLayerInfo info;
        info.name = "g";
        info.bbox = {.minx = 0, .miny = 0, .maxx = 256, .maxy = 256};
        return info;
      }());
      MapTiledGroup *group = layer.GetTiledGroup();
      const int gw = as_width ? k.given : 256, gh = as_width ? 256 : k.given;
      // Filled beforehand so that an accepted pattern is seen to clear the text, not merely to
      // leave it alone.
      std::string reason = "left over";
      const bool added = group->AddTilePattern(pattern, "EPSG:3857", gw, gh, 0, 256, 256, 256, &reason);
      // The caller destroys its pattern whether it was accepted or refused: AddTilePattern does
      // not take it over in either case.
      hv2_destroy_wms_tile_pattern(pattern);
      group->UpdateResolutions();
      EXPECT_EQ(added, k.quote == nullptr);
      if (k.quote == nullptr) {
        EXPECT_EQ(reason, "");
        EXPECT_EQ(group->GetTilePatternRefusals(), "");
        ASSERT_NE(group->GetFirstTilePattern(), nullptr);
        EXPECT_EQ(group->GetResolutionsCount(), 1);
        continue;
      }
      EXPECT_NE(reason.find(k.quote), std::string::npos) << reason;
      EXPECT_NE(reason.find(as_width ? "width" : "height"), std::string::npos) << reason;
      EXPECT_NE(reason.find("4096"), std::string::npos) << reason;
      // The group keeps the same reason it gave the caller, closed by a newline, so refusals can
      // be read later even when no reason was asked for at the time.
      EXPECT_EQ(group->GetTilePatternRefusals(), reason + "\n");
      EXPECT_EQ(group->GetFirstTilePattern(), nullptr);
      EXPECT_EQ(group->GetResolutionsCount(), 0);
      RequestList list;
      // With no pattern kept there is no grid to lay, so a view exactly over the layer's box
      // yields no request.
      EXPECT_EQ(AddLayerRequests(list, &layer, nullptr, nullptr, 0, 0, 256, 256, 1.0, 256, 256), 0);
    }
  }
  // Refusals add up a line each; the patterns kept beside them still lay their grid.
  MapLayer layer(service.get(), [&] {
    orvanta::MapTiledLayerInfo info;
    info.name = "g";
    info.bbox = {.minx = 0, .miny = 0, .maxx = 256, .maxy = 256};
    return info;
  }());
  MapTiledGroup *group = layer.GetTiledGroup();
  // The size given beside the text is 128 each time, so "16384" and "-1" are refused for what the
  // text says. The good pattern comes between them to show that a refusal before or after it does
  // no harm.
  for (const char *side : {"16384", "128", "-1"}) {
    const std::string text = std::string("layers=a&width=") + side + "&height=128&bbox=0,0,256,256";
    char *owned = static_cast<char *>(std::malloc(text.size() + 1));
    ASSERT_NE(owned, nullptr);
    std::memcpy(owned, text.c_str(), text.size() + 1);
    hv2_wms_tile_pattern *pattern = hv2_create_wms_tile_pattern(owned);
    ASSERT_NE(pattern, nullptr);
    group->AddTilePattern(pattern, "EPSG:3857", 128, 128, 0, 256, 256, 256);
    hv2_destroy_wms_tile_pattern(pattern);
  }
  group->UpdateResolutions();
  const std::string refusals = group->GetTilePatternRefusals();
  EXPECT_EQ(std::count(refusals.begin(), refusals.end(), '\n'), 2) << refusals;
  // In the order they came.
  EXPECT_LT(refusals.find("\"16384\""), refusals.find('\n')) << refusals;
  // The second reason starts after the first newline, so "-1" being found beyond it shows that the
  // lines follow the order of the adds.
  EXPECT_GT(refusals.find("\"-1\""), refusals.find('\n')) << refusals;
  ASSERT_EQ(group->GetResolutionsCount(), 1);
  RequestList list;
  // The kept pattern has 256 / 128 = 2.0 units a pixel. Asked at that ratio, a window of 128 x 128
  // shows exactly its one tile, hence one request.
  EXPECT_EQ(AddLayerRequests(list, &layer, nullptr, nullptr, 0, 0, 256, 256, 2.0, 128, 128), 1);
}

// Each list answers by index and by walking GetNext from its first entry alike, and an entry
// stays where it is while thousands more are appended (requests and dialogs keep pointers).
TEST(MapModel, ListsAnswerByIndexAndByWalkAlike) {
  auto service = Service();
  auto layer = Plain(service.get());
  constexpr int kCount = 6774;
  std::vector<std::string> names;
  // The names run downwards, from EPSG:100000 on, so a list that sorted its entries would not
  // match them by index.
  for (int i = 0; i < kCount; ++i) names.push_back("EPSG:" + std::to_string(100000 - i));
  MapCrs *first = layer->AddCrs(names[0].c_str());
  ASSERT_NE(first, nullptr);
  first->SetBBox(MapBbox(1, 2, 3, 4));
  // The address is kept, not the text: comparing it after the thousands of adds below shows that
  // the stored name did not move.
  const char *first_name = layer->GetCrsByIndex(0);
  for (int i = 1; i < kCount; ++i) {
    // The loop starts at 1, so there is one style fewer than there are systems.
    layer->AddStyle(names[i].c_str(), nullptr, nullptr);
    ASSERT_NE(layer->AddCrs(names[i].c_str()), nullptr) << i;
  }
  for (const std::string &n : names) EXPECT_EQ(layer->AddCrs(n.c_str()), nullptr);  // all refused
  ASSERT_EQ(layer->GetCrsCount(), kCount);
  EXPECT_EQ(layer->GetCrsByIndex(0), first_name);
  EXPECT_TRUE(layer->HasCrsBBox(names[0].c_str()));
  EXPECT_FALSE(layer->HasCrsBBox(names[1].c_str()));
  int wrong = 0;
  // Mismatches are counted and checked once, so a broken list gives one failure instead of
  // thousands.
  for (int i = 0; i < kCount; ++i) wrong += names[i] == layer->GetCrsByIndex(i) ? 0 : 1;
  EXPECT_EQ(wrong, 0);

  ASSERT_EQ(layer->GetStylesCount(), kCount - 1);
  int index = 0;
  wrong = 0;
  for (const MapStyle *s = layer->GetFirstStyle(); s != nullptr; s = s->GetNext(), ++index) {
    const char *n = nullptr, *t = nullptr, *a = nullptr;
    // `n == s->GetName()` compares addresses: the lookup by index and the walk have to reach the
    // same stored string, not just equal texts.
    wrong += layer->GetStyleByIndex(index, &n, &t, &a) == 1 && n == s->GetName() ? 0 : 1;
  }
  EXPECT_EQ(index, kCount - 1);
  EXPECT_EQ(wrong, 0);

  for (const char *child : {"a", "b", "c"}) layer->AddChildLayer(child, nullptr);
  std::string walked;
  for (const MapChildLayer *c = layer->GetFirstChildLayer(); c != nullptr; c = c->GetNext()) walked += c->GetName();
  EXPECT_EQ(walked, "abc");

  orvanta::MapTiledLayerInfo world;
  world.name = "g";
  world.bbox = {.minx = -180, .miny = -90, .maxx = 180, .maxy = 90};
  MapTiledGroup group(world);
  for (double e : {256.0, 128.0, 64.0}) group.AddTilePattern(nullptr, "EPSG:4326", 256, 256, -180, 90, e, e);
  group.UpdateResolutions();
  ASSERT_EQ(group.GetResolutionsCount(), 3);
  index = 0;
  // The resolution at an index belongs to the pattern at the same place in the walk: 256, 128 and
  // 64 over 256 pixels give 1, 0.5 and 0.25.
  for (const MapTilePattern *p = group.GetFirstTilePattern(); p != nullptr; p = p->GetNext(), ++index)
    EXPECT_EQ(group.GetResolutions()[index], p->GetTileExtentX() / 256);
  EXPECT_EQ(index, 3);
}

}  // namespace
