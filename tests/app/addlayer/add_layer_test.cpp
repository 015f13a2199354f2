// From a parsed catalogue and the dialog's choices to the map descriptors, with the real
// spatial_ref_sys answering the reference-system questions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/core/add_layer.h"
#include "app/core/crs.h"
#include "app/core/database.h"
#include "tests/app/database_fixture.h"

namespace {

using orvanta::MapLayer;
using orvanta::MapService;

// The unique_ptr calls this only for a non-null pointer, so a failed parse never reaches the
// destroy function. The layers, styles and groups the tests take from a catalogue are borrowed
// from it and are not released on their own.
struct CatalogDeleter {
  void operator()(hv2_wms_catalog *c) const { hv2_destroy_wms_catalog(c); }
};
using Catalog = std::unique_ptr<hv2_wms_catalog, CatalogDeleter>;

// Returns a null Catalog when either the cleaning or the parse fails, which is why the tests
// assert on the result before using it. The cleaned text is a heap buffer this function must free,
// and it is freed right after the parse, so the tests read the catalogue when the buffer is
// already gone. Freeing a null pointer does nothing, so the failure path needs no branch of its
// own.
Catalog Parse(const char *text) {
  char *cleaned = hv2_clean_wms_xml_text(text);
  hv2_wms_catalog *c = cleaned != nullptr ? hv2_parse_wms_capabilities(cleaned) : nullptr;
  std::free(cleaned);
  return Catalog(c);
}

// Root A (not queryable, two styles, three CRS, a listed box for EPSG:4326 only) with a
// queryable child, a nameless group whose named child is queryable, and a second top-level B.
const char *kCaps = R"(<?xml version="1.0"?>
<WMS_Capabilities version="1.3.0" xmlns:xlink="http://www.w3.org/1999/xlink">
 <Service><Name>WMS</Name><Title>Test service</Title><MaxHeight>4000</MaxHeight></Service>
 <Capability><Request>
  <GetMap><Format>image/png</Format><Format>image/x-unknown</Format><Format>image/jpeg</Format><Format>image/png</Format>
   <DCPType><HTTP><Get><OnlineResource xlink:href="http://h/map?"/></Get></HTTP></DCPType></GetMap>
 </Request>
 <Layer queryable="0"><Name>A</Name><Title>Layer A</Title>
  <CRS>EPSG:4326</CRS><CRS>CRS:84</CRS><CRS>EPSG:3857</CRS><CRS>EPSG:4326</CRS>
  <Style><Name>plain</Name><Title>Plain</Title></Style><Style><Name>dark</Name><Title>Dark</Title><Abstract>night</Abstract></Style>
  <EX_GeographicBoundingBox><westBoundLongitude>-10</westBoundLongitude><eastBoundLongitude>20</eastBoundLongitude>
   <southBoundLatitude>30</southBoundLatitude><northBoundLatitude>60</northBoundLatitude></EX_GeographicBoundingBox>
  <BoundingBox CRS="EPSG:4326" minx="30" miny="-10" maxx="60" maxy="20"/>
  <Layer queryable="1"><Name>A1</Name><Title>First</Title></Layer>
  <Layer><Title>Group</Title><Layer queryable="1"><Name>A2a</Name><Title>Deep</Title></Layer><Layer><Name>A2b</Name></Layer></Layer>
 </Layer>
 <Layer><Name>B</Name><Title>Layer B</Title></Layer>
</Capability></WMS_Capabilities>)";

// Tests that ask about reference systems use this fixture; rules that need no database are plain
// TEST cases.
class AddLayer : public database_fixture::SuiteDatabase {
 protected:
  // Built from db() in a default member initializer, so it runs after the base class is
  // constructed and before any test body.
  database_fixture::DatabaseSystems systems{db()};
};

// Versions are handled as item indexes here: 0 is 1.0.0, 1 is 1.1.0, 2 is 1.1.1 and 3 is 1.3.0. A
// declared text that matches none of them exactly, such as "1.3", falls back to item 0.
TEST(AddLayerRules, VersionsAllowedByTheDocument) {
  struct Case {
    const char *declared;
    int chosen;
  } cases[] = {{nullptr, 0}, {"1.3.0", 3}, {"1.1.1", 2}, {"1.1.0", 1}, {"1.0.0", 0}, {"2.0", 0}, {"1.3", 0}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.declared ? k.declared : "(null)");
    const orvanta::VersionChoice v = orvanta::VersionChoiceFor(k.declared);
    EXPECT_EQ(v.chosen, k.chosen);
    // The chosen item is also the highest one allowed. For "1.1.1" the choice is 2, so items 0 to
    // 2 are allowed and those above are not.
    for (int i = 0; i < orvanta::kVersionItems; ++i) EXPECT_EQ(v.allowed[i], i <= k.chosen) << i;
  }
  // Items 3 and 4 show the same text, so the way back from text to item cannot tell them apart and
  // has to settle on 3.
  const char *texts[] = {"1.0.0", "1.1.0", "1.1.1", "1.3.0", "1.3.0"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(orvanta::VersionItemText(i), texts[i]);
    EXPECT_EQ(orvanta::VersionItemOf(texts[i]), i < 4 ? i : 3);
  }
  // The fallback here is the opposite of the one in VersionChoiceFor: a null or unknown text gives
  // item 3, while an unknown declared version gives item 0.
  EXPECT_EQ(orvanta::VersionItemOf(nullptr), 3);
  EXPECT_EQ(orvanta::VersionItemOf("1.1"), 3);
}

