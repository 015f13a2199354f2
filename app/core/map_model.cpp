/*
 * Implements the descriptors of services and layers: filling their lists without duplicates,
 * comparing them, changing a layer's reference system and finding where a tile grid starts. A
 * layer either keeps its data in info_ or, for a tile service, in a MapTiledGroup, and the box and
 * reference system getters choose between the two. Layers count themselves in and out of a shared
 * service but do not own it. For a tiled group, patterns are added first, then UpdateResolutions
 * is called, and FindTilePattern looks a pattern up by one of those resolutions.
 */
#include "app/core/map_model.h"

#include "app/core/request_url.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanta {

bool SameText(const char *a, const char *b) {
  // strcmp must not see a null. A null text and an empty one count as different, which IsEqual and
  // HasStyle rely on to tell absent from empty.
  if (a == nullptr || b == nullptr) return a == nullptr && b == nullptr;
  return std::strcmp(a, b) == 0;
}

namespace {

// Moves v by whole steps until done(v): the fewest steps, as a step-by-step walk would end, but
// computed from an estimate of their number so that a far point costs no long loop. False when
// the edge cannot be reached (an infinite or unreachable goal).
template <typename Done>
bool WalkToEdge(double &v, double step, double estimate, Done done) {
  // Starts about one whole step short of the estimate, so that a rounding error in it cannot jump
  // past the first edge that satisfies done. An estimate of 3.6 skips 2 steps and leaves the rest
  // to the loop; one of 1 or less, or NaN, skips none.
  const double skip = estimate > 1 ? std::floor(estimate) - 1 : 0;
  // Below 9.0e15 every whole number is exact in a double, so the skipped count is exact too. An
  // infinite estimate fails here.
  if (!(skip < 9.0e15)) return false;
  double w = v + skip * step;
  // The few tries cover the steps held back above and rounding. v is written only on success, so a
  // failed walk leaves it as it was.
  for (int i = 0; i < 16; ++i) {
    if (done(w)) {
      v = w;
      return true;
    }
    w += step;
  }
  return false;
}

}  // namespace

// ---- MapService ----

MapService::MapService(MapServiceInfo info) : info_(std::move(info)) {
  // Keeps GetName from ever returning null. The request bases below are worked out once, since
  // nothing changes the addresses after construction.
  if (info_.name.IsNull()) info_.name.Set("");
  if (!info_.url_map_get.IsNull()) map_request_base_.Set(RequestBaseUrl(info_.url_map_get.Get()).c_str());
  if (!info_.url_feature_info_get.IsNull())
    feature_info_request_base_.Set(RequestBaseUrl(info_.url_feature_info_get.Get()).c_str());
}

void MapService::AddFormat(const char *format) {
  if (format == nullptr || HasFormat(format)) return;
  formats_.Append(std::make_unique<MapFormat>(format));
}

// A service offers a handful of distinct formats: a walk is all it takes.
bool MapService::HasFormat(const char *format) const {
  for (const auto &f : formats_)
    if (SameText(f->GetFormat(), format)) return true;
  return false;
}

const char *MapService::GetFormatByIndex(int index) const {
  const MapFormat *f = formats_.At(index);
  return f != nullptr ? f->GetFormat() : nullptr;
}

// Formats, version, contact texts and tile service fields are not compared, so two services that
// differ only in those count as equal.
bool MapService::IsEqual(const MapService *other) const {
  if (other == nullptr) return false;
  return SameText(GetName(), other->GetName()) && SameText(GetTitle(), other->GetTitle()) &&
         SameText(GetAbstract(), other->GetAbstract()) && SameText(GetURLMapGet(), other->GetURLMapGet()) &&
         SameText(GetURLMapPost(), other->GetURLMapPost()) &&
         SameText(GetURLFeatureInfoGet(), other->GetURLFeatureInfoGet()) &&
         SameText(GetURLFeatureInfoPost(), other->GetURLFeatureInfoPost()) &&
         GetLayerLimit() == other->GetLayerLimit() && GetMaxWidth() == other->GetMaxWidth() &&
         GetMaxHeight() == other->GetMaxHeight();
}

// ---- MapTilePattern ----

