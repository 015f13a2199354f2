/*
 * Turns a loaded WMS catalogue and the choices made in a dialog into request boxes and new
 * MapService and MapLayer objects. Shown texts are first matched back to the catalogue's own
 * strings or indexes. The chosen version and CRS then decide the axis order, and that flag steers
 * how both RequestBoxFor overloads arrange the box that goes into a plain layer's request. The
 * layer builders take a service pointer, so the service comes first, and each builder hands
 * ownership of its result to the caller. Nothing is kept between calls, and DBL_MAX marks an
 * absent box coordinate.
 */
#include "app/core/add_layer.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace orvanta {

const char *VersionItemText(int item) {
  switch (item) {
    case 0: return "1.0.0";
    case 1: return "1.1.0";
    case 2: return "1.1.1";
    default: return "1.3.0";
  }
}

// Null, or a text other than the three tested, leaves `last` at 0, so just "1.0.0" is offered.
// Items rise with the version, so one bound describes the whole set: "1.1.1" gives 2, which allows
// items 0, 1 and 2, refuses 3 and preselects 2.
VersionChoice VersionChoiceFor(const char *declared) {
  VersionChoice choice;
  int last = 0;  // the newest item the document allows; every older one is allowed too
  if (declared != nullptr) {
    if (std::strcmp(declared, "1.3.0") == 0)
      last = 3;
    else if (std::strcmp(declared, "1.1.1") == 0)
      last = 2;
    else if (std::strcmp(declared, "1.1.0") == 0)
      last = 1;
  }
  for (int i = 0; i < kVersionItems; ++i) choice.allowed[i] = i <= last;
  choice.chosen = last;
  return choice;
}

// An unknown text falls to item 3 here, matching the default of VersionItemText, whereas
// VersionChoiceFor drops to item 0. That is why the loop need not test "1.3.0" itself.
int VersionItemOf(const char *version) {
  if (version != nullptr) {
    for (int i = 0; i < 3; ++i)
      if (std::strcmp(version, VersionItemText(i)) == 0) return i;
  }
  return 3;
}

bool SwapXYFor(int version_item, const char *crs, ReferenceSystems &systems) {
  // The reference systems are asked only for item 3 with a CRS; older versions keep x, y order
  // whatever the CRS.
  if (version_item != 3 || crs == nullptr) return false;
  return systems.IsLongLatEpsg(crs);
}

const char *FindLayerCrs(hv2_wms_layer *layer, const std::string &shown) {
  if (layer == nullptr || shown.empty()) return nullptr;
  const int count = hv2_get_wms_layer_crs_count(layer);
  for (int i = 0; i < count; ++i) {
    const char *crs = hv2_get_wms_layer_crs(layer, i);
    // Hands back the layer's own string, not the dialog's, so the result does not depend on how
    // long `shown` lives.
    if (crs != nullptr && shown == crs) return crs;
  }
  return nullptr;
}

const char *FindKnownFormat(hv2_wms_catalog *catalog, const std::string &shown) {
  if (catalog == nullptr || shown.empty()) return nullptr;
  // Same list as in AddServiceFormats, so a match here is also a format that function passes to
  // the service.
  const int count = hv2_get_wms_format_count(catalog, 1);
  for (int i = 0; i < count; ++i) {
    const char *format = hv2_get_wms_format(catalog, i, 1);
    if (format != nullptr && shown == format) return format;
  }
  return nullptr;
}

// An index, unlike a name, also leads to the style's title and abstract through the other getters.
int FindLayerStyle(hv2_wms_layer *layer, const std::string &shown) {
  if (layer == nullptr || shown.empty()) return -1;
  const int count = hv2_get_wms_layer_style_count(layer);
  for (int i = 0; i < count; ++i) {
    const char *name = hv2_get_wms_layer_style_name(layer, i);
    if (name != nullptr && shown == name) return i;
  }
  return -1;
}

