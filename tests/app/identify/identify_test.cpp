// Identify without the toolkit: the attribute tables as HTML, the items behind the links, the
// link parser, the panel placement, the highlight pixels, and a GetFeatureInfo round trip
// against a loopback server (tests/app/identify/info_stub.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <vector>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sqlite3.h>

#include "app/core/identify.h"
#include "app/core/map_model.h"
#include "tests/app/http_get.h"
#include "tests/app/loopback_server.h"

namespace {

using namespace orvanta;

// In-memory database whose spatial_ref_sys table holds one row, 4326, the srid that the tests pass
// to hv2_build_wms_feature_geometries together with this handle. The destructor closes the handle,
// so keep a Db as a local and never copy it.
struct Db {
  sqlite3 *db = nullptr;
  Db() {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "CREATE TABLE spatial_ref_sys (srid INTEGER PRIMARY KEY, proj4text TEXT);"
                 "INSERT INTO spatial_ref_sys VALUES (4326, '+proj=longlat +datum=WGS84 +no_defs');",
                 nullptr, nullptr, nullptr);
  }
  ~Db() { sqlite3_close(db); }
};

// Three features of two attributes, the second a polygon.
const char *kThree =
    "<FeatureCollection xmlns:gml=\"http://www.opengis.net/gml\">"
    "<featureMember><f><n>one two</n><g><gml:Polygon srsName=\"EPSG:4326\"><gml:outerBoundaryIs><gml:LinearRing>"
    "<gml:coordinates>0,0 2,0 2,2 0,2 0,0</gml:coordinates></gml:LinearRing></gml:outerBoundaryIs></gml:Polygon>"
    "</g></f></featureMember>"
    "<featureMember><f><n>&lt;b&gt; &amp; &quot;q&quot;</n><g><gml:Point srsName=\"EPSG:4326\">"
    "<gml:coordinates>1,1</gml:coordinates></gml:Point></g></f></featureMember>"
    "<featureMember><f><n>z</n><g><gml:LineString srsName=\"EPSG:4326\">"
    "<gml:coordinates>0,0 1,1</gml:coordinates></gml:LineString></g></f></featureMember>"
    "</FeatureCollection>";

using test_http::HttpGet;

// The input is read as Latin-1, so 0xE9 (binary 11 101001) has to come out as the two bytes 0xC3
// 0xA9. A null pointer and an empty string both give an empty string, and the apostrophe stays as
// it is.
TEST(IdentifyHtml, EscapesLatin1AndSpecialCharacters) {
  struct Case {
    const char *in;
    std::string want;
  } cases[] = {
      {nullptr, ""},
      {"", ""},
      {"a b", "a&nbsp;b"},
      {"<x>&\"", "&lt;x&gt;&amp;&quot;"},
      {"caf\xe9", "caf\xc3\xa9"},  // a Latin-1 byte becomes its character, written as UTF-8
      {"'", "'"},
  };
  for (const auto &c : cases) EXPECT_EQ(EscapeHtml(c.in), c.want) << (c.in ? c.in : "(null)");
}