// The version column holds an item index, so 3 means 1.3.0. A swap needs all of it at once: that
// version, an EPSG code, and a system the database knows as geographic. CRS:84 is geographic but
// longitude first by definition, EPSG:3857 is projected, and the lower-case code is not
// recognised.
TEST_F(AddLayer, SwapAxesOnlyForGeographicEpsgUnder130) {
  struct Case {
    int version;
    const char *crs;
    bool swap;
  } cases[] = {{3, "EPSG:4326", true},  {3, "EPSG:4258", true},  {3, "CRS:84", false}, {3, "EPSG:3857", false},
               {2, "EPSG:4326", false}, {0, "EPSG:4326", false}, {3, nullptr, false},  {3, "epsg:4326", false}};
  for (const auto &k : cases)
    EXPECT_EQ(orvanta::SwapXYFor(k.version, k.crs, systems), k.swap) << k.version << " " << (k.crs ? k.crs : "");
}

TEST_F(AddLayer, ChoicesAndRequestBoxes) {
  Catalog c = Parse(kCaps);
  ASSERT_NE(c, nullptr);
  // Layer A is borrowed from the catalogue, so it is valid only while c lives.
  hv2_wms_layer *a = hv2_get_wms_layer(c.get(), 0);
  EXPECT_STREQ(orvanta::FindLayerCrs(a, "EPSG:3857"), "EPSG:3857");
  EXPECT_EQ(orvanta::FindLayerCrs(a, "epsg:3857"), nullptr);  // exact match only
  EXPECT_EQ(orvanta::FindLayerCrs(a, ""), nullptr);
  EXPECT_EQ(orvanta::FindLayerCrs(nullptr, "EPSG:3857"), nullptr);
  // A format has to pass two tests: the document lists it and the program knows it. The second
  // format is listed in the document and still gives null.
  EXPECT_STREQ(orvanta::FindKnownFormat(c.get(), "image/jpeg"), "image/jpeg");
  EXPECT_EQ(orvanta::FindKnownFormat(c.get(), "image/x-unknown"), nullptr);
  // The result is the style's index in document order, "plain" being 0 and "dark" 1. -1 means no
  // style has exactly that name, case included.
  EXPECT_EQ(orvanta::FindLayerStyle(a, "dark"), 1);
  EXPECT_EQ(orvanta::FindLayerStyle(a, "Dark"), -1);

  // Listed box: taken as listed, whatever the swap flag.
  orvanta::RequestBox listed = orvanta::RequestBoxFor(a, "EPSG:4326", true, systems);
  // The x pair holds latitudes here, because the document's EPSG:4326 box is written latitude
  // first. Called without a document version, the function leaves the pairs where they were listed
  // even though the swap flag is set.
  EXPECT_EQ(listed.minx, 30);
  EXPECT_EQ(listed.maxx, 60);
  EXPECT_EQ(listed.miny, -10);
  EXPECT_EQ(listed.maxy, 20);
  // With the document's version known, the listed box follows the request's axis order: the
  // 1.3.0 document writes EPSG:4326 latitude first, a request without Y,X wants longitude first.
  struct Order {
    // The version is passed as an argument of its own, so the one parsed catalogue serves all four
    // rows. What counts is whether the document's axis order and the request's agree. 1.3.0 with
    // swap, and 1.1.1 without, agree and keep 30..60 in x and -10..20 in y; the other two rows
    // exchange the pairs, giving -10..20 in x and 30..60 in y.
    const char *document;
    bool swap;
    double minx, maxx, miny, maxy;
  } orders[] = {
      {"1.3.0", true, 30, 60, -10, 20},
      {"1.3.0", false, -10, 20, 30, 60},
      {"1.1.1", false, 30, 60, -10, 20},
      {"1.1.1", true, -10, 20, 30, 60},
  };
  for (const auto &o : orders) {
    const orvanta::RequestBox box = orvanta::RequestBoxFor(a, "EPSG:4326", o.swap, systems, o.document);
    EXPECT_EQ(box.minx, o.minx) << o.document << " " << o.swap;
    EXPECT_EQ(box.maxx, o.maxx) << o.document << " " << o.swap;
    EXPECT_EQ(box.miny, o.miny) << o.document << " " << o.swap;
    EXPECT_EQ(box.maxy, o.maxy) << o.document << " " << o.swap;
  }
  // No listed box: the geographic box projected (spherical Mercator, computed here).
  const double r = 6378137.0, d = M_PI / 180.0;
  // Northing of the spherical Mercator projection, with the latitude in degrees. It is worked out
  // here so that the expected values do not come from the code under test.
  auto merc_y = [&](double lat) { return r * std::log(std::tan(M_PI / 4 + lat * d / 2)); };
  orvanta::RequestBox merc = orvanta::RequestBoxFor(a, "EPSG:3857", false, systems);
  // Layer A's geographic box runs from -10 to 20 degrees east and 30 to 60 north. At -10 degrees
  // the easting is about -1113194.9 m. The tolerance is a millimetre, since two separate
  // computations are compared.
  EXPECT_NEAR(merc.minx, r * -10 * d, 1e-3);
  EXPECT_NEAR(merc.maxx, r * 20 * d, 1e-3);
  EXPECT_NEAR(merc.miny, merc_y(30), 1e-3);
  EXPECT_NEAR(merc.maxy, merc_y(60), 1e-3);
  orvanta::RequestBox swapped = orvanta::RequestBoxFor(a, "EPSG:3857", true, systems);
  // Exact equality is right here, unlike above: the swap only exchanges the x and y pairs of the
  // same projected box and computes nothing new.
  EXPECT_EQ(swapped.minx, merc.miny);
  EXPECT_EQ(swapped.maxx, merc.maxy);
  EXPECT_EQ(swapped.miny, merc.minx);
  EXPECT_EQ(swapped.maxy, merc.maxx);
  // Nothing to go on: all absent.
  orvanta::RequestBox none = orvanta::RequestBoxFor(hv2_get_wms_layer(c.get(), 1), "EPSG:3857", false, systems);
  // Layer B has neither a listed nor a geographic box. DBL_MAX is the mark for an absent
  // coordinate, so callers must test for it before doing arithmetic with a box.
  EXPECT_EQ(none.minx, DBL_MAX);
  EXPECT_EQ(none.maxy, DBL_MAX);
  EXPECT_EQ(orvanta::RequestBoxFor(a, nullptr, false, systems).minx, DBL_MAX);
}