namespace {

RequestBox Projected(double minx, double maxx, double miny, double maxy, const char *crs, bool swap_xy,
                     ReferenceSystems &systems) {
  RequestBox box;
  // The conversion overwrites the four values in place: longitude and latitude before, coordinates
  // of `crs` after. Any result but 1 returns the box with its DBL_MAX defaults.
  if (systems.BBoxFromLongLat(crs, &minx, &maxx, &miny, &maxy) != 1) return box;
  // With x 10 to 20 and y 40 to 50, swapping gives minx 40, maxx 50, miny 10, maxy 20.
  if (swap_xy) {
    box.minx = miny;
    box.maxx = maxy;
    box.miny = minx;
    box.maxy = maxx;
  } else {
    box.minx = minx;
    box.maxx = maxx;
    box.miny = miny;
    box.maxy = maxy;
  }
  return box;
}

// A listed box in the request's axis order.
RequestBox Listed(double minx, double maxx, double miny, double maxy, const char *crs, bool swap_xy,
                  const char *document_version, ReferenceSystems &systems) {
  RequestBox box;
  const bool listed_swapped = document_version != nullptr && SameText(document_version, "1.3.0") &&
                              systems.IsLongLatEpsg(crs);
  // The box is exchanged exactly when document and request disagree on the order. A 1.3.0 document
  // listing a geographic EPSG box as x 40 to 50, y 10 to 20 sets listed_swapped; a request without
  // swap then gets x 10 to 20, y 40 to 50, and one with swap gets the box unchanged.
  if (document_version == nullptr || listed_swapped == swap_xy) {
    box.minx = minx;
    box.maxx = maxx;
    box.miny = miny;
    box.maxy = maxy;
  } else {
    box.minx = miny;
    box.maxx = maxy;
    box.miny = minx;
    box.maxy = maxx;
  }
  return box;
}

}  // namespace

RequestBox RequestBoxFor(hv2_wms_layer *layer, const char *crs, bool swap_xy, ReferenceSystems &systems,
                         const char *document_version) {
  RequestBox box;
  if (layer == nullptr || crs == nullptr) return box;
  // Left unset on purpose of the calls below: the values are read only after a result of 1.
  double minx, maxx, miny, maxy;
  if (hv2_get_wms_layer_bbox(layer, crs, &minx, &maxx, &miny, &maxy) == 1)
    return Listed(minx, maxx, miny, maxy, crs, swap_xy, document_version, systems);
  if (hv2_get_wms_layer_geo_bbox(layer, &minx, &maxx, &miny, &maxy) != 1) return box;
  return Projected(minx, maxx, miny, maxy, crs, swap_xy, systems);
}

RequestBox RequestBoxFor(const MapLayer &layer, const char *crs, bool swap_xy, ReferenceSystems &systems) {
  RequestBox box;
  // Stricter than the catalogue overload: a CRS the layer does not name gives an empty box, even
  // where the geographic box could have been reprojected.
  if (crs == nullptr || *crs == '\0' || !layer.HasCrs(crs)) return box;
  if (layer.HasCrsBBox(crs)) {
    double minx, miny, maxx, maxy;
    // Here miny comes before maxx, while Listed, Projected and the hv2 layer calls take maxx
    // second. All are doubles, so a mix-up would still compile.
    layer.GetCrsBBox(crs, &minx, &miny, &maxx, &maxy);
    const MapService *service = layer.GetService();
    return Listed(minx, maxx, miny, maxy, crs, swap_xy, service != nullptr ? service->GetVersion() : nullptr, systems);
  }
  return Projected(layer.GetGeoMinX(), layer.GetGeoMaxX(), layer.GetGeoMinY(), layer.GetGeoMaxY(), crs, swap_xy,
                   systems);
}

