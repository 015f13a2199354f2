/*
 * From a loaded catalogue and the choices made in the datasource dialog to the viewer's own
 * descriptors, plus the small rules the dialog applies while the user chooses (which versions
 * a document allows, when Y,X axis order applies, which catalogue text a shown choice stands
 * for, the request box in the chosen CRS). No toolkit here: texts are UTF-8.
 */
#ifndef ORVANTA_APP_CORE_ADD_LAYER_H
#define ORVANTA_APP_CORE_ADD_LAYER_H

#include <memory>
#include <string>

#include "app/core/map_model.h"
#include "halvane/wms/wms.h"

namespace orvanta {

// The four version items of the dialog, in their order.
inline constexpr int kVersionItems = 4;
// "1.0.0", "1.1.0", "1.1.1", and "1.3.0" for any other item.
const char *VersionItemText(int item);

// Which version items a document declaring `declared` (may be null) allows, and the item chosen.
struct VersionChoice {
  bool allowed[kVersionItems] = {true, false, false, false};
  int chosen = 0;
};
VersionChoice VersionChoiceFor(const char *declared);

// The item of a request version: "1.0.0" 0, "1.1.0" 1, "1.1.1" 2, any other text or none 3.
int VersionItemOf(const char *version);

// Y,X axis order applies with version item 3 (1.3.0) and a geographic EPSG code.
bool SwapXYFor(int version_item, const char *crs, ReferenceSystems &systems);

// The catalogue texts a shown choice stands for: the first entry whose text equals `shown`
// exactly; null for an empty or unmatched choice (and for a null layer or catalogue).
const char *FindLayerCrs(hv2_wms_layer *layer, const std::string &shown);
const char *FindKnownFormat(hv2_wms_catalog *catalog, const std::string &shown);
// The index of the first style whose name equals `shown`, or -1.
int FindLayerStyle(hv2_wms_layer *layer, const std::string &shown);

// The request box in `crs` (minx, maxx, miny, maxy), in the axis order of the request (x and y
// exchanged when swap_xy): the BoundingBox listed for that exact name, else the geographic box
// reprojected from EPSG:4326; all four DBL_MAX when neither is available. A listed box is in
// the axis order of the document that lists it: a 1.3.0 document writes a geographic EPSG
// system's box latitude first, so it is exchanged when the request does not swap (and a 1.1.1
// document's box when it does). A null document version takes the listed box as it stands.
struct RequestBox {
  double minx = DBL_MAX, maxx = DBL_MAX, miny = DBL_MAX, maxy = DBL_MAX;
};
RequestBox RequestBoxFor(hv2_wms_layer *layer, const char *crs, bool swap_xy, ReferenceSystems &systems,
                         const char *document_version = nullptr);

// The same box for a layer already on the map, from its CRS entries (listed in the axis order
// of its service's document) and geographic box; `crs` is matched exactly against the layer's
// CRS names.
RequestBox RequestBoxFor(const MapLayer &layer, const char *crs, bool swap_xy, ReferenceSystems &systems);

// Everything of a plain layer that the dialog decides.
struct PlainLayerChoices {
  int tiled = 0;
  int tile_width = 0;
  int tile_height = 0;
  int opaque = 1;
  std::string version = "1.3.0";
  const char *style_name = nullptr;
  const char *style_title = nullptr;
  const char *style_abstract = nullptr;
  const char *format = nullptr;
  const char *crs = nullptr;
  int swap_xy = 0;
  RequestBox box;
};

// A new service descriptor (not counted) with the catalogue's known formats.
std::unique_ptr<MapService> BuildMapService(hv2_wms_catalog *catalog);
// Adds the catalogue's known formats to a service (an existing one skips those it holds).
void AddServiceFormats(MapService *service, hv2_wms_catalog *catalog);
// A new plain layer for the service with its styles, CRS entries (with listed boxes) and, when
// not queryable itself, its queryable children.
std::unique_ptr<MapLayer> BuildPlainLayer(MapService *service, hv2_wms_layer *layer, const PlainLayerChoices &choices);
// The lines of a tile service walk's refusals (hv2_get_wms_tile_service_refusals: "group: why"
// a line; may be null) that name the group `name` (null: a nameless group, "a tiled group"),
// each whole, one a line; empty when none does. (A name that with ": " begins a line of another
// group's, as "a" does "a: b: why", takes that line too: the text cannot tell them apart.)
std::string TiledGroupRefusals(const char *refusals, const char *name);
// A new tiled layer for the service with the group's patterns and its resolutions.
std::unique_ptr<MapLayer> BuildTiledLayer(MapService *service, hv2_wms_tiled_group *group);
// The nearest named descendants whose queryable value is not 0, in document order.
void AddQueryableChildren(MapLayer *layer, hv2_wms_layer *catalog_layer);

}  // namespace orvanta

#endif