// Compares the whole HTML text. A link reads number_feature_attribute: 0_2_1 is the number given
// to BuildIdentifyTable, the third feature and the second attribute. The cells of the second row
// carry a background colour, those of the first and third do not.
TEST(IdentifyHtml, TableOfThreeFeatures) {
  Db db;
  hv2_wms_feature_list *list = hv2_parse_wms_feature_info(kThree);
  ASSERT_NE(list, nullptr);
  // Has to run before the table is built and the items are collected: an attribute becomes a link
  // and an item when it has a geometry, otherwise it stays text.
  hv2_build_wms_feature_geometries(list, 4326, 1.0, 1.0, db.db);
  const std::string html = BuildIdentifyTable(list, 0, EscapeHtml("my layer"));
  // The border value is the single byte 1, not the digit, and the comparison is exact, so a change
  // to that byte fails the test.
  const std::string want =
      "Layer: <b>my&nbsp;layer</b><br><table border=\"\x01\">"
      "<tr><th bgcolor=\"#b0b0b0\">n</th><th bgcolor=\"#b0b0b0\">g</th></tr>"
      "<tr><td>one&nbsp;two</td><td><a href=\"0_0_1\">GEOMETRY</a></td></tr>"
      "<tr><td bgcolor=\"#d0d0d0\">&lt;b&gt;&nbsp;&amp;&nbsp;&quot;q&quot;</td>"
      "<td bgcolor=\"#d0d0d0\"><a href=\"0_1_1\">GEOMETRY</a></td></tr>"
      "<tr><td>z</td><td><a href=\"0_2_1\">GEOMETRY</a></td></tr>"
      "</table><br>";
  EXPECT_EQ(html, want);

  IdentifyList items;
  // Collects under number 1 although the table used 0, which shows that the key is whatever number
  // the caller gives: the lookups under 0 below must find nothing. Attribute 0 is plain text, so
  // it has no item either.
  CollectIdentifyItems(items, 1, list);
  ASSERT_EQ(items.Items().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(items.FindGeometry(1, i, 1), nullptr) << i;
    EXPECT_EQ(items.FindGeometry(1, i, 0), nullptr) << i;
    EXPECT_EQ(items.FindGeometry(0, i, 1), nullptr) << i;
  }
  // Of the three features only the first is a polygon, so this tells that the lookup returned the
  // geometry of the right row. The list is destroyed after the last lookup.
  EXPECT_EQ(items.FindGeometry(1, 0, 1)->FirstPolygon != nullptr, true);
  hv2_destroy_wms_feature_list(list);
}

// The answer parses as a feature list although its one value is no geometry. The cell then shows
// the escaped text without a link, and no item is collected for it.
TEST(IdentifyHtml, UnparsableGeometryStaysText) {
  Db db;
  hv2_wms_feature_list *list = hv2_parse_wms_feature_info(
      "<FeatureCollection><featureMember><f><g>not gml</g></f></featureMember></FeatureCollection>");
  ASSERT_NE(list, nullptr);
  hv2_build_wms_feature_geometries(list, 4326, 0, 0, db.db);
  EXPECT_NE(BuildIdentifyTable(list, 0, "x").find("<td>not&nbsp;gml</td>"), std::string::npos);
  IdentifyList items;
  CollectIdentifyItems(items, 0, list);
  EXPECT_TRUE(items.Items().empty());
  hv2_destroy_wms_feature_list(list);
}

// Fields are split at underscores. A missing, empty, non-numeric or too large field gives -1
// without disturbing the others: "1__3" gives 1, -1, 3. Whatever follows the third number is
// ignored.
TEST(IdentifyLink, ParsesThreeNumbers) {
  struct Case {
    const char *href;
    int n, i, j;
  } cases[] = {
      {"0_1_2", 0, 1, 2}, {"12_345_6", 12, 345, 6}, {"1_2", 1, 2, -1},        {"7", 7, -1, -1},
      {"", -1, -1, -1},   {nullptr, -1, -1, -1},    {"3_4_5#x", 3, 4, 5},     {"_2_3", -1, 2, 3},
      {"1__3", 1, -1, 3}, {"1_2_3_4", 1, 2, 3},     {"http://x", -1, -1, -1}, {"99999999999_0_0", -1, 0, 0},
  };
  for (const auto &c : cases) {
    // No case expects 9, so an output that the parser leaves untouched fails the comparison.
    int n = 9, i = 9, j = 9;
    ParseIdentifyLink(c.href, &n, &i, &j);
    EXPECT_EQ(n, c.n) << (c.href ? c.href : "(null)");
    EXPECT_EQ(i, c.i) << (c.href ? c.href : "(null)");
    EXPECT_EQ(j, c.j) << (c.href ? c.href : "(null)");
  }
}

