// The viewer's own tiles of a layer (a layer asked for in tiles of its box) over generated views:
// no tile reaches beyond the layer's box on any side, each is whole pixels of the view's ratio,
// no two overlap, and together they cover every point of the view inside the box that lies a
// pixel or more from the box's edge.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "app/core/image_request.h"

namespace {

using namespace orvanta;

struct Box {
  double minx, miny, maxx, maxy;
};

std::unique_ptr<MapLayer> TiledLayer(MapService *service, const Box &box, int tile) {
  MapLayerInfo info;
  info.name = "tiled";
  info.title = "tiled";
  info.request.tiled = 1;
  info.request.tile_width = tile;
  info.request.tile_height = tile;
  info.request.version = "1.1.1";
  info.request.format = "image/png";
  info.request.crs = "EPSG:4326";
  info.request.bbox = {.minx = box.minx, .miny = box.miny, .maxx = box.maxx, .maxy = box.maxy};
  info.geo_bbox = info.request.bbox;
  info.min_scale_denominator = DBL_MAX;
  info.max_scale_denominator = DBL_MAX;
  return std::make_unique<MapLayer>(service, info);
}

MapService *NewService() {
  MapServiceInfo info;
  info.version = "1.1.1";
  info.name = "WMS";
  info.title = "T";
  info.url_map_get = "http://127.0.0.1/wms?";
  return new MapService(info);
}

struct View {
  Box extent;
  double ratio;
  int width, height;
};

// Checks the tiles of one view; `box` is the box they must keep to. Returns the failures' text.
std::string CheckTiles(const RequestList &list, const Box &box, const View &view, std::mt19937 &random) {
  std::string failures;
  const double r = view.ratio;
  const double eps =
      1e-9 * std::max({std::fabs(box.minx), std::fabs(box.maxx), std::fabs(box.miny), std::fabs(box.maxy), 1.0});
  for (const auto &q : list) {
    const std::string at = " [" + std::to_string(q->GetMinX()) + "," + std::to_string(q->GetMinY()) + "," +
                           std::to_string(q->GetMaxX()) + "," + std::to_string(q->GetMaxY()) + "]";
    if (q->GetMinX() < box.minx - eps || q->GetMaxX() > box.maxx + eps || q->GetMinY() < box.miny - eps ||
        q->GetMaxY() > box.maxy + eps)
      failures += "tile leaves the box" + at + "\n";
    if (q->GetWidth() < 1 || q->GetHeight() < 1) failures += "empty tile" + at + "\n";
    if (std::fabs(q->GetMaxX() - q->GetMinX() - q->GetWidth() * r) > 1e-6 * r ||
        std::fabs(q->GetMaxY() - q->GetMinY() - q->GetHeight() * r) > 1e-6 * r)
      failures += "tile is not whole pixels" + at + "\n";
    // where it is drawn: its upper-left corner's view pixel, to the pixel the grid truncates to
    const double px = (q->GetMinX() - view.extent.minx) / r;
    const double py = (view.extent.maxy - q->GetMaxY()) / r;
    if (std::fabs(px - q->GetPixelX()) >= 1.0 || std::fabs(py - q->GetPixelY()) >= 1.0)
      failures += "tile drawn off its place" + at + "\n";
  }
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t j = i + 1; j < list.size(); ++j) {
      const auto &a = *list[i];
      const auto &b = *list[j];
      const double ox = std::min(a.GetMaxX(), b.GetMaxX()) - std::max(a.GetMinX(), b.GetMinX());
      const double oy = std::min(a.GetMaxY(), b.GetMaxY()) - std::max(a.GetMinY(), b.GetMinY());
      if (ox > 1e-6 * r && oy > 1e-6 * r) failures += "tiles overlap\n";
    }
  // Points of the view inside the box, a pixel or more from its edge, are all drawn.
  const Box inner{std::max(box.minx + r, view.extent.minx), std::max(box.miny + r, view.extent.miny),
                  std::min(box.maxx - r, view.extent.maxx), std::min(box.maxy - r, view.extent.maxy)};
  if (inner.minx < inner.maxx && inner.miny < inner.maxy) {
    std::uniform_real_distribution<double> ux(inner.minx, inner.maxx), uy(inner.miny, inner.maxy);
    for (int k = 0; k < 64; ++k) {
      const double x = ux(random), y = uy(random);
      bool covered = false;
      for (const auto &q : list)
        covered = covered || (q->GetMinX() <= x && x <= q->GetMaxX() && q->GetMinY() <= y && y <= q->GetMaxY());
      if (!covered) failures += "point " + std::to_string(x) + "," + std::to_string(y) + " not drawn\n";
    }
  }
  return failures;
}

