// The centre pane of the main window: the view state (centre, ratio, extent, scale), the
// services and layers on the map, the refresh that fetches every visible layer on a worker
// thread, and the mouse modes that turn input into zoom and pan.
//
// Adding a layer (GUI thread):
//   MapService *service = view->AddService(BuildMapService(...));
//   view->AddLayer(BuildPlainLayer(service, ...));                  // may reject
//   view->BuildMapCrsList();
// AddLayer is allowed while a refresh runs (the worker reads only the requests it was given);
// operations that change or free existing descriptors (RemoveLayer, SetMapCrs, reordering,
// reconfiguring) are refused while CanChangeLayers() is false.
#ifndef ORVANTA_APP_UI_MAP_VIEW_H
#define ORVANTA_APP_UI_MAP_VIEW_H

#include <wx/wx.h>

#include <atomic>
#include <functional>
#include <memory>
#include <cfloat>
#include <string>
#include <vector>

#include "app/core/composition_plan.h"
#include "app/core/export_job.h"
#include "app/core/frame_services.h"
#include "app/core/identify.h"
#include "app/core/image_request.h"
#include "app/core/map_stack.h"
#include "app/ui/progress_gauge.h"

class MapNotice;
typedef struct _cairo cairo_t;

// The export jobs' protocol lives with the rest of the export logic (app/core/export_job.h).
using MapExportJob = orvanta::MapExportJob;

class MyMapView;

// What identify shows over a view: the panel of answers (app/ui/identify_panel.h provides it,
// and the main window hands it to its view), so that the view needs nothing of the panel.
class IdentifyPresenter {
 public:
  // What a click at (x, y) asks; false when there is nothing to ask.
  virtual bool BuildQuery(MyMapView *view, int x, int y, orvanta::IdentifyQuery *query) = 0;
  // Shows the answers of a finished query (one per name, null where none came, now owned here).
  virtual bool Present(MyMapView *view, const orvanta::IdentifyQuery &query,
                       std::vector<hv2_wms_feature_list *> answers) = 0;
  // The view changed size: the answers shown belong to the old picture.
  virtual void Dismiss(MyMapView *view) = 0;

 protected:
  ~IdentifyPresenter() = default;
};

enum {
  ID_WHEEL_TIMER = 20000,
  ID_PROGRESS_TIMER = 20001,
  ID_JOB_TIMER = 20002,
  ID_BLINK_TIMER = 20003,
  ID_REFRESH_DONE = 10044,
  ID_PDF_JOB_DONE = 10045,
  ID_TIFF_JOB_DONE = 10046,
  ID_IDENTIFY_DONE = 10047,
};

class MyMapView : public wxPanel {
 public:
  // `frame` is the main window (its status bar shows the refresh's progress); `services` is
  // what the view needs of it (the main window itself).
  MyMapView(wxFrame *frame, orvanta::FrameServices *services, wxWindowID id = wxID_ANY);
  ~MyMapView() override;

  // ---- layers and services ----
  // The equal service already on the map (`fresh` is then dropped), else `fresh`, now on the map.
  orvanta::MapService *AddService(std::unique_ptr<orvanta::MapService> fresh);
  // Rejected (and dropped) as a duplicate or for different zoom levels, warns about different
  // CRSs; the first layer sets the full extent; then refreshes. True when the layer joined the map.
  bool AddLayer(std::unique_ptr<orvanta::MapLayer> layer);
  // Destroys the layer (and its service when unused); false (nothing done) while a worker runs.
  bool RemoveLayer(orvanta::MapLayer *layer);
  void ClearLayerList();
  void AppendLayer(orvanta::MapLayer *layer);
  int CountLayers() const { return stack_.CountLayers(); }
  orvanta::MapLayer *GetNewestLayer() const { return stack_.GetNewest(); }
  orvanta::MapLayer *GetOldestLayer() const { return stack_.GetOldest(); }
  orvanta::MapService *GetFirstService() const { return stack_.GetFirstService(); }
  orvanta::MapLayer *GetCurrentLayer() const { return stack_.GetCurrentLayer(); }
  void SetCurrentLayer(orvanta::MapLayer *layer);
  bool CanIdentify() const;
  // Why the identify tool is unavailable for the current layer; empty when it is available.
  std::string IdentifyUnavailableReason() const;
  const char *GetMapCrs() const { return stack_.GetMapCrs(); }
  void SetMapCrs(const char *crs);
  void BuildMapCrsList() { stack_.BuildMapCrsList(); }
  orvanta::MapCrs *GetFirstMapCrs() const { return stack_.GetFirstMapCrs(); }
  static int GetSridFromCrs(const char *crs) { return orvanta::GetSridFromCrs(crs); }
  void SetFullExtent();
  // False while a refresh or an export reads the layer model.
  bool CanChangeLayers() const { return !refresh_running_ && !export_running_; }