// The panel is as wide as the window and a quarter of its height, rounded down: 603 / 4 gives 150,
// so at the bottom it starts at 603 - 150 = 453. With a height of 600, a click at y 299 puts it at
// the bottom and one at y 300 puts it at the top.
TEST(IdentifyPanel, CoversTheHalfWithoutTheClick) {
  struct Case {
    int w, h, y;
    PanelRect want;
  } cases[] = {
      {800, 600, 10, {0, 450, 800, 150}}, {800, 600, 299, {0, 450, 800, 150}}, {800, 600, 300, {0, 0, 800, 150}},
      {800, 601, 590, {0, 0, 800, 150}},  {801, 603, 100, {0, 453, 801, 150}},
  };
  for (const auto &c : cases) {
    PanelRect r = PlaceIdentifyPanel(c.w, c.h, c.y);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y) << c.h << " " << c.y;
    EXPECT_EQ(r.width, c.want.width);
    EXPECT_EQ(r.height, c.want.height);
  }
  double mx = 0, my = 0;
  // Pixel rows count downwards from the top edge while map y grows upwards: x = 10 + 4 * 0.5 = 12
  // and y = 50 - 6 * 0.5 = 47.
  IdentifyMapPoint(10.0, 50.0, 0.5, 4, 6, &mx, &my);
  EXPECT_DOUBLE_EQ(mx, 12.0);
  EXPECT_DOUBLE_EQ(my, 47.0);
}

struct Pixel {
  int r, g, b, a;
};
// Reads one pixel from the two row-by-row arrays, three entries per pixel in rgb and one in alpha.
// Nothing checks x and y, so they must lie inside the image.
Pixel At(const HighlightImage &img, int x, int y) {
  const size_t i = static_cast<size_t>(y) * img.width + x;
  return Pixel{img.rgb[i * 3], img.rgb[i * 3 + 1], img.rgb[i * 3 + 2], img.alpha[i]};
}
// Allows a difference of 3 in each channel, so that small rounding differences in half-transparent
// colours do not fail a test.
void ExpectNear(const Pixel &p, const Pixel &want, const char *what) {
  EXPECT_NEAR(p.r, want.r, 3) << what;
  EXPECT_NEAR(p.g, want.g, 3) << what;
  EXPECT_NEAR(p.b, want.b, 3) << what;
  EXPECT_NEAR(p.a, want.a, 3) << what;
}
// A 1-pixel outline on whole coordinates covers half of the pixel beside it.
void ExpectOutline(const Pixel &p, const Pixel &pen, const char *what) {
  // The colour must be the pen's, but alpha has only a lower bound: an opaque pen over half a
  // pixel gives about 128, not 255.
  EXPECT_NEAR(p.r, pen.r, 3) << what;
  EXPECT_NEAR(p.g, pen.g, 3) << what;
  EXPECT_NEAR(p.b, pen.b, 3) << what;
  EXPECT_GE(p.a, 100) << what;
}