std::unique_ptr<MapService> BuildMapService(hv2_wms_catalog *c) {
  MapServiceInfo info;
  info.version = hv2_get_wms_version(c);
  info.name = hv2_get_wms_name(c);
  info.title = hv2_get_wms_title(c);
  info.abstract = hv2_get_wms_abstract(c);
  info.tile_service_name = hv2_get_wms_tile_service_name(c);
  info.tile_service_title = hv2_get_wms_tile_service_title(c);
  info.tile_service_abstract = hv2_get_wms_tile_service_abstract(c);
  info.url_map_get = hv2_get_wms_url_get_map_get(c);
  info.url_map_post = hv2_get_wms_url_get_map_post(c);
  info.url_tile_service_get = hv2_get_wms_url_get_tile_service_get(c);
  info.url_tile_service_post = hv2_get_wms_url_get_tile_service_post(c);
  info.url_feature_info_get = hv2_get_wms_url_get_feature_info_get(c);
  info.url_feature_info_post = hv2_get_wms_url_get_feature_info_post(c);
  info.gml_mime_type = hv2_get_wms_gml_mime_type(c);
  info.xml_mime_type = hv2_get_wms_xml_mime_type(c);
  info.contact_person = hv2_get_wms_contact_person(c);
  info.contact_organization = hv2_get_wms_contact_organization(c);
  info.contact_position = hv2_get_wms_contact_position(c);
  info.postal_address = hv2_get_wms_postal_address(c);
  info.city = hv2_get_wms_city(c);
  info.state_province = hv2_get_wms_state_province(c);
  info.post_code = hv2_get_wms_post_code(c);
  info.country = hv2_get_wms_country(c);
  info.voice_telephone = hv2_get_wms_voice_telephone(c);
  info.fax_telephone = hv2_get_wms_fax_telephone(c);
  info.email_address = hv2_get_wms_email_address(c);
  info.fees = hv2_get_wms_fees(c);
  info.access_constraints = hv2_get_wms_access_constraints(c);
  info.layer_limit = hv2_get_wms_layer_limit(c);
  info.max_width = hv2_get_wms_max_width(c);
  info.max_height = hv2_get_wms_max_height(c);
  // `info` is moved from here and must not be read afterwards. The formats follow because they are
  // added to a finished service.
  auto service = std::make_unique<MapService>(std::move(info));
  AddServiceFormats(service.get(), c);
  return service;
}

void AddServiceFormats(MapService *service, hv2_wms_catalog *catalog) {
  const int count = hv2_get_wms_format_count(catalog, 1);
  for (int i = 0; i < count; ++i) service->AddFormat(hv2_get_wms_format(catalog, i, 1));
}

std::unique_ptr<MapLayer> BuildPlainLayer(MapService *service, hv2_wms_layer *layer, const PlainLayerChoices &ch) {
  double geo_minx = DBL_MAX, geo_maxx = DBL_MAX, geo_miny = DBL_MAX, geo_maxy = DBL_MAX;
  // Setting all four again keeps anything a failed call may have written out of the layer.
  if (hv2_get_wms_layer_geo_bbox(layer, &geo_minx, &geo_maxx, &geo_miny, &geo_maxy) != 1)
    geo_minx = geo_maxx = geo_miny = geo_maxy = DBL_MAX;
  // A negative answer counts as not queryable here, while AddQueryableChildren accepts any value
  // but 0.
  const int queryable = hv2_is_wms_layer_queryable(layer) > 0 ? 1 : 0;
  MapLayerInfo info;
  info.name = hv2_get_wms_layer_name(layer);
  info.title = hv2_get_wms_layer_title(layer);
  info.abstract = hv2_get_wms_layer_abstract(layer);
  info.queryable = queryable;
  // An alias into `info`, usable only until `info` is moved into the layer below.
  MapLayerRequest &r = info.request;
  r.tiled = ch.tiled;
  r.tile_width = ch.tile_width;
  r.tile_height = ch.tile_height;
  r.opaque = ch.opaque;
  r.version = ch.version.c_str();
  r.style_name = ch.style_name;
  r.style_title = ch.style_title;
  r.style_abstract = ch.style_abstract;
  r.format = ch.format;
  r.crs = ch.crs;
  r.swap_xy = ch.swap_xy;
  // RequestBox has maxx second, this type has miny second; naming the fields keeps the two orders
  // from being confused.
  r.bbox = {.minx = ch.box.minx, .miny = ch.box.miny, .maxx = ch.box.maxx, .maxy = ch.box.maxy};
  info.geo_bbox = {.minx = geo_minx, .miny = geo_miny, .maxx = geo_maxx, .maxy = geo_maxy};
  info.min_scale_denominator = hv2_get_wms_layer_min_scale_denominator(layer);
  info.max_scale_denominator = hv2_get_wms_layer_max_scale_denominator(layer);
  auto out = std::make_unique<MapLayer>(service, std::move(info));
  const int styles = hv2_get_wms_layer_style_count(layer);
  for (int i = 0; i < styles; ++i)
    out->AddStyle(hv2_get_wms_layer_style_name(layer, i), hv2_get_wms_layer_style_title(layer, i),
                  hv2_get_wms_layer_style_abstract(layer, i));
  const int systems = hv2_get_wms_layer_crs_count(layer);
  for (int i = 0; i < systems; ++i) {
    const char *name = hv2_get_wms_layer_crs(layer, i);
    MapCrs *crs = out->AddCrs(name);
    // Without an entry there is nowhere to put a box; the remaining systems are still handled.
    if (crs == nullptr) continue;
    double minx, maxx, miny, maxy;
    // The box is stored in the document's own axis order. The MapLayer overload of RequestBoxFor
    // exchanges it later if the request needs that.
    if (hv2_get_wms_layer_bbox(layer, name, &minx, &maxx, &miny, &maxy) == 1)
      crs->SetBBox(MapBbox(minx, miny, maxx, maxy));
  }
  if (!queryable) AddQueryableChildren(out.get(), layer);
  return out;
}

