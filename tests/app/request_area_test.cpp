// No request of the view leaves the map system's area of use, whatever the view's width: views of
// 1.0 to 1.2 times the world, centred at 0 and at 170 E, in EPSG:4326 and EPSG:3857, over a layer
// drawn in one piece, one cut into cells of its service's largest image, one in the viewer's
// tiles and a tile service's grid whose tiles do not meet the area's edge. The areas are
// pyproj's (the EPSG area of use, reprojected with 21 points a side).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/core/image_request.h"
#include "tests/app/layer_fixture.h"

namespace {

using namespace orvanta;

struct Area {
  const char *crs;
  double minx, miny, maxx, maxy;
  double centre_170e;  // the map x of 170 degrees east
};

// pyproj: CRS(crs).area_of_use, Transformer.transform_bounds(..., densify_pts=21).
constexpr Area kAreas[] = {
    {"EPSG:4326", -180.0, -90.0, 180.0, 90.0, 170.0},
    {"EPSG:3857", -20037508.342789244, -20048966.104014594, 20037508.342789244, 20048966.104014594, 18924313.434856508},
};

std::unique_ptr<MapLayer> PlainLayer(MapService *service, const Area &area, int tile) {
  MapLayerInfo info;
  info.name = "plain";
  info.title = "plain";
  info.request.tiled = tile > 0 ? 1 : 0;
  info.request.tile_width = tile;
  info.request.tile_height = tile;
  info.request.version = "1.1.1";
  info.request.format = "image/png";
  info.request.crs = area.crs;
  info.request.bbox = {.minx = area.minx, .miny = area.miny, .maxx = area.maxx, .maxy = area.maxy};
  info.geo_bbox = {.minx = -180, .miny = -90, .maxx = 180, .maxy = 90};
  info.min_scale_denominator = DBL_MAX;
  info.max_scale_denominator = DBL_MAX;
  return std::make_unique<MapLayer>(service, info);
}

// A tile service's group whose one level has the view's ratio, its grid laid from the area's
// lower-left corner in tiles of 256 pixels: 360 degrees are no whole number of them.
std::unique_ptr<MapLayer> TileServiceLayer(MapService *service, const Area &area, double r) {
  std::string request = std::string("request=GetMap&layers=tiles&srs=") + area.crs +
                        "&format=image/png&styles=&width=256&height=256&bbox=0,0,1,1";
  char *text = static_cast<char *>(std::malloc(request.size() + 1));
  std::memcpy(text, request.c_str(), request.size() + 1);
  hv2_wms_tile_pattern *pattern = hv2_create_wms_tile_pattern(text);
  if (pattern == nullptr) return nullptr;
  auto layer = std::make_unique<MapLayer>(service, [&] {
    MapTiledLayerInfo info;
    info.name = "tiles";
    info.title = "Tiles";
    info.bbox = {.minx = area.minx, .miny = area.miny, .maxx = area.maxx, .maxy = area.maxy};
    return info;
  }());
  layer->GetTiledGroup()->AddTilePattern(pattern, area.crs, 256, 256, area.minx, area.miny, 256 * r, 256 * r);
  hv2_destroy_wms_tile_pattern(pattern);
  layer->GetTiledGroup()->UpdateResolutions();
  return layer;
}

TEST(RequestArea, NoRequestLeavesTheAreaOfUse) {
  std::unique_ptr<MapService> service(new MapService(layer_fixture::ServiceInfo("http://127.0.0.1/wms?", "T")));
  constexpr int kWidth = 1000, kHeight = 500;
  int checked = 0;
  for (const Area &area : kAreas) {
    const double world = area.maxx - area.minx;
    for (const double times : {1.0, 1.05, 1.1, 1.15, 1.2})
      for (const double centre : {0.0, area.centre_170e})
        for (const char *kind : {"one piece", "cells of 256", "viewer tiles", "tile service"}) {
          SCOPED_TRACE(std::string(area.crs) + " " + std::to_string(times) + " x the world at " +
                       std::to_string(centre) + ", " + kind);
          const double r = world * times / kWidth;
          const double minx = centre - r * kWidth / 2, maxx = centre + r * kWidth / 2;
          const double miny = -r * kHeight / 2, maxy = r * kHeight / 2;
          std::unique_ptr<MapLayer> layer;
          RequestOptions options;
          options.for_view = true;
          if (std::strcmp(kind, "tile service") == 0) {
            layer = TileServiceLayer(service.get(), area, r);
          } else {
            layer = PlainLayer(service.get(), area, std::strcmp(kind, "viewer tiles") == 0 ? 256 : 0);
            if (std::strcmp(kind, "cells of 256") == 0) options.max_width = options.max_height = 256;
          }
          ASSERT_NE(layer, nullptr);
          options.has_area = true;
          options.area_minx = area.minx;
          options.area_miny = area.miny;
          options.area_maxx = area.maxx;
          options.area_maxy = area.maxy;
          if (std::strcmp(kind, "viewer tiles") == 0) {
            options.has_box = true;
            options.box_minx = area.minx;
            options.box_miny = area.miny;
            options.box_maxx = area.maxx;
            options.box_maxy = area.maxy;
          }
          RequestList list;
          AddLayerRequests(list, layer.get(), nullptr, nullptr, minx, miny, maxx, maxy, r, kWidth, kHeight, options);
          EXPECT_FALSE(list.empty());
          const double eps = 1e-9 * world;
          for (const auto &q : list) {
            const std::string at = "[" + std::to_string(q->GetMinX()) + "," + std::to_string(q->GetMinY()) + "," +
                                   std::to_string(q->GetMaxX()) + "," + std::to_string(q->GetMaxY()) + "]";
            EXPECT_GE(q->GetMinX(), area.minx - eps) << at;
            EXPECT_LE(q->GetMaxX(), area.maxx + eps) << at;
            EXPECT_GE(q->GetMinY(), area.miny - eps) << at;
            EXPECT_LE(q->GetMaxY(), area.maxy + eps) << at;
            EXPECT_LT(q->GetMinX(), area.maxx) << at;
            EXPECT_GE(q->GetWidth(), 1) << at;
            EXPECT_GE(q->GetHeight(), 1) << at;
            ++checked;
          }
        }
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