TEST(ViewerTiles, StayInsideTheLayersBox) {
  MapService *service = NewService();
  service->AddRef();
  // The demo's tiled layer at full extent in a 1000 x 650 window (the view's box runs past the
  // layer's Mercator limit of 85.0511 degrees).
  const Box world{-180, -85.0511287798066, 180, 85.0511287798066};
  {
    std::unique_ptr<MapLayer> layer = TiledLayer(service, world, 512);
    const double r = 360.0 / 789;
    const View view{{-180, -85.0511287798066, -180 + 1000 * r, -85.0511287798066 + 650 * r}, r, 1000, 650};
    RequestList list;
    ASSERT_GT(AddLayerRequests(list, layer.get(), nullptr, nullptr, view.extent.minx, view.extent.miny,
                               view.extent.maxx, view.extent.maxy, r, view.width, view.height),
              0);
    std::mt19937 random(7);
    EXPECT_EQ(CheckTiles(list, world, view, random), "");
    for (const auto &q : list) EXPECT_LE(q->GetMaxY(), 85.0511287798066) << q->GetMinX();
  }

  std::mt19937 random(20261229);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int tiles[] = {64, 256, 512, 1024};
  for (int n = 0; n < 300; ++n) {
    SCOPED_TRACE("case " + std::to_string(n));
    const double scale = std::pow(10.0, -2 + 8 * unit(random));
    Box box{(unit(random) - 0.5) * scale, (unit(random) - 0.5) * scale, 0, 0};
    box.maxx = box.minx + (0.01 + unit(random)) * scale;
    box.maxy = box.miny + (0.01 + unit(random)) * scale;
    const int w = 50 + static_cast<int>(unit(random) * 1500), h = 50 + static_cast<int>(unit(random) * 1000);
    const double r = (box.maxx - box.minx) / w * std::pow(10.0, unit(random) * 2 - 1);
    // a view anywhere over the box, sometimes wholly around it
    const double vx = box.minx + (unit(random) - 0.7) * (box.maxx - box.minx);
    const double vy = box.miny + (unit(random) - 0.7) * (box.maxy - box.miny);
    const View view{{vx, vy, vx + w * r, vy + h * r}, r, w, h};
    std::unique_ptr<MapLayer> layer = TiledLayer(service, box, tiles[n % 4]);
    RequestOptions options;
    Box keep = box;
    if (n % 3 == 0) {
      // the box given by the caller (reprojected and cut to the area of use) instead of the layer's
      options.has_box = true;
      keep = Box{box.minx + 0.1 * (box.maxx - box.minx), box.miny + 0.2 * (box.maxy - box.miny), box.maxx,
                 box.maxy - 0.05 * (box.maxy - box.miny)};
      options.box_minx = keep.minx;
      options.box_miny = keep.miny;
      options.box_maxx = keep.maxx;
      options.box_maxy = keep.maxy;
    }
    RequestList list;
    AddLayerRequests(list, layer.get(), nullptr, nullptr, view.extent.minx, view.extent.miny, view.extent.maxx,
                     view.extent.maxy, r, w, h, options);
    EXPECT_EQ(CheckTiles(list, keep, view, random), "");
  }
  service->Release();
  delete service;
}

}  // namespace
