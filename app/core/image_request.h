/*
 * Image requests of a refresh or an export and the grids that lay them over a layer, plus the
 * worker that fetches them: a cache-only pass, then up to five network passes per layer, each
 * pass fetching its requests concurrently (at most four connections to a host, kept open for
 * the whole run), with the job's own cancel flag read before every request and by transfers
 * in flight. Only the worker writes a request's pixels, before it sets `ready` with release
 * ordering; the GUI thread reads them after seeing `ready` with acquire ordering.
 */
#ifndef ORVANTA_APP_CORE_IMAGE_REQUEST_H
#define ORVANTA_APP_CORE_IMAGE_REQUEST_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/core/map_model.h"
#include "app/core/map_stack.h"
#include "halvane/wms/wms.h"
#include "halvane/wms/wms_fetch_many.h"

namespace orvanta {

struct RequestGridCell {
  int row, column;
  double minx, miny, maxx, maxy;
  int pixel_x, pixel_y;
};

// The largest tile side, in pixels, a grid is laid with: a tile service may declare any size,
// and a larger tile than this would be a picture of more than 4 GB.
inline constexpr int kMaxGridTileSide = 32768;

class RequestGrid {
 public:
  RequestGrid(double minx, double miny, double maxx, double maxy, double origin_x, double origin_y, double tile_width,
              double tile_height, int origin_pixel_x, int origin_pixel_y, int image_width, int image_height,
              int tile_pixel_width, int tile_pixel_height);
  void AddCell(double x, double y, int row, int column);
  // Rows from origin y while y < ymax, columns from origin x while x < xmax.
  void Fill(double xmax, double ymax);
  const std::vector<RequestGridCell> &GetCells() const { return cells_; }

 private:
  [[maybe_unused]] double minx_, miny_, maxx_, maxy_;  // the extent the grid was laid for
  double origin_x_, origin_y_, tile_width_, tile_height_;
  int origin_pixel_x_, origin_pixel_y_, image_width_, image_height_;
  int tile_pixel_width_, tile_pixel_height_;
  std::vector<RequestGridCell> cells_;
};

// Moves (a, b) by whole steps toward (c, d).
void SnapGridOrigin(double *a, double *b, double c, double d, double step_x, double step_y);

// Pixels a fetch handed over (malloc'ed, possibly from the decoders' pool): they go back to
// the pool when they are released, wherever that happens.
struct PixelsDeleter {
  void operator()(void *pixels) const;
};
using RgbaPixels = std::unique_ptr<unsigned char[], PixelsDeleter>;
// A reference to a decoded image the image cache may share (released, never freed, here).
struct ArgbImageRelease {
  void operator()(hv2_wms_argb *image) const { hv2_release_wms_argb(image); }
};
using ArgbImage = std::unique_ptr<hv2_wms_argb, ArgbImageRelease>;

// The service a request asks: its image cache, the address the query goes to and the proxy.
struct ImageSource {
  hv2_wms_cache *cache = nullptr;
  const char *url = nullptr;
  const char *proxy = nullptr;
};

// Where a request's image lands in the picture (its top-left pixel), the box it shows in map
// units and its size in pixels.
struct ImagePlace {
  int pixel_x = 0, pixel_y = 0;
  double minx = 0, miny = 0, maxx = 0, maxy = 0;
  int width = 0, height = 0;
};

// A GetMap query of one layer.
struct GetMapQuery {
  const char *version = nullptr;
  const char *layer = nullptr;
  const char *crs = nullptr;
  bool swap_axes = false;  // BBOX with the axes swapped (y first)
  const char *styles = nullptr;
  const char *format = nullptr;
  bool opaque = false;  // TRANSPARENT=FALSE
};

// A tile of a tile service's group, addressed by the group's pattern.
struct TileQuery {
  const char *group = nullptr;
  MapTilePattern *pattern = nullptr;
};

using ImageQuery = std::variant<GetMapQuery, TileQuery>;

class MapImageRequest {
 public:
  // The texts the source and the query point to belong to the layers and outlive the request.
  MapImageRequest(const ImageSource &source, const ImagePlace &place, const ImageQuery &query);
  ~MapImageRequest();
  // A view request: the worker hands its image over decoded for drawing (premultiplied 32-bit
  // ARGB, as the image cache shares it); an export request takes RGBA pixels of its own.
  void SetForView(bool for_view) { for_view_ = for_view; }
  bool IsForView() const { return for_view_; }
  MapImageRequest(const MapImageRequest &) = delete;
  MapImageRequest &operator=(const MapImageRequest &) = delete;

  // Where a request is: waiting for its image, ready (the worker stored it), drawn (the GUI
  // thread took it), or given up (it failed for a reason no later pass of the run can mend).
  // Only the worker moves it from waiting, before which it stores the pixels or the reason
  // (release ordering); only the GUI thread moves it from ready to drawn.
  enum class State : unsigned char { waiting, ready, drawn, given_up };

