#include "app/ui/map_view.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "app/core/crs.h"
#include "app/core/map_background.h"
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/geometry/reproject.h"


using orvanta::MapLayer;
using orvanta::MapService;

namespace {

// The view's cross: two black diagonals, each edged by a white line, on a transparent square.
wxCursor MakeCrossCursor() {
  wxImage image(16, 16);
  const unsigned char clear[3] = {1, 2, 3};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) image.SetRGB(x, y, clear[0], clear[1], clear[2]);
  for (int i = 0; i < 16; ++i)
    for (int d : {-1, 1})
      for (int x : {i + d, 15 - i + d})
        if (x >= 0 && x < 16) image.SetRGB(x, i, 255, 255, 255);
  for (int i = 0; i < 16; ++i) {
    image.SetRGB(i, i, 0, 0, 0);
    image.SetRGB(15 - i, i, 0, 0, 0);
  }
  image.SetMaskColour(clear[0], clear[1], clear[2]);
  image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 8);
  image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 8);
  return wxCursor(image);
}

constexpr const char *kCaption = "Orvanta";

// Composes a w x h premultiplied ARGB image at (x, y) onto the drawing context, over what is
// there, or replacing it (`replace`, for an image known to be opaque); the context's clip holds.
void PaintArgb(cairo_t *cr, const uint32_t *argb, int x, int y, int w, int h, bool replace) {
  cairo_surface_t *image =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(const_cast<uint32_t *>(argb)),
                                          CAIRO_FORMAT_ARGB32, w, h, w * 4);
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
    cairo_save(cr);
    cairo_set_operator(cr, replace ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(cr, image, x, y);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  cairo_surface_destroy(image);
}
constexpr int kBlinkMs = 250;
constexpr int kBlinkTicks = 60;

}  // namespace

// Where workers queue their done events: the view, until it is destroyed (an identify worker
// may outlive it; refresh and export workers never do).
class MapNotice {
 public:
  explicit MapNotice(wxEvtHandler *target) : target_(target) {}
  void Post(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (target_ == nullptr) return;
    wxCommandEvent done(wxEVT_BUTTON, id);
    target_->AddPendingEvent(done);
  }
  void Forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = nullptr;
  }

 private:
  std::mutex mutex_;
  wxEvtHandler *target_;
};

MyMapView::MyMapView(wxFrame *frame, orvanta::FrameServices *services, wxWindowID id)
    : wxPanel(frame, id, wxDefaultPosition, wxSize(440, 480), wxBORDER_SUNKEN | wxWANTS_CHARS, "panel"),
      main_frame_(frame),
      services_(services) {
  bitmap_width_ = wxSystemSettings::GetMetric(wxSYS_SCREEN_X);
  bitmap_height_ = wxSystemSettings::GetMetric(wxSYS_SCREEN_Y);
  if (bitmap_width_ <= 0) bitmap_width_ = 1024;
  if (bitmap_height_ <= 0) bitmap_height_ = 768;
  map_bitmap_.Create(bitmap_width_, bitmap_height_, -1);
  screen_bitmap_.Create(bitmap_width_, bitmap_height_, -1);
  cross_cursor_ = MakeCrossCursor();
  hand_cursor_ = wxCursor(wxCURSOR_HAND);
  SetCursor(cross_cursor_);

  Connect(wxEVT_ERASE_BACKGROUND, wxEraseEventHandler(MyMapView::OnEraseBackground));
  Connect(wxEVT_SIZE, wxSizeEventHandler(MyMapView::OnSize));
  Connect(wxEVT_PAINT, wxPaintEventHandler(MyMapView::OnPaint));
  Connect(wxEVT_MOTION, wxMouseEventHandler(MyMapView::OnMouseMove));
  Connect(wxEVT_LEFT_DOWN, wxMouseEventHandler(MyMapView::OnMouseDown));
  Connect(wxEVT_LEFT_DCLICK, wxMouseEventHandler(MyMapView::OnMouseDoubleClick));
  Connect(wxEVT_MOUSEWHEEL, wxMouseEventHandler(MyMapView::OnMouseWheel));
  Connect(wxEVT_LEFT_UP, wxMouseEventHandler(MyMapView::OnMouseUp));
  Connect(wxEVT_LEAVE_WINDOW, wxMouseEventHandler(MyMapView::OnMouseUp));
  Connect(ID_WHEEL_TIMER, wxEVT_TIMER, wxTimerEventHandler(MyMapView::OnWheelTimer));
  Connect(ID_PROGRESS_TIMER, wxEVT_TIMER, wxTimerEventHandler(MyMapView::OnProgressTimer));
  Connect(ID_REFRESH_DONE, wxEVT_BUTTON, wxCommandEventHandler(MyMapView::OnRefreshDone));
  Connect(ID_JOB_TIMER, wxEVT_TIMER, wxTimerEventHandler(MyMapView::OnJobTimer));
  Connect(ID_PDF_JOB_DONE, wxEVT_BUTTON, wxCommandEventHandler(MyMapView::OnExportJobDone));
  Connect(ID_TIFF_JOB_DONE, wxEVT_BUTTON, wxCommandEventHandler(MyMapView::OnExportJobDone));
  Connect(ID_BLINK_TIMER, wxEVT_TIMER, wxTimerEventHandler(MyMapView::OnBlinkTimer));
  Connect(ID_IDENTIFY_DONE, wxEVT_BUTTON, wxCommandEventHandler(MyMapView::OnIdentifyDone));
  notice_ = std::make_shared<MapNotice>(GetEventHandler());
  ResetViewState();
}

