// Layer descriptors of the stub servers the viewer tests talk to.
#ifndef ORVANTA_TESTS_APP_LAYER_FIXTURE_H
#define ORVANTA_TESTS_APP_LAYER_FIXTURE_H

#include <cfloat>

#include "app/core/map_model.h"

namespace layer_fixture {

// A plain layer as the tests ask for it: WMS 1.1.1, PNG, EPSG:3857 over `bbox`, the geographic
// box 0..1, no scale limits; its title is its name.
inline orvanta::MapLayerInfo PlainInfo(const char *name, orvanta::MapBounds bbox) {
  orvanta::MapLayerInfo info;
  info.name = name;
  info.title = name;
  info.request.version = "1.1.1";
  info.request.format = "image/png";
  info.request.crs = "EPSG:3857";
  info.request.bbox = bbox;
  info.geo_bbox = {.minx = 0, .miny = 0, .maxx = 1, .maxy = 1};
  info.min_scale_denominator = DBL_MAX;
  info.max_scale_denominator = DBL_MAX;
  return info;
}

}  // namespace layer_fixture

#endif
