// The layer metadata page: number forms, optional rows, styles and tile patterns.
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>

#include "app/core/layer_info.h"
#include "app/core/map_model.h"

namespace {

using orvanta::MapLayer;
using orvanta::MapService;

// The lambda fills the info and the service is built from it in place. The arguments are what the
// tests vary: a null `tile_get` leaves the plain page without a GetTileService request, and a size
// of -1 leaves its row empty.
std::unique_ptr<MapService> Service(const char *tile_get, int max_width, int max_height) {
  return std::make_unique<MapService>([&] {
    orvanta::MapServiceInfo info;
    info.version = "1.3.0";
    info.name = "WMS";
    // Holds '<', '>' and '&', so the page must write it as "A &lt;b&gt; &amp; title".
    info.title = "A <b> & title";
    info.abstract = "abs";
    // Set for both tests, so a page without the tile service section cannot owe that to missing
    // names.
    info.tile_service_name = "TS";
    info.tile_service_title = "Tiles";
    info.url_map_get = "http://h/map?";
    info.url_tile_service_get = tile_get;
    info.contact_person = "Ann";
    info.city = "Town";
    info.layer_limit = 3;
    info.max_width = max_width;
    info.max_height = max_height;
    return info;
  }());
}

// '&' as the page writes it
std::string Escaped(std::string text) {
  // The search resumes one past the '&' just written, since "&amp;" starts with one itself and
  // would otherwise match forever. "a&b" is hit at 1, becomes "a&amp;b", and the next search
  // starts at 2.
  for (std::size_t at = text.find('&'); at != std::string::npos; at = text.find('&', at + 1))
    text.replace(at, 1, "&amp;");
  return text;
}

std::size_t Count(const std::string &text, const std::string &what) {
  std::size_t n = 0;
  // Steps on by one character, so overlapping matches would count too: "aa" is found twice in
  // "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(LayerInfo, NumberForms) {
  // Only positive numbers get a text; 0 and -1 both stand for "not given" and leave the cell
  // empty.
  struct Int {
    int value;
    const char *text;
  } ints[] = {{1, "1"}, {2048, "2048"}, {0, ""}, {-1, ""}};
  for (const auto &k : ints) EXPECT_EQ(orvanta::InfoInteger(k.value), k.text) << k.value;
  struct Real {
    double value;
    // A coordinate has six decimals. A scale drops its fraction and must then lie within 1 and the
    // largest int: 1.9 gives "1", 0.5 falls to 0 and gives nothing, 2147483647.5 still fits, and
    // 2147483648.0 is one too many.
    const char *coordinate, *scale;
  } reals[] = {{0.5, "0.500000", ""},
               {1.9, "1.900000", "1"},
               {-12.25, "-12.250000", ""},
               {2147483647.5, "2147483647.500000", "2147483647"},
               {2147483648.0, "2147483648.000000", ""}};
  for (const auto &k : reals) {
    EXPECT_EQ(orvanta::InfoCoordinate(k.value), k.coordinate) << k.value;
    EXPECT_EQ(orvanta::InfoScale(k.value), k.scale) << k.value;
  }
  const std::string huge = orvanta::InfoCoordinate(DBL_MAX);  // written out in full
  // DBL_MAX, about 1.8e308, has 309 digits before the point; the point and six decimals add 7, so
  // the text is 316 characters long and a short fixed buffer could not hold it.
  EXPECT_EQ(huge.size(), 309u + 7u);
  EXPECT_EQ(huge.substr(0, 6), "179769");
  EXPECT_EQ(huge.substr(huge.size() - 7), ".000000");
  // Converting a double this large to int is undefined in C++, so the range has to be tested
  // before any cast.
  EXPECT_EQ(orvanta::InfoScale(DBL_MAX), "");
}

TEST(LayerInfo, PlainLayerPage) {
  // Declared before the layers, which get only its raw pointer, so it is destroyed after them.
  auto service = Service(nullptr, -1, 4000);
  MapLayer layer(service.get(), [&] {
    orvanta::MapLayerInfo info;
    info.name = "roads";
    info.title = "R<1> & co";
    info.queryable = 1;
    info.request.swap_xy = 1;
    info.request.version = "1.3.0";
    info.request.style_name = "a";
    info.request.format = "image/png";
    info.request.crs = "EPSG:4326";
    // Latitude comes first here, as `swap_xy` says, while `geo_bbox` below has longitude first:
    // latitude 30 to 60 is x in this box and y in that one.
    info.request.bbox = {.minx = 30, .miny = -10, .maxx = 60, .maxy = 20};
    info.geo_bbox = {.minx = -10, .miny = 30, .maxx = 20, .maxy = 60};
    info.min_scale_denominator = DBL_MAX;
    // Expected as 50000, since the fraction is cut off; rounding would give 50001.
    info.max_scale_denominator = 50000.7;
    return info;
  }());
  layer.AddCrs("EPSG:4326");
  layer.AddStyle("a", "A", nullptr);
  layer.AddStyle("b", "B", "second");
  const std::string page = orvanta::BuildLayerInfoPage(layer);
  // Searching backwards from position 0 can match only at the very start, so this checks a prefix.
  EXPECT_EQ(page.rfind("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><html><head>", 0), 0u);
  EXPECT_NE(page.find("<title>WMS Metadata</title></head><body bgcolor=\"#f8f8e8\"><h2>Service info</h2>\n<table>\n"),
            std::string::npos);
  // the server's texts are shown as text, never read as markup
  EXPECT_NE(page.find("<tr><td><b>Title</b></td><td>A &lt;b&gt; &amp; title</td></tr>\n"), std::string::npos);
  EXPECT_NE(page.find("<tr><td><b>Title</b></td><td>R&lt;1&gt; &amp; co</td></tr>\n"), std::string::npos);
  // This piece occurs in the service's title only if its markup was left unescaped.
  EXPECT_EQ(page.find("<b> &"), std::string::npos);
  EXPECT_NE(page.find("<tr><td><b>GET</b></td><td><a href=\"http://h/map?\">http://h/map?</a></td></tr>\n"),
            std::string::npos);
  EXPECT_EQ(page.find("GetTileService"), std::string::npos);
  // No GetFeatureInfo address was given, yet the row stays, with an empty link.
  EXPECT_NE(page.find("<tr><td>Request</td><td><b>GetFeatureInfo</b></td></tr>\n"
                      "<tr><td><b>GET</b></td><td><a href=\"\"></a></td></tr>\n"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><td><b>Max Width</b></td><td></td></tr>\n<tr><td><b>Max Height</b></td><td>4000</td>"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><td><b>Layer Limit</b></td><td>3</td></tr>\n"), std::string::npos);
  EXPECT_NE(page.find("<tr><td><b>Opaque</b></td><td>no</td></tr>\n<tr><td><b>Queryable</b></td><td>yes</td>"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><td><b>Tiled</b></td><td>no</td></tr>\n"), std::string::npos);
  EXPECT_NE(page.find("<tr><td><b>North Latitude</b></td><td>60.000000</td></tr>\n"
                      "<tr><td><b>South Latitude</b></td><td>30.000000</td></tr>\n"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><td><b>Min Scale Denominator</b></td><td></td></tr>\n"
                      "<tr><td><b>Max Scale Denominator</b></td><td>50000</td></tr>\n"),
            std::string::npos);
  // Two style groups after the scales, no separator between them.
  EXPECT_EQ(Count(page, "<tr><td></td><td><b>Style</b></td></tr>\n"), 2u);
  // Style A has a null abstract: its row is kept with an empty cell, and the next style's heading
  // follows directly.
  EXPECT_NE(page.find("<td>A</td></tr>\n<tr><td><b>Abstract</b></td><td></td></tr>\n"
                      "<tr><td></td><td><b>Style</b></td></tr>\n"),
            std::string::npos);
  EXPECT_NE(page.find("<td>second</td></tr>\n</table>\n</body></html>"), std::string::npos);
  EXPECT_EQ(page.find("Tile Service info"), std::string::npos);

  // A tiled layer of the same service, with no title, styles or reference systems.
  MapLayer tiled(service.get(), [&] {
    orvanta::MapLayerInfo info;
    info.name = "t";
    info.request.tiled = 1;
    info.request.tile_width = 512;
    info.request.tile_height = 256;
    info.request.opaque = 1;
    info.request.version = "1.1.1";
    info.request.bbox = {.minx = 0, .miny = 0, .maxx = 0, .maxy = 0};
    info.geo_bbox = {.minx = 0, .miny = 0, .maxx = 0, .maxy = 0};
    info.min_scale_denominator = 1;
    info.max_scale_denominator = 2;
    return info;
  }());
  const std::string tiled_page = orvanta::BuildLayerInfoPage(tiled);
  EXPECT_NE(tiled_page.find("<tr><td><b>Tile Width</b></td><td>512px</td></tr>\n"
                            "<tr><td><b>Tile Height</b></td><td>256px</td></tr>\n"),
            std::string::npos);
  // The "Tiled: no" row belongs to untiled layers; here the width and height rows take its place.
  EXPECT_EQ(tiled_page.find("<b>Tiled</b>"), std::string::npos);
}

TEST(LayerInfo, TiledLayerPage) {
  auto service = Service("http://h/tiles?", 256, 256);
  // Built from a MapTiledLayerInfo, the layer has a tiled group, which the patterns below are
  // added to.
  MapLayer layer(service.get(), [&] {
    orvanta::MapTiledLayerInfo info;
    info.name = "g1";
    info.title = "Group";
    info.pad = "0";
    info.bands = "3";
    info.bbox = {.minx = -180, .miny = -90, .maxx = 180, .maxy = 90};
    return info;
  }());
  // Three tile sizes, with boxes 180, 90 and 45 degrees wide, so each pattern's text differs and
  // can be found on its own.
  const char *requests[] = {"request=GetMap&layers=g1&width=256&height=256&bbox=-180,-90,0,90",
                            "request=GetMap&layers=g1&width=256&height=256&bbox=-180,-90,-90,0",
                            "request=GetMap&layers=g1&width=256&height=256&bbox=-180,-90,-135,-45"};
  for (const char *r : requests) {
    hv2_wms_tile_pattern *p = hv2_create_wms_tile_pattern(strdup(r));
    // Ends the test on a null pattern, before it could reach the group.
    ASSERT_NE(p, nullptr);
    layer.GetTiledGroup()->AddTilePattern(p, "EPSG:4326", 256, 256, -180, -90, 180, 180);
    // Destroyed before the page is built, so the checks below also require the request texts to
    // outlast `p`.
    hv2_destroy_wms_tile_pattern(p);
  }
  const std::string page = orvanta::BuildLayerInfoPage(layer);
  EXPECT_NE(page.find("<tr><td>Request</td><td><b>GetTileService</b></td></tr>\n"
                      "<tr><td><b>GET</b></td><td><a href=\"http://h/tiles?\">http://h/tiles?</a></td></tr>\n"),
            std::string::npos);
  EXPECT_NE(page.find("</table>\n<hr><h2>Tile Service info</h2>\n<table>\n"
                      "<tr><td colspan=\"2\" align=\"center\"><h3>Tile Service</h3></td></tr>\n"
                      "<tr><td><b>Name</b></td><td>TS</td></tr>\n"),
            std::string::npos);
  // The data type was never set, so its row appears with an empty cell.
  EXPECT_NE(page.find("<tr><td><b>Bands</b></td><td>3</td></tr>\n<tr><td><b>DataType</b></td><td></td></tr>\n"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><td><b>MinX</b></td><td>-180.000000</td></tr>\n"), std::string::npos);
  // Rows are numbered from 1 in the order of adding: `requests[0]` stands beside "1", with each
  // '&' written as "&amp;".
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(page.find("<tr><td align=\"right\"><b>" + std::to_string(i + 1) + "</b></td><td>" + Escaped(requests[i]) +
                        "</td></tr>\n"),
              std::string::npos)
        << i;
  // A tile service page has its own section in place of the plain layer's.
  EXPECT_EQ(page.find("Layer info"), std::string::npos);
  EXPECT_NE(page.find("</td></tr>\n</table>\n</body></html>"), std::string::npos);
}

}  // namespace