MyMapView::~MyMapView() {
  notice_->Forget();
  // The frame does not close while a refresh runs; should one still run, it ends here, before
  // the requests and layers it reads go.
  refresh_cancel_.store(true, std::memory_order_relaxed);
  refresh_worker_.Join();
  export_cancel_.store(true, std::memory_order_relaxed);
  export_worker_.Join();
  if (identify_job_ != nullptr) identify_job_->Cancel();
  identify_workers_.clear();  // cancelled: each ends its transfer and is joined
  StopTimer(progress_timer_);
  StopTimer(job_timer_);
  StopTimer(wheel_timer_);
  StopTimer(blink_timer_);
  ClearRequests();
  export_job_.reset();
  // The frame never closes while a worker runs, so the layers can go now (stack_'s destructor).
}

void MyMapView::StopTimer(wxTimer *&timer) {
  if (timer == nullptr) return;
  timer->Stop();
  delete timer;
  timer = nullptr;
}

// ---- layers ----

MapService *MyMapView::AddService(std::unique_ptr<MapService> fresh) {
  return fresh != nullptr ? stack_.AddService(fresh.release()) : nullptr;
}

bool MyMapView::AddLayer(std::unique_ptr<MapLayer> layer) {
  if (layer == nullptr) return false;
  const orvanta::NewLayerCheck check = stack_.CheckNewLayer(layer.get());
  if (check.duplicate) {
    wxMessageBox("WARNING: the same WMS Layer is already defined; rejected", kCaption, wxOK | wxICON_EXCLAMATION, this);
    return false;
  }
  if (check.different_crs)
    wxMessageBox("WARNING: there are WMS Layers using different CRS definitions !!!", kCaption,
                 wxOK | wxICON_EXCLAMATION, this);
  if (check.different_zoom) {
    wxMessageBox("WARNING: there are WMS Layers requiring different zoom factors: rejected", kCaption,
                 wxOK | wxICON_EXCLAMATION, this);
    return false;
  }
  MapLayer *added = layer.get();
  stack_.PushLayer(layer.release());
  services_->OnLayerAdded(added);
  if (stack_.CountLayers() == 1) SetFullExtent();
  RefreshMap();
  return true;
}

bool MyMapView::RemoveLayer(MapLayer *layer) {
  if (!CanChangeLayers()) return false;
  stack_.RemoveLayer(layer);
  return true;
}

void MyMapView::ClearLayerList() { stack_.ClearLayerList(); }
void MyMapView::AppendLayer(MapLayer *layer) { stack_.AppendLayer(layer); }

void MyMapView::SetCurrentLayer(MapLayer *layer) {
  stack_.SetCurrentLayer(layer);
  services_->UpdateTools();
}

bool MyMapView::CanIdentify() const { return IdentifyUnavailableReason().empty(); }

std::string MyMapView::IdentifyUnavailableReason() const {
  return orvanta::IdentifyUnavailableReason(stack_.GetCurrentLayer());
}

void MyMapView::SetMapCrs(const char *crs) {
  if (!CanChangeLayers() || crs == nullptr) return;
  if (stack_.SetMapCrs(*services_, crs)) {
    SetFullExtent();
    // The pointer's coordinates were in the old system: gone until the mouse moves again.
    services_->SetCoordsStatus("");
  }
  RefreshMap();
}

void MyMapView::SetFullExtent() {
  double minx, miny, maxx, maxy;
  if (!stack_.GetFullBox(&minx, &miny, &maxx, &maxy)) {
    valid_map_ = false;
    return;
  }
  valid_map_ = true;
  full_minx_ = minx;
  full_miny_ = miny;
  full_maxx_ = maxx;
  full_maxy_ = maxy;
  full_width_ = maxx - minx;
  full_height_ = maxy - miny;
  full_center_x_ = minx + full_width_ / 2.0;
  full_center_y_ = miny + full_height_ / 2.0;
  center_x_ = full_center_x_;
  center_y_ = full_center_y_;
  GetClientSize(&client_width_, &client_height_);
  const int w = client_width_ > 0 ? client_width_ : 1;
  const int h = client_height_ > 0 ? client_height_ : 1;
  const double ratio = orvanta::FitExtentRatio(full_width_, full_height_, w, h);
  // An empty box (a single point) gives no usable ratio: keep the previous one, or one unit.
  if (ratio > 0 && std::isfinite(ratio))
    ratio_ = ratio;
  else if (!(ratio_ > 0 && ratio_ != DBL_MAX))
    ratio_ = 1.0;
}

void MyMapView::ZoomFullExtent() {
  SetFullExtent();
  RefreshMap();
}

void MyMapView::SetUserScale(int denominator) {
  if (denominator <= 0 || current_scale_ <= 0) return;
  center_x_ = (maxx_ - minx_) / 2.0 + minx_;
  center_y_ = (maxy_ - miny_) / 2.0 + miny_;
  ratio_ = denominator * ratio_ / current_scale_;
  RefreshMap();
}

void MyMapView::ResetViewState() {
  valid_map_ = false;
  stack_.SetCurrentLayer(nullptr);
  drag_start_x_ = drag_start_y_ = drag_last_x_ = drag_last_y_ = -1;
  StopTimer(progress_timer_);
  StopTimer(wheel_timer_);
  StopTimer(blink_timer_);
  DropHighlight();
  wheel_notches_ = 0;
}

