// Identify without the toolkit: the HTML page of GetFeatureInfo answers, the items that name
// the geometries its links point to, the link parser, where the panel goes, and the blinking
// highlight drawn as RGB + alpha arrays.
#ifndef ORVANTA_APP_CORE_IDENTIFY_H
#define ORVANTA_APP_CORE_IDENTIFY_H

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "halvane/wms/wms.h"
#include "quorvex/geometry/geometry.h"

namespace orvanta {

// HTML text of a value; bytes are read as Latin-1 and the result is UTF-8. Null gives "".
std::string EscapeHtml(const char *text);

// One attribute table: "Layer: <b>label</b>", a header row from the first feature's names,
// one row per feature (odd rows grey), a "GEOMETRY" link "n_i_j" for every attribute that
// carries a geometry. The label is HTML already.
std::string BuildIdentifyTable(hv2_wms_feature_list *list, int layer_index, const std::string &label);

struct IdentifyItem {
  int layer_index;
  int feature_index;
  int attribute_index;
  const veskGeomColl *geometry;  // owned by the feature list
};

// The geometries the page's links name. Does not own the geometries.
class IdentifyList {
 public:
  void AddItem(int layer_index, int feature_index, int attribute_index, const veskGeomColl *geometry);
  const veskGeomColl *FindGeometry(int layer_index, int feature_index, int attribute_index) const;
  const std::vector<IdentifyItem> &Items() const { return items_; }
  void Clear() { items_.clear(); }

 private:
  std::vector<IdentifyItem> items_;
};

// Every attribute with a geometry, in feature then attribute order.
void CollectIdentifyItems(IdentifyList &items, int layer_index, hv2_wms_feature_list *list);

// The three numbers of a link "n_i_j"; a number the text lacks (or one too large for an
// int) stays -1.
void ParseIdentifyLink(const char *href, int *layer_index, int *feature_index, int *attribute_index);

// The panel's rectangle over a view of view_width x view_height for a click at row y: a
// quarter of the height, full width, in the half that does not hold the click.
struct PanelRect {
  int x, y, width, height;
};
PanelRect PlaceIdentifyPanel(int view_width, int view_height, int click_y);

// The map point of a window pixel.
void IdentifyMapPoint(double minx, double maxy, double ratio, int x, int y, double *map_x, double *map_y);

// The highlight of a geometry over a width x height window showing the extent from
// (minx, miny) at ratio map units per pixel. Variant 0: red pen, half-transparent cyan
// brush; variant 1: blue pen, half-transparent yellow brush. The arrays are malloc'd
// (free() them, or hand them to an image that frees them).
enum { kHighlightVariantA = 0, kHighlightVariantB = 1 };
struct HighlightImage {
  int width = 0;
  int height = 0;
  unsigned char *rgb = nullptr;    // width * height * 3
  unsigned char *alpha = nullptr;  // width * height
};
bool DrawHighlight(const veskGeomColl *geometry, int variant, int width, int height, double minx, double miny,
                   double ratio, HighlightImage *out);
void FreeHighlight(HighlightImage *image);

// One identify click: what the GUI thread copied for the GetFeatureInfo requests (nothing in it
// points into the layer model, which may change before the answers arrive).
struct IdentifyQuery {
  std::string url, proxy, version, format, crs;
  int swap_axes = 0;
  double minx = 0, miny = 0, maxx = 0, maxy = 0;
  int width = 0, height = 0;  // client size of the last refresh
  int x = 0, y = 0;           // the clicked pixel
  double map_x = 0, map_y = 0;
  int srid = -1;
  bool children = false;            // the layers below are the current layer's children
  std::vector<std::string> names;   // LAYERS of each request, in order
  std::vector<std::string> titles;  // their titles (plain text)
};

// The requests of one click, run on a worker. The worker asks each layer in turn while the job
// is not cancelled and sets done (release); the GUI thread reads the answers after seeing done
// (acquire). Cancelling only makes the answers unwanted: the GUI thread stops waiting at once.
class IdentifyJob {
 public:
  explicit IdentifyJob(IdentifyQuery query) : query_(std::move(query)) {}
  ~IdentifyJob();
  IdentifyJob(const IdentifyJob &) = delete;
  IdentifyJob &operator=(const IdentifyJob &) = delete;

  const IdentifyQuery &Query() const { return query_; }
  void Cancel() { cancel_.store(true, std::memory_order_relaxed); }
  bool IsCancelled() const { return cancel_.load(std::memory_order_relaxed); }
  bool IsDone() const { return done_.load(std::memory_order_acquire); }
  // Worker thread.
  void Run();
  // GUI thread, after IsDone: the answers, one per name (null where none came), now the caller's.
  std::vector<hv2_wms_feature_list *> TakeLists();

 private:
  IdentifyQuery query_;
  std::vector<hv2_wms_feature_list *> lists_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> done_{false};
};

// The thread that runs one job, then `done` (which must only queue a notice). Owned: the
// destructor cancels the job (which also ends a transfer in flight) and joins the thread.
class IdentifyWorker {
 public:
  IdentifyWorker(std::shared_ptr<IdentifyJob> job, std::function<void()> done);
  ~IdentifyWorker();
  IdentifyWorker(const IdentifyWorker &) = delete;
  IdentifyWorker &operator=(const IdentifyWorker &) = delete;
  // The thread has ended (joining it now does not wait).
  bool HasEnded() const { return ended_.load(std::memory_order_acquire); }

 private:
  std::shared_ptr<IdentifyJob> job_;
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

// Why identify cannot ask anything of the current layer (null: none chosen), as the user reads
// it; empty when it can.
class MapLayer;
std::string IdentifyUnavailableReason(const MapLayer *current);

// The number of features in the answers (null answers count none).
int CountIdentifyFeatures(const std::vector<hv2_wms_feature_list *> &answers);

// Whether a link target of an HTML window may be opened, in the system browser: http and https
// addresses only.
bool IsBrowsableLink(const std::string &href);

}  // namespace orvanta

#endif