  // ---- view state ----
  bool IsValidMap() const { return valid_map_; }
  double GetCenterX() const { return center_x_; }
  double GetCenterY() const { return center_y_; }
  double GetMinX() const { return minx_; }
  double GetMinY() const { return miny_; }
  double GetMaxX() const { return maxx_; }
  double GetMaxY() const { return maxy_; }
  double GetRatio() const { return ratio_; }
  int GetCurrentScale() const { return current_scale_; }
  void SetUserScale(int denominator);
  void ZoomFullExtent();
  void ResetViewState();
  // Brings the window up to date over `area` (or the whole picture) and repaints that part
  // now: the map, with the visible highlight image over it. The screen picture is composed
  // only while it differs from the map (highlight, rubber band) or when it is read.
  void UpdateScreen(const wxRect *area = nullptr);
  // The layers as the refresh drew them (screen size; the client area is its top-left part),
  // the background where no image has come yet.
  const wxBitmap &GetMapBitmap() const;
  // What the window shows: the map with the highlight over it (composed here when behind).
  const wxBitmap &GetScreenBitmap() const;
  // Client size read by the last refresh (also the size of GetFeatureInfo and the highlight).
  int GetRefreshWidth() const { return client_width_; }
  int GetRefreshHeight() const { return client_height_; }

  // ---- identify ----
  // The status text after an identify whose answers hold no feature.
  static constexpr const char *kNothingFound = "Identify: nothing found at this point";
  // A click in the identify tool: GetFeatureInfo for the current layer (or its child layers)
  // on a worker; the panel is filled when the answers arrive. Nothing without a current layer.
  void Identify(int x, int y);
  // Given once by the main window; without one a click asks nothing.
  void SetIdentifyPresenter(IdentifyPresenter *presenter) { identify_presenter_ = presenter; }
  bool IsIdentifyRunning() const { return identify_job_ != nullptr; }
  // The highlight: a copy of the geometry, drawn in two colourings shown in turn every 250 ms
  // for 15 seconds; drawn again at the view's extent by every refresh (pan, zoom, resize, and
  // reprojected when the map's reference system changes).
  void StartHighlight(const veskGeomColl *geometry);
  void StopHighlight();
  bool IsHighlightOn() const { return highlight_geometry_ != nullptr || highlight_a_.IsOk() || highlight_b_.IsOk(); }
  bool GetBlinkPhase() const { return blink_phase_; }
  int GetBlinkCount() const { return blink_count_; }
  // The two colourings (A: red over cyan, B: blue over yellow); invalid when no highlight.
  const wxImage &GetHighlightImage(bool a) const { return a ? highlight_a_ : highlight_b_; }