void MyMapView::ComposeScreen(const wxRect &area) {
  LayBackground();
  wxMemoryDC dc(screen_bitmap_);
  if (!dc.IsOk()) return;
  {
    wxMemoryDC map(map_bitmap_);
    if (map.IsOk()) dc.Blit(area.x, area.y, area.width, area.height, &map, area.x, area.y, wxCOPY);
  }
  // The visible one of the two highlight images goes over the map, so every repaint shows it.
  const wxBitmap &highlight = blink_phase_ ? highlight_bitmap_a_ : highlight_bitmap_b_;
  if (highlight.IsOk()) {
    dc.SetClippingRegion(area);
    dc.DrawBitmap(highlight, 0, 0, true);
    dc.DestroyClippingRegion();
  }
}

bool MyMapView::ScreenHasOverlay() const {
  const wxBitmap &highlight = blink_phase_ ? highlight_bitmap_a_ : highlight_bitmap_b_;
  return band_shown_ || highlight.IsOk();
}

void MyMapView::BringScreenUpToDate() const {
  if (screen_stale_.IsEmpty()) return;
  const wxRect area = screen_stale_;
  screen_stale_ = wxRect();
  const_cast<MyMapView *>(this)->ComposeScreen(area);
}

const wxBitmap &MyMapView::GetMapBitmap() const {
  const_cast<MyMapView *>(this)->LayBackground();
  return map_bitmap_;
}

const wxBitmap &MyMapView::GetScreenBitmap() const {
  BringScreenUpToDate();
  return screen_bitmap_;
}

void MyMapView::UpdateScreen(const wxRect *area) {
  InvalidateScreen(area);
  Update();
}

void MyMapView::InvalidateScreen(const wxRect *area) {
  // Only the window's part of the screen-sized pictures is ever shown.
  const wxRect whole = wxRect(0, 0, bitmap_width_, bitmap_height_).Intersect(wxRect(GetClientSize()));
  const wxRect part = area != nullptr ? area->Intersect(whole) : whole;
  if (part.IsEmpty()) return;
  if (area == nullptr) band_shown_ = false;
  // The screen picture is composed when it is asked for: at once when it carries the
  // highlight (the repaint below shows it), else when something reads it.
  screen_stale_ = screen_stale_.IsEmpty() ? part : screen_stale_.Union(part);
  if (ScreenHasOverlay()) BringScreenUpToDate();
  if (area != nullptr)
    RefreshRect(part, false);
  else
    Refresh(true);
}

// ---- refresh ----

void MyMapView::RefreshMap() {
  // Size events arrive while the frame is still being built (it does not show this view's
  // model yet): nothing to draw for it yet.
  if (services_->GetMapModel() != &stack_) return;
  if (closing_) return;  // the window goes as soon as the running jobs have ended
  if (export_running_ || refresh_running_) {
    refresh_pending_ = true;
    return;
  }
  refresh_pending_ = false;
  if (stack_.CountLayers() == 0) valid_map_ = false;
  if (!valid_map_) {
    ResetViewState();
    Refresh(true);
    Update();
    services_->UpdateTools();
    return;
  }
  services_->UpdateTools();
  wxMemoryDC dc(map_bitmap_);
  if (!dc.IsOk()) return;
  int w = 0, h = 0;
  GetClientSize(&w, &h);
  client_width_ = w;
  client_height_ = h;
  resolutions_ = stack_.GetAllowedResolutions();
  if (!resolutions_.empty()) ratio_ = orvanta::SnapResolution(resolutions_, ratio_);
  minx_ = center_x_ - (w / 2.0) * ratio_;
  maxx_ = center_x_ + (w / 2.0) * ratio_;
  miny_ = center_y_ - (h / 2.0) * ratio_;
  maxy_ = center_y_ + (h / 2.0) * ratio_;
  extent_width_ = maxx_ - minx_;
  extent_height_ = maxy_ - miny_;
  current_scale_ = orvanta::ScaleDenominator(services_->IsGeographic(GetMapCrs()), extent_width_, w > 0 ? w : 1);
  // The highlight is geometry: drawn again where it lies in the new extent (and system).
  if (highlight_geometry_ != nullptr) {
    ReprojectHighlight();
    DrawHighlightImages();
  }

  // The worker starts first: it fetches and decodes while this thread clears and shows the
  // white map (its images are drawn only by the progress steps, after this returns).
  proxy_ = services_->GetHttpProxy();
  ClearRequests();
  orvanta::RequestOptions view_options;
  view_options.for_view = true;
  orvanta::AddVisibleLayerRequests(requests_, stack_.GetOldest(), services_->GetWmsCache(), GetProxy(), minx_, miny_,
                                   maxx_, maxy_, ratio_, w, h, [&](const MapLayer &layer) {
                                     return orvanta::AreaRequestOptions(view_options, *services_, GetMapCrs(), layer);
                                   });
  // Every refresh shows that it runs from its start: the busy cursor (which the view's input
  // handlers follow), the gauge and the abort command, also one whose images are all cached.
  ShowRefreshProgress();
  refresh_running_ = true;
  refresh_pending_ = false;
  resized_during_refresh_ = false;
  refresh_cancel_.store(false, std::memory_order_relaxed);
  refresh_worker_.Start(orvanta::LayerKeysBottomUp(stack_.GetOldest()), &requests_, &refresh_cancel_,
                        MakeDoneNotice(ID_REFRESH_DONE));

  // The background is laid by the first drawing step, around the images that step brings (the
  // window shows the last picture until then, at most one step).
  dc.SelectObject(wxNullBitmap);
  BeginPlan(w, h);
  // The window is painted by the first progress step, or at the end for a refresh that ends
  // before it (one paint of the finished map). The rubber band or a highlight at its old
  // place go at once, and all of a window that shows something else than the map.
  if (ScreenHasOverlay() || window_stale_) InvalidateScreen();
  window_stale_ = false;
  services_->UpdateScaleStatus();
  progress_timer_ = new wxTimer(this, ID_PROGRESS_TIMER);
  progress_timer_->StartOnce(125);
}