// For "roads: too big\nrivers: no size" and the name "rivers", the prefix is "rivers: " and the
// result is "rivers: no size".
std::string TiledGroupRefusals(const char *refusals, const char *name) {
  if (refusals == nullptr) return "";
  const std::string prefix = std::string(name != nullptr ? name : "a tiled group") + ": ";
  std::string out;
  for (std::string_view rest = refusals; !rest.empty();) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // The last line has no newline after it, so `rest` becomes empty and ends the loop; a trailing
    // newline ends it the same way.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // The strict size test drops a line that has nothing after the prefix.
    if (line.size() > prefix.size() && line.substr(0, prefix.size()) == prefix) {
      if (!out.empty()) out += '\n';
      out += line;
    }
  }
  return out;
}

std::unique_ptr<MapLayer> BuildTiledLayer(MapService *service, hv2_wms_tiled_group *group) {
  double minx = DBL_MAX, miny = DBL_MAX, maxx = DBL_MAX, maxy = DBL_MAX;
  // This call takes miny second, unlike the layer box calls.
  if (hv2_get_wms_tiled_group_bbox(group, &minx, &miny, &maxx, &maxy) != 1) minx = miny = maxx = maxy = DBL_MAX;
  MapTiledLayerInfo info;
  info.name = hv2_get_wms_tiled_group_name(group);
  info.title = hv2_get_wms_tiled_group_title(group);
  info.abstract = hv2_get_wms_tiled_group_abstract(group);
  info.bbox = {.minx = minx, .miny = miny, .maxx = maxx, .maxy = maxy};
  info.pad = hv2_get_wms_tiled_group_pad(group);
  info.bands = hv2_get_wms_tiled_group_bands(group);
  info.data_type = hv2_get_wms_tiled_group_data_type(group);
  auto out = std::make_unique<MapLayer>(service, info);
  MapTiledGroup *tiled = out->GetTiledGroup();
  const int count = hv2_get_wms_tile_pattern_count(group);
  for (int i = 0; i < count && tiled != nullptr; ++i)
    tiled->AddTilePattern(hv2_get_wms_tile_pattern(group, i), hv2_get_wms_tile_pattern_srs(group, i),
                          hv2_get_wms_tile_pattern_tile_width(group, i), hv2_get_wms_tile_pattern_tile_height(group, i),
                          hv2_get_wms_tile_pattern_origin_x(group, i), hv2_get_wms_tile_pattern_origin_y(group, i),
                          hv2_get_wms_tile_pattern_extent_x(group, i), hv2_get_wms_tile_pattern_extent_y(group, i));
  // Runs after the last AddTilePattern, so that the resolutions take in the whole set of patterns.
  if (tiled != nullptr) tiled->UpdateResolutions();
  return out;
}

// Walks depth first and adds to the same `layer` at every depth, so the result is a flat list. A
// named queryable child is added and its own subtree is not entered; an unqueryable or nameless
// one is passed through. With group G holding B and C, both queryable, and D below C, the layer
// gets B and C but not D.
void AddQueryableChildren(MapLayer *layer, hv2_wms_layer *catalog_layer) {
  const int count = hv2_get_wms_layer_children_count(catalog_layer);
  for (int i = 0; i < count; ++i) {
    hv2_wms_layer *child = hv2_get_wms_layer_child(catalog_layer, i);
    if (child == nullptr) continue;
    const char *name = nullptr;
    const char *title = nullptr;
    if (hv2_is_wms_layer_queryable(child) != 0) {
      name = hv2_get_wms_layer_name(child);
      title = hv2_get_wms_layer_title(child);
    }
    if (name != nullptr)
      layer->AddChildLayer(name, title);
    else
      AddQueryableChildren(layer, child);
  }
}

}  // namespace orvanta