  // ---- refresh ----
  void RefreshMap();
  // The status bar's fields changed: the refresh's gauge moves to its field again.
  void FitGauge() { gauge_.Fit(main_frame_); }
  // Cancels every job that runs: the refresh, the export and an identify.
  void RequestAbort();
  // The window is about to close: cancels every job and starts none again (a refresh asked
  // for meanwhile is dropped, a cancelled export discards its file).
  void PrepareToClose();
  bool HasRunningJobs() const { return refresh_running_ || export_running_ || identify_job_ != nullptr; }
  bool IsRefreshRunning() const { return refresh_running_; }
  bool IsRefreshPending() const { return refresh_pending_; }
  bool IsExportRunning() const { return export_running_; }
  const orvanta::RequestList &GetRequests() const { return requests_; }
  int CountRequests() const { return static_cast<int>(requests_.size()); }
  const std::vector<double> &GetAllowedResolutions() const { return resolutions_; }
  double SnapResolution(double ratio) const { return orvanta::SnapResolution(resolutions_, ratio); }
  const char *GetProxy() const { return proxy_.empty() ? nullptr : proxy_.c_str(); }
  // Keeps the job, polls it, and ends it on its done event; false (job dropped) when an export
  // already runs. The export command has begun the busy cursor.
  bool StartExportJob(std::unique_ptr<MapExportJob> job);
  MapExportJob *GetExportJob() const { return export_job_.get(); }
  // Fetches the running export job's requests on the view's export worker (the job keeps the
  // list; the worker is joined before the job or the layers go); its end posts `done_id`.
  void StartExportWorker(const orvanta::RequestList *requests, int done_id);
  // What a worker calls when it ends: queues the event `id` to this view.
  std::function<void()> MakeDoneNotice(int id);

  orvanta::FrameServices *GetServices() const { return services_; }
  wxFrame *GetMainFrame() const { return main_frame_; }
  // The services and layers on the map.
  const orvanta::MapStack &GetMapModel() const { return stack_; }

 private:
  // The map point under a pixel of the view as last drawn, and centring the next refresh there.
  orvanta::MapPoint AtPixel(int x, int y) const { return orvanta::PixelToMap(minx_, maxy_, ratio_, x, y); }
  void CenterAtPixel(int x, int y) {
    const orvanta::MapPoint p = AtPixel(x, y);
    center_x_ = p.x;
    center_y_ = p.y;
  }
  void OnEraseBackground(wxEraseEvent &event);
  void OnSize(wxSizeEvent &event);
  void OnPaint(wxPaintEvent &event);
  void OnMouseMove(wxMouseEvent &event);
  void OnMouseDown(wxMouseEvent &event);
  void OnMouseDoubleClick(wxMouseEvent &event);
  void OnMouseUp(wxMouseEvent &event);
  void OnMouseWheel(wxMouseEvent &event);
  void OnWheelTimer(wxTimerEvent &event);
  void OnProgressTimer(wxTimerEvent &event);
  void OnRefreshDone(wxCommandEvent &event);
  void OnJobTimer(wxTimerEvent &event);
  void OnExportJobDone(wxCommandEvent &event);
  void OnBlinkTimer(wxTimerEvent &event);
  void OnIdentifyDone(wxCommandEvent &event);
  void PanPreview(int x, int y);
  void DrawReadyImages();
  // The running refresh shows that it runs: busy cursor, gauge, abort command (once).
  void ShowRefreshProgress();
  // The composition plan of a refresh of w x h pixels over requests_, just laid.
  void BeginPlan(int w, int h);
  // One drawing step of the plan with the images that arrived (possibly none).
  void RunPlanStep(const std::vector<orvanta::ArrivedImage> &arrived);
  // The background over what the running refresh has not drawn yet, unless it is laid already:
  // before the picture is shown or read.
  void LayBackground();
  // Draws a request's kept pixels into the open map DC (through `cr`, its native drawing
  // context, when it has one), over the picture or replacing it.
  static void PaintRequest(wxDC &dc, cairo_t *cr, const orvanta::MapImageRequest &request, bool replace);
  static void FillBackground(wxDC &dc, cairo_t *cr, const std::vector<orvanta::PixelRect> &rects);
  void ComposeScreen(const wxRect &area);
  // UpdateScreen without the repaint forced at once: the window repaints that part next time
  // the event loop paints (or when an UpdateScreen forces it).
  void InvalidateScreen(const wxRect *area = nullptr);
  // The highlight or the rubber band is over the map: the window shows the screen picture.
  bool ScreenHasOverlay() const;
  // Composes the part of the screen picture that lags behind the map.
  void BringScreenUpToDate() const;
  void EndIdentify();
  void DropHighlight();
  // Draws the two highlight images from the geometry over the extent of the last refresh.
  void DrawHighlightImages();
  // The map's reference system changed: the highlight's geometry goes into the new one (and
  // the highlight ends where it cannot).
  void ReprojectHighlight();
  void ClearRequests() { requests_.clear(); }
  void ReleaseAllRequests();
  void StopTimer(wxTimer *&timer);
  // Busy rule: true when the handler must not act (export running); during a refresh a
  // press aborts it and asks for the next one.
  bool BusyPress();
  void ShowCoordinates(int x, int y);