  // The request's full URL (GetMap or tile), the cache key; empty when none can be built.
  std::string BuildUrl() const;
  // Worker thread, export requests: takes a fetched width x height RGBA image; sets ready.
  void Accept(RgbaPixels rgba);
  // Worker thread, view requests: takes a reference to a decoded width x height image (as the
  // image cache shares it; its pixels are only read); sets ready.
  void AcceptArgb(ArgbImage image);

  // GUI thread, after IsReady: the RGBA pixels, still owned by the request (export requests).
  const unsigned char *GetRgba() const;
  // GUI thread: takes the RGBA pixels over (null when none), sets drawn.
  RgbaPixels SetDrawn();
  // GUI thread, view requests: sets drawn, keeping the image with the request until it goes,
  // so that the picture can be composed again where an image of a lower layer lands after one
  // above it; its pixels (w*h), or null when it holds none.
  const uint32_t *DrawArgb();
  // GUI thread, view requests already drawn: the id of the shared image they were drawn from
  // (hv2_get_wms_argb_id), 0 when none.
  unsigned long long GetDrawnImageId() const;
  // GUI thread, view requests already drawn: the pixels they were drawn from, or null.
  const uint32_t *GetDrawnArgb() const;

  // Worker thread: the fetch gave no image, for `reason`; a permanent failure (a time-out,
  // a cap, a refusal, TLS, an answer that is no image of the size asked for) gives the request
  // up: later passes of the same run do not ask again. The reason is read by the GUI thread
  // only after the worker ended.
  void Fail(const char *reason, bool permanent);
  const std::string &GetError() const { return error_; }
  bool IsGivenUp() const { return GetState() == State::given_up; }
  // GUI thread, after IsReady, view requests: every pixel of the image is fully opaque, so
  // drawing it is a plain copy.
  bool IsOpaque() const { return all_opaque_; }

  State GetState() const { return static_cast<State>(progress_.load(std::memory_order_acquire) & kStateBits); }
  bool IsReady() const { return GetState() == State::ready; }
  bool IsDrawn() const { return GetState() == State::drawn; }
  // Not yet reached by the run: its layer's turn has not come (Release marks it reached).
  bool IsWaiting() const { return (progress_.load(std::memory_order_acquire) & kReachedBit) == 0; }
  void Release() { progress_.fetch_or(kReachedBit, std::memory_order_release); }

  bool IsTile() const { return std::holds_alternative<TileQuery>(query_); }
  // The layer's name, or the tiled group's.
  const char *GetName() const;
  int GetPixelX() const { return place_.pixel_x; }
  // Places the image `dx`, `dy` pixels further right and down (before it is fetched).
  void MovePixels(int dx, int dy) {
    place_.pixel_x += dx;
    place_.pixel_y += dy;
  }
  int GetPixelY() const { return place_.pixel_y; }
  int GetWidth() const { return place_.width; }
  int GetHeight() const { return place_.height; }
  double GetMinX() const { return place_.minx; }
  double GetMinY() const { return place_.miny; }
  double GetMaxX() const { return place_.maxx; }
  double GetMaxY() const { return place_.maxy; }
  // A GetMap request's reference system, format and version; null for a tile.
  const char *GetCrs() const;
  const char *GetFormat() const;
  const char *GetVersion() const;
  hv2_wms_cache *GetCache() const { return source_.cache; }
  const char *GetProxy() const { return source_.proxy; }

 private:
  // Moves to `state`, keeping whether the run reached the request (release ordering).
  void SetState(State state);