TEST_F(AddLayer, ServiceAndPlainLayerDescriptors) {
  Catalog c = Parse(kCaps);
  ASSERT_NE(c, nullptr);
  // BuildMapService hands over a heap object that the caller owns, hence the unique_ptr around it.
  std::unique_ptr<MapService> service(orvanta::BuildMapService(c.get()));
  EXPECT_STREQ(service->GetVersion(), "1.3.0");
  EXPECT_STREQ(service->GetTitle(), "Test service");
  EXPECT_STREQ(service->GetURLMapGet(), "http://h/map?");
  EXPECT_EQ(service->GetURLFeatureInfoGet(), nullptr);
  // The document gives a MaxHeight but no MaxWidth. A limit that is not given reads as -1, not as
  // 0.
  EXPECT_EQ(service->GetMaxWidth(), -1);
  EXPECT_EQ(service->GetMaxHeight(), 4000);
  // The document lists four formats: PNG, an unknown one, JPEG and PNG again. The unknown one and
  // the repeat drop out, and the first appearance of each of the others sets the order.
  ASSERT_EQ(service->GetFormatsCount(), 2);  // known formats only, no duplicates
  EXPECT_STREQ(service->GetFormatByIndex(0), "image/png");
  EXPECT_STREQ(service->GetFormatByIndex(1), "image/jpeg");
  orvanta::AddServiceFormats(service.get(), c.get());  // a service already on the map gains nothing
  EXPECT_EQ(service->GetFormatsCount(), 2);

  hv2_wms_layer *a = hv2_get_wms_layer(c.get(), 0);
  // The texts put into the choices below point into the catalogue, so the catalogue has to live at
  // least until the layer is built.
  orvanta::PlainLayerChoices ch;
  ch.tiled = 1;
  ch.tile_width = 512;
  ch.tile_height = 256;
  ch.opaque = 0;
  ch.version = "1.1.1";
  // The index found by name leads to the style's name, title and abstract, so the three texts are
  // sure to belong to one style.
  const int style = orvanta::FindLayerStyle(a, "dark");
  ch.style_name = hv2_get_wms_layer_style_name(a, style);
  ch.style_title = hv2_get_wms_layer_style_title(a, style);
  ch.style_abstract = hv2_get_wms_layer_style_abstract(a, style);
  ch.format = orvanta::FindKnownFormat(c.get(), "image/png");
  ch.crs = orvanta::FindLayerCrs(a, "EPSG:3857");
  ch.box = orvanta::RequestBoxFor(a, ch.crs, false, systems);
  std::unique_ptr<MapLayer> layer(orvanta::BuildPlainLayer(service.get(), a, ch));
  // The layer refers to the very service object it was given and has no copy of it. The service is
  // declared first, so it is destroyed after the layer.
  EXPECT_EQ(layer->GetService(), service.get());
  EXPECT_EQ(layer->GetTiledGroup(), nullptr);
  EXPECT_STREQ(layer->GetName(), "A");
  EXPECT_STREQ(layer->GetTitle(), "Layer A");
  EXPECT_TRUE(layer->IsTiled());
  EXPECT_EQ(layer->GetTileWidth(), 512);
  EXPECT_EQ(layer->GetTileHeight(), 256);
  EXPECT_FALSE(layer->IsQueryable());
  EXPECT_FALSE(layer->IsOpaque());
  EXPECT_STREQ(layer->GetVersion(), "1.1.1");
  EXPECT_STREQ(layer->GetStyleName(), "dark");
  EXPECT_STREQ(layer->GetFormat(), "image/png");
  EXPECT_STREQ(layer->GetCrs(), "EPSG:3857");
  // The layer keeps two boxes apart: the request box in the chosen system, here metres of
  // EPSG:3857, and the geographic box in degrees, which stays as the document gave it.
  EXPECT_EQ(layer->GetMinX(), ch.box.minx);
  EXPECT_EQ(layer->GetGeoMinX(), -10);
  EXPECT_EQ(layer->GetGeoMaxY(), 60);
  EXPECT_EQ(layer->GetMaxScaleDenominator(), hv2_get_wms_layer_max_scale_denominator(a));
  ASSERT_EQ(layer->GetStylesCount(), 2);
  // The CRS list keeps document order without duplicates; only EPSG:4326 has a listed box.
  ASSERT_EQ(layer->GetCrsCount(), 3);
  EXPECT_STREQ(layer->GetCrsByIndex(0), "EPSG:4326");
  EXPECT_STREQ(layer->GetCrsByIndex(1), "CRS:84");
  EXPECT_STREQ(layer->GetCrsByIndex(2), "EPSG:3857");
  // Only a box the document lists counts. EPSG:3857 has none, although a request box was computed
  // for it above.
  EXPECT_TRUE(layer->HasCrsBBox("EPSG:4326"));
  EXPECT_FALSE(layer->HasCrsBBox("EPSG:3857"));
  double minx, miny, maxx, maxy;
  layer->GetCrsBBox("EPSG:4326", &minx, &miny, &maxx, &maxy);
  // The box comes back as listed, latitude first, so minx is the southern latitude 30 and maxy the
  // eastern longitude 20.
  EXPECT_EQ(minx, 30);
  EXPECT_EQ(maxy, 20);
  // Not queryable itself: the nearest named queryable descendants, looking through the group.
  std::vector<std::string> children;
  // Children form a linked list in document order. A title may be null, and building a string from
  // null is undefined, hence the check. A2b is left out because it does not declare itself
  // queryable, and the group gets no entry because it has no name.
  for (auto *k = layer->GetFirstChildLayer(); k != nullptr; k = k->GetNext())
    children.push_back(std::string(k->GetName()) + "/" + (k->GetTitle() ? k->GetTitle() : ""));
  EXPECT_EQ(children, (std::vector<std::string>{"A1/First", "A2a/Deep"}));

  // The same boxes from the descriptor, as the configuration dialog asks for them.
  const orvanta::RequestBox again = orvanta::RequestBoxFor(*layer, "EPSG:3857", true, systems);
  // The descriptor has to give the same box as the catalogue layer it was built from, so that a
  // layer configured later asks for the same area as when it was added.
  const orvanta::RequestBox from_catalog = orvanta::RequestBoxFor(a, "EPSG:3857", true, systems);
  EXPECT_EQ(again.minx, from_catalog.minx);
  EXPECT_EQ(again.maxy, from_catalog.maxy);
  const orvanta::RequestBox kept = orvanta::RequestBoxFor(*layer, "EPSG:4326", true, systems);
  EXPECT_EQ(kept.minx, 30);
  EXPECT_EQ(kept.maxx, 60);
  EXPECT_EQ(kept.miny, -10);
  EXPECT_EQ(kept.maxy, 20);
  // The geographic box could be projected to this system too, but a system the layer does not
  // offer gives an absent box. An empty name is treated the same way.
  EXPECT_EQ(orvanta::RequestBoxFor(*layer, "EPSG:32632", false, systems).minx, DBL_MAX);  // not the layer's
  EXPECT_EQ(orvanta::RequestBoxFor(*layer, "", false, systems).minx, DBL_MAX);

  // A queryable layer gets no child entries.
  std::unique_ptr<MapLayer> a1(orvanta::BuildPlainLayer(service.get(), hv2_get_wms_layer_child(a, 0), ch));
  // Child 0 of A is A1. The choices made for A are reused, since only the query flag and the child
  // list are looked at.
  EXPECT_TRUE(a1->IsQueryable());
  EXPECT_FALSE(a1->HasChildLayers());
}