MapTilePattern::MapTilePattern(const hv2_wms_tile_pattern *pattern, const char *srs, int tile_width, int tile_height,
                               double origin_x, double origin_y, double extent_x, double extent_y)
    : pattern_(pattern != nullptr ? hv2_clone_wms_tile_pattern(pattern) : nullptr),
      srs_(srs != nullptr ? srs : ""),
      tile_width_(tile_width),
      tile_height_(tile_height),
      origin_x_(origin_x),
      origin_y_(origin_y),
      extent_x_(extent_x),
      extent_y_(extent_y) {}

// The pattern is this object's own clone and copying is deleted, so it is destroyed exactly once.
MapTilePattern::~MapTilePattern() {
  if (pattern_ != nullptr) hv2_destroy_wms_tile_pattern(pattern_);
}

std::string MapTilePattern::GetRequest() const {
  char *text = pattern_ != nullptr ? hv2_get_wms_tile_pattern_request(pattern_) : nullptr;
  std::string out = text != nullptr ? text : "";
  // The text is copied into out before it is released; sqlite3_free does nothing on null.
  sqlite3_free(text);
  return out;
}

// ---- MapTiledGroup ----

MapTiledGroup::MapTiledGroup(const MapTiledLayerInfo &group)
    : name_(group.name.IsNull() ? "" : group.name.Get()),
      title_(group.title),
      abstract_(group.abstract),
      miny_(group.bbox.miny),
      maxy_(group.bbox.maxy),
      minx_(group.bbox.minx),
      maxx_(group.bbox.maxx),
      pad_(group.pad),
      bands_(group.bands),
      data_type_(group.data_type) {}

namespace {

// Why a tile pattern (the group's own copy, may be null) with tiles of w x h pixels cannot be
// laid, or empty: the library's judgement of the pattern's text first, then the sizes given
// beside it, which the grid lays.
std::string TilePatternRefusal(const hv2_wms_tile_pattern *copy, int w, int h) {
  // Without a pattern there is no text to judge, and only the two sizes are checked.
  if (copy != nullptr) {
    char *why = nullptr;
    if (hv2_check_wms_tile_pattern(copy, &why) != 1) {
      // The message is copied before it is freed, and a refusal that comes without one still gets
      // a text, because an empty result means acceptance.
      std::string out = why != nullptr ? why : "the tile pattern was refused";
      std::free(why);
      return out;
    }
  }
  const auto side = [](const char *name, int value) -> std::string {
    if (value >= 0 && value <= HV2_WMS_MAX_TILE_SIDE) return "";
    return std::string("the tile ") + name + " (" + std::to_string(value) + ") is not within 0 ... " +
           std::to_string(HV2_WMS_MAX_TILE_SIDE) + " pixels";
  };
  // The height is judged only when the width passes, so one reason at most is reported. Both 0 and
  // HV2_WMS_MAX_TILE_SIDE itself are accepted.
  std::string why = side("width", w);
  if (why.empty()) why = side("height", h);
  return why;
}

}  // namespace

// Clones the pattern first and judges the clone, so what was checked is what gets stored. A
// refused entry is destroyed on return. A null pattern is not an error: it is stored with its
// sizes if those pass. The resolutions stay as they were until UpdateResolutions runs.
bool MapTiledGroup::AddTilePattern(const hv2_wms_tile_pattern *pattern, const char *srs, int tile_width,
                                   int tile_height, double origin_x, double origin_y, double extent_x, double extent_y,
                                   std::string *reason) {
  auto entry =
      std::make_unique<MapTilePattern>(pattern, srs, tile_width, tile_height, origin_x, origin_y, extent_x, extent_y);
  // A pattern that was given but has no copy means the clone failed, which must not be taken for
  // the accepted null pattern.
  std::string why = pattern != nullptr && entry->GetPattern() == nullptr
                        ? std::string("the tile pattern could not be copied")
                        : TilePatternRefusal(entry->GetPattern(), tile_width, tile_height);
  if (!why.empty()) {
    // Has to come before the next line, which moves the text out of why.
    refusals_ += why + "\n";
    if (reason != nullptr) *reason = std::move(why);
    return false;
  }
  if (reason != nullptr) reason->clear();
  patterns_.Append(std::move(entry));
  return true;
}