  ImageSource source_;
  ImagePlace place_;
  ImageQuery query_;
  // The one owner of the image: nothing, an export's RGBA, or a view's shared decoded image.
  std::variant<std::monostate, RgbaPixels, ArgbImage> pixels_;
  std::string error_;
  bool for_view_ = false;
  bool all_opaque_ = false;
  // The State in the low bits and, in kReachedBit, whether Release was called: one atomic, so
  // that no reader sees one half of the request's progress without the other.
  static constexpr unsigned char kReachedBit = 0x80;
  static constexpr unsigned char kStateBits = 0x7f;
  std::atomic<unsigned char> progress_{static_cast<unsigned char>(State::waiting)};
};

using RequestList = std::vector<std::unique_ptr<MapImageRequest>>;

// How requests are laid: for the view (pixels handed over as planes), and the largest image a
// layer drawn in one piece may ask for (0: no limit); a larger image is cut into cells of at
// most that size, laid from the lower-left corner.
struct RequestOptions {
  bool for_view = false;
  int max_width = 0;
  int max_height = 0;
  // Where the map's reference system may be used, in map units: a layer drawn in one piece
  // asks only for the whole pixels of the extent inside it (the rest of the picture stays
  // background), so that no GetMap box leaves the system's area of use.
  bool has_area = false;
  double area_minx = 0, area_miny = 0, area_maxx = 0, area_maxy = 0;
  // A layer requested in tiles of its own box: that box in map units (its densified outline
  // reprojected and cut to the area of use) instead of the box the layer carries; no tile
  // reaches beyond it on any side.
  bool has_box = false;
  double box_minx = 0, box_miny = 0, box_maxx = 0, box_maxy = 0;
};

// The area of use of `crs` in its own units (the box around its densified, reprojected
// outline); false when the system or its area is unknown.
bool CrsAreaBox(ReferenceSystems &systems, const char *crs, double *minx, double *miny, double *maxx, double *maxy);
// Sets the options' area to the one of `crs` (left unset when unknown).
void SetRequestArea(RequestOptions &options, ReferenceSystems &systems, const char *crs);
// The options of a view or an export over `crs` for `layer`: the area, and for a layer in
// tiles of its own box that box reprojected from the layer's geographic box.
RequestOptions AreaRequestOptions(RequestOptions base, ReferenceSystems &systems, const char *crs,
                                  const MapLayer &layer);

// The largest GetMap image an export asks of a service: its MaxWidth/MaxHeight, or 2048 when
// it states none.
constexpr int kDefaultMaxImageSide = 2048;
int ServiceMaxImageSide(int stated);

// Appends the requests of one layer over the extent at ratio r in a w x h image; nothing for a
// tile-service layer without a pattern of exactly r. Returns how many were added.
int AddLayerRequests(RequestList &list, const MapLayer *layer, hv2_wms_cache *cache, const char *proxy, double minx,
                     double miny, double maxx, double maxy, double r, int w, int h,
                     const RequestOptions &options = RequestOptions());

// The requests of every visible layer that meets the extent, bottom layer first, each with the
// options `options_for` gives it. Returns how many were added.
int AddVisibleLayerRequests(RequestList &list, const MapLayer *oldest, hv2_wms_cache *cache, const char *proxy,
                            double minx, double miny, double maxx, double maxy, double r, int w, int h,
                            const std::function<RequestOptions(const MapLayer &)> &options_for);
// An export's options for a layer: a layer drawn in one piece is cut into cells its service
// serves (its MaxWidth and MaxHeight, kDefaultMaxImageSide when it states none).
RequestOptions ExportRequestOptions(const MapLayer &layer);

// The key by which requests match a layer: the tiled group's name or the layer name.
struct LayerKey {
  const char *name;
  bool tile;
};
bool RequestMatches(const MapImageRequest &request, const LayerKey &key);
// Layers from the oldest (bottom) to the newest.
std::vector<LayerKey> LayerKeysBottomUp(const MapLayer *oldest);

// Connections a worker keeps open to one host at most.
constexpr int kMaxConnectionsPerHost = 4;

// The worker's body: releases every layer's requests and gives each layer, bottom first, a
// cache-only pass; then up to five network passes over the requests of every layer at once
// (so that a stalled server delays no other server's images), each asking again only for
// images that failed for a passing reason. `limits` (may be null) sets the transfers'
// time-outs and deadline; null: the client's defaults. Returns the connections the run
// opened (for tests).
long RunRequestPasses(const std::vector<LayerKey> &layers, const RequestList &requests, const std::atomic<bool> &abort,
                      const hv2_wms_request_options *limits = nullptr);

// Why a layer lacks images after a run: empty when every request of it got its image (or the
// run was aborted); else the reason, with how many of its images failed, and when they failed
// for several reasons each of them with its count ("10 of 12 images failed: 4: <reason>;
// 6: <reason>"). Read only after the worker ended.
std::string LayerFailure(const RequestList &requests, const LayerKey &key);

// The worker thread of a refresh, owned by the object whose requests and abort flag it reads:
// destroying or restarting it waits for the thread, so it never outlives them. The owner
// sets the abort flag first when it wants the thread to end soon.
class RequestWorker {
 public:
  RequestWorker() = default;
  ~RequestWorker() { Join(); }
  RequestWorker(const RequestWorker &) = delete;
  RequestWorker &operator=(const RequestWorker &) = delete;
  // Runs RunRequestPasses at idle priority, then `done` (which must only queue a notice for
  // the GUI thread). A thread still running is waited for first.
  void Start(std::vector<LayerKey> layers, const RequestList *requests, const std::atomic<bool> *abort,
             std::function<void()> done, const hv2_wms_request_options *limits = nullptr);
  // Waits for the thread (at once when it has ended or none runs).
  void Join();
  bool IsStarted() const { return thread_.joinable(); }

 private:
  std::thread thread_;
  hv2_wms_request_options limits_{};
  bool has_limits_ = false;
};

}  // namespace orvanta

#endif