TEST(IdentifyHighlight, PolygonPointAndLineInBothVariants) {
  Db db;
  hv2_wms_feature_list *list = hv2_parse_wms_feature_info(kThree);
  ASSERT_NE(list, nullptr);
  hv2_build_wms_feature_geometries(list, 4326, 1.0, 1.0, db.db);
  // Fetches the second attribute's geometry of feature i. The test does not free these pointers,
  // and it destroys the list only after the last drawing.
  auto geom = [&](int i) { return hv2_get_wms_feature_attribute_geometry(hv2_get_wms_feature(list, i), 1); };
  ASSERT_NE(geom(0), nullptr);
  ASSERT_NE(geom(1), nullptr);
  ASSERT_NE(geom(2), nullptr);
  // 100 x 100 pixels over (0, 0) .. (4, 4): 25 pixels per unit, the y axis downwards.
  const int W = 100, H = 100;
  // Each variant pairs an opaque pen for outlines and lines with a half-transparent brush (alpha
  // 128) for the inside of polygons and circles.
  struct Colours {
    int variant;
    Pixel pen, brush;
  } variants[] = {{kHighlightVariantA, {255, 0, 0, 255}, {0, 255, 255, 128}},
                  {kHighlightVariantB, {0, 0, 255, 255}, {255, 255, 0, 128}}};
  const Pixel clear{0, 0, 0, 0};
  for (const auto &v : variants) {
    HighlightImage img;
    // Polygon (0,0)..(2,2): pixels x 0..50, y 50..100.
    ASSERT_TRUE(DrawHighlight(geom(0), v.variant, W, H, 0.0, 0.0, 0.04, &img));
    ASSERT_EQ(img.width, W);
    // Pixel (25, 75) is map (25 * 0.04, 4 - 75 * 0.04) = (1, 1), the middle of the polygon.
    EXPECT_EQ(At(img, 25, 75).a, v.brush.a);
    ExpectNear(At(img, 25, 75), v.brush, "polygon inside");
    ExpectOutline(At(img, 50, 75), v.pen, "polygon outline");
    EXPECT_EQ(At(img, 75, 25).a, clear.a) << "outside";
    // Each successful drawing is freed before img is used for the next one.
    FreeHighlight(&img);

    // Point (1,1): pixel (25, 75), a circle of radius 10.
    ASSERT_TRUE(DrawHighlight(geom(1), v.variant, W, H, 0.0, 0.0, 0.04, &img));
    ExpectNear(At(img, 25, 75), v.brush, "circle centre");
    // x 35 is the centre 25 plus the radius 10, so it lies on the circle's edge; row 60 in the
    // check below is 15 above the centre and must stay empty.
    ExpectOutline(At(img, 35, 75), v.pen, "circle outline");
    EXPECT_EQ(At(img, 25, 60).a, 0) << "outside the circle";
    FreeHighlight(&img);

    // Line (0,0)-(1,1): from (0, 100) to (25, 75), 4 pixels wide, no fill.
    ASSERT_TRUE(DrawHighlight(geom(2), v.variant, W, H, 0.0, 0.0, 0.04, &img));
    // Pixel centre (12.5, 87.5) lies on the line x + y = 100. Centre (18.5, 87.5) is about 4.2
    // pixels away from it, more than half the width of 4, and (50, 50) lies in the line's
    // direction but past its end at (25, 75).
    ExpectNear(At(img, 12, 87), v.pen, "line");
    EXPECT_EQ(At(img, 18, 87).a, 0) << "beside the line";
    EXPECT_EQ(At(img, 50, 50).a, 0) << "beyond its end";
    FreeHighlight(&img);
  }
  HighlightImage img;
  // A null geometry, a zero width and a zero ratio are each refused with false; after a refusal
  // there is no image to free here.
  EXPECT_FALSE(DrawHighlight(nullptr, 0, W, H, 0, 0, 0.04, &img));
  EXPECT_FALSE(DrawHighlight(geom(0), 0, 0, H, 0, 0, 0.04, &img));
  EXPECT_FALSE(DrawHighlight(geom(0), 0, W, H, 0, 0, 0.0, &img));
  // A vanishing ratio sends the vertices far outside the window without harm.
  ASSERT_TRUE(DrawHighlight(geom(0), 0, W, H, -1e300, -1e300, 1e-300, &img));
  FreeHighlight(&img);
  hv2_destroy_wms_feature_list(list);
}

// Why identify cannot ask the current layer, in the user's words; nothing when it can.
TEST(IdentifyAvailability, ReasonsForEachLayer) {
  // Each refused case breaks one condition: a layer is given, it is visible, it is queryable or
  // has a child, and the service offers GML or XML.
  struct Case {
    const char *what;
    bool has_layer, visible, queryable, child, gml, xml;
    const char *reason;  // a part of it; "" for available
  } cases[] = {
      {"no layer chosen", false, true, true, false, true, false, "choose a layer"},
      {"hidden", true, false, true, false, true, false, "is hidden"},
      {"not queryable", true, true, false, false, true, false, "(not queryable)"},
      {"queryable children", true, true, false, true, true, false, ""},
      {"only html or plain text", true, true, true, false, false, false, "text/html or text/plain"},
      {"gml", true, true, true, false, true, false, ""},
      {"xml", true, true, true, false, false, true, ""},
  };
  for (const auto &c : cases) {
    orvanta::MapServiceInfo info;
    info.version = "1.1.1";
    if (c.gml) info.gml_mime_type = "application/vnd.ogc.gml";
    if (c.xml) info.xml_mime_type = "text/xml";
    orvanta::MapService service(std::move(info));
    orvanta::MapLayerInfo layer_info;
    layer_info.name = "roads";
    layer_info.title = "Roads";
    layer_info.queryable = c.queryable ? 1 : 0;
    // The layer is given the address of service, which is declared first and therefore destroyed
    // after it.
    orvanta::MapLayer layer(&service, std::move(layer_info));
    if (!c.visible) layer.Hide();
    if (c.child) layer.AddChildLayer("lanes", "Lanes");
    const std::string reason = orvanta::IdentifyUnavailableReason(c.has_layer ? &layer : nullptr);
    // A tile-service layer has no name or title of its own: its group's are told.
    orvanta::MapTiledLayerInfo group;
    group.name = "tiles";
    orvanta::MapLayer tiled(&service, group);
    // The tile layer is refused in each row, also in those where the ordinary layer is available,
    // and the reason quotes the group's name.
    EXPECT_NE(orvanta::IdentifyUnavailableReason(&tiled).find("\"tiles\""), std::string::npos) << c.what;
    // Searching for an empty string succeeds in any text, so the available cases need an exact
    // comparison.
    if (*c.reason == '\0')
      EXPECT_EQ(reason, "") << c.what;
    else
      EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
  }
}