// Rebuilds the whole list, one value per pattern in append order: an extent of 1024 over 512
// pixels gives 2 map units per pixel.
void MapTiledGroup::UpdateResolutions() {
  std::vector<double> resolutions;
  resolutions.reserve(static_cast<std::size_t>(patterns_.Count()));
  for (const auto &p : patterns_) resolutions.push_back(p->GetTileExtentX() / static_cast<double>(p->GetTileWidth()));
  resolutions_ = std::move(resolutions);
}

// Position counts: the same resolutions in another order are not the same. Two empty lists are
// equal.
bool MapTiledGroup::HasSameResolutions(const MapTiledGroup *other) const {
  if (other == nullptr || resolutions_.size() != other->resolutions_.size()) return false;
  for (std::size_t i = 0; i < resolutions_.size(); ++i)
    if (!(resolutions_[i] == other->resolutions_[i])) return false;  // exact; NaN never equals
  return true;
}

bool MapTiledGroup::IsEqual(const MapTiledGroup *other) const {
  return other != nullptr && SameText(GetName(), other->GetName()) && SameText(GetTitle(), other->GetTitle()) &&
         SameText(GetAbstract(), other->GetAbstract());
}

// Picks the pattern, moves its origin down to the bottom of the group's box, then walks whole
// tiles towards (x, y). A return of 0 can still leave the pattern, sizes and extents in *out when
// one was found but could not be laid; the origin then stays DBL_MAX.
int MapTiledGroup::FindTilePattern(double r, double x, double y, TileGridOrigin *out) const {
  *out = TileGridOrigin{};
  const MapTilePattern *found = nullptr;
  // Repeats the division of UpdateResolutions exactly, so a value taken from GetResolutions
  // compares equal bit for bit. Of several patterns with one resolution the first added wins.
  for (const auto &p : patterns_)
    if (p->GetTileExtentX() / static_cast<double>(p->GetTileWidth()) == r) {
      found = p.get();
      break;
    }
  if (found == nullptr) return 0;
  // The group keeps ownership; the pointer is good only as long as the group lives.
  out->pattern = const_cast<MapTilePattern *>(found);
  out->tile_width = found->GetTileWidth();
  out->tile_height = found->GetTileHeight();
  const double ex = found->GetTileExtentX();
  const double ey = found->GetTileExtentY();
  out->extent_x = ex;
  out->extent_y = ey;
  // A non-finite step would never reach its goal; such a pattern is as unusable as an absent box.
  const auto usable = [](double e) { return e > 0 && e != DBL_MAX && e == e && e - e == 0; };
  if (out->tile_width <= 0 || out->tile_height <= 0 || !usable(ex) || !usable(ey)) return 0;

  double ox = found->GetTileOriginX();
  double oy = found->GetTileOriginY();
  // Steps down to the first row edge at or below miny_. From an origin of 90 with an extent of 50
  // and miny_ of -90, the estimate is 3.6, the walk starts at -10 and ends at -110. An origin
  // already that low stays.
  if (!WalkToEdge(oy, -ey, (oy - miny_) / ey, [&](double v) { return !(v > miny_); })) return 0;
  // Right of the origin, ox ends as the left edge of the column holding x: from -180 in steps of
  // 30, x = -100 gives -120. Otherwise it ends as the edge at or right of x, less than or exactly
  // one extent away: x = -250 gives -240.
  if (x > found->GetTileOriginX()) {
    if (!WalkToEdge(ox, ex, (x - ox) / ex - 1, [&](double v) { return !(x > v + ex); })) return 0;
  } else {
    if (!WalkToEdge(ox, -ex, (ox - x) / ex - 1, [&](double v) { return !(v - ex > x); })) return 0;
  }
  // The same walk for y, but from the lowered edge: from -110 in steps of 50, y = 0 gives -10.
  if (y > oy) {
    if (!WalkToEdge(oy, ey, (y - oy) / ey - 1, [&](double v) { return !(y > v + ey); })) return 0;
  } else {
    if (!WalkToEdge(oy, -ey, (oy - y) / ey - 1, [&](double v) { return !(v - ey > y); })) return 0;
  }
  out->origin_x = ox;
  out->origin_y = oy;
  return 1;
}

// ---- MapLayer ----

MapLayer::MapLayer(MapService *service, MapLayerInfo info) : service_(service), info_(std::move(info)) {
  if (info_.name.IsNull()) info_.name.Set("");
  // Only counts the layer in. The destructor calls Release on the same service, so the service has
  // to outlive the layer.
  if (service_ != nullptr) service_->AddRef();
}