void MyMapView::ShowRefreshProgress() {
  if (progress_shown_) return;
  progress_shown_ = true;
  if (!busy_cursor_) {
    wxBeginBusyCursor(wxHOURGLASS_CURSOR);
    busy_cursor_ = true;
  }
  gauge_.Start(main_frame_, CountRequests());
  services_->EnableAbortRefresh(true);
}

void MyMapView::RequestAbort() {
  if (refresh_running_) refresh_cancel_.store(true, std::memory_order_relaxed);
  if (export_running_) export_cancel_.store(true, std::memory_order_relaxed);
  if (identify_job_ != nullptr) {
    identify_job_->Cancel();
    EndIdentify();
  }
}

void MyMapView::PrepareToClose() {
  closing_ = true;
  refresh_pending_ = false;
  resized_during_refresh_ = false;
  RequestAbort();
}

void MyMapView::ReleaseAllRequests() {
  for (const auto &r : requests_) r->Release();
}

void MyMapView::BeginPlan(int w, int h) {
  // Requests are listed bottom layer first; one that matches no layer is never drawn.
  const std::vector<orvanta::LayerKey> keys = orvanta::LayerKeysBottomUp(stack_.GetOldest());
  std::vector<orvanta::PixelRect> areas;
  areas.reserve(requests_.size());
  drawable_.assign(requests_.size(), false);
  for (size_t i = 0; i < requests_.size(); ++i) {
    const orvanta::MapImageRequest &r = *requests_[i];
    areas.push_back({r.GetPixelX(), r.GetPixelY(), r.GetWidth(), r.GetHeight()});
    drawable_[i] = std::any_of(keys.begin(), keys.end(),
                               [&](const orvanta::LayerKey &k) { return orvanta::RequestMatches(r, k); });
  }
  const char *crs = GetMapCrs();
  plan_.Begin({crs != nullptr ? crs : "", ratio_}, w, h, std::move(areas));
}

void MyMapView::LayBackground() {
  if (!plan_.BackgroundLaid()) RunPlanStep({});
}

void MyMapView::PaintRequest(wxDC &dc, cairo_t *cr, const orvanta::MapImageRequest &request, bool replace) {
  const uint32_t *argb = request.GetDrawnArgb();
  if (argb == nullptr) return;
  const int w = request.GetWidth(), h = request.GetHeight(), x = request.GetPixelX(), y = request.GetPixelY();
  if (cr != nullptr) {
    // The worker made the drawing library's own pixel form: one composite, no conversion.
    PaintArgb(cr, argb, x, y, w, h, replace);
    return;
  }
  // No native context: back to straight RGB and alpha for the toolkit's image.
  wxImage picture(w, h, false);
  picture.InitAlpha();
  unsigned char *rgb = picture.GetData(), *alpha = picture.GetAlpha();
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = argb[i], a = p >> 24;
    alpha[i] = static_cast<unsigned char>(a);
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = (p >> (16 - 8 * k)) & 0xFF;
      rgb[i * 3 + k] = static_cast<unsigned char>(a == 0 ? 0 : std::min<uint32_t>(255, (v * 255 + a / 2) / a));
    }
  }
  dc.DrawBitmap(wxBitmap(picture), x, y, true);
}

void MyMapView::FillBackground(wxDC &dc, cairo_t *cr, const std::vector<orvanta::PixelRect> &rects) {
  if (rects.empty()) return;
  const orvanta::RgbColour c = orvanta::kMapBackground;
  if (cr != nullptr) {
    // A plain fill of the pixels, no blending.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
    for (const orvanta::PixelRect &r : rects) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_fill(cr);
    cairo_restore(cr);
    return;
  }
  dc.SetBrush(wxBrush(wxColour(c.r, c.g, c.b)));
  dc.SetPen(*wxTRANSPARENT_PEN);
  for (const orvanta::PixelRect &r : rects) dc.DrawRectangle(r.x, r.y, r.width, r.height);
  dc.SetBrush(wxNullBrush);
  dc.SetPen(wxNullPen);
}