// The keys of a query string (upper case), in their order.
std::vector<std::string> QueryKeys(const std::string &query) {
  std::vector<std::string> keys;
  std::size_t start = 0;
  // The last piece ends at the end of the query, which moves start to size() + 1 and stops the
  // loop. Empty pieces, as in "a=1&&b=2" or after a trailing "&", give no key.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    // The smaller position keeps the key inside its own piece: in "a&b=1" the first "=" is at 3
    // but the piece ends at 1, so the key is "a".
    std::string key = query.substr(start, std::min(query.find('=', start), end) - start);
    for (char &c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!key.empty()) keys.push_back(key);
    start = end + 1;
  }
  return keys;
}

// GetMap and GetFeatureInfo hold each parameter once, whatever the online resource carries
// already, and keep the resource's own parameters (map=x).
TEST(IdentifyLoopback, EachParameterOnceWhateverTheOnlineResource) {
  LoopbackServer server(std::string(ORVANTA_SOURCE_DIR) + "/tests/app/identify/info_stub.py");
  ASSERT_TRUE(server.Ok()) << "the loopback server did not start";
  const std::string root = server.address("/wms");
  const struct {
    std::string resource;
    bool map_kept;
  } cases[] = {
      {root, false},
      {root + "?", false},
      {root + "&", false},
      {root + "?SERVICE=WMS&", false},
      {root + "?map=x&", true},
      {root + "?service=wms&request=GetCapabilities&map=x&VERSION=1.1.1&", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.resource);
    orvanta::MapServiceInfo info;
    info.url_map_get = c.resource.c_str();
    info.url_feature_info_get = c.resource.c_str();
    const orvanta::MapService service(std::move(info));
    // Keys are compared in upper case, so service= and SERVICE= count as the same parameter. One
    // REQUEST key holding the wanted value also proves that a GetCapabilities already in the
    // resource was replaced.
    const auto check = [&](const std::string &query, const char *request) {
      SCOPED_TRACE(query);
      const std::vector<std::string> keys = QueryKeys(query);
      for (const std::string &key : keys)
        EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 1) << key << " more than once";
      EXPECT_EQ(std::count(keys.begin(), keys.end(), "MAP"), c.map_kept ? 1 : 0);
      EXPECT_NE(query.find(std::string("REQUEST=") + request), std::string::npos);
    };
    // The GetMap address is only built, not fetched; its query is checked straight from the
    // string. The text is copied so that it can be released with sqlite3_free at once, whereas the
    // error text further down goes to std::free.
    char *map = hv2_build_wms_map_url(service.GetMapRequestBase(), "1.1.1", "parcels", "EPSG:4326", 0, 0, 0, 12, 4, 120,
                                      40, "", "image/png", 0);
    ASSERT_NE(map, nullptr);
    const std::string map_url = map;
    sqlite3_free(map);
    // Without a "?" the find below would return npos, and npos + 1 wraps to 0, so the whole
    // address would be taken for the query. The resource ending in a bare "&" depends on the
    // builder to add one.
    ASSERT_NE(map_url.find('?'), std::string::npos);
    check(map_url.substr(map_url.find('?') + 1), "GetMap");
    char *error = nullptr;
    hv2_wms_feature_list *list = hv2_get_wms_feature_info(service.GetFeatureInfoRequestBase(), nullptr, "1.1.1",
                                                          "application/vnd.ogc.gml", "parcels", "EPSG:4326", 0, 0.0,
                                                          0.0, 12.0, 4.0, 120, 40, 10, 30, &error);
    // Does not stop the test on failure, so the error text is still freed and the query still
    // checked; hence the null test before the list is destroyed.
    EXPECT_NE(list, nullptr) << (error ? error : "");
    std::free(error);
    if (list != nullptr) hv2_destroy_wms_feature_list(list);
    // The query is read back from the server, so this checks what was really sent. It has to
    // follow the request directly, before another one replaces it.
    check(HttpGet(server.address("/last")), "GetFeatureInfo");
  }
}

