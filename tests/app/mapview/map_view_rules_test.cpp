// The map view's arithmetic and layer stack: ratio fitting, resolution snapping, scale,
// wheel zoom, CRS codes, grid origins and cells, and the stack's checks and CRS list.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/core/image_request.h"
#include "app/core/map_stack.h"
#include "tests/app/layer_fixture.h"

namespace {

using namespace orvanta;

MapService *NewService(const char *url = "http://h/wms?", const char *title = "T") {
  return new MapService([&] {
    orvanta::MapServiceInfo info = layer_fixture::ServiceInfo(url, title, 2048, "1.3.0");
    info.url_feature_info_get = url;
    info.gml_mime_type = "application/vnd.ogc.gml";
    return info;
  }());
}

MapLayer *NewLayer(MapService *service, const char *name, const char *crs, std::vector<const char *> crs_list = {},
                   double minx = -180, double maxx = 180, double miny = -90, double maxy = 90, int tiled = 0,
                   int tile = 0, int swap = 0) {
  auto *layer = new MapLayer(service, [&] {
    orvanta::MapLayerInfo info =
        layer_fixture::BoxInfo(name, crs, {.minx = minx, .miny = miny, .maxx = maxx, .maxy = maxy}, "1.3.0");
    info.title = name;
    info.queryable = 1;
    info.request.tiled = tiled;
    info.request.tile_width = tile;
    info.request.tile_height = tile;
    info.request.swap_xy = swap;
    return info;
  }());
  for (const char *c : crs_list) layer->AddCrs(c);
  return layer;
}

TEST(ViewArithmetic, RatiosScalesAndSnapping) {
  // Whole world in 800 x 600: the width decides, 180 / 0.45 = 400 <= 600.
  EXPECT_DOUBLE_EQ(FitExtentRatio(360, 180, 800, 600), 0.45);
  EXPECT_DOUBLE_EQ(FitExtentRatio(100, 400, 800, 600), 400.0 / 600);
  // Rubber band 100 x 10 map units in 1000 x 500 pixels: rx fits.
  EXPECT_DOUBLE_EQ(FitRectangleRatio(100, 10, 1000, 500), 0.1);
  EXPECT_DOUBLE_EQ(FitRectangleRatio(10, 100, 1000, 500), 0.2);

  struct Snap {
    double x, want;
  };
  const std::vector<double> levels = {1000, 500, 250};
  for (const Snap &s :
       {Snap{600, 1000}, Snap{500, 500}, Snap{100, 250}, Snap{5000, 1000}, Snap{250, 250}, Snap{499.9, 500}}) {
    EXPECT_DOUBLE_EQ(SnapResolution(levels, s.x), s.want) << s.x;
  }
  EXPECT_DOUBLE_EQ(SnapResolution({}, 7.5), 7.5);

  EXPECT_EQ(ScaleDenominator(true, 1.0, 1000), static_cast<int>(111319.4907932455 / 0.28));
  EXPECT_EQ(ScaleDenominator(false, 1000.0, 1000), static_cast<int>(1000 / 0.28));
  EXPECT_EQ(ScaleDenominator(false, 1e300, 10), 0);  // out of int range: no undefined cast

  EXPECT_DOUBLE_EQ(WheelRatio(1.0, -3), 0.925);
  EXPECT_DOUBLE_EQ(WheelRatio(1.0, 3), 1.0 / 0.925);
  EXPECT_DOUBLE_EQ(WheelRatio(2.0, 0), 2.0);
  // Runaway gestures keep a positive, finite ratio.
  for (int t : {-40, -1000, 40, 1000, INT_MIN + 1}) {
    const double r = WheelRatio(1.0, t);
    EXPECT_GT(r, 0.0) << t;
    EXPECT_LT(r, 1e6) << t;
  }
}

TEST(ViewArithmetic, SridFromCrs) {
  struct Case {
    const char *text;
    int srid;
  };
  for (const Case &c :
       {Case{"EPSG:4326", 4326}, Case{"CRS:84", 4326}, Case{"urn:ogc:def:crs:EPSG::3857", 3857}, Case{"EPSG", -1},
        Case{"EPSG:", -1}, Case{"EPSG:32632x", -1}, Case{"a:b:-5", -1}, Case{"AUTO:42001", -1}}) {
    EXPECT_EQ(GetSridFromCrs(c.text), c.srid) << c.text;
  }
  EXPECT_EQ(GetSridFromCrs(nullptr), -1);
}


TEST(RequestGrids, OriginsAndCells) {
  struct Case {
    double a, c, step, want;
  };
  for (const Case &k : {Case{0, 1000.5, 256, 768}, Case{0, 1024, 256, 768}, Case{2000, 1000.5, 256, 1232},
                        Case{0, 0, 256, 0}, Case{-1e12, 1e12, 256, 1e12 - 256}}) {
    double a = k.a, b = k.a;
    SnapGridOrigin(&a, &b, k.c, k.c, k.step, k.step);
    EXPECT_NEAR(a, k.want, 1e-3) << k.a << " -> " << k.c;
    EXPECT_NEAR(b, k.want, 1e-3);
  }

  // 3 x 2 cells of 100 x 100 pixels at ratio 1, bottom row first.
  RequestGrid grid(0, 0, 300, 200, 0, 0, 100, 100, 0, 200, 300, 200, 100, 100);
  grid.Fill(300, 200);
  ASSERT_EQ(grid.GetCells().size(), 6u);
  const int want[6][4] = {{0, 0, 0, 100}, {0, 1, 100, 100}, {0, 2, 200, 100},
                          {1, 0, 0, 0},   {1, 1, 100, 0},   {1, 2, 200, 0}};
  for (int i = 0; i < 6; ++i) {
    const RequestGridCell &c = grid.GetCells()[i];
    EXPECT_EQ(c.row, want[i][0]);
    EXPECT_EQ(c.column, want[i][1]);
    EXPECT_EQ(c.pixel_x, want[i][2]);
    EXPECT_EQ(c.pixel_y, want[i][3]);
    EXPECT_DOUBLE_EQ(c.minx, c.column * 100.0);
    EXPECT_DOUBLE_EQ(c.maxy, (c.row + 1) * 100.0);
  }
  // A tile of any side a document may give: no overflow of the pixel positions (the sanitizers
  // check), no cell for a tile larger than a picture can be, nor for a cell beyond the pixels
  // a picture can number.
  const struct {
    int side;
    std::size_t cells;
  } sides[] = {{256, 4}, {32768, 4}, {32769, 0}, {1 << 24, 0}, {INT_MAX, 0}, {-256, 0}, {0, 0}};
  for (const auto &s : sides) {
    SCOPED_TRACE(s.side);
    RequestGrid big(0, 0, 2, 2, 0, 0, 1, 1, 0, 2, 2, 2, s.side, s.side);
    big.Fill(2, 2);
    EXPECT_EQ(big.GetCells().size(), s.cells);
    for (const RequestGridCell &c : big.GetCells()) {
      EXPECT_EQ(c.pixel_x, static_cast<long long>(c.column) * s.side);
      EXPECT_EQ(c.pixel_y, 2 - static_cast<long long>(c.row + 1) * s.side);
    }
  }
  // Far columns of a grid of the largest tiles: beyond the pixels a picture numbers, not made.
  RequestGrid wide(0, 0, 1e6, 1, 0, 0, 1, 1, 0, 1, 1000000, 1, 32768, 1);
  wide.Fill(1e6, 1);
  EXPECT_LT(wide.GetCells().size(), 1000000u);
  for (const RequestGridCell &c : wide.GetCells()) EXPECT_EQ(c.pixel_x, static_cast<long long>(c.column) * 32768);
  // A step that does not advance gives no cells instead of an endless walk.
  RequestGrid stuck(0, 0, 1, 1, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1);
  stuck.Fill(1, 1);
  EXPECT_TRUE(stuck.GetCells().empty());
}

TEST(RequestGrids, LayerRequests) {
  MapService *service = NewService();
  service->AddRef();
  std::unique_ptr<MapLayer> whole(NewLayer(service, "whole", "EPSG:3857", {}, -1e4, 1e4, -1e4, 1e4));
  RequestList list;
  EXPECT_EQ(AddLayerRequests(list, whole.get(), nullptr, nullptr, 0, 0, 800, 600, 1.0, 800, 600), 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->GetPixelX(), 0);
  EXPECT_EQ(list[0]->GetPixelY(), 0);
  EXPECT_EQ(list[0]->GetWidth(), 800);
  EXPECT_EQ(list[0]->GetHeight(), 600);
  EXPECT_DOUBLE_EQ(list[0]->GetMaxX(), 800);
  EXPECT_DOUBLE_EQ(list[0]->GetMaxY(), 600);
  EXPECT_FALSE(list[0]->IsTile());
  EXPECT_TRUE(list[0]->IsWaiting());
  EXPECT_FALSE(list[0]->IsReady());
  EXPECT_STREQ(list[0]->GetCrs(), "EPSG:3857");

  // Viewer tiles of 256 px whose box starts at (0, 0), view from x = 1000.5: the first column
  // starts at 768, 232 pixels left of the window; nothing at or beyond the layer's maxx 1800.
  std::unique_ptr<MapLayer> tiled(NewLayer(service, "tiled", "EPSG:3857", {}, 0, 1800, 0, 5000, 1, 256));
  list.clear();
  const int n = AddLayerRequests(list, tiled.get(), nullptr, nullptr, 1000.5, 0, 2000.5, 600, 1.0, 1000, 600);
  ASSERT_GT(n, 0);
  EXPECT_DOUBLE_EQ(list[0]->GetMinX(), 768);
  EXPECT_EQ(list[0]->GetPixelX(), -232);
  EXPECT_EQ(list[0]->GetPixelY(), 600 - 256);
  for (const auto &r : list) EXPECT_LT(r->GetMinX(), 1800);
  EXPECT_EQ(n, 5 * 3);  // columns 768 ... 1792 (< 1800); rows 0, 256, 512
  // The last column asks only for the layer's box: 8 pixels up to 1800, drawn where the
  // column starts; the others keep the whole tile.
  for (const auto &r : list) {
    const bool last = r->GetMinX() == 1792;
    EXPECT_EQ(r->GetWidth(), last ? 8 : 256) << r->GetMinX();
    EXPECT_DOUBLE_EQ(r->GetMaxX(), last ? 1800 : r->GetMinX() + 256) << r->GetMinX();
    EXPECT_EQ(r->GetPixelX(), -232 + static_cast<int>(r->GetMinX() - 768)) << r->GetMinX();
  }

  // The top row stops at the box's maxy too, keeping its bottom edge on screen: a box up to
  // 600.5 at r = 2 in a view of 0..1000 x 0..600 map units (500 x 300 pixels).
  std::unique_ptr<MapLayer> low(NewLayer(service, "low", "EPSG:3857", {}, 0, 300, 0, 600.5, 1, 256));
  list.clear();
  ASSERT_EQ(AddLayerRequests(list, low.get(), nullptr, nullptr, 0, 0, 1000, 600, 2.0, 500, 300), 1 * 2);
  EXPECT_EQ(list[0]->GetHeight(), 256);
  EXPECT_EQ(list[0]->GetWidth(), 150);  // 300 map units at 2 a pixel
  EXPECT_EQ(list[1]->GetHeight(), 44);  // floor((600.5 - 512) / 2): whole pixels inside the box
  EXPECT_DOUBLE_EQ(list[1]->GetMaxY(), 512 + 88);
  EXPECT_EQ(list[1]->GetPixelY() + list[1]->GetHeight(), list[0]->GetPixelY());
  low.reset();

  // Swapped axes: the stored box is (y range, x range); the grid starts at the map's x.
  std::unique_ptr<MapLayer> swapped(NewLayer(service, "sw", "EPSG:4326", {}, -90, 90, -180, 180, 1, 256, 1));
  list.clear();
  ASSERT_GT(AddLayerRequests(list, swapped.get(), nullptr, nullptr, -180, -90, 180, 90, 1.0, 360, 180), 0);
  EXPECT_DOUBLE_EQ(list[0]->GetMinX(), -180);
  EXPECT_DOUBLE_EQ(list[0]->GetMinY(), -90);

  EXPECT_EQ(AddLayerRequests(list, whole.get(), nullptr, nullptr, 0, 0, 1, 1, 0.0, 800, 600), 0);
  whole.reset();
  tiled.reset();
  swapped.reset();
  service->Release();
  delete service;
}

TEST(LayerStack, ChecksOrderAndServices) {
  MapStack stack;
  MapService *s1 = stack.AddService(NewService("http://a/wms?"));
  EXPECT_EQ(stack.AddService(NewService("http://a/wms?")), s1);  // equal: the first is kept
  MapService *s2 = stack.AddService(NewService("http://b/wms?", "B"));
  EXPECT_NE(s1, s2);

  MapLayer *a = NewLayer(s1, "a", "EPSG:4326", {"EPSG:4326", "EPSG:3857"}, 0, 10, 0, 5);
  EXPECT_FALSE(stack.CheckNewLayer(a).duplicate);
  stack.PushLayer(a);
  std::unique_ptr<MapLayer> again(NewLayer(s1, "a", "EPSG:4326", {"EPSG:4326", "EPSG:3857"}, 0, 10, 0, 5));
  EXPECT_TRUE(stack.CheckNewLayer(again.get()).duplicate);
  again.reset();

  MapLayer *b = NewLayer(s2, "b", "EPSG:3857", {"EPSG:3857", "EPSG:32632"}, -5, 3, 2, 20);
  NewLayerCheck check = stack.CheckNewLayer(b);
  EXPECT_FALSE(check.duplicate);
  EXPECT_TRUE(check.different_crs);
  EXPECT_FALSE(check.different_zoom);
  stack.PushLayer(b);
  EXPECT_EQ(stack.CountLayers(), 2);
  EXPECT_EQ(stack.GetNewest(), b);
  EXPECT_EQ(stack.GetOldest(), a);
  EXPECT_STREQ(stack.GetMapCrs(), "EPSG:4326");  // the oldest layer's

  stack.BuildMapCrsList();
  std::vector<std::string> names;
  for (MapCrs *c = stack.GetFirstMapCrs(); c != nullptr; c = c->GetNext()) names.push_back(c->GetName());
  EXPECT_EQ(names, std::vector<std::string>({"EPSG:3857"}));

  double x0, y0, x1, y1;
  ASSERT_TRUE(stack.GetFullBox(&x0, &y0, &x1, &y1));
  EXPECT_DOUBLE_EQ(x0, -5);
  EXPECT_DOUBLE_EQ(y0, 0);
  EXPECT_DOUBLE_EQ(x1, 10);
  EXPECT_DOUBLE_EQ(y1, 20);

  // Reorder: b at the bottom.
  stack.ClearLayerList();
  stack.AppendLayer(a);
  stack.AppendLayer(b);
  EXPECT_EQ(stack.GetNewest(), a);
  EXPECT_EQ(stack.GetOldest(), b);
  EXPECT_STREQ(stack.GetMapCrs(), "EPSG:3857");

  stack.SetCurrentLayer(b);
  stack.RemoveLayer(b);  // the only layer of s2: the service goes too
  EXPECT_EQ(stack.GetCurrentLayer(), nullptr);
  EXPECT_EQ(stack.CountLayers(), 1);
  EXPECT_EQ(stack.GetFirstService(), s1);
  EXPECT_EQ(s1->GetNext(), nullptr);
  names.clear();
  for (MapCrs *c = stack.GetFirstMapCrs(); c != nullptr; c = c->GetNext()) names.push_back(c->GetName());
  EXPECT_EQ(names, std::vector<std::string>({"EPSG:4326", "EPSG:3857"}));

  stack.RemoveLayer(a);
  EXPECT_EQ(stack.CountLayers(), 0);
  EXPECT_EQ(stack.GetFirstService(), nullptr);
  EXPECT_EQ(stack.GetMapCrs(), nullptr);
  EXPECT_FALSE(stack.GetFullBox(&x0, &y0, &x1, &y1));
  EXPECT_TRUE(stack.GetAllowedResolutions().empty());
}

}  // namespace