TEST(AddLayerTiles, TiledLayerFromGroup) {
  // Tile service data is added to an existing catalogue, so an empty capabilities document
  // provides one to add it to.
  Catalog c = Parse("<WMT_MS_Capabilities version=\"1.1.1\"/>");
  ASSERT_NE(c, nullptr);
  char *doc = hv2_clean_wms_xml_text(
      "<WMS_Tile_Service><Service><Name>T</Name></Service><TiledPatterns>"
      "<TiledGroup><Name>g1</Name><Title>Group one</Title><LatLonBoundingBox minx=\"-180\" miny=\"-90\" "
      "maxx=\"180\" maxy=\"90\"/><Pad>0</Pad><Bands>3</Bands><TilePattern>"
      "request=GetMap&amp;layers=g1&amp;srs=EPSG:4326&amp;width=512&amp;height=512&amp;bbox=-180,-90,0,90</TilePattern>"
      "<TilePattern>request=GetMap&amp;layers=g1&amp;srs=EPSG:4326&amp;width=512&amp;height=512&amp;bbox=-180,-90,-90,0"
      "</TilePattern></TiledGroup><TiledGroup><Name>bare</Name></TiledGroup></TiledPatterns></WMS_Tile_Service>");
  ASSERT_NE(doc, nullptr);
  // This fills the catalogue in place. The text can be freed straight after it, and the check that
  // follows shows whether the document was taken as a tile service.
  hv2_parse_wms_tile_service(c.get(), doc);
  std::free(doc);
  ASSERT_EQ(hv2_is_wms_tile_service(c.get()), 1);
  std::unique_ptr<MapService> service(orvanta::BuildMapService(c.get()));
  EXPECT_STREQ(service->GetTileServiceName(), "T");
  std::unique_ptr<MapLayer> layer(orvanta::BuildTiledLayer(service.get(), hv2_get_wms_tiled_group(c.get(), 0)));
  // The tiled group belongs to the layer and is only borrowed here.
  orvanta::MapTiledGroup *group = layer->GetTiledGroup();
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(group->GetName(), "g1");
  EXPECT_STREQ(group->GetTitle(), "Group one");
  EXPECT_EQ(group->GetMinX(), -180);
  EXPECT_EQ(group->GetMaxY(), 90);
  EXPECT_STREQ(group->GetBands(), "3");
  EXPECT_EQ(group->GetDataType(), nullptr);
  int patterns = 0;
  // Both patterns must carry the size and system read from their own query text, so the checks run
  // on each of them and the count afterwards shows that none was lost.
  for (auto *p = group->GetFirstTilePattern(); p != nullptr; p = p->GetNext()) {
    ++patterns;
    EXPECT_EQ(p->GetTileWidth(), 512);
    EXPECT_STREQ(p->GetSrs(), "EPSG:4326");
  }
  EXPECT_EQ(patterns, 2);
  // The first pattern's box is 180 degrees wide and the second's 90. Over 512 pixels that gives
  // 0.3515625 and 0.17578125 degrees per pixel, two different values and so two entries.
  EXPECT_EQ(group->GetResolutionsCount(), 2);  // 180/512 and 90/512
  // A group without a box or patterns: absent values, no resolutions.
  std::unique_ptr<MapLayer> bare(orvanta::BuildTiledLayer(service.get(), hv2_get_wms_tiled_group(c.get(), 1)));
  ASSERT_NE(bare->GetTiledGroup(), nullptr);
  EXPECT_EQ(bare->GetTiledGroup()->GetMinX(), DBL_MAX);
  EXPECT_EQ(bare->GetTiledGroup()->GetFirstTilePattern(), nullptr);
  EXPECT_EQ(bare->GetTiledGroup()->GetResolutionsCount(), 0);
}