  wxFrame *main_frame_;
  orvanta::FrameServices *services_;
  wxBitmap map_bitmap_;
  mutable wxBitmap screen_bitmap_;
  // The part of the screen picture not yet composed from the map; the rubber band drawn on it.
  mutable wxRect screen_stale_;
  // What the running refresh draws, leaves alone or composes again at each step, and which of
  // its requests match a layer of the map (the others are never drawn).
  orvanta::CompositionPlan plan_;
  std::vector<bool> drawable_;
  // The window shows something else than the map picture (a pan preview, a resize): the next
  // refresh repaints all of it.
  bool window_stale_ = false;
  bool band_shown_ = false;
  int bitmap_width_ = 0, bitmap_height_ = 0;
  wxCursor cross_cursor_;
  wxCursor hand_cursor_;
  bool valid_map_ = false;
  double full_center_x_ = 0, full_center_y_ = 0;
  double full_minx_ = 0, full_maxx_ = 0, full_miny_ = 0, full_maxy_ = 0, full_width_ = 0, full_height_ = 0;
  int client_width_ = 0, client_height_ = 0;
  double center_x_ = 0, center_y_ = 0;
  double extent_width_ = 0, extent_height_ = 0;
  double minx_ = DBL_MAX, miny_ = 0, maxx_ = 0, maxy_ = DBL_MAX;
  double ratio_ = DBL_MAX;
  int drag_start_x_ = -1, drag_start_y_ = -1, drag_last_x_ = -1, drag_last_y_ = -1;
  int current_scale_ = 0;
  orvanta::MapStack stack_;
  int wheel_notches_ = 0;
  wxTimer *wheel_timer_ = nullptr;

  bool closing_ = false;
  bool refresh_running_ = false;
  bool export_running_ = false;
  bool refresh_pending_ = false;
  bool resized_during_refresh_ = false;
  // Each job has its own cancel flag, cleared only when that job starts.
  std::atomic<bool> refresh_cancel_{false};
  std::atomic<bool> export_cancel_{false};
  orvanta::RequestList requests_;
  // The refresh's worker: it reads requests_, the layers and refresh_cancel_, so it is joined
  // before any of them goes (at the refresh's end and in the destructor).
  orvanta::RequestWorker refresh_worker_;
  std::string proxy_;
  std::vector<double> resolutions_;
  ProgressGauge gauge_;
  wxTimer *progress_timer_ = nullptr;
  bool busy_cursor_ = false;
  bool progress_shown_ = false;
  std::unique_ptr<MapExportJob> export_job_;
  // The export's worker reads the job's requests, the layers and export_cancel_: declared after
  // the job so that it is joined before the job goes, and joined at the export's end.
  orvanta::RequestWorker export_worker_;
  wxTimer *job_timer_ = nullptr;

  // Identify: the running query (shared with its worker), the highlight images, their
  // bitmaps (converted once), the blink phase and count, and timer 20003.
  IdentifyPresenter *identify_presenter_ = nullptr;
  std::shared_ptr<orvanta::IdentifyJob> identify_job_;
  std::vector<std::unique_ptr<orvanta::IdentifyWorker>> identify_workers_;
  bool identify_busy_ = false;
  std::shared_ptr<MapNotice> notice_;
  struct GeomCollDeleter {
    void operator()(veskGeomColl *geometry) const { veskFreeGeomColl(geometry); }
  };
  std::unique_ptr<veskGeomColl, GeomCollDeleter> highlight_geometry_;
  wxImage highlight_a_, highlight_b_;
  wxBitmap highlight_bitmap_a_, highlight_bitmap_b_;
  bool blink_phase_ = false;
  int blink_count_ = 0;
  wxTimer *blink_timer_ = nullptr;
};

#endif
