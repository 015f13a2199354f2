#include "app/core/image_request.h"

#include <sys/resource.h>
#include <unistd.h>
#include <sqlite3.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "halvane/wms/wms_fetch_many.h"

namespace orvanta {

RequestGrid::RequestGrid(double minx, double miny, double maxx, double maxy, double origin_x, double origin_y,
                         double tile_width, double tile_height, int origin_pixel_x, int origin_pixel_y, int image_width,
                         int image_height, int tile_pixel_width, int tile_pixel_height)
    : minx_(minx),
      miny_(miny),
      maxx_(maxx),
      maxy_(maxy),
      origin_x_(origin_x),
      origin_y_(origin_y),
      tile_width_(tile_width),
      tile_height_(tile_height),
      origin_pixel_x_(origin_pixel_x),
      origin_pixel_y_(origin_pixel_y),
      image_width_(image_width),
      image_height_(image_height),
      tile_pixel_width_(tile_pixel_width),
      tile_pixel_height_(tile_pixel_height) {}

void RequestGrid::AddCell(double x, double y, int row, int column) {
  // In 64 bits: a tile side of any size a document may give cannot overflow the position; a
  // cell whose position is beyond what a picture's pixels can number is nowhere to be drawn.
  const std::int64_t px = std::int64_t{origin_pixel_x_} + std::int64_t{column} * tile_pixel_width_;
  const std::int64_t py = std::int64_t{origin_pixel_y_} - std::int64_t{row} * tile_pixel_height_ - tile_pixel_height_;
  if (px < INT_MIN || px > INT_MAX || py < INT_MIN || py > INT_MAX) return;
  cells_.push_back({.row = row,
                    .column = column,
                    .minx = x,
                    .miny = y,
                    .maxx = x + tile_width_,
                    .maxy = y + tile_height_,
                    .pixel_x = static_cast<int>(px),
                    .pixel_y = static_cast<int>(py)});
}

void RequestGrid::Fill(double xmax, double ymax) {
  // A step that cannot advance would never end the walk.
  if (!(tile_width_ > 0) || !(tile_height_ > 0) || !std::isfinite(tile_width_) || !std::isfinite(tile_height_)) return;
  // A tile no picture of the view could hold (or none at all) gives no cells.
  if (tile_pixel_width_ <= 0 || tile_pixel_height_ <= 0 || tile_pixel_width_ > kMaxGridTileSide ||
      tile_pixel_height_ > kMaxGridTileSide)
    return;
  // More cells than pixels means a degenerate grid: refuse it rather than exhaust memory.
  const double cols = std::ceil((xmax - origin_x_) / tile_width_);
  const double rows = std::ceil((ymax - origin_y_) / tile_height_);
  if (cols * rows > 4.0 * (image_width_ + 1.0) * (image_height_ + 1.0)) return;
  int row = 0;
  for (double y = origin_y_; y < ymax; y += tile_height_, ++row) {
    int column = 0;
    for (double x = origin_x_; x < xmax; x += tile_width_, ++column) AddCell(x, y, row, column);
  }
}

namespace {

// One axis of SnapGridOrigin; jumps close first so that far-away origins cost no long walk.
void SnapAxis(double *a, double c, double step) {
  if (!(step > 0) || !std::isfinite(step) || !std::isfinite(*a) || !std::isfinite(c)) return;
  if (c > *a) {
    const double k = std::floor((c - *a) / step) - 1;
    if (k > 0) *a += k * step;
    while (c > *a + step) *a += step;
  } else {
    const double k = std::floor((*a - c) / step) - 1;
    if (k > 0) *a -= k * step;
    while (*a - step > c) *a -= step;
  }
}

}  // namespace

void SnapGridOrigin(double *a, double *b, double c, double d, double step_x, double step_y) {
  SnapAxis(a, c, step_x);
  SnapAxis(b, d, step_y);
}

MapImageRequest::MapImageRequest(const ImageSource &source, const ImagePlace &place, const ImageQuery &query)
    : source_(source), place_(place), query_(query) {}

void PixelsDeleter::operator()(void *pixels) const { hv2_wms_recycle_rgba(pixels); }

// The pixels go back to the decoders' pool (PixelsDeleter): the next refresh decodes into the
// same memory.
MapImageRequest::~MapImageRequest() = default;

const char *MapImageRequest::GetName() const {
  const TileQuery *tile = std::get_if<TileQuery>(&query_);
  return tile != nullptr ? tile->group : std::get<GetMapQuery>(query_).layer;
}

const char *MapImageRequest::GetCrs() const {
  const GetMapQuery *map = std::get_if<GetMapQuery>(&query_);
  return map != nullptr ? map->crs : nullptr;
}

const char *MapImageRequest::GetFormat() const {
  const GetMapQuery *map = std::get_if<GetMapQuery>(&query_);
  return map != nullptr ? map->format : nullptr;
}

const char *MapImageRequest::GetVersion() const {
  const GetMapQuery *map = std::get_if<GetMapQuery>(&query_);
  return map != nullptr ? map->version : nullptr;
}

void MapImageRequest::SetState(State state) {
  unsigned char seen = progress_.load(std::memory_order_relaxed);
  while (!progress_.compare_exchange_weak(seen,
                                          static_cast<unsigned char>((seen & kReachedBit) |
                                                                     static_cast<unsigned char>(state)),
                                          std::memory_order_release, std::memory_order_relaxed)) {
  }
}

std::string MapImageRequest::BuildUrl() const {
  char *url = nullptr;
  const ImagePlace &p = place_;
  if (const TileQuery *tile = std::get_if<TileQuery>(&query_)) {
    if (tile->pattern != nullptr)
      url = hv2_build_wms_tile_url(tile->pattern->GetPattern(), source_.url, p.minx, p.miny);
  } else {
    const GetMapQuery &q = std::get<GetMapQuery>(query_);
    url = hv2_build_wms_map_url(source_.url, q.version, q.layer, q.crs, q.swap_axes ? 1 : 0, p.minx, p.miny, p.maxx,
                                p.maxy, p.width, p.height, q.styles, q.format, q.opaque ? 1 : 0);
  }
  std::string out = url != nullptr ? url : "";
  sqlite3_free(url);
  return out;
}

void MapImageRequest::Accept(RgbaPixels pixels) {
  if (pixels == nullptr) return;
  pixels_ = std::move(pixels);
  SetState(State::ready);
}

void MapImageRequest::AcceptArgb(ArgbImage image) {
  if (image == nullptr) return;
  all_opaque_ = hv2_is_wms_argb_opaque(image.get()) != 0;
  pixels_ = std::move(image);
  SetState(State::ready);
}

const unsigned char *MapImageRequest::GetRgba() const {
  const RgbaPixels *rgba = std::get_if<RgbaPixels>(&pixels_);
  return rgba != nullptr ? rgba->get() : nullptr;
}

RgbaPixels MapImageRequest::SetDrawn() {
  RgbaPixels taken;
  if (RgbaPixels *rgba = std::get_if<RgbaPixels>(&pixels_)) taken = std::move(*rgba);
  pixels_ = std::monostate();
  SetState(State::drawn);
  return taken;
}

const uint32_t *MapImageRequest::DrawArgb() {
  if (!std::holds_alternative<ArgbImage>(pixels_)) return nullptr;
  SetState(State::drawn);
  return GetDrawnArgb();
}

unsigned long long MapImageRequest::GetDrawnImageId() const {
  const ArgbImage *image = IsDrawn() ? std::get_if<ArgbImage>(&pixels_) : nullptr;
  return image != nullptr ? hv2_get_wms_argb_id(image->get()) : 0;
}

const uint32_t *MapImageRequest::GetDrawnArgb() const {
  const ArgbImage *image = IsDrawn() ? std::get_if<ArgbImage>(&pixels_) : nullptr;
  return image != nullptr ? hv2_get_wms_argb_pixels(image->get()) : nullptr;
}

void MapImageRequest::Fail(const char *reason, bool permanent) {
  error_ = reason != nullptr ? reason : "";
  if (permanent) SetState(State::given_up);
}

int ServiceMaxImageSide(int stated) { return stated > 0 ? stated : kDefaultMaxImageSide; }

RequestOptions ExportRequestOptions(const MapLayer &layer) {
  RequestOptions options;
  if (const MapService *s = layer.GetService()) {
    options.max_width = ServiceMaxImageSide(s->GetMaxWidth());
    options.max_height = ServiceMaxImageSide(s->GetMaxHeight());
  } else {
    options.max_width = options.max_height = kDefaultMaxImageSide;
  }
  return options;
}

int AddVisibleLayerRequests(RequestList &list, const MapLayer *oldest, hv2_wms_cache *cache, const char *proxy,
                            double minx, double miny, double maxx, double maxy, double r, int w, int h,
                            const std::function<RequestOptions(const MapLayer &)> &options_for) {
  int added = 0;
  for (const MapLayer *l = oldest; l != nullptr; l = l->GetPrev()) {
    if (!l->IsVisible()) continue;
    const RequestOptions options = options_for(*l);
    const bool meets = options.has_box ? !(maxx < options.box_minx || maxy < options.box_miny ||
                                           minx > options.box_maxx || miny > options.box_maxy)
                                       : l->Intersects(minx, miny, maxx, maxy);
    if (!meets) continue;
    added += AddLayerRequests(list, l, cache, proxy, minx, miny, maxx, maxy, r, w, h, options);
  }
  return added;
}

bool CrsAreaBox(ReferenceSystems &systems, const char *crs, double *minx, double *miny, double *maxx, double *maxy) {
  double x0 = -180, x1 = 180, y0 = -90, y1 = 90;
  if (crs == nullptr || systems.BBoxFromLongLat(crs, &x0, &x1, &y0, &y1) != 1) return false;
  if (!(x0 < x1) || !(y0 < y1)) return false;
  *minx = x0;
  *miny = y0;
  *maxx = x1;
  *maxy = y1;
  return true;
}

void SetRequestArea(RequestOptions &options, ReferenceSystems &systems, const char *crs) {
  options.has_area =
      CrsAreaBox(systems, crs, &options.area_minx, &options.area_miny, &options.area_maxx, &options.area_maxy);
}

RequestOptions AreaRequestOptions(RequestOptions base, ReferenceSystems &systems, const char *crs,
                                  const MapLayer &layer) {
  SetRequestArea(base, systems, crs);
  base.has_box = false;
  if (layer.GetTiledGroup() == nullptr && layer.IsTiled() && layer.GetTileWidth() > 0 && layer.GetTileHeight() > 0) {
    double x0 = layer.GetGeoMinX(), x1 = layer.GetGeoMaxX(), y0 = layer.GetGeoMinY(), y1 = layer.GetGeoMaxY();
    if (crs != nullptr && x0 < x1 && y0 < y1 && systems.BBoxFromLongLat(crs, &x0, &x1, &y0, &y1) == 1 && x0 < x1 &&
        y0 < y1) {
      base.has_box = true;
      base.box_minx = x0;
      base.box_miny = y0;
      base.box_maxx = x1;
      base.box_maxy = y1;
    }
  }
  return base;
}

int AddLayerRequests(RequestList &list, const MapLayer *layer, hv2_wms_cache *cache, const char *proxy, double minx,
                     double miny, double maxx, double maxy, double r, int w, int h, const RequestOptions &options) {
  if (!(r > 0) || w <= 0 || h <= 0) return 0;
  const bool one_piece = layer->GetTiledGroup() == nullptr &&
                         !(layer->IsTiled() && layer->GetTileWidth() > 0 && layer->GetTileHeight() > 0);
  if (one_piece && options.has_area) {
    // The whole pixel columns and rows inside the area: the image keeps the view's pixel grid.
    const double eps = 1e-6;
    const int c0 = std::clamp(static_cast<int>(std::ceil((options.area_minx - minx) / r - eps)), 0, w);
    const int c1 = std::clamp(static_cast<int>(std::floor((options.area_maxx - minx) / r + eps)), 0, w);
    const int t0 = std::clamp(static_cast<int>(std::ceil((maxy - options.area_maxy) / r - eps)), 0, h);
    const int t1 = std::clamp(static_cast<int>(std::floor((maxy - options.area_miny) / r + eps)), 0, h);
    if (c1 <= c0 || t1 <= t0) return 0;
    if (c0 > 0 || c1 < w || t0 > 0 || t1 < h) {
      RequestOptions inside = options;
      inside.has_area = false;
      const size_t first = list.size();
      const int added = AddLayerRequests(list, layer, cache, proxy, minx + c0 * r, maxy - t1 * r, minx + c1 * r,
                                         maxy - t0 * r, r, c1 - c0, t1 - t0, inside);
      for (size_t i = first; i < list.size(); ++i) list[i]->MovePixels(c0, t0);
      return added;
    }
  }
  double tile_w = maxx - minx, tile_h = maxy - miny;
  int tile_pw = w, tile_ph = h;
  double ox = minx, oy = miny;
  const MapTiledGroup *group = layer->GetTiledGroup();
  MapTilePattern *pattern = nullptr;
  if (group != nullptr) {
    TileGridOrigin found;
    if (group->FindTilePattern(r, minx, miny, &found) == 0 || found.pattern == nullptr) return 0;
    pattern = found.pattern;
    tile_pw = found.tile_width;
    tile_ph = found.tile_height;
    tile_w = found.extent_x;
    tile_h = found.extent_y;
    ox = found.origin_x;
    oy = found.origin_y;
  } else if (layer->IsTiled() && layer->GetTileWidth() > 0 && layer->GetTileHeight() > 0) {
    tile_pw = layer->GetTileWidth();
    tile_ph = layer->GetTileHeight();
    tile_w = tile_pw * r;
    tile_h = tile_ph * r;
    double bx1, by1;
    LayerMapBox(layer, &ox, &oy, &bx1, &by1);
    if (options.has_box) {
      ox = options.box_minx;
      oy = options.box_miny;
    }
    SnapGridOrigin(&ox, &oy, minx, miny, tile_w, tile_h);
  } else if ((options.max_width > 0 && w > options.max_width) || (options.max_height > 0 && h > options.max_height)) {
    // One piece would ask the server for more than it serves: cells of at most its limit,
    // from the lower-left corner of the extent, so that their mosaic is the one image.
    if (options.max_width > 0 && w > options.max_width) tile_pw = options.max_width;
    if (options.max_height > 0 && h > options.max_height) tile_ph = options.max_height;
    tile_w = tile_pw * r;
    tile_h = tile_ph * r;
  }
  const double px = (ox - minx) / r;
  const double py = (miny - oy) / r + h;
  if (!(std::fabs(px) < 1e9) || !(std::fabs(py) < 1e9)) return 0;
  RequestGrid grid(minx, miny, maxx, maxy, ox, oy, tile_w, tile_h, static_cast<int>(px), static_cast<int>(py), w, h,
                   tile_pw, tile_ph);
  double xmax = maxx, ymax = maxy;
  if (options.has_box) {
    xmax = std::min(xmax, options.box_maxx);
    ymax = std::min(ymax, options.box_maxy);
  } else {
    layer->ClipMaxCorner(&xmax, &ymax);
  }
  grid.Fill(xmax, ymax);
  // A GetMap goes to the online resource without the parameters it sets itself; a tile's
  // pattern is added to the address as the server gave it.
  const MapService *service = layer->GetService();
  const char *url = service == nullptr ? nullptr
                    : group != nullptr ? service->GetURLMapGet()
                                       : service->GetMapRequestBase();
  // Viewer tiles of the last column and the top row stop at the layer's box: a server asked
  // for what lies beyond it may draw anything there (MapProxy's cache in EPSG:4326 draws the
  // world again, squeezed, east of 180 degrees). Whole pixels inside the box: a sliver of less
  // than a pixel at its edge stays empty rather than being asked beyond it.
  const bool viewer_tiles = group == nullptr && layer->IsTiled() && layer->GetTileWidth() > 0 &&
                            layer->GetTileHeight() > 0;
  // Cells of a service's largest image stop at the extent (and so at the area of use it was
  // cut to), also in the last column and the top row.
  const bool cells = group == nullptr && !viewer_tiles && (tile_pw < w || tile_ph < h);
  const bool clip_to_box = viewer_tiles || cells;
  double box_minx = -DBL_MAX, box_miny = -DBL_MAX, box_maxx = DBL_MAX, box_maxy = DBL_MAX;
  if (viewer_tiles && options.has_box) {
    box_minx = options.box_minx;
    box_miny = options.box_miny;
    box_maxx = options.box_maxx;
    box_maxy = options.box_maxy;
  } else if (viewer_tiles) {
    LayerMapBox(layer, &box_minx, &box_miny, &box_maxx, &box_maxy);
  } else if (cells) {
    box_minx = minx;
    box_miny = miny;
    box_maxx = maxx;
    box_maxy = maxy;
  }
  // No request leaves the system's area of use: the viewer's tiles and the cells are cut to
  // it, a tile service's tile (asked whole) that reaches beyond it is not asked for.
  if (options.has_area) {
    box_minx = std::max(box_minx, options.area_minx);
    box_miny = std::max(box_miny, options.area_miny);
    box_maxx = std::min(box_maxx, options.area_maxx);
    box_maxy = std::min(box_maxy, options.area_maxy);
  }
  const double area_eps = options.has_area
                              ? 1e-9 * std::max({std::fabs(options.area_minx), std::fabs(options.area_maxx),
                                                 std::fabs(options.area_miny), std::fabs(options.area_maxy), 1.0})
                              : 0.0;
  const ImageSource source{.cache = cache, .url = url, .proxy = proxy};
  int added = 0;
  for (RequestGridCell c : grid.GetCells()) {
    int cell_pw = tile_pw, cell_ph = tile_ph;
    if (clip_to_box && c.maxx > box_maxx) {
      cell_pw = std::min(static_cast<int>(std::floor((box_maxx - c.minx) / r + 1e-6)), tile_pw);
      c.maxx = c.minx + cell_pw * r;
    }
    if (clip_to_box && c.maxy > box_maxy) {
      cell_ph = std::min(static_cast<int>(std::floor((box_maxy - c.miny) / r + 1e-6)), tile_ph);
      c.maxy = c.miny + cell_ph * r;
      c.pixel_y += tile_ph - cell_ph;  // the cell keeps its bottom edge
    }
    if (clip_to_box && c.minx < box_minx) {
      const int cut = std::max(static_cast<int>(std::ceil((box_minx - c.minx) / r - 1e-6)), 0);
      c.minx += cut * r;
      cell_pw -= cut;
      c.pixel_x += cut;  // the cell keeps its right edge
    }
    if (clip_to_box && c.miny < box_miny) {
      const int cut = std::max(static_cast<int>(std::ceil((box_miny - c.miny) / r - 1e-6)), 0);
      c.miny += cut * r;
      cell_ph -= cut;  // the cell keeps its top edge
    }
    // Nothing of the layer's box in the cell, not even one whole pixel: not asked for.
    if (cell_pw < 1 || cell_ph < 1) continue;
    if (pattern != nullptr && options.has_area &&
        (c.minx < options.area_minx - area_eps || c.maxx > options.area_maxx + area_eps ||
         c.miny < options.area_miny - area_eps || c.maxy > options.area_maxy + area_eps))
      continue;
    // A tile is asked whole: a tiled group's cells are never cut to a box.
    const ImagePlace place{.pixel_x = c.pixel_x,
                           .pixel_y = c.pixel_y,
                           .minx = c.minx,
                           .miny = c.miny,
                           .maxx = c.maxx,
                           .maxy = c.maxy,
                           .width = pattern != nullptr ? tile_pw : cell_pw,
                           .height = pattern != nullptr ? tile_ph : cell_ph};
    if (pattern != nullptr)
      list.push_back(
          std::make_unique<MapImageRequest>(source, place, TileQuery{.group = group->GetName(), .pattern = pattern}));
    else
      list.push_back(std::make_unique<MapImageRequest>(source, place,
                                                       GetMapQuery{.version = layer->GetVersion(),
                                                                   .layer = layer->GetName(),
                                                                   .crs = layer->GetCrs(),
                                                                   .swap_axes = layer->IsSwapXY(),
                                                                   .styles = layer->GetStyleName(),
                                                                   .format = layer->GetFormat(),
                                                                   .opaque = layer->IsOpaque()}));
    list.back()->SetForView(options.for_view);
    ++added;
  }
  return added;
}

bool RequestMatches(const MapImageRequest &request, const LayerKey &key) {
  return request.IsTile() == key.tile && SameText(request.GetName(), key.name);
}

std::vector<LayerKey> LayerKeysBottomUp(const MapLayer *oldest) {
  std::vector<LayerKey> keys;
  for (const MapLayer *l = oldest; l != nullptr; l = l->GetPrev()) {
    if (const MapTiledGroup *g = l->GetTiledGroup())
      keys.push_back({g->GetName(), true});
    else
      keys.push_back({l->GetName(), false});
  }
  return keys;
}

namespace {

struct PassContext {
  const std::atomic<bool> *abort;
};

int PassAborted(void *context) {
  return static_cast<PassContext *>(context)->abort->load(std::memory_order_relaxed) ? 1 : 0;
}

void PassImage(const hv2_wms_fetch_item *item, unsigned char *rgba, void *) {
  static_cast<MapImageRequest *>(item->user)->Accept(RgbaPixels(rgba));
}

void PassDecoded(const hv2_wms_fetch_item *item, hv2_wms_argb *image, void *) {
  static_cast<MapImageRequest *>(item->user)->AcceptArgb(ArgbImage(image));
}

void PassFailure(const hv2_wms_fetch_item *item, const char *reason, int permanent, void *) {
  static_cast<MapImageRequest *>(item->user)->Fail(reason, permanent != 0);
}

bool MatchesAny(const MapImageRequest &r, const std::vector<LayerKey> &keys) {
  for (const LayerKey &k : keys)
    if (RequestMatches(r, k)) return true;
  return false;
}

// One pass over the requests of the given layers that have no image yet and were not given
// up, fetched together; true when every one got one.
bool FetchPass(hv2_wms_fetch_session *session, const std::vector<LayerKey> &keys, const RequestList &requests,
               bool cache_only, PassContext &context) {
  std::vector<std::string> urls;
  std::vector<MapImageRequest *> pending;
  for (const auto &r : requests) {
    // Images already drawn are not fetched again: nothing would show them.
    if (r->IsReady() || r->IsDrawn() || r->IsGivenUp() || !MatchesAny(*r, keys)) continue;
    pending.push_back(r.get());
    urls.push_back(r->BuildUrl());
  }
  if (pending.empty()) return true;
  std::vector<hv2_wms_fetch_item> items(pending.size());
  for (size_t i = 0; i < pending.size(); ++i)
    items[i] = hv2_wms_fetch_item{urls[i].empty() ? nullptr : urls[i].c_str(), pending[i]->GetWidth(),
                                  pending[i]->GetHeight(), pending[i]};
  hv2_wms_cache *cache = pending.front()->GetCache();
  const char *proxy = pending.front()->GetProxy();
  // A view draws the decoded images the cache shares; an export takes RGBA of its own.
  const int images = pending.front()->IsForView()
                         ? hv2_wms_fetch_many_argb(session, cache, proxy, items.data(), static_cast<int>(items.size()),
                                                   cache_only ? 1 : 0, PassDecoded, cache_only ? nullptr : PassFailure,
                                                   PassAborted, &context)
                         : hv2_wms_fetch_many_ex(session, cache, proxy, items.data(), static_cast<int>(items.size()),
                                                 cache_only ? 1 : 0, PassImage, cache_only ? nullptr : PassFailure,
                                                 PassAborted, &context);
  return images == static_cast<int>(items.size());
}

}  // namespace

long RunRequestPasses(const std::vector<LayerKey> &layers, const RequestList &requests, const std::atomic<bool> &abort,
                      const hv2_wms_request_options *limits) {
  const auto aborted = [&abort] { return abort.load(std::memory_order_relaxed); };
  std::unique_ptr<hv2_wms_fetch_session, void (*)(hv2_wms_fetch_session *)> session(hv2_create_wms_fetch_session(
                                                                                        kMaxConnectionsPerHost),
                                                                                    hv2_destroy_wms_fetch_session);
  if (session == nullptr) return 0;
  hv2_set_wms_fetch_session_options(session.get(), limits);
  PassContext context{&abort};
  // Every cached image of every layer appears before any download starts.
  std::vector<LayerKey> reached;
  for (const LayerKey &key : layers) {
    if (aborted()) break;
    for (const auto &r : requests)
      if (RequestMatches(*r, key)) r->Release();
    FetchPass(session.get(), {key}, requests, true, context);
    reached.push_back(key);
  }
  for (int pass = 0; pass < 5 && !aborted() && !reached.empty(); ++pass)
    if (FetchPass(session.get(), reached, requests, false, context)) break;
  return hv2_get_wms_fetch_session_connections(session.get());
}

std::string LayerFailure(const RequestList &requests, const LayerKey &key) {
  int failed = 0, total = 0;
  // Each reason once, with how many images failed for it, in the order they first came.
  std::vector<std::pair<std::string, int>> reasons;
  for (const auto &r : requests) {
    if (!RequestMatches(*r, key)) continue;
    ++total;
    if (r->IsReady() || r->IsDrawn() || r->GetError().empty()) continue;
    ++failed;
    auto found = std::find_if(reasons.begin(), reasons.end(), [&](const auto &e) { return e.first == r->GetError(); });
    if (found == reasons.end())
      reasons.emplace_back(r->GetError(), 1);
    else
      found->second++;
  }
  if (reasons.empty()) return "";
  if (total == 1) return reasons.front().first;
  std::string text = std::to_string(failed) + " of " + std::to_string(total) + " images failed: ";
  if (reasons.size() == 1) return text + reasons.front().first;
  for (size_t i = 0; i < reasons.size(); ++i)
    text += (i > 0 ? "; " : "") + std::to_string(reasons[i].second) + ": " + reasons[i].first;
  return text;
}

namespace {

// The worker's niceness: a third of the processor share of the GUI thread when both compete.
constexpr int kWorkerNiceness = 5;

void RunWorker(const std::vector<LayerKey> &layers, const RequestList &requests, const std::atomic<bool> &abort,
               const hv2_wms_request_options *limits, const std::function<void()> &done) {
  // Below the GUI thread, so that the windows stay responsive, but not at the scheduler's idle
  // class, which runs only on a processor with nothing else to do: on a busy machine a
  // refresh would wait behind every other program. A refusal only means normal priority.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWorkerNiceness);
  RunRequestPasses(layers, requests, abort, limits);
  done();
}

}  // namespace

void RequestWorker::Start(std::vector<LayerKey> layers, const RequestList *requests, const std::atomic<bool> *abort,
                          std::function<void()> done, const hv2_wms_request_options *limits) {
  Join();
  has_limits_ = limits != nullptr;
  if (limits != nullptr) limits_ = *limits;
  const hv2_wms_request_options *own = has_limits_ ? &limits_ : nullptr;
  thread_ = std::thread([layers = std::move(layers), requests, abort, own, done = std::move(done)] {
    RunWorker(layers, *requests, *abort, own, done);
  });
}

void RequestWorker::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace orvanta