void MyMapView::RunPlanStep(const std::vector<orvanta::ArrivedImage> &arrived) {
  const orvanta::CompositionStep step = plan_.Plan(arrived);
  if (step.changed.IsEmpty()) return;
  wxMemoryDC dc(map_bitmap_);
  if (!dc.IsOk()) return;
  cairo_t *cr = nullptr;
  if (wxGraphicsContext *gc = dc.GetGraphicsContext()) cr = static_cast<cairo_t *>(gc->GetNativeContext());
  // The plan's order: the background, the images drawn as they come, then the area where an
  // image landed under one drawn before it, composed again from every image drawn so far.
  FillBackground(dc, cr, step.background);
  for (const orvanta::CompositionEntry &e : step.entries)
    if (e.action == orvanta::CompositionAction::kDraw) PaintRequest(dc, cr, *requests_[e.index], e.replace);
  if (!step.compose_area.IsEmpty()) {
    const orvanta::PixelRect &a = step.compose_area;
    if (cr != nullptr) {
      cairo_save(cr);
      cairo_rectangle(cr, a.x, a.y, a.width, a.height);
      cairo_clip(cr);
    } else {
      dc.SetClippingRegion(a.x, a.y, a.width, a.height);
    }
    if (!step.compose_covered) FillBackground(dc, cr, {a});
    for (size_t k = 0; k < step.compose.size(); ++k)
      PaintRequest(dc, cr, *requests_[step.compose[k]], step.compose_covered && k == 0);
    if (cr != nullptr)
      cairo_restore(cr);
    else
      dc.DestroyClippingRegion();
  }
  dc.SelectObject(wxNullBitmap);
  // Painted by the event loop's next pass (at once when it is idle), not forced here: a step that
  // drew many images paints them once, and the refresh's end waits for no synchronous repaint.
  const wxRect changed(step.changed.x, step.changed.y, step.changed.width, step.changed.height);
  InvalidateScreen(&changed);
}

void MyMapView::DrawReadyImages() {
  int drawn = 0;
  std::vector<orvanta::ArrivedImage> arrived;
  for (size_t i = 0; i < requests_.size(); ++i) {
    orvanta::MapImageRequest &r = *requests_[i];
    if (!drawable_[i] || r.IsWaiting()) continue;
    if (r.IsReady() && !r.IsDrawn()) {
      // Taken over (and kept with the request, for composing the picture again); after a
      // resize the images still arriving belong to the old picture and are not drawn.
      if (r.DrawArgb() != nullptr && !resized_during_refresh_)
        arrived.push_back({i, r.GetDrawnImageId(), r.IsOpaque()});
    }
    if (r.IsDrawn()) ++drawn;
  }
  if (!resized_during_refresh_ && (!arrived.empty() || !plan_.BackgroundLaid())) RunPlanStep(arrived);
  gauge_.Advance(drawn);
}

void MyMapView::OnProgressTimer(wxTimerEvent &) {
  DrawReadyImages();
  if (progress_timer_ != nullptr) progress_timer_->StartOnce(125);
}

void MyMapView::OnRefreshDone(wxCommandEvent &) {
  // The worker queued this event as its last step: it has ended or is about to.
  refresh_worker_.Join();
  StopTimer(progress_timer_);
  ReleaseAllRequests();
  // The last step: where no image came the map shows the background (asked to be repainted).
  DrawReadyImages();
  // Why layers lack images, for the layer tree and the status bar; an aborted or outdated
  // refresh says nothing new.
  if (!refresh_cancel_.load(std::memory_order_relaxed) && !resized_during_refresh_)
    for (const MapLayer *l = stack_.GetOldest(); l != nullptr; l = l->GetPrev()) {
      const orvanta::LayerKey key = l->GetTiledGroup() != nullptr
                                        ? orvanta::LayerKey{l->GetTiledGroup()->GetName(), true}
                                        : orvanta::LayerKey{l->GetName(), false};
      stack_.SetLayerError(l, orvanta::LayerFailure(requests_, key));
    }
  ClearRequests();
  if (busy_cursor_) {
    wxEndBusyCursor();
    busy_cursor_ = false;
  }
  gauge_.Destroy();
  // No full repaint here: every image and the white where none came were asked for by
  // DrawReadyImages, with the part each covers; the screen is up to date.
  refresh_running_ = false;
  services_->ShowLayerFailures();
  // Only the identify may still want the abort command.
  services_->EnableAbortRefresh(export_running_ || identify_job_ != nullptr);
  progress_shown_ = false;
  const bool again = resized_during_refresh_ || refresh_pending_;
  resized_during_refresh_ = false;
  if (again) RefreshMap();
}

std::function<void()> MyMapView::MakeDoneNotice(int id) {
  std::shared_ptr<MapNotice> notice = notice_;
  return [notice, id] { notice->Post(id); };
}

bool MyMapView::StartExportJob(std::unique_ptr<MapExportJob> job) {
  if (job == nullptr || export_running_) return false;
  export_job_ = std::move(job);
  job_timer_ = new wxTimer(this, ID_JOB_TIMER);
  job_timer_->StartOnce(125);
  export_running_ = true;
  export_cancel_.store(false, std::memory_order_relaxed);
  services_->EnablePrinter(false);
  return true;
}

void MyMapView::StartExportWorker(const orvanta::RequestList *requests, int done_id) {
  export_worker_.Start(orvanta::LayerKeysBottomUp(stack_.GetOldest()), requests, &export_cancel_,
                       MakeDoneNotice(done_id));
}

void MyMapView::OnJobTimer(wxTimerEvent &) {
  if (export_job_ != nullptr) export_job_->ProgressStep();
  if (job_timer_ != nullptr) job_timer_->StartOnce(125);
}