// The walk's refusals, a group's own lines: a group whose name begins another's gets only its
// own; a nameless group those of "a tiled group".
TEST(AddLayerTiles, RefusalsOfOneGroup) {
  Catalog c = Parse("<WMT_MS_Capabilities version=\"1.1.1\"/>");
  ASSERT_NE(c, nullptr);
  // The ampersands are written as entities because the query becomes XML text. Everything but
  // layer and width is the same in each pattern, so a refusal can only come from the width.
  const auto pattern = [](const char *layer, const char *width) {
    return std::string("<TilePattern>layers=") + layer + "&amp;width=" + width + "&amp;height=256&amp;bbox=0,0,1,1" +
           "</TilePattern>";
  };
  // The widths lie on both sides of the limit: 256 and 4096 pass, while 4097, 16384, 99999 and the
  // negative -5 are refused. Group g has a good pattern between two bad ones, so its two refusals
  // must come out together and in document order. The last group has no name at all.
  const std::string text = "<WMS_Tile_Service><TiledPatterns><TiledGroup><Name>g</Name>" + pattern("g", "99999") +
                           pattern("g", "256") + pattern("g", "-5") + "</TiledGroup><TiledGroup><Name>g2</Name>" +
                           pattern("g2", "4097") + "</TiledGroup><TiledGroup><Name>kept</Name>" + pattern("k", "4096") +
                           "</TiledGroup><TiledGroup>" + pattern("n", "16384") +
                           "</TiledGroup></TiledPatterns></WMS_Tile_Service>";
  char *doc = hv2_clean_wms_xml_text(text.c_str());
  ASSERT_NE(doc, nullptr);
  hv2_parse_wms_tile_service(c.get(), doc);
  std::free(doc);
  // All groups share this one text, a line per refusal, each beginning with the group's name and a
  // colon. The text belongs to the catalogue and is not freed here.
  const char *refusals = hv2_get_wms_tile_service_refusals(c.get());
  ASSERT_NE(refusals, nullptr);
  const std::string g = orvanta::TiledGroupRefusals(refusals, "g");
  // Calling rfind with position 0 can match only at the start of the string, so this is a test for
  // a prefix.
  EXPECT_EQ(g.rfind("g: the tile pattern's width (\"99999\")", 0), 0u) << g;
  ASSERT_NE(g.find('\n'), std::string::npos) << g;
  EXPECT_EQ(g.substr(g.find('\n') + 1).rfind("g: the tile pattern's width (\"-5\")", 0), 0u) << g;
  // Two refusals with a single line break: lines are separated by it, and the last one has none
  // after it.
  EXPECT_EQ(std::count(g.begin(), g.end(), '\n'), 1) << g;
  const std::string two = orvanta::TiledGroupRefusals(refusals, "g2");
  // "g" is the beginning of "g2", so the name has to be compared together with what follows it.
  // Otherwise this line would turn up among the refusals of g as well.
  EXPECT_EQ(two.rfind("g2: the tile pattern's width (\"4097\")", 0), 0u) << two;
  EXPECT_EQ(two.find('\n'), std::string::npos) << two;
  EXPECT_EQ(orvanta::TiledGroupRefusals(refusals, "kept"), "");
  const std::string nameless = orvanta::TiledGroupRefusals(refusals, nullptr);
  EXPECT_EQ(nameless.rfind("a tiled group: the tile pattern's width (\"16384\")", 0), 0u) << nameless;
  EXPECT_EQ(orvanta::TiledGroupRefusals(nullptr, "g"), "");
  EXPECT_EQ(orvanta::TiledGroupRefusals("", "g"), "");
  EXPECT_EQ(orvanta::TiledGroupRefusals("g: why", "g"), "g: why");  // the last line needs no end
}