MapLayer::MapLayer(MapService *service, const MapTiledLayerInfo &group)
    : service_(service), tiled_group_(std::make_unique<MapTiledGroup>(group)) {
  // info_ keeps its defaults here, so this kind of layer has a null name of its own; its texts are
  // in the tiled group.
  if (service_ != nullptr) service_->AddRef();
}

MapLayer::~MapLayer() {
  if (service_ != nullptr) service_->Release();
}

// A tile-service layer answers with the system of its first pattern, or null while it has none.
const char *MapLayer::GetCrs() const {
  if (tiled_group_ == nullptr) return info_.request.crs.Get();
  const MapTilePattern *first = tiled_group_->GetFirstTilePattern();
  return first != nullptr ? first->GetSrs() : nullptr;
}

// Styles are few and told apart by three optional texts: a walk is all it takes.
bool MapLayer::HasStyle(const char *name, const char *title, const char *abstract) const {
  for (const auto &s : styles_)
    if (SameText(s->GetName(), name) && SameText(s->GetTitle(), title) && SameText(s->GetAbstract(), abstract))
      return true;
  return false;
}

void MapLayer::AddStyle(const char *name, const char *title, const char *abstract) {
  if (name == nullptr || HasStyle(name, title, abstract)) return;
  styles_.Append(std::make_unique<MapStyle>(name, title, abstract));
}

// All three outputs are written even when the index is out of range. They point into the style's
// own texts.
int MapLayer::GetStyleByIndex(int index, const char **name, const char **title, const char **abstract) const {
  const MapStyle *s = styles_.At(index);
  *name = s != nullptr ? s->GetName() : nullptr;
  *title = s != nullptr ? s->GetTitle() : nullptr;
  *abstract = s != nullptr ? s->GetAbstract() : nullptr;
  return s != nullptr ? 1 : 0;
}

const MapCrs *MapLayer::FindCrs(const char *name) const {
  // A string_view must not be built from a null pointer.
  if (name == nullptr) return nullptr;
  const auto found = crs_by_name_.find(std::string_view(name));
  return found != crs_by_name_.end() ? found->second : nullptr;
}

bool MapLayer::HasCrs(const char *name) const { return FindCrs(name) != nullptr; }

// Null means a missing or already listed name, so the first entry and its box stay. The new entry
// has no box until the caller sets one.
MapCrs *MapLayer::AddCrs(const char *name) {
  if (name == nullptr || HasCrs(name)) return nullptr;
  MapCrs *crs = crs_list_.Append(std::make_unique<MapCrs>(name));
  // The key views the entry's own copy, which lives and stays unchanged as long as the entry.
  crs_by_name_.emplace(std::string_view(crs->GetName()), crs);
  return crs;
}

const char *MapLayer::GetCrsByIndex(int index) const {
  const MapCrs *c = crs_list_.At(index);
  return c != nullptr ? c->GetName() : nullptr;
}

// Names are unique in the list, so the entry of a name is the first one of that name.
bool MapLayer::HasCrsBBox(const char *name) const {
  const MapCrs *c = FindCrs(name);
  return c != nullptr && c->GetBBox() != nullptr;
}

// DBL_MAX in all four marks an unknown system or one without a box. The values are as listed,
// without the axis exchange ChangeCrs makes.
void MapLayer::GetCrsBBox(const char *name, double *minx, double *miny, double *maxx, double *maxy) const {
  *minx = *miny = *maxx = *maxy = DBL_MAX;
  const MapCrs *c = FindCrs(name);
  if (c == nullptr || c->GetBBox() == nullptr) return;
  *minx = c->GetBBox()->GetMinX();
  *miny = c->GetBBox()->GetMinY();
  *maxx = c->GetBBox()->GetMaxX();
  *maxy = c->GetBBox()->GetMaxY();
}

void MapLayer::AddChildLayer(const char *name, const char *title) {
  children_.Append(std::make_unique<MapChildLayer>(name, title));
}