TEST(IdentifyLoopback, FeaturesHtmlAndHighlight) {
  LoopbackServer server(std::string(ORVANTA_SOURCE_DIR) + "/tests/app/identify/info_stub.py");
  ASSERT_TRUE(server.Ok()) << "the loopback server did not start";
  Db db;
  const int W = 120, H = 40;  // the extent (0, 0) .. (12, 4) at 0.1 units per pixel
  char *error = nullptr;
  hv2_wms_feature_list *list = hv2_get_wms_feature_info(server.url().c_str(), nullptr, "1.1.1",
                                                        "application/vnd.ogc.gml", "parcels", "EPSG:4326", 0, 0.0, 0.0,
                                                        12.0, 4.0, W, H, 10, 30, &error);
  ASSERT_NE(list, nullptr) << (error ? error : "");
  std::free(error);
  ASSERT_EQ(hv2_get_wms_feature_count(list), 3);
  double mx = 0, my = 0;
  // Pixel (10, 30) becomes map point (0 + 10 * 0.1, 4 - 30 * 0.1) = (1, 1), which the geometry
  // step then receives as the place of the click.
  IdentifyMapPoint(0.0, 4.0, 0.1, 10, 30, &mx, &my);
  hv2_build_wms_feature_geometries(list, 4326, mx, my, db.db);
  const std::string html = BuildIdentifyTable(list, 0, EscapeHtml("Parcels"));
  EXPECT_NE(html.find("<th bgcolor=\"#b0b0b0\">name</th><th bgcolor=\"#b0b0b0\">shape</th>"), std::string::npos);
  EXPECT_NE(html.find("<td>a&nbsp;&amp;&nbsp;b</td><td><a href=\"0_0_1\">GEOMETRY</a></td>"), std::string::npos)
      << html;
  EXPECT_NE(html.find("<td bgcolor=\"#d0d0d0\">&lt;c&gt;</td>"), std::string::npos) << html;
  EXPECT_NE(html.find("<a href=\"0_2_1\">GEOMETRY</a>"), std::string::npos) << html;

  IdentifyList items;
  CollectIdentifyItems(items, 0, list);
  int n = 0, i = 0, j = 0;
  // Takes the way of a clicked link: the text gives number 0, feature 1 and attribute 1, and these
  // find the item collected under 0 above.
  ParseIdentifyLink("0_1_1", &n, &i, &j);
  const veskGeomColl *g = items.FindGeometry(n, i, j);
  ASSERT_NE(g, nullptr);
  // The second parcel spans x 4..6, y 0..2: pixels x 40..60, rows 20..40.
  HighlightImage img;
  ASSERT_TRUE(DrawHighlight(g, kHighlightVariantA, W, H, 0.0, 0.0, 0.1, &img));
  ExpectNear(At(img, 50, 30), Pixel{0, 255, 255, 128}, "inside the parcel");
  // This is the clicked pixel itself; it stays empty because only the geometry behind the chosen
  // link is drawn.
  EXPECT_EQ(At(img, 10, 30).a, 0) << "the first parcel is not drawn";
  FreeHighlight(&img);
  hv2_destroy_wms_feature_list(list);

  // No features and an error answer both give no list.
  for (const char *layer : {"empty", "missing"}) {
    // Starts as null for each layer, so freeing it is harmless even when the call sets no error
    // text.
    char *err = nullptr;
    EXPECT_EQ(hv2_get_wms_feature_info(server.url().c_str(), nullptr, "1.1.1", "application/vnd.ogc.gml", layer,
                                       "EPSG:4326", 0, 0.0, 0.0, 12.0, 4.0, W, H, 10, 30, &err),
              nullptr)
        << layer;
    std::free(err);
  }
}

}  // namespace