// Every capabilities field the service descriptor keeps, each with a text of its own, so that a
// field read from or stored into the wrong slot shows.
TEST(AddLayerService, KeepsEveryNamedField) {
  Catalog c = Parse(R"(<?xml version="1.0"?>
<WMS_Capabilities version="1.3.0" xmlns:xlink="http://www.w3.org/1999/xlink">
 <Service><Name>WMS</Name><Title>Rivers</Title><Abstract>All rivers</Abstract>
  <ContactInformation>
   <ContactPersonPrimary><ContactPerson>Ann Perch</ContactPerson><ContactOrganization>Water Office</ContactOrganization></ContactPersonPrimary>
   <ContactPosition>Keeper</ContactPosition>
   <ContactAddress><AddressType>postal</AddressType><Address>1 Quay</Address><City>Weir</City>
    <StateOrProvince>Delta</StateOrProvince><PostCode>12345</PostCode><Country>Marsh</Country></ContactAddress>
   <ContactVoiceTelephone>+1 555 0100</ContactVoiceTelephone>
   <ContactFacsimileTelephone>+1 555 0101</ContactFacsimileTelephone>
   <ContactElectronicMailAddress>ann@water.invalid</ContactElectronicMailAddress>
  </ContactInformation>
  <Fees>none</Fees><AccessConstraints>open</AccessConstraints>
  <LayerLimit>7</LayerLimit><MaxWidth>3000</MaxWidth><MaxHeight>2000</MaxHeight></Service>
 <Capability><Request>
  <GetMap><Format>image/png</Format>
   <DCPType><HTTP><Get><OnlineResource xlink:href="http://h/map-get?"/></Get>
    <Post><OnlineResource xlink:href="http://h/map-post"/></Post></HTTP></DCPType></GetMap>
  <GetFeatureInfo><Format>text/plain</Format><Format>application/vnd.ogc.gml</Format><Format>text/xml</Format>
   <DCPType><HTTP><Get><OnlineResource xlink:href="http://h/info-get?"/></Get>
    <Post><OnlineResource xlink:href="http://h/info-post"/></Post></HTTP></DCPType></GetFeatureInfo>
  <GetTileService><Format>text/xml</Format>
   <DCPType><HTTP><Get><OnlineResource xlink:href="http://h/tiles-get?"/></Get>
    <Post><OnlineResource xlink:href="http://h/tiles-post"/></Post></HTTP></DCPType></GetTileService>
 </Request>
 <Layer><Name>r</Name><Title>R</Title></Layer>
</Capability></WMS_Capabilities>)");
  ASSERT_NE(c, nullptr);
  // The tile service has its own name, title and abstract, all different from those of the map
  // service, so a mix-up between the two sets is seen.
  char *tiles = hv2_clean_wms_xml_text(
      "<WMS_Tile_Service><Service><Name>TS</Name><Title>Tiled rivers</Title><Abstract>Cached</Abstract></Service>"
      "</WMS_Tile_Service>");
  ASSERT_NE(tiles, nullptr);
  hv2_parse_wms_tile_service(c.get(), tiles);
  std::free(tiles);
  std::unique_ptr<MapService> service(orvanta::BuildMapService(c.get()));
  ASSERT_NE(service, nullptr);

  using Getter = const char *(MapService::*)() const;
  // Pointers to member functions let one table drive three passes: with the catalogue alive, after
  // it is destroyed, and over a service built from an almost empty document. A new text getter
  // needs only a new row.
  const struct {
    const char *field;
    Getter get;
    const char *expected;
  } texts[] = {
      {"version", &MapService::GetVersion, "1.3.0"},
      {"name", &MapService::GetName, "WMS"},
      {"title", &MapService::GetTitle, "Rivers"},
      {"abstract", &MapService::GetAbstract, "All rivers"},
      {"tile service name", &MapService::GetTileServiceName, "TS"},
      {"tile service title", &MapService::GetTileServiceTitle, "Tiled rivers"},
      {"tile service abstract", &MapService::GetTileServiceAbstract, "Cached"},
      {"GetMap Get", &MapService::GetURLMapGet, "http://h/map-get?"},
      {"GetMap Post", &MapService::GetURLMapPost, "http://h/map-post"},
      {"GetTileService Get", &MapService::GetURLTileServiceGet, "http://h/tiles-get?"},
      {"GetTileService Post", &MapService::GetURLTileServicePost, "http://h/tiles-post"},
      {"GetFeatureInfo Get", &MapService::GetURLFeatureInfoGet, "http://h/info-get?"},
      {"GetFeatureInfo Post", &MapService::GetURLFeatureInfoPost, "http://h/info-post"},
      {"GML format", &MapService::GetGmlMimeType, "application/vnd.ogc.gml"},
      {"XML format", &MapService::GetXmlMimeType, "text/xml"},
      {"contact person", &MapService::GetContactPerson, "Ann Perch"},
      {"contact organization", &MapService::GetContactOrganization, "Water Office"},
      {"contact position", &MapService::GetContactPosition, "Keeper"},
      {"postal address", &MapService::GetPostalAddress, "1 Quay"},
      {"city", &MapService::GetCity, "Weir"},
      {"state or province", &MapService::GetStateProvince, "Delta"},
      {"post code", &MapService::GetPostCode, "12345"},
      {"country", &MapService::GetCountry, "Marsh"},
      {"voice telephone", &MapService::GetVoiceTelephone, "+1 555 0100"},
      {"fax telephone", &MapService::GetFaxTelephone, "+1 555 0101"},
      {"e-mail address", &MapService::GetEMailAddress, "ann@water.invalid"},
      {"fees", &MapService::GetFees, "none"},
      {"access constraints", &MapService::GetAccessConstraints, "open"},
  };
  for (const auto &t : texts) EXPECT_STREQ((service.get()->*t.get)(), t.expected) << t.field;
  EXPECT_EQ(service->GetLayerLimit(), 7);
  EXPECT_EQ(service->GetMaxWidth(), 3000);
  EXPECT_EQ(service->GetMaxHeight(), 2000);
  // The descriptor's copies outlive the catalogue.
  c.reset();
  for (const auto &t : texts) EXPECT_STREQ((service.get()->*t.get)(), t.expected) << t.field;

  // A document that gives none of them: null texts (the name an empty one) and -1 limits.
  Catalog bare = Parse("<WMT_MS_Capabilities version=\"1.1.1\"><Capability/></WMT_MS_Capabilities>");
  ASSERT_NE(bare, nullptr);
  std::unique_ptr<MapService> empty(orvanta::BuildMapService(bare.get()));
  for (const auto &t : texts) {
    // The version is skipped because even the bare document declares one; it is checked after the
    // loop. The name is the other exception, an empty string where the remaining texts are null.
    if (t.get == &MapService::GetVersion) continue;
    if (t.get == &MapService::GetName)
      EXPECT_STREQ((empty.get()->*t.get)(), "");
    else
      EXPECT_EQ((empty.get()->*t.get)(), nullptr) << t.field;
  }
  EXPECT_STREQ(empty->GetVersion(), "1.1.1");
  EXPECT_EQ(empty->GetLayerLimit(), -1);
  EXPECT_EQ(empty->GetMaxWidth(), -1);
  EXPECT_EQ(empty->GetMaxHeight(), -1);
}