void MyMapView::OnExportJobDone(wxCommandEvent &) {
  StopTimer(job_timer_);
  export_worker_.Join();  // it has posted this event: it ends at once
  if (export_job_ != nullptr) {
    export_job_->ReleaseAllRequests();
    export_job_->ProgressStep();
    // Cancelled by closing the window: no question is asked and no part of a map is left
    // behind as if it were the file asked for.
    if (closing_)
      export_job_->Discard();
    else
      export_job_->Complete();
    export_job_.reset();
  }
  export_running_ = false;
  if (wxIsBusy()) wxEndBusyCursor();
  services_->EnableAbortRefresh(refresh_running_ || identify_job_ != nullptr);
  services_->EnablePrinter(!closing_);
  if (refresh_pending_) RefreshMap();
}

// ---- painting and input ----

void MyMapView::OnEraseBackground(wxEraseEvent &) {}

void MyMapView::OnSize(wxSizeEvent &event) {
  event.Skip();
  if (export_running_) return;
  // A size event that changes nothing (a dialog closing over the frame sends one) asks for no
  // refresh: the map shows what it showed, and a refresh running goes on.
  int w = 0, h = 0;
  GetClientSize(&w, &h);
  if (valid_map_ && w == client_width_ && h == client_height_) return;
  window_stale_ = true;
  if (refresh_running_) {
    refresh_cancel_.store(true, std::memory_order_relaxed);
    resized_during_refresh_ = true;
  }
  gauge_.Fit(main_frame_);
  RefreshMap();
  // The identify answers belong to the old picture; the highlight is drawn again by the refresh.
  if (identify_presenter_ != nullptr) identify_presenter_->Dismiss(this);
}

void MyMapView::OnPaint(wxPaintEvent &) {
  wxPaintDC dc(this);
  if (valid_map_) {
    LayBackground();
    // Without a highlight or a rubber band the screen picture equals the map: paint from the map.
    const bool overlay = ScreenHasOverlay();
    if (overlay) BringScreenUpToDate();
    const wxBitmap &shown = overlay ? screen_bitmap_ : map_bitmap_;
    if (dc.IsOk() && shown.IsOk()) {
      wxMemoryDC source;
      source.SelectObjectAsSource(shown);
      // Only what the toolkit asks for: a tile's repaint costs its own area.
      for (wxRegionIterator it(GetUpdateRegion()); it; ++it) {
        const wxRect r = it.GetRect();
        dc.Blit(r.x, r.y, r.width, r.height, &source, r.x, r.y, wxCOPY);
      }
    }
  } else {
    window_stale_ = true;  // the next map is painted whole
    int w, h;
    GetClientSize(&w, &h);
    dc.SetBrush(wxBrush(wxColour(128, 110, 96)));
    dc.SetPen(wxPen(wxColour(0, 0, 0), 1));
    dc.DrawRectangle(0, 0, w, h);
    dc.SetBrush(wxNullBrush);
    dc.SetPen(wxNullPen);
  }
  if (services_->GetMapModel() == &stack_) services_->UpdateCrsStatus();
}

bool MyMapView::BusyPress() {
  if (export_running_) return true;
  if (refresh_running_) {
    // Only the refresh: an identify or an export keeps running.
    refresh_cancel_.store(true, std::memory_order_relaxed);
    refresh_pending_ = true;
  }
  return false;
}

void MyMapView::ShowCoordinates(int x, int y) {
  wxString text = "#err#     #err#";
  if (minx_ != DBL_MAX && maxy_ != DBL_MAX && ratio_ != DBL_MAX) {
    const orvanta::MapPoint m = AtPixel(x, y);
    text = services_->IsGeographic(GetMapCrs()) ? wxString::Format("%1.6f     %1.6f", m.x, m.y)
                                                : wxString::Format("%1.3f     %1.3f", m.x, m.y);
  }
  services_->UpdateScaleStatus();
  services_->SetCoordsStatus(text.ToStdString(wxConvUTF8));
  services_->UpdateCrsStatus();
}

void MyMapView::OnMouseMove(wxMouseEvent &event) {
  if (export_running_) return;
  const int x = event.GetX(), y = event.GetY();
  const bool busy = refresh_running_;
  if (event.LeftIsDown() && services_->IsPanMode() && !busy && drag_start_x_ >= 0) {
    SetCursor(hand_cursor_);
    if (std::abs(x - drag_last_x_) > 25 || std::abs(y - drag_last_y_) > 25) PanPreview(x, y);
    return;
  }
  if (event.LeftIsDown() && services_->IsZoomInMode() && !busy && drag_start_x_ >= 0) {
    UpdateScreen();
    BringScreenUpToDate();
    band_shown_ = true;
    {
      wxMemoryDC dc(screen_bitmap_);
      dc.SetPen(wxPen(wxColour(255, 0, 0), 2, wxPENSTYLE_SOLID));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.DrawRectangle(std::min(drag_start_x_, x), std::min(drag_start_y_, y), std::abs(x - drag_start_x_) + 1,
                       std::abs(y - drag_start_y_) + 1);
    }
    Refresh(true);
  }
  SetCursor(cross_cursor_);
  ShowCoordinates(x, y);
}

