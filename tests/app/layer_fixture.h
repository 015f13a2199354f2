// Service and layer descriptors of the stub servers the viewer tests talk to.
#ifndef ORVANTA_TESTS_APP_LAYER_FIXTURE_H
#define ORVANTA_TESTS_APP_LAYER_FIXTURE_H

#include <cfloat>

#include "app/core/map_model.h"

namespace layer_fixture {

// A service as the tests give it: named "WMS", of WMS `version`, its GetMap at `url`, titled
// `title` (none: untitled), serving images of at most `max_size` pixels a side (-1: no limit
// given).
inline orvanta::MapServiceInfo ServiceInfo(const char *url, const char *title = nullptr, int max_size = -1,
                                           const char *version = "1.1.1") {
  orvanta::MapServiceInfo info;
  info.version = version;
  info.name = "WMS";
  info.title = title;
  info.url_map_get = url;
  info.max_width = max_size;
  info.max_height = max_size;
  return info;
}

// A layer of WMS `version` in PNG, in `crs` over `bbox` (its geographic box the same numbers),
// without scale limits; named `name` and untitled.
inline orvanta::MapLayerInfo BoxInfo(const char *name, const char *crs, orvanta::MapBounds bbox,
                                     const char *version = "1.1.1") {
  orvanta::MapLayerInfo info;
  info.name = name;
  info.request.version = version;
  info.request.format = "image/png";
  info.request.crs = crs;
  info.request.bbox = bbox;
  info.geo_bbox = bbox;
  info.min_scale_denominator = DBL_MAX;
  info.max_scale_denominator = DBL_MAX;
  return info;
}

// The whole world in EPSG:4326 (WMS 1.1.1, PNG), named "world" and titled "World".
inline orvanta::MapLayerInfo WorldInfo() {
  orvanta::MapLayerInfo info = BoxInfo("world", "EPSG:4326", {.minx = -180, .miny = -90, .maxx = 180, .maxy = 90});
  info.title = "World";
  return info;
}

// A plain layer as the tests ask for it: WMS 1.1.1, PNG, EPSG:3857 over `bbox`, the geographic
// box 0..1, no scale limits; its title is its name.
inline orvanta::MapLayerInfo PlainInfo(const char *name, orvanta::MapBounds bbox) {
  orvanta::MapLayerInfo info = BoxInfo(name, "EPSG:3857", bbox);
  info.title = name;
  info.geo_bbox = {.minx = 0, .miny = 0, .maxx = 1, .maxy = 1};
  return info;
}

// The stub's opaque layer "good" (titled "Good") over 1000..1400 x 2000..2300 in EPSG:3857.
inline orvanta::MapLayerInfo GoodInfo() {
  orvanta::MapLayerInfo info = PlainInfo("good", {.minx = 1000, .miny = 2000, .maxx = 1400, .maxy = 2300});
  info.title = "Good";
  info.request.opaque = 1;
  return info;
}

}  // namespace layer_fixture

#endif