// A server may list thousands of reference systems for one layer (6,774 is seen in the wild),
// some of them twice: the layer keeps each once, in document order, each with its own listed box.
TEST_F(AddLayer, LayerWithThousandsOfReferenceSystems) {
  constexpr int kCodes = 6774;
  std::string doc =
      "<?xml version=\"1.0\"?><WMS_Capabilities version=\"1.3.0\"><Service><Name>WMS</Name></Service>"
      "<Capability><Layer queryable=\"1\"><Name>big</Name>";
  std::vector<std::string> names;
  // The code is the index plus 2000, so the names run from EPSG:2000 to EPSG:8773 and each is
  // unique.
  for (int i = 0; i < kCodes; ++i) names.push_back("EPSG:" + std::to_string(2000 + i));
  for (const std::string &n : names) doc += "<CRS>" + n + "</CRS>";
  // Going backwards in steps of three from index 6773 down to 2 repeats 2258 names. The reversed
  // order would show in the result if a repeat replaced or moved the first entry.
  for (int i = kCodes - 1; i >= 0; i -= 3) doc += "<CRS>" + names[i] + "</CRS>";  // listed again
  // The two boxes sit on the first and the last code, so a box attached to the wrong entry shows
  // at either end of the list.
  doc += "<BoundingBox CRS=\"EPSG:2000\" minx=\"1\" miny=\"2\" maxx=\"3\" maxy=\"4\"/>";
  doc += "<BoundingBox CRS=\"" + names[kCodes - 1] + "\" minx=\"5\" miny=\"6\" maxx=\"7\" maxy=\"8\"/>";
  doc += "</Layer></Capability></WMS_Capabilities>";
  Catalog c = Parse(doc.c_str());
  ASSERT_NE(c, nullptr);
  hv2_wms_layer *big = hv2_get_wms_layer(c.get(), 0);
  ASSERT_NE(big, nullptr);
  // 6774 names plus 2258 repeats make 9032 entries. The repeats are dropped when the layer is
  // built, not when the document is parsed.
  ASSERT_EQ(hv2_get_wms_layer_crs_count(big), kCodes + (kCodes + 2) / 3);  // the catalogue lists them as written
  std::unique_ptr<MapService> service(orvanta::BuildMapService(c.get()));
  std::unique_ptr<MapLayer> layer(orvanta::BuildPlainLayer(service.get(), big, orvanta::PlainLayerChoices{}));
  // Dropped before the first check, so every check below reads the layer's own copies.
  c.reset();

  ASSERT_EQ(layer->GetCrsCount(), kCodes);
  // Mismatches are counted and checked once, so that a shifted list gives one failure and not
  // thousands. The null check must come first, because comparing a std::string with a null pointer
  // is undefined.
  int mismatched = 0;
  for (int i = 0; i < kCodes; ++i)
    if (layer->GetCrsByIndex(i) == nullptr || names[i] != layer->GetCrsByIndex(i)) ++mismatched;
  EXPECT_EQ(mismatched, 0);
  // One past the end and -1 are both answered with null, so an index out of range needs no check
  // by the caller.
  EXPECT_EQ(layer->GetCrsByIndex(kCodes), nullptr);
  EXPECT_EQ(layer->GetCrsByIndex(-1), nullptr);
  EXPECT_TRUE(layer->HasCrs(names[kCodes / 2].c_str()));
  // EPSG:1999 lies just below the first code. The lower-case name fails because the lookup
  // compares names exactly.
  EXPECT_FALSE(layer->HasCrs("EPSG:1999"));
  EXPECT_FALSE(layer->HasCrs("epsg:2000"));
  // Adding a name the layer already has returns null and leaves the count as it was. A null result
  // therefore does not mean that the system is missing.
  EXPECT_EQ(layer->AddCrs(names[17].c_str()), nullptr);
  EXPECT_EQ(layer->GetCrsCount(), kCodes);

  double minx, miny, maxx, maxy;
  layer->GetCrsBBox("EPSG:2000", &minx, &miny, &maxx, &maxy);
  EXPECT_EQ(minx, 1);
  EXPECT_EQ(maxy, 4);
  layer->GetCrsBBox(names[kCodes - 1].c_str(), &minx, &miny, &maxx, &maxy);
  EXPECT_EQ(minx, 5);
  EXPECT_EQ(maxy, 8);
  // EPSG:2001 is in the list but has no box of its own. It must not pick up that of its neighbour
  // EPSG:2000.
  EXPECT_FALSE(layer->HasCrsBBox("EPSG:2001"));
}

}  // namespace