void MyMapView::PanPreview(int x, int y) {
  if (refresh_running_ || export_running_) return;
  window_stale_ = true;
  const int dx = x - drag_start_x_, dy = y - drag_start_y_;
  int w, h;
  GetClientSize(&w, &h);
  wxClientDC dc(this);
  dc.SetBrush(wxBrush(wxColour(192, 192, 192)));
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.DrawRectangle(-1, -1, w + 1, h + 1);
  int dest_x, src_x, width, dest_y, src_y, height;
  if (dx >= 0) {
    dest_x = dx, src_x = 0, width = w - dx;
  } else {
    dest_x = 0, src_x = -dx, width = w + dx;
  }
  if (dy >= 0) {
    dest_y = dy, src_y = 0, height = h - dy;
  } else {
    dest_y = 0, src_y = -dy, height = h + dy;
  }
  if (width > 0 && height > 0) {
    wxMemoryDC source;
    source.SelectObjectAsSource(GetScreenBitmap());
    dc.Blit(dest_x, dest_y, width, height, &source, src_x, src_y, wxCOPY, false);
  }
  drag_last_x_ = x;
  drag_last_y_ = y;
}

void MyMapView::OnMouseDown(wxMouseEvent &event) {
  SetFocus();
  if (BusyPress()) return;
  const int x = event.GetX(), y = event.GetY();
  if (services_->IsIdentifyMode()) {
    Identify(x, y);
    return;
  }
  if (!valid_map_) return;
  if (services_->IsZoomOutMode()) {
    CenterAtPixel(x, y);
    ratio_ *= 2.0;
    RefreshMap();
    return;
  }
  if (services_->IsZoomInMode() || services_->IsPanMode()) {
    drag_start_x_ = drag_last_x_ = x;
    drag_start_y_ = drag_last_y_ = y;
  }
}

void MyMapView::OnMouseDoubleClick(wxMouseEvent &event) {
  SetFocus();
  if (BusyPress()) return;
  if (!valid_map_) return;
  const int x = event.GetX(), y = event.GetY();
  double factor;
  if (services_->IsIdentifyMode()) {
    Identify(x, y);
    return;
  } else if (services_->IsZoomInMode())
    factor = 0.25;
  else if (services_->IsZoomOutMode())
    factor = 4.0;
  else
    return;
  CenterAtPixel(x, y);
  ratio_ *= factor;
  RefreshMap();
  drag_start_x_ = drag_start_y_ = drag_last_x_ = drag_last_y_ = -1;
}

void MyMapView::OnMouseUp(wxMouseEvent &event) {
  if (refresh_running_ || export_running_ || wxIsBusy()) return;
  if (drag_start_x_ < 0 || drag_start_y_ < 0) return;
  const int x = event.GetX(), y = event.GetY();
  drag_last_x_ = x;
  drag_last_y_ = y;
  if (services_->IsPanMode()) {
    if (x != drag_start_x_ || y != drag_start_y_) {
      center_x_ -= (x - drag_start_x_) * ratio_;
      center_y_ += (y - drag_start_y_) * ratio_;
      RefreshMap();
    }
  } else if (services_->IsZoomInMode()) {
    if (x == drag_start_x_ && y == drag_start_y_) {
      CenterAtPixel(x, y);
      ratio_ *= 0.5;
      RefreshMap();
      drag_start_x_ = drag_start_y_ = drag_last_x_ = drag_last_y_ = -1;
      return;
    }
    int w, h;
    GetClientSize(&w, &h);
    client_width_ = w;
    client_height_ = h;
    const orvanta::MapPoint p0 = AtPixel(drag_start_x_, drag_start_y_), p1 = AtPixel(x, y);
    center_x_ = (p0.x + p1.x) / 2.0;
    center_y_ = (p0.y + p1.y) / 2.0;
    const double ratio = orvanta::FitRectangleRatio(std::fabs(p1.x - p0.x), std::fabs(p1.y - p0.y), w, h);
    if (ratio > 0 && std::isfinite(ratio)) ratio_ = ratio;
    RefreshMap();
  }
  SetCursor(cross_cursor_);
  drag_start_x_ = drag_start_y_ = drag_last_x_ = drag_last_y_ = -1;
}

void MyMapView::OnMouseWheel(wxMouseEvent &event) {
  if (refresh_running_ || export_running_ || wxIsBusy()) return;
  const int delta = event.GetWheelDelta();
  if (delta == 0) return;
  const int n = event.GetWheelRotation() / delta;
  if (wheel_timer_ == nullptr) wheel_timer_ = new wxTimer(this, ID_WHEEL_TIMER);
  wheel_notches_ += n;
  wheel_timer_->StartOnce(100);
}

void MyMapView::OnWheelTimer(wxTimerEvent &) {
  if (refresh_running_ || export_running_ || wxIsBusy()) return;
  if (!valid_map_) {
    wheel_notches_ = 0;
    return;
  }
  ratio_ = orvanta::WheelRatio(ratio_, wheel_notches_);
  wheel_notches_ = 0;
  RefreshMap();
}

// ---- identify ----

void MyMapView::Identify(int x, int y) {
  orvanta::IdentifyQuery query;
  if (identify_presenter_ == nullptr || !identify_presenter_->BuildQuery(this, x, y, &query)) return;
  // A new click replaces a query still running; its answers are no longer wanted.
  if (identify_job_ != nullptr) identify_job_->Cancel();
  identify_job_ = std::make_shared<orvanta::IdentifyJob>(std::move(query));
  if (!identify_busy_) {
    wxBeginBusyCursor(wxHOURGLASS_CURSOR);
    identify_busy_ = true;
  }
  services_->EnableAbortRefresh(true);
  // Workers of earlier clicks that have ended are joined now; one still running (cancelled
  // above) is joined when it ends, at the latest when the view goes.
  std::erase_if(identify_workers_, [](const auto &w) { return w->HasEnded(); });
  identify_workers_.push_back(
      std::make_unique<orvanta::IdentifyWorker>(identify_job_, MakeDoneNotice(ID_IDENTIFY_DONE)));
}