// Returns 1 only when the request was changed. Each return of 0 comes before the first write to
// it, so the old system and box then stay together.
int MapLayer::ChangeCrs(ReferenceSystems &systems, const char *crs) {
  MapLayerRequest &r = info_.request;
  if (crs == nullptr) return 0;
  if (!r.crs.IsNull() && std::strcmp(r.crs.Get(), crs) == 0) return 0;
  const bool geographic = systems.IsLongLatEpsg(crs);
  // The server's own box in that system, when it lists one, in its document's axis order (a
  // 1.3.0 document writes a geographic system's box latitude first); else the geographic box
  // reprojected.
  const MapCrs *listed = FindCrs(crs);
  double minx = info_.geo_bbox.minx, maxx = info_.geo_bbox.maxx, miny = info_.geo_bbox.miny, maxy = info_.geo_bbox.maxy;
  if (listed != nullptr && listed->GetBBox() != nullptr) {
    const MapBbox *b = listed->GetBBox();
    minx = b->GetMinX();
    miny = b->GetMinY();
    maxx = b->GetMaxX();
    maxy = b->GetMaxY();
    // Brings the listed box to map order, longitude as x: a box listed as x 35 to 47 and y 6 to 18
    // becomes x 6 to 18 and y 35 to 47.
    if (service_ != nullptr && SameText(service_->GetVersion(), "1.3.0") && geographic) {
      std::swap(minx, miny);
      std::swap(maxx, maxy);
    }
  } else if (systems.BBoxFromLongLat(crs, &minx, &maxx, &miny, &maxy) != 1) {
    return 0;
  }
  r.crs.Set(crs);
  // The axes are exchanged by the requests this layer sends, so its own request version decides
  // (a 1.3.0 server may well be asked in 1.1.1).
  r.swap_xy = SameText(r.version.Get(), "1.3.0") && geographic ? 1 : 0;
  // From here minx to maxy are in map order. With the exchange, x 6 to 18 and y 35 to 47 are
  // stored as x 35 to 47 and y 6 to 18, which MapBox turns back.
  if (r.swap_xy == 0) {
    r.bbox = MapBounds{minx, miny, maxx, maxy};
  } else {
    r.bbox.minx = miny;
    r.bbox.maxx = maxy;
    r.bbox.miny = minx;
    r.bbox.maxy = maxx;
  }
  return 1;
}

bool MapLayer::IsEqual(const MapLayer *other) const {
  // The service has to be the same object; an equal descriptor elsewhere is not enough.
  if (other == nullptr || service_ != other->service_) return false;
  if (!SameText(GetName(), other->GetName()) || !SameText(GetTitle(), other->GetTitle()) ||
      !SameText(GetAbstract(), other->GetAbstract()))
    return false;
  // Two tile-service layers both have null names of their own, so their groups decide. A plain
  // layer's name is never null, so the two kinds already differ above.
  if (tiled_group_ != nullptr && other->tiled_group_ != nullptr)
    return tiled_group_->IsEqual(other->tiled_group_.get());
  return true;
}

void MapLayer::MapBox(double *minx, double *miny, double *maxx, double *maxy) const {
  if (tiled_group_ != nullptr) {
    *minx = tiled_group_->GetMinX();
    *miny = tiled_group_->GetMinY();
    *maxx = tiled_group_->GetMaxX();
    *maxy = tiled_group_->GetMaxY();
  } else if (info_.request.swap_xy != 0) {
    *minx = info_.request.bbox.miny;
    *maxx = info_.request.bbox.maxy;
    *miny = info_.request.bbox.minx;
    *maxy = info_.request.bbox.maxx;
  } else {
    *minx = info_.request.bbox.minx;
    *maxx = info_.request.bbox.maxx;
    *miny = info_.request.bbox.miny;
    *maxy = info_.request.bbox.maxy;
  }
}

bool MapLayer::Intersects(double minx, double miny, double maxx, double maxy) const {
  double bx0, by0, bx1, by1;
  MapBox(&bx0, &by0, &bx1, &by1);
  // Boxes that only touch count as intersecting: a view starting at x = 10 meets a box ending at
  // 10.
  return !(maxx < bx0 || maxy < by0 || minx > bx1 || miny > by1);
}

// Only lowers the corner to the layer's box: with a right edge of 180, 200 becomes 180 and 150
// stays.
void MapLayer::ClipMaxCorner(double *maxx, double *maxy) const {
  double bx0, by0, bx1, by1;
  MapBox(&bx0, &by0, &bx1, &by1);
  if (*maxx > bx1) *maxx = bx1;
  if (*maxy > by1) *maxy = by1;
}

}  // namespace orvanta