void MyMapView::EndIdentify() {
  identify_job_.reset();
  if (identify_busy_) {
    wxEndBusyCursor();
    identify_busy_ = false;
  }
  services_->EnableAbortRefresh(refresh_running_ || export_running_);
}

void MyMapView::OnIdentifyDone(wxCommandEvent &) {
  // The event of a query that was cancelled or replaced finds another job, or none.
  if (identify_job_ == nullptr || !identify_job_->IsDone()) return;
  std::shared_ptr<orvanta::IdentifyJob> job = identify_job_;
  EndIdentify();
  if (job->IsCancelled()) return;
  std::vector<hv2_wms_feature_list *> answers = job->TakeLists();
  if (orvanta::CountIdentifyFeatures(answers) == 0) {
    for (hv2_wms_feature_list *list : answers) hv2_destroy_wms_feature_list(list);
    // The panel and the highlight showed the answer at another point: they go.
    if (IsHighlightOn()) StopHighlight();
    if (identify_presenter_ != nullptr) identify_presenter_->Dismiss(this);
    services_->SetCoordsStatus(kNothingFound);
    return;
  }
  if (identify_presenter_ != nullptr) identify_presenter_->Present(this, job->Query(), std::move(answers));
}

void MyMapView::DropHighlight() {
  highlight_geometry_.reset();
  highlight_a_.Destroy();
  highlight_b_.Destroy();
  highlight_bitmap_a_ = wxNullBitmap;
  highlight_bitmap_b_ = wxNullBitmap;
}

void MyMapView::ReprojectHighlight() {
  const int to = GetSridFromCrs(GetMapCrs());
  if (highlight_geometry_ == nullptr || to <= 0 || to == highlight_geometry_->Srid) return;
  struct TextFree {
    void operator()(char *text) const { std::free(text); }
  };
  const std::unique_ptr<char, TextFree> from_text(
      orvanta::GetProj4Text(services_->GetSqlite(), highlight_geometry_->Srid));
  const std::unique_ptr<char, TextFree> to_text(orvanta::GetProj4Text(services_->GetSqlite(), to));
  veskGeomColl *moved = from_text != nullptr && to_text != nullptr
                            ? veskTransform(highlight_geometry_.get(), from_text.get(), to_text.get())
                            : nullptr;
  // A geometry the new system cannot hold (PROJ gave up on a coordinate) is no highlight there.
  if (moved == nullptr ||
      (moved->FirstPoint == nullptr && moved->FirstLinestring == nullptr && moved->FirstPolygon == nullptr)) {
    if (moved != nullptr) veskFreeGeomColl(moved);
    StopTimer(blink_timer_);
    DropHighlight();
    return;
  }
  moved->Srid = to;
  highlight_geometry_.reset(moved);
}

void MyMapView::DrawHighlightImages() {
  highlight_a_.Destroy();
  highlight_b_.Destroy();
  highlight_bitmap_a_ = wxNullBitmap;
  highlight_bitmap_b_ = wxNullBitmap;
  if (highlight_geometry_ == nullptr) return;
  // Over the size and extent of the last refresh, the picture the window shows.
  for (int variant : {orvanta::kHighlightVariantA, orvanta::kHighlightVariantB}) {
    orvanta::HighlightImage drawn;
    if (!orvanta::DrawHighlight(highlight_geometry_.get(), variant, client_width_, client_height_, minx_, miny_, ratio_,
                                &drawn))
      continue;
    wxImage image(drawn.width, drawn.height, drawn.rgb, drawn.alpha, false);  // takes both arrays
    wxImage &target = variant == orvanta::kHighlightVariantA ? highlight_a_ : highlight_b_;
    target = image;
    (variant == orvanta::kHighlightVariantA ? highlight_bitmap_a_ : highlight_bitmap_b_) = wxBitmap(image);
  }
}

void MyMapView::StartHighlight(const veskGeomColl *geometry) {
  StopHighlight();
  if (geometry == nullptr) return;
  // A copy: the answers that own the geometry go with the panel's content, the highlight may
  // outlive them (a resize dismisses the panel).
  highlight_geometry_.reset(veskCloneGeomColl(geometry));
  if (highlight_geometry_ == nullptr) return;
  // Identify builds the geometries in the system of the map it asked for; one without a system
  // is taken as in the map's.
  if (highlight_geometry_->Srid <= 0) highlight_geometry_->Srid = GetSridFromCrs(GetMapCrs());
  DrawHighlightImages();
  blink_phase_ = true;
  blink_count_ = 0;
  blink_timer_ = new wxTimer(this, ID_BLINK_TIMER);
  blink_timer_->StartOnce(kBlinkMs);
  UpdateScreen();
}

void MyMapView::StopHighlight() {
  StopTimer(blink_timer_);
  DropHighlight();
  UpdateScreen();
}

void MyMapView::OnBlinkTimer(wxTimerEvent &) {
  const int before = blink_count_;
  blink_count_ += 1;
  blink_phase_ = (before % 2) == 1;
  UpdateScreen();
  if (blink_count_ > kBlinkTicks - 1) {
    DropHighlight();
    UpdateScreen();
    return;
  }
  if (blink_timer_ == nullptr) blink_timer_ = new wxTimer(this, ID_BLINK_TIMER);
  blink_timer_->StartOnce(kBlinkMs);
}
