// The map view on a private X display against the loopback GetMap server: the first layer
// gives the full extent and a refresh whose image lands in the map bitmap; clicks, drags and
// the wheel change the ratio and centre as the mouse modes say; a press during a refresh asks
// for one more; removing the last layer leaves no valid map.
#include <gtest/gtest.h>
#include <signal.h>
#include <wx/rawbmp.h>
#include <wx/wx.h>

#include <cfloat>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>

#include "app/core/map_stack.h"
#include "halvane/codecs/codecs.h"
#include "app/ui/frame.h"
#include "app/ui/layer_tree.h"
#include "app/ui/map_view.h"
#include "tests/app/frame_harness.h"
#include "tests/app/layer_fixture.h"

namespace {

using orvanta::MapLayer;
using orvanta::MapService;

using gui_harness::CloseWindow;
using gui_harness::Command;
using gui_harness::Pump;
using gui_harness::WaitIdle;

wxColour MapPixel(MyMapView *view, int x, int y) {
  wxImage image = view->GetMapBitmap().ConvertToImage();
  return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

wxColour ScreenPixel(MyMapView *view, int x, int y) {
  wxImage image = view->GetScreenBitmap().ConvertToImage();
  return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// How many GetMap requests the loopback server received for `layer`.
int StubCount(const char *layer) {
  return std::atoi(gui_harness::ServerGet(std::string("/count?layer=") + layer).c_str());
}

// A layer of the stub that answers each request after 0.3 s, cut into viewer tiles of 100 px.
MapLayer *SlowLayer(MapService *service) {
  auto *layer = new MapLayer(service, [&] {
    orvanta::MapLayerInfo info =
        layer_fixture::PlainInfo("slow", {.minx = 1000, .miny = 2000, .maxx = 1400, .maxy = 2300});
    info.title = "Slow";
    info.request.tiled = 1;
    info.request.tile_width = 100;
    info.request.tile_height = 100;
    return info;
  }());
  layer->AddCrs("EPSG:3857");
  return layer;
}

// The stub's "field" layer (each pixel painted from its map position) over 1000..61000 x
// 2000..47000, whole or in viewer tiles of 100 px.
MapLayer *FieldLayer(MapService *service, bool tiled) {
  auto *layer = new MapLayer(service, [&] {
    orvanta::MapLayerInfo info =
        layer_fixture::PlainInfo("field", {.minx = 1000, .miny = 2000, .maxx = 61000, .maxy = 47000});
    info.request.tiled = tiled ? 1 : 0;
    info.request.tile_width = 100;
    info.request.tile_height = 100;
    return info;
  }());
  layer->AddCrs("EPSG:3857");
  return layer;
}

// Whether the screen picture shows the visible highlight image over the map at (x, y): the
// half-transparent brush of the phase (cyan in A, yellow in B) blended over the map's pixel.
bool HighlightShown(MyMapView *view, int x, int y) {
  const wxColour m = MapPixel(view, x, y), s = ScreenPixel(view, x, y);
  const bool a = view->GetBlinkPhase();
  const int brush[3] = {a ? 0 : 255, 255, a ? 255 : 0};
  const int map[3] = {m.Red(), m.Green(), m.Blue()};
  const int screen[3] = {s.Red(), s.Green(), s.Blue()};
  for (int i = 0; i < 3; ++i)
    if (std::abs(screen[i] - (brush[i] * 128 + map[i] * 127) / 255) > 4) return false;
  return true;
}

void Mouse(MyMapView *view, wxEventType type, int x, int y, bool left_down = false) {
  gui_harness::MouseAt(view, type, x, y, left_down);
}

TEST(MapViewWindow, RefreshZoomAndPan) {
  auto *frame = gui_harness::OpenFrame();
  MyMapView *view = frame->GetMapView();
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->IsValidMap());
  EXPECT_EQ(view->GetMapCrs(), nullptr);

  MapService *service = gui_harness::AddStubService(view);
  auto *layer = new MapLayer(service, layer_fixture::GoodInfo());
  layer->AddCrs("EPSG:3857");
  ASSERT_TRUE(view->AddLayer(std::unique_ptr<orvanta::MapLayer>(layer)));
  view->BuildMapCrsList();
  EXPECT_TRUE(view->IsValidMap());
  EXPECT_STREQ(view->GetMapCrs(), "EPSG:3857");
  EXPECT_EQ(frame->GetLayerTree()->GetChildrenCount(frame->GetLayerTree()->GetRootId(), false), 1u);
  ASSERT_NE(view->GetFirstMapCrs(), nullptr);
  EXPECT_STREQ(view->GetFirstMapCrs()->GetName(), "EPSG:3857");
  EXPECT_TRUE(view->IsRefreshRunning());
  ASSERT_TRUE(WaitIdle(view));
  int w, h;
  view->GetClientSize(&w, &h);
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  EXPECT_DOUBLE_EQ(view->GetRatio(), orvanta::FitExtentRatio(400, 300, w, h));
  EXPECT_DOUBLE_EQ(view->GetCenterX(), 1200);
  EXPECT_DOUBLE_EQ(view->GetCenterY(), 2150);
  EXPECT_GT(view->GetCurrentScale(), 0);
  // The stub paints the whole image in (minx % 256, miny % 256, 7).
  const wxColour drawn = MapPixel(view, w / 2, h / 2);
  EXPECT_EQ(drawn.Red(), static_cast<int>(view->GetMinX()) % 256);
  EXPECT_EQ(drawn.Green(), static_cast<int>(view->GetMinY()) % 256);
  EXPECT_EQ(drawn.Blue(), 7);

  // Zoom out: a press doubles the ratio around the pressed point.
  Command(frame, ID_ZOOM_OUT);
  double r = view->GetRatio();
  const double minx = view->GetMinX(), maxy = view->GetMaxY();
  Mouse(view, wxEVT_LEFT_DOWN, 10, 20);
  EXPECT_DOUBLE_EQ(view->GetRatio(), 2 * r);
  EXPECT_DOUBLE_EQ(view->GetCenterX(), minx + 10 * r);
  EXPECT_DOUBLE_EQ(view->GetCenterY(), maxy - 20 * r);
  // A press while that refresh runs aborts it and asks for the next one.
  ASSERT_TRUE(view->IsRefreshRunning());
  Mouse(view, wxEVT_LEFT_DOWN, 10, 20);
  EXPECT_TRUE(view->IsRefreshPending());
  EXPECT_DOUBLE_EQ(view->GetRatio(), 4 * r);
  ASSERT_TRUE(WaitIdle(view));
  EXPECT_FALSE(view->IsRefreshPending());

  // Zoom in: a click without moving halves the ratio.
  Command(frame, ID_ZOOM_IN);
  r = view->GetRatio();
  Mouse(view, wxEVT_LEFT_DOWN, 50, 60);
  Mouse(view, wxEVT_LEFT_UP, 50, 60);
  EXPECT_DOUBLE_EQ(view->GetRatio(), r / 2);
  ASSERT_TRUE(WaitIdle(view));

  // Pan: releasing after a 30 x 10 pixel drag moves the centre by the full drag.
  Command(frame, ID_PAN);
  r = view->GetRatio();
  const double cx = view->GetCenterX(), cy = view->GetCenterY();
  Mouse(view, wxEVT_LEFT_DOWN, 100, 100);
  Mouse(view, wxEVT_LEFT_UP, 130, 110);
  EXPECT_DOUBLE_EQ(view->GetCenterX(), cx - 30 * r);
  EXPECT_DOUBLE_EQ(view->GetCenterY(), cy + 10 * r);
  EXPECT_DOUBLE_EQ(view->GetRatio(), r);
  ASSERT_TRUE(WaitIdle(view));

  // Leaving the window during a pan drag ends the pan there.
  r = view->GetRatio();
  const double cx2 = view->GetCenterX();
  Mouse(view, wxEVT_LEFT_DOWN, 100, 100);
  Mouse(view, wxEVT_LEAVE_WINDOW, 60, 100);
  EXPECT_DOUBLE_EQ(view->GetCenterX(), cx2 + 40 * r);
  ASSERT_TRUE(WaitIdle(view));
  Mouse(view, wxEVT_LEFT_UP, 10, 10);  // no drag any more: nothing moves
  EXPECT_DOUBLE_EQ(view->GetCenterX(), cx2 + 40 * r);

  // Zoom in by a rectangle 100 x 10 pixels: the ratio that fits its width.
  Command(frame, ID_ZOOM_IN);
  r = view->GetRatio();
  Mouse(view, wxEVT_LEFT_DOWN, 100, 100);
  Mouse(view, wxEVT_MOTION, 150, 105, true);
  Mouse(view, wxEVT_LEFT_UP, 200, 110);
  EXPECT_DOUBLE_EQ(view->GetRatio(), orvanta::FitRectangleRatio(100 * r, 10 * r, w, h));
  ASSERT_TRUE(WaitIdle(view));

  // A click then a double click in the zoom-in tool: 0.5 x 0.25 of the start.
  r = view->GetRatio();
  Mouse(view, wxEVT_LEFT_DOWN, 80, 80);
  Mouse(view, wxEVT_LEFT_UP, 80, 80);
  ASSERT_TRUE(WaitIdle(view));
  Mouse(view, wxEVT_LEFT_DCLICK, 80, 80);
  EXPECT_DOUBLE_EQ(view->GetRatio(), r * 0.125);
  ASSERT_TRUE(WaitIdle(view));
  Command(frame, ID_PAN);

  // Wheel: three notches toward the user within 100 ms zoom in once by 0.925.
  r = view->GetRatio();
  for (int i = 0; i < 3; ++i) {
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = -120;
    wheel.m_wheelDelta = 120;
    view->GetEventHandler()->ProcessEvent(wheel);
  }
  // The wheel's timer ends the gesture and refreshes at the new ratio.
  ASSERT_TRUE(gui_harness::WaitFor([&] { return view->GetRatio() != r; }, 300));
  ASSERT_TRUE(WaitIdle(view));
  EXPECT_DOUBLE_EQ(view->GetRatio(), r * 0.925);

  // Full extent again, then the user scale: the ratio follows the denominator.
  view->ZoomFullExtent();
  ASSERT_TRUE(WaitIdle(view));
  const int scale = view->GetCurrentScale();
  r = view->GetRatio();
  view->SetUserScale(scale * 2);
  EXPECT_DOUBLE_EQ(view->GetRatio(), 2 * r);
  ASSERT_TRUE(WaitIdle(view));

  // The layer model is not changed while a worker runs.
  view->RefreshMap();
  ASSERT_TRUE(view->IsRefreshRunning());
  EXPECT_FALSE(view->RemoveLayer(view->GetOldestLayer()));
  view->RequestAbort();
  ASSERT_TRUE(WaitIdle(view));
  EXPECT_TRUE(view->RemoveLayer(view->GetOldestLayer()));
  EXPECT_EQ(view->CountLayers(), 0);
  EXPECT_EQ(view->GetFirstService(), nullptr);
  view->RefreshMap();
  EXPECT_FALSE(view->IsValidMap());
  EXPECT_FALSE(view->IsRefreshRunning());

  CloseWindow(frame);
}

// The busy cursor is up from the start of every refresh: at each frame the view draws while a
// refresh runs, also the first one, and for a refresh whose images all come from the cache;
// it is gone at the refresh's end, with the abort command.
TEST(MapViewWindow, BusyCursorFromTheFirstFrameOfEveryRefresh) {
  auto *frame = gui_harness::OpenFrame();
  MyMapView *view = frame->GetMapView();
  MapService *service = gui_harness::AddStubService(view);
  struct Frames {
    int during = 0, busy = 0;
  } frames;
  const auto on_paint = [&](wxPaintEvent &event) {
    if (view->IsRefreshRunning()) {
      ++frames.during;
      if (wxIsBusy()) ++frames.busy;
    }
    event.Skip();
  };
  view->Bind(wxEVT_PAINT, on_paint);
  auto *layer = new MapLayer(service, layer_fixture::GoodInfo());
  layer->AddCrs("EPSG:3857");
  ASSERT_TRUE(view->AddLayer(std::unique_ptr<orvanta::MapLayer>(layer)));
  view->BuildMapCrsList();
  ASSERT_TRUE(view->IsRefreshRunning());
  EXPECT_TRUE(wxIsBusy()) << "the refresh began without the busy cursor";
  ASSERT_TRUE(WaitIdle(view));
  EXPECT_FALSE(wxIsBusy());
  // The same view again: every image is in the cache.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    view->RefreshMap();
    ASSERT_TRUE(view->IsRefreshRunning());
    EXPECT_TRUE(wxIsBusy());
    view->Refresh();  // a frame drawn while it runs
    ASSERT_TRUE(WaitIdle(view));
    EXPECT_FALSE(wxIsBusy());
  }
  view->Unbind(wxEVT_PAINT, on_paint);
  EXPECT_GT(frames.during, 0) << "no frame was drawn during a refresh";
  EXPECT_EQ(frames.busy, frames.during) << "frames drawn without the busy cursor";
  CloseWindow(frame);
}

TEST(MapViewWindow, LayerTreeOrderVisibilityAndRemoval) {
  auto *frame = gui_harness::OpenFrame();
  MyMapView *view = frame->GetMapView();
  MyLayerTree *tree = frame->GetLayerTree();
  const auto service = [&](const char *title) { return gui_harness::AddStubService(view, title); };
  MapService *one = service("one");
  MapService *two = service("two");
  ASSERT_NE(one, two);
  const auto layer = [](MapService *s, const char *name) {
    auto *l = new MapLayer(s, [&] {
      orvanta::MapLayerInfo info = layer_fixture::PlainInfo(name, {.minx = 0, .miny = 0, .maxx = 100, .maxy = 100});
      info.queryable = 1;
      return info;
    }());
    l->AddCrs("EPSG:3857");
    return l;
  };
  MapLayer *a = layer(one, "good");
  MapLayer *b = layer(two, "second");
  ASSERT_TRUE(view->AddLayer(std::unique_ptr<orvanta::MapLayer>(a)));
  ASSERT_TRUE(WaitIdle(view));
  ASSERT_TRUE(view->AddLayer(std::unique_ptr<orvanta::MapLayer>(b)));
  ASSERT_TRUE(WaitIdle(view));
  // Newest on top.
  wxTreeItemIdValue cookie;
  wxTreeItemId top = tree->GetFirstChild(tree->GetRootId(), cookie);
  ASSERT_TRUE(top.IsOk());
  EXPECT_EQ(tree->LayerOf(top), b);
  EXPECT_EQ(tree->GetItemText(top), "second");
  EXPECT_EQ(view->GetNewestLayer(), b);

  // Dropping the top item on the last one moves it to the bottom: it becomes the oldest.
  tree->MoveItem(top, tree->GetLastChild(tree->GetRootId()));
  EXPECT_EQ(view->GetNewestLayer(), a);
  EXPECT_EQ(view->GetOldestLayer(), b);
  EXPECT_EQ(tree->LayerOf(tree->GetFirstChild(tree->GetRootId(), cookie)), a);
  ASSERT_TRUE(WaitIdle(view));

  // A hidden layer can be selected (bold) but is not the current layer.
  wxTreeItemId bottom = tree->GetLastChild(tree->GetRootId());
  tree->ToggleVisibility(bottom);
  EXPECT_FALSE(b->IsVisible());
  EXPECT_EQ(tree->GetItemTextColour(bottom), wxColour(192, 192, 192));
  ASSERT_TRUE(WaitIdle(view));
  tree->SelectLayerItem(bottom);
  EXPECT_TRUE(tree->IsBold(bottom));
  EXPECT_EQ(view->GetCurrentLayer(), nullptr);
  tree->ToggleVisibility(bottom);
  ASSERT_TRUE(WaitIdle(view));
  tree->SelectLayerItem(bottom);
  EXPECT_EQ(view->GetCurrentLayer(), b);
  EXPECT_TRUE(view->CanIdentify() == false);  // the stub service offers no feature-info format

  tree->RemoveAll();
  EXPECT_EQ(view->CountLayers(), 0);
  EXPECT_EQ(view->GetFirstService(), nullptr);
  EXPECT_EQ(view->GetCurrentLayer(), nullptr);
  EXPECT_EQ(tree->GetChildrenCount(tree->GetRootId(), false), 0u);
  EXPECT_FALSE(view->IsValidMap());

  CloseWindow(frame);
}

struct JobRecord {
  int drawn = 0;
  bool completed = false;
  bool destroyed = false;
};

// An export job of one layer at the view's extent, keeping raw pixels as the export jobs do.
class CountingJob : public MapExportJob {
 public:
  CountingJob(MyMapView *view, JobRecord *record, int w = 64, int h = 48) : record_(record) {
    orvanta::AddLayerRequests(requests_, view->GetOldestLayer(), view->GetServices()->GetWmsCache(), nullptr,
                              view->GetMinX(), view->GetMinY(), view->GetMaxX(), view->GetMaxY(),
                              (view->GetMaxX() - view->GetMinX()) / w, w, h);
  }
  ~CountingJob() override { record_->destroyed = true; }
  void ProgressStep() override {
    for (const auto &r : requests_) {
      if (r->IsWaiting() || !r->IsReady() || r->IsDrawn()) continue;
      r->SetDrawn();
      ++record_->drawn;
    }
  }
  void ReleaseAllRequests() override {
    for (const auto &r : requests_) r->Release();
  }
  void Complete() override { record_->completed = true; }
  orvanta::RequestList &Requests() { return requests_; }

 private:
  orvanta::RequestList requests_;
  JobRecord *record_;
};

// Starts `job` as the printer command starts an export: the busy cursor first (the job's end
// takes it away), then the job and its worker.
bool StartExport(MyMapView *view, CountingJob *job) {
  wxBeginBusyCursor();
  if (!view->StartExportJob(std::unique_ptr<MapExportJob>(job))) return false;
  view->StartExportWorker(&job->Requests(), ID_PDF_JOB_DONE);
  return true;
}

TEST(MapViewWindow, ExportJobProtocol) {
  auto *frame = gui_harness::OpenFrame();
  MyMapView *view = frame->GetMapView();
  MapService *service = gui_harness::AddStubService(view);
  ASSERT_TRUE(view->AddLayer(std::make_unique<orvanta::MapLayer>(service, [&] {
    orvanta::MapLayerInfo info = layer_fixture::PlainInfo("good", {.minx = 0, .miny = 0, .maxx = 100, .maxy = 100});
    info.title = "Good";
    info.request.opaque = 1;
    return info;
  }())));
  ASSERT_TRUE(WaitIdle(view));

  JobRecord record;
  auto *job = new CountingJob(view, &record);
  ASSERT_EQ(job->Requests().size(), 1u);
  wxBeginBusyCursor();
  ASSERT_TRUE(view->StartExportJob(std::unique_ptr<MapExportJob>(job)));
  EXPECT_TRUE(view->IsExportRunning());
  JobRecord second_record;
  EXPECT_FALSE(view->StartExportJob(std::make_unique<CountingJob>(view, &second_record)));  // one export at a time
  EXPECT_TRUE(second_record.destroyed);
  view->StartExportWorker(&job->Requests(), ID_PDF_JOB_DONE);
  // A refresh asked for during the export waits for its end.
  view->RefreshMap();
  EXPECT_FALSE(view->IsRefreshRunning());
  EXPECT_TRUE(view->IsRefreshPending());
  gui_harness::WaitFor([view] { return !view->IsExportRunning(); }, 1000);
  EXPECT_FALSE(view->IsExportRunning());
  EXPECT_TRUE(record.completed);
  EXPECT_TRUE(record.destroyed);
  EXPECT_EQ(record.drawn, 1);
  EXPECT_EQ(view->GetExportJob(), nullptr);
  EXPECT_TRUE(view->IsRefreshRunning() || !view->IsRefreshPending());
  ASSERT_TRUE(WaitIdle(view));
  EXPECT_FALSE(view->IsRefreshPending());

  CloseWindow(frame);
}

TEST(MapViewWindow, HighlightComposedIntoEveryRepaint) {
  auto *frame = gui_harness::OpenFrame();
  MyMapView *view = frame->GetMapView();
  ASSERT_TRUE(view->AddLayer(std::unique_ptr<MapLayer>(SlowLayer(gui_harness::AddStubService(view)))));
  ASSERT_TRUE(WaitIdle(view));
  const int w = view->GetRefreshWidth(), h = view->GetRefreshHeight();
  ASSERT_GT(w, 40);
  ASSERT_GT(h, 40);
  // A square over the middle of the window.
  veskGeomColl *geometry = veskAllocGeomColl();
  veskPolygon *polygon = veskAddPolygonToGeomColl(geometry, 5, 0);
  const double x0 = view->GetMinX() + (w / 4) * view->GetRatio(), x1 = view->GetMinX() + (3 * w / 4) * view->GetRatio();
  const double y0 = view->GetMaxY() - (3 * h / 4) * view->GetRatio(), y1 = view->GetMaxY() - (h / 4) * view->GetRatio();
  const double ring[10] = {x0, y0, x1, y0, x1, y1, x0, y1, x0, y0};
  for (int i = 0; i < 10; ++i) polygon->Exterior->Coords[i] = ring[i];
  const wxPoint in(w / 2, h / 2), out(3, 3);

  view->StartHighlight(geometry);
  ASSERT_TRUE(view->IsHighlightOn());
  EXPECT_TRUE(HighlightShown(view, in.x, in.y));
  EXPECT_EQ(ScreenPixel(view, out.x, out.y), MapPixel(view, out.x, out.y));
  // A forced repaint and a recomposition (what every redraw of the map runs) keep it.
  view->Refresh(true);
  view->Update();
  view->UpdateScreen();
  // A fixed wait on purpose: the events these repaints leave behind run, and none of them may
  // take the highlight away (there is nothing to wait for when the code is right).
  Pump(50);
  EXPECT_TRUE(HighlightShown(view, in.x, in.y));

  // A refresh whose tiles arrive one by one while the highlight blinks: after every drawing
  // step the screen still shows it, in the phase of the moment.
  const int blinks = view->GetBlinkCount();
  hv2_reset_wms_cache(frame->GetWmsCache());  // every tile comes from the server again
  view->RefreshMap();
  ASSERT_TRUE(view->IsRefreshRunning());
  int checks = 0, failures = 0;
  EXPECT_TRUE(gui_harness::WaitFor(
      [&] {
        ++checks;
        if (!HighlightShown(view, in.x, in.y)) ++failures;
        return !view->IsRefreshRunning();
      },
      1000));
  EXPECT_GT(view->GetBlinkCount(), blinks) << "no blink during the refresh";
  EXPECT_EQ(failures, 0) << "of " << checks << " looks during the refresh";
  EXPECT_TRUE(HighlightShown(view, in.x, in.y));
  EXPECT_NE(MapPixel(view, in.x, in.y), wxColour(255, 255, 255)) << "the tile under the highlight is drawn";

  view->StopHighlight();
  EXPECT_FALSE(view->IsHighlightOn());
  EXPECT_EQ(ScreenPixel(view, in.x, in.y), MapPixel(view, in.x, in.y));
  veskFreeGeomColl(geometry);
  CloseWindow(frame);
}

TEST(MapViewWindow, IdentifyToolFallsBackWhenDisabled) {
  auto *frame = gui_harness::OpenFrame();
  MyMapView *view = frame->GetMapView();
  const std::string url = gui_harness::Server().url();
  MapService *service = view->AddService(std::make_unique<orvanta::MapService>([&] {
    orvanta::MapServiceInfo info = layer_fixture::ServiceInfo(url.c_str(), "queryable", 4096);
    info.url_feature_info_get = url.c_str();
    info.gml_mime_type = "application/vnd.ogc.gml";
    return info;
  }()));
  auto *layer = new MapLayer(service, [&] {
    orvanta::MapLayerInfo info =
        layer_fixture::PlainInfo("good", {.minx = 1000, .miny = 2000, .maxx = 1400, .maxy = 2300});
    info.title = "Good";
    info.queryable = 1;
    info.request.opaque = 1;
    return info;
  }());
  ASSERT_TRUE(view->AddLayer(std::unique_ptr<orvanta::MapLayer>(layer)));
  ASSERT_TRUE(WaitIdle(view));
  view->SetCurrentLayer(layer);
  wxToolBar *tools = frame->GetToolBar();
  ASSERT_TRUE(tools->GetToolEnabled(ID_IDENTIFY));
  Command(frame, ID_IDENTIFY);
  EXPECT_TRUE(frame->IsIdentifyMode());
  // The current layer goes: the tool is disabled and the default tool takes over.
  view->SetCurrentLayer(nullptr);
  EXPECT_FALSE(tools->GetToolEnabled(ID_IDENTIFY));
  EXPECT_FALSE(frame->IsIdentifyMode());
  EXPECT_TRUE(frame->IsZoomInMode());
  EXPECT_TRUE(tools->GetToolState(ID_ZOOM_IN));
  EXPECT_TRUE(frame->GetMenuBar()->IsChecked(ID_ZOOM_IN));
  // A press now zooms instead of asking a server.
  const double r = view->GetRatio();
  Mouse(view, wxEVT_LEFT_DOWN, 50, 50);
  Mouse(view, wxEVT_LEFT_UP, 50, 50);
  EXPECT_DOUBLE_EQ(view->GetRatio(), r / 2);
  EXPECT_FALSE(view->IsIdentifyRunning());
  ASSERT_TRUE(WaitIdle(view));
  CloseWindow(frame);
}

// The bar's four fields share its width equally, at every window width.
TEST(MapViewWindow, StatusFieldsShareTheBarEqually) {
  auto *frame = gui_harness::OpenFrame();
  wxStatusBar *status = frame->GetStatusBar();
  ASSERT_NE(status, nullptr);
  ASSERT_EQ(status->GetFieldsCount(), 4);
  for (const wxSize size : {wxSize(800, 600), wxSize(1600, 1000), wxSize(1013, 700)}) {
    frame->SetSize(size);
    gui_harness::Pump(100);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(status->GetStatusWidth(i), -1) << "field " << i;
    wxRect first;
    ASSERT_TRUE(status->GetFieldRect(0, first));
    EXPECT_GT(first.GetWidth(), 0);
    for (int i : {1, 2, 3}) {
      wxRect rect;
      ASSERT_TRUE(status->GetFieldRect(i, rect));
      // The toolkit hands the pixels that do not divide evenly to some fields: one at most.
      EXPECT_LE(std::abs(rect.GetWidth() - first.GetWidth()), 1) << "field " << i << " at " << size.x;
      EXPECT_GT(rect.GetX(), first.GetX());
    }
  }
  CloseWindow(frame);
}

TEST(MapViewWindow, AbortEndsTheJobsThatRunOnly) {
  auto *frame = gui_harness::OpenFrame();
  MyMapView *view = frame->GetMapView();
  ASSERT_TRUE(view->AddLayer(std::unique_ptr<MapLayer>(SlowLayer(gui_harness::AddStubService(view)))));
  // The first refresh draws its tiles as they come: a partly drawn map at some moment.
  ASSERT_TRUE(view->IsRefreshRunning());
  const int refresh_requests = view->CountRequests();
  ASSERT_GT(refresh_requests, 8);
  bool partly = false;
  gui_harness::WaitFor(
      [&] {
        const int w = view->GetRefreshWidth(), h = view->GetRefreshHeight();
        const auto inside = [w, h](const orvanta::MapImageRequest *r) {
          return r->GetPixelX() >= 0 && r->GetPixelY() >= 0 && r->GetPixelX() + 1 < w && r->GetPixelY() + 1 < h;
        };
        const orvanta::MapImageRequest *shown = nullptr, *missing = nullptr;
        for (const auto &r : view->GetRequests()) {
          if (!inside(r.get())) continue;
          if (r->IsDrawn() && shown == nullptr) shown = r.get();
          if (!r->IsDrawn() && !r->IsReady() && missing == nullptr) missing = r.get();
        }
        if (shown != nullptr && missing != nullptr) {
          partly = true;
          EXPECT_NE(MapPixel(view, shown->GetPixelX() + 1, shown->GetPixelY() + 1), wxColour(255, 255, 255));
          EXPECT_EQ(MapPixel(view, missing->GetPixelX() + 1, missing->GetPixelY() + 1), wxColour(255, 255, 255));
        }
        return partly || !view->IsRefreshRunning();
      },
      300);
  EXPECT_TRUE(partly) << "no partly drawn map seen during the refresh";
  ASSERT_TRUE(view->IsRefreshRunning());

  // Abort during the refresh, then an export starts while its worker still ends: the export is
  // not cancelled by that abort, and the refresh stays cancelled.
  const int before = StubCount("slow");
  gui_harness::Command(frame, ID_ABORT_REFRESH);
  JobRecord record;
  auto *job = new CountingJob(view, &record, 64, 48);
  const size_t job_requests = job->Requests().size();
  ASSERT_GT(job_requests, 0u);
  ASSERT_TRUE(StartExport(view, job));
  ASSERT_TRUE(gui_harness::WaitFor([view] { return !view->IsRefreshRunning() && !view->IsExportRunning(); }, 1500));
  EXPECT_TRUE(record.completed);
  EXPECT_EQ(record.drawn, static_cast<int>(job_requests)) << "the export was cancelled too";
  // The refresh fetched little after the abort: its transfers in flight, the export's own.
  EXPECT_LT(StubCount("slow") - before, refresh_requests / 2) << "the refresh was not cancelled";

  // Abort during an export (a refresh asked for meanwhile waits): only the export ends early;
  // the refresh that follows draws everything.
  JobRecord big;
  auto *second = new CountingJob(view, &big, 800, 600);
  const size_t second_requests = second->Requests().size();
  ASSERT_GT(second_requests, 8u);
  ASSERT_TRUE(StartExport(view, second));
  view->RefreshMap();
  EXPECT_TRUE(view->IsRefreshPending());
  // Aborted once the export has drawn part of its images; the refresh still waits for it.
  ASSERT_TRUE(gui_harness::WaitFor([&] { return big.drawn > 0 || !view->IsExportRunning(); }, 1000));
  EXPECT_TRUE(view->IsExportRunning()) << "the export ended before the abort";
  EXPECT_FALSE(view->IsRefreshRunning());
  gui_harness::Command(frame, ID_ABORT_REFRESH);
  ASSERT_TRUE(gui_harness::WaitFor([view] { return !view->IsExportRunning(); }, 1000));
  EXPECT_TRUE(big.completed);
  EXPECT_LT(big.drawn, static_cast<int>(second_requests));
  EXPECT_TRUE(view->IsRefreshRunning()) << "the pending refresh did not start";
  const int refresh_total = view->CountRequests();
  ASSERT_TRUE(gui_harness::WaitFor([view] { return !view->IsRefreshRunning(); }, 2000));
  // Everywhere over the layer's box (the window beyond it stays white).
  const double r = view->GetRatio();
  const int left = std::max(0, static_cast<int>((1000 - view->GetMinX()) / r) + 2);
  const int right = std::min(view->GetRefreshWidth(), static_cast<int>((1400 - view->GetMinX()) / r) - 2);
  const int top = std::max(0, static_cast<int>((view->GetMaxY() - 2300) / r) + 2);
  const int bottom = std::min(view->GetRefreshHeight(), static_cast<int>((view->GetMaxY() - 2000) / r) - 2);
  ASSERT_LT(left, right);
  ASSERT_LT(top, bottom);
  for (int y = top; y < bottom; y += 37)
    for (int x = left; x < right; x += 37) EXPECT_NE(MapPixel(view, x, y), wxColour(255, 255, 255)) << x << "," << y;
  EXPECT_GT(refresh_total, 0);
  CloseWindow(frame);
}

}  // namespace

int main(int argc, char **argv) {
  return gui_harness::RunTests(argc, argv,
                               {.home = "/tmp/orvanta-mapview-test-XXXXXX",
                                .server = ORVANTA_SOURCE_DIR "/tests/app/mapview/wms_stub.py"});
}

// A GetMap answered with a service exception, an error page or nothing gives the layer the
// server's own text (or what the answer was) as its reason, and the layer tree's tool tip shows
// it on the layer's item.
TEST(MapViewWindow, GetMapFailureReasonsInTheToolTip) {
  auto *frame = gui_harness::OpenFrame();
  MyMapView *view = frame->GetMapView();
  MapService *service = gui_harness::AddStubService(view);
  struct Case {
    const char *layer;
    std::vector<const char *> shown;  // every text the reason must hold
  };
  const Case cases[] = {
      {"se_xml", {"[LayerNotDefined] broken on purpose <42>"}},
      {"xml_exception", {"[LayerNotDefined] also broken <42>"}},
      {"html_error", {"text/html"}},
      {"empty_body", {}},
  };
  MyLayerTree *tree = frame->GetLayerTree();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.layer);
    auto *l =
        new MapLayer(service, layer_fixture::PlainInfo(c.layer, {.minx = 0, .miny = 0, .maxx = 100, .maxy = 100}));
    l->AddCrs("EPSG:3857");
    ASSERT_TRUE(view->AddLayer(std::unique_ptr<MapLayer>(l)));
    ASSERT_TRUE(WaitIdle(view));
    const std::string reason = view->GetMapModel().GetLayerError(l);
    EXPECT_FALSE(reason.empty());
    for (const char *text : c.shown) EXPECT_NE(reason.find(text), std::string::npos) << reason;
    // The newest layer is the first item under the root.
    wxTreeItemIdValue cookie;
    const wxTreeItemId item = tree->GetFirstChild(tree->GetRootItem(), cookie);
    ASSERT_TRUE(item.IsOk());
    ASSERT_EQ(tree->GetItemText(item), wxString::FromUTF8(c.layer));
    wxTreeEvent event(wxEVT_TREE_ITEM_GETTOOLTIP, tree, item);
    tree->GetEventHandler()->ProcessEvent(event);
    EXPECT_NE(event.GetToolTip().Find(wxString::FromUTF8(reason.c_str())), wxNOT_FOUND)
        << event.GetToolTip() << " / " << reason;
  }
  CloseWindow(frame);
}

// A layer stays registered after every resize, in viewer tiles or drawn whole: each pixel of
// the map shows the column and row of its own map position (the stub's field layer), within one
// pixel, as one GetMap of the whole view would. The window starts at 1600x980 and shrinks from
// there, then grows again.
TEST(MapViewWindow, LayerRegisteredAfterResizes) {
  for (const bool tiled : {true, false}) {
    SCOPED_TRACE(tiled ? "tiled" : "whole");
    auto *frame = gui_harness::OpenFrame();
    MyMapView *view = frame->GetMapView();
    frame->SetSize(wxSize(1600, 980));
    MapService *service = gui_harness::AddStubService(view);
    MapLayer *layer = FieldLayer(service, tiled);
    ASSERT_TRUE(view->AddLayer(std::unique_ptr<MapLayer>(layer)));
    ASSERT_TRUE(WaitIdle(view));
    for (const wxSize size : {wxSize(1600, 980), wxSize(1000, 650), wxSize(800, 600), wxSize(1200, 900)}) {
      SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
      frame->SetSize(size);
      ASSERT_TRUE(gui_harness::WaitFor(
          [&] {
            return frame->GetSize() == size && !view->IsRefreshRunning() && !view->IsRefreshPending() &&
                   view->GetClientSize() == wxSize(view->GetRefreshWidth(), view->GetRefreshHeight());
          },
          500));
      const double r = view->GetRatio(), minx = view->GetMinX(), maxy = view->GetMaxY();
      const wxImage map = view->GetMapBitmap().ConvertToImage();
      int checked = 0, off = 0;
      for (int py = 5; py < view->GetRefreshHeight() - 5; py += 23) {
        for (int px = 5; px < view->GetRefreshWidth() - 5; px += 29) {
          const double x = minx + (px + 0.5) * r, y = maxy - (py + 0.5) * r;
          if (x < 1000 + 2 * r || x > 61000 - 2 * r || y < 2000 + 2 * r || y > 47000 - 2 * r) continue;
          const int column = static_cast<int>(std::floor(x / r)) % 256, row = static_cast<int>(std::floor(y / r)) % 256;
          const int dc = std::abs(map.GetRed(px, py) - column), dr = std::abs(map.GetGreen(px, py) - row);
          ++checked;
          if (std::min(dc, 256 - dc) > 1 || std::min(dr, 256 - dr) > 1) ++off;
        }
      }
      EXPECT_GT(checked, 100);
      EXPECT_EQ(off, 0) << "of " << checked;
    }
    CloseWindow(frame);
  }
}

TEST(MapViewWindow, EachGetMapOnceAndTheLayersReason) {
  auto *frame = gui_harness::OpenFrame();
  MyMapView *view = frame->GetMapView();
  MapService *service = gui_harness::AddStubService(view);
  const auto layer = [&](const char *name) {
    orvanta::MapLayerInfo info;
    info.name = name;
    info.title = name;
    info.queryable = 1;
    info.request.version = "1.1.1";
    info.request.format = "image/png";
    info.request.crs = "EPSG:3857";
    info.request.bbox = {.minx = 0, .miny = 0, .maxx = 100, .maxy = 100};
    info.geo_bbox = {.minx = 0, .miny = 0, .maxx = 1, .maxy = 1};
    info.min_scale_denominator = DBL_MAX;
    info.max_scale_denominator = DBL_MAX;
    auto *l = new MapLayer(service, std::move(info));
    l->AddCrs("EPSG:3857");
    return l;
  };
  MapLayer *good = layer("good");
  ASSERT_TRUE(view->AddLayer(std::unique_ptr<orvanta::MapLayer>(good)));
  ASSERT_TRUE(WaitIdle(view));
  // A layer whose server answers no image: asked once in its refresh, its reason kept for it.
  const int broken_before = StubCount("broken");
  MapLayer *broken = layer("broken");
  ASSERT_TRUE(view->AddLayer(std::unique_ptr<orvanta::MapLayer>(broken)));
  ASSERT_TRUE(WaitIdle(view));
  EXPECT_EQ(StubCount("broken") - broken_before, 1);
  EXPECT_EQ(view->GetMapModel().GetLayerError(broken), "the answer is not an image of a supported type: text/plain");
  EXPECT_EQ(view->GetMapModel().GetLayerError(good), "");
  EXPECT_EQ(view->GetMapModel().CountLayerErrors(), 1);

  // One refresh, one GetMap per layer; a size event that changes nothing (a dialog closing
  // over the frame sends one) starts no second refresh.
  const int good_before = StubCount("good");
  view->RefreshMap();
  wxSizeEvent same(view->GetSize(), view->GetId());
  same.SetEventObject(view);
  view->GetEventHandler()->ProcessEvent(same);
  EXPECT_FALSE(view->IsRefreshPending());
  ASSERT_TRUE(WaitIdle(view));
  // A fixed wait on purpose: no second refresh may start in it (nothing to wait for).
  Pump(200);
  EXPECT_FALSE(view->IsRefreshRunning());
  EXPECT_EQ(StubCount("good") - good_before, 0) << "the good image comes from the cache";
  EXPECT_EQ(StubCount("broken") - broken_before, 2);

  CloseWindow(frame);
}

// The view leaves alone tiles it already shows, but never when the cache now holds other
// bytes under their URLs: after the entries change, a refresh of the same view shows the new
// pixels everywhere, and another refresh with nothing changed shows them still.
TEST(MapViewWindow, SameViewShowsChangedCacheEntries) {
  auto *frame = gui_harness::OpenFrame();
  MyMapView *view = frame->GetMapView();
  MapService *service = gui_harness::AddStubService(view);
  MapLayer *layer = FieldLayer(service, true);
  ASSERT_TRUE(view->AddLayer(std::unique_ptr<MapLayer>(layer)));
  ASSERT_TRUE(WaitIdle(view));
  // The requests of a refresh of the same view, as it lays them.
  struct Tile {
    std::string url;
    wxRect area;
  };
  std::vector<Tile> tiles;
  view->RefreshMap();
  for (const auto &r : view->GetRequests())
    tiles.push_back({r->BuildUrl(), wxRect(r->GetPixelX(), r->GetPixelY(), r->GetWidth(), r->GetHeight())});
  ASSERT_TRUE(WaitIdle(view));
  ASSERT_GT(tiles.size(), 4u);
  const int requests_before = StubCount("field");
  // Each URL now holds a plain colour of its own, as if the server had drawn it again.
  hv2_reset_wms_cache(frame->GetWmsCache());
  const auto colour_of = [](size_t i) {
    return wxColour(static_cast<unsigned char>(40 + i * 7 % 200), static_cast<unsigned char>(200 - i * 3 % 150), 17);
  };
  for (size_t i = 0; i < tiles.size(); ++i) {
    const wxRect &a = tiles[i].area;
    std::vector<unsigned char> rgb(static_cast<size_t>(a.width) * a.height * 3);
    for (size_t p = 0; p < rgb.size(); p += 3) {
      rgb[p] = colour_of(i).Red();
      rgb[p + 1] = colour_of(i).Green();
      rgb[p + 2] = colour_of(i).Blue();
    }
    unsigned char *png = nullptr;
    int size = 0;
    ASSERT_EQ(hv2_encode_rgb_png(a.width, a.height, rgb.data(), &png, &size), 0);
    hv2_add_wms_cached_image(frame->GetWmsCache(), tiles[i].url.c_str(), png, size, "image/png");
    std::free(png);
  }
  for (const char *round : {"after the change", "nothing changed since"}) {
    SCOPED_TRACE(round);
    // Nothing of the last refresh left to paint, so that this one may leave tiles alone.
    view->Update();
    view->RefreshMap();
    ASSERT_TRUE(WaitIdle(view));
    const wxImage map = view->GetMapBitmap().ConvertToImage();
    const wxImage screen = view->GetScreenBitmap().ConvertToImage();
    int checked = 0;
    for (size_t i = 0; i < tiles.size(); ++i) {
      const wxRect a = tiles[i].area.Intersect(wxRect(0, 0, view->GetRefreshWidth(), view->GetRefreshHeight()));
      if (a.IsEmpty()) continue;
      const wxPoint at(a.x + a.width / 2, a.y + a.height / 2);
      ++checked;
      EXPECT_EQ(wxColour(map.GetRed(at.x, at.y), map.GetGreen(at.x, at.y), map.GetBlue(at.x, at.y)), colour_of(i))
          << "tile " << i;
      EXPECT_EQ(wxColour(screen.GetRed(at.x, at.y), screen.GetGreen(at.x, at.y), screen.GetBlue(at.x, at.y)),
                colour_of(i))
          << "tile " << i;
    }
    EXPECT_GT(checked, 4);
  }
  EXPECT_EQ(StubCount("field"), requests_before) << "every image came from the cache";
  CloseWindow(frame);
}

namespace {

// What the window shows over its client area, read back from the display.
wxImage WindowPicture(MyMapView *view) {
  view->Update();
  const wxSize size = view->GetClientSize();
  wxBitmap copy(size.x, size.y, 24);
  {
    wxClientDC window(view);
    wxMemoryDC memory(copy);
    memory.Blit(0, 0, size.x, size.y, &window, 0, 0);
  }
  return copy.ConvertToImage();
}

// One GetMap of the view as the refresh laid it (its extent at its client size), decoded.
wxImage OneGetMap(const LoopbackServer &server, MyMapView *view) {
  char box[256];
  std::snprintf(box, sizeof box, "%.17g,%.17g,%.17g,%.17g", view->GetMinX(), view->GetMinY(), view->GetMaxX(),
                view->GetMaxY());
  const std::string url = server.url() +
                          "SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&LAYERS=world&STYLES=&SRS=" + view->GetMapCrs() +
                          "&BBOX=" + box + "&WIDTH=" + std::to_string(view->GetRefreshWidth()) +
                          "&HEIGHT=" + std::to_string(view->GetRefreshHeight()) + "&FORMAT=image/png";
  const std::string png = gui_harness::HttpGet(url);
  unsigned int w = 0, h = 0;
  unsigned char *rgba = nullptr;
  int size = 0;
  if (png.empty() || hv2_decode_png_rgba(reinterpret_cast<const unsigned char *>(png.data()),
                                         static_cast<int>(png.size()), &w, &h, &rgba, &size) != 0)
    return wxImage();
  wxImage out(static_cast<int>(w), static_cast<int>(h));
  for (unsigned int i = 0; i < w * h; ++i) {
    // Transparent pixels are the background the view lays under every layer.
    const bool clear = rgba[i * 4 + 3] < 128;
    for (int k = 0; k < 3; ++k) out.GetData()[i * 3 + k] = clear ? 255 : rgba[i * 4 + k];
  }
  std::free(rgba);
  return out;
}

}  // namespace

// The stub's world on the view, whole or in the viewer's tiles of 256, offering EPSG:4326 (where
// it starts), EPSG:3857 and EPSG:32632; moved to `crs` as a user would. Null when it could not
// be moved or added.
MapLayer *AddWorldLayer(MyMapView *view, const LoopbackServer &world, bool tiled, const char *crs) {
  const std::string url = world.url();
  MapService *service =
      view->AddService(std::make_unique<MapService>(layer_fixture::ServiceInfo(url.c_str(), "world", 4096)));
  auto layer = std::make_unique<MapLayer>(service, [&] {
    orvanta::MapLayerInfo info = layer_fixture::WorldInfo();
    info.request.tiled = tiled ? 1 : 0;
    info.request.tile_width = 256;
    info.request.tile_height = 256;
    return info;
  }());
  for (const char *offered : {"EPSG:4326", "EPSG:3857", "EPSG:32632"}) layer->AddCrs(offered);
  if (std::string(crs) != "EPSG:4326" && layer->ChangeCrs(*view->GetServices(), crs) != 1) return nullptr;
  MapLayer *added = layer.get();
  return view->AddLayer(std::move(layer)) ? added : nullptr;
}

// A change of the map's reference system leaves nothing of the old picture, on the map picture
// or in the window: every pixel outside the new system's area of use shows the background, and
// the rest equals one GetMap of the new view within a pixel, the layer drawn whole or in tiles.
TEST(MapViewWindow, ReferenceSystemChangeRepaintsEveryPixel) {
  LoopbackServer world(ORVANTA_SOURCE_DIR "/tests/app/mapview/crs_stub.py");
  ASSERT_TRUE(world.Ok()) << "the world stub did not start";
  struct Change {
    const char *from, *to;
  };
  const Change changes[] = {{"EPSG:4326", "EPSG:3857"}, {"EPSG:4326", "EPSG:32632"}, {"EPSG:3857", "EPSG:4326"}};
  const wxSize sizes[] = {wxSize(1600, 980), wxSize(800, 600)};
  for (const Change &change : changes)
    for (const wxSize &size : sizes)
      for (const bool tiled : {false, true}) {
        SCOPED_TRACE(std::string(change.from) + " -> " + change.to + " at " + std::to_string(size.x) + "x" +
                     std::to_string(size.y) + (tiled ? " in tiles" : " whole"));
        auto *frame = gui_harness::OpenFrame();
        frame->SetSize(size);
        MyMapView *view = frame->GetMapView();
        ASSERT_TRUE(gui_harness::WaitFor([&] { return frame->GetSize() == size; }, 500));
        MapLayer *layer = AddWorldLayer(view, world, tiled, change.from);
        ASSERT_NE(layer, nullptr);
        view->BuildMapCrsList();
        const auto settled = [&] {
          return gui_harness::WaitFor(
              [&] {
                return !view->IsRefreshRunning() && !view->IsRefreshPending() &&
                       view->GetClientSize() == wxSize(view->GetRefreshWidth(), view->GetRefreshHeight());
              },
              1000);
        };
        ASSERT_TRUE(settled());
        ASSERT_EQ(view->GetMapModel().GetLayerError(layer), "");
        view->SetMapCrs(change.to);
        ASSERT_STREQ(view->GetMapCrs(), change.to);
        ASSERT_TRUE(settled());
        ASSERT_EQ(view->GetMapModel().GetLayerError(layer), "");

        double ax0, ay0, ax1, ay1;
        ASSERT_TRUE(orvanta::CrsAreaBox(*view->GetServices(), change.to, &ax0, &ay0, &ax1, &ay1));
        const wxImage reference = OneGetMap(world, view);
        ASSERT_TRUE(reference.IsOk());
        const int w = view->GetRefreshWidth(), h = view->GetRefreshHeight();
        const double r = view->GetRatio(), minx = view->GetMinX(), maxy = view->GetMaxY();
        for (const bool on_screen : {false, true}) {
          SCOPED_TRACE(on_screen ? "the window" : "the map picture");
          const wxImage shown = on_screen ? WindowPicture(view) : view->GetMapBitmap().ConvertToImage();
          int outside = 0, outside_wrong = 0, inside = 0, inside_wrong = 0;
          const auto at = [](const wxImage &image, int x, int y) {
            return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
          };
          for (int py = 0; py < h; ++py)
            for (int px = 0; px < w; ++px) {
              // The toolkit's theme shades the window's corners.
              if (on_screen && (px < 4 || px >= w - 4) && (py < 4 || py >= h - 4)) continue;
              const double x = minx + (px + 0.5) * r, y = maxy - (py + 0.5) * r;
              const bool out = x < ax0 - r || x > ax1 + r || y < ay0 - r || y > ay1 + r;
              const bool in = x > ax0 + 2 * r && x < ax1 - 2 * r && y > ay0 + 2 * r && y < ay1 - 2 * r;
              if (out) {
                ++outside;
                if (at(shown, px, py) != wxColour(255, 255, 255)) ++outside_wrong;
              } else if (in && px > 0 && py > 0 && px + 1 < w && py + 1 < h) {
                ++inside;
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; ++dy)
                  for (int dx = -1; dx <= 1 && !near; ++dx) near = at(shown, px, py) == at(reference, px + dx, py + dy);
                if (!near) ++inside_wrong;
              }
            }
          EXPECT_GT(inside, w * h / 40);
          EXPECT_GT(outside, w * h / 20) << "the new area of use fills the view: nothing to check outside it";
          EXPECT_EQ(outside_wrong, 0) << "of " << outside << " pixels outside the area of use";
          EXPECT_EQ(inside_wrong, 0) << "of " << inside << " pixels inside it";
        }
        CloseWindow(frame);
      }
}

// However wide the map pane, no GetMap of the view leaves the map system's area of use (pyproj's,
// as the stub reads it): full extent in EPSG:4326 and EPSG:3857 in panes from square to more than
// twice as wide as high, the layer drawn whole and in the viewer's tiles.
TEST(MapViewWindow, NoRequestLeavesTheAreaOfUseWhateverThePanesWidth) {
  LoopbackServer world(ORVANTA_SOURCE_DIR "/tests/app/mapview/crs_stub.py");
  ASSERT_TRUE(world.Ok()) << "the world stub did not start";
  struct Area {
    const char *crs;
    double minx, miny, maxx, maxy;
  };
  // pyproj: CRS(crs).area_of_use, Transformer.transform_bounds(..., densify_pts=21).
  const Area areas[] = {{"EPSG:4326", -180.0, -90.0, 180.0, 90.0},
                        {"EPSG:3857", -20037508.342789244, -20048966.104014594, 20037508.342789244,
                         20048966.104014594}};
  double widest = 0;
  int requests = 0;
  for (const Area &area : areas)
    for (const int width : {700, 1000, 1300, 1600})
      for (const bool tiled : {false, true}) {
        SCOPED_TRACE(std::string(area.crs) + " at " + std::to_string(width) + "x560" + (tiled ? " in tiles" : ""));
        auto *frame = gui_harness::OpenFrame();
        frame->SetSize(wxSize(width, 560));
        MyMapView *view = frame->GetMapView();
        ASSERT_TRUE(gui_harness::WaitFor([&] { return frame->GetSize() == wxSize(width, 560); }, 500));
        ASSERT_NE(AddWorldLayer(view, world, tiled, area.crs), nullptr);
        view->BuildMapCrsList();
        ASSERT_TRUE(gui_harness::WaitFor(
            [&] {
              return !view->IsRefreshRunning() && !view->IsRefreshPending() &&
                     view->GetClientSize() == wxSize(view->GetRefreshWidth(), view->GetRefreshHeight());
            },
            1000));
        ASSERT_STREQ(view->GetMapCrs(), area.crs);
        widest = std::max(widest, (view->GetMaxX() - view->GetMinX()) / (area.maxx - area.minx));
        std::string log = gui_harness::HttpGet(world.address("/requests"));
        size_t start = 0;
        while (start < log.size()) {
          const size_t end = log.find('\n', start);
          const std::string line = log.substr(start, end - start);
          start = end == std::string::npos ? log.size() : end + 1;
          char crs[32] = {};
          double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
          ASSERT_EQ(std::sscanf(line.c_str(), "%31s %lf %lf %lf %lf", crs, &x0, &y0, &x1, &y1), 5) << line;
          ++requests;
          const Area *in = nullptr;
          for (const Area &a : areas)
            if (std::string(crs) == a.crs) in = &a;
          ASSERT_NE(in, nullptr) << line;
          // The request's numbers carry six decimals.
          const double eps = 1e-6;
          EXPECT_TRUE(x0 >= in->minx - eps && x1 <= in->maxx + eps && y0 >= in->miny - eps && y1 <= in->maxy + eps &&
                      x0 < in->maxx)
              << line;
        }
        CloseWindow(frame);
      }
  EXPECT_GT(requests, 0);
  // Some view was wider than the world: the pane's width did leave room past the area.
  EXPECT_GT(widest, 1.0);
}

// The highlight stays across a change of the map's reference system: its geometry goes into the
// new system, so it is shown where the feature now lies, not at its old numbers.
TEST(MapViewWindow, HighlightKeptAcrossAReferenceSystemChange) {
  LoopbackServer world(ORVANTA_SOURCE_DIR "/tests/app/mapview/crs_stub.py");
  ASSERT_TRUE(world.Ok()) << "the world stub did not start";
  auto *frame = gui_harness::OpenFrame();
  MyMapView *view = frame->GetMapView();
  const std::string url = world.url();
  MapService *service =
      view->AddService(std::make_unique<MapService>(layer_fixture::ServiceInfo(url.c_str(), "world", 4096)));
  auto *layer = new MapLayer(service, layer_fixture::WorldInfo());
  for (const char *crs : {"EPSG:4326", "EPSG:3857"}) layer->AddCrs(crs);
  ASSERT_TRUE(view->AddLayer(std::unique_ptr<MapLayer>(layer)));
  view->BuildMapCrsList();
  ASSERT_TRUE(WaitIdle(view));
  // A square from 20 to 40 degrees east and north, as identify builds it (SRID of the map).
  veskGeomColl *geometry = veskAllocGeomColl();
  geometry->Srid = 4326;
  veskPolygon *polygon = veskAddPolygonToGeomColl(geometry, 5, 0);
  const double ring[10] = {20, 20, 40, 20, 40, 40, 20, 40, 20, 20};
  for (int i = 0; i < 10; ++i) polygon->Exterior->Coords[i] = ring[i];
  view->StartHighlight(geometry);
  veskFreeGeomColl(geometry);
  const auto pixel_of = [view](double x, double y) {
    return wxPoint(static_cast<int>((x - view->GetMinX()) / view->GetRatio()),
                   static_cast<int>((view->GetMaxY() - y) / view->GetRatio()));
  };
  wxPoint in = pixel_of(30, 30);
  ASSERT_TRUE(HighlightShown(view, in.x, in.y));

  view->SetMapCrs("EPSG:3857");
  ASSERT_TRUE(gui_harness::WaitFor([&] { return !view->IsRefreshRunning() && !view->IsRefreshPending(); }, 1000));
  ASSERT_STREQ(view->GetMapCrs(), "EPSG:3857");
  ASSERT_TRUE(view->IsHighlightOn()) << "the highlight ended with the change";
  // 30 degrees east and north in Web Mercator.
  const double x = 30 * 20037508.342789244 / 180, y = std::log(std::tan(M_PI / 4 + 30 * M_PI / 360)) * 6378137.0;
  in = pixel_of(x, y);
  EXPECT_TRUE(HighlightShown(view, in.x, in.y)) << in.x << "," << in.y;
  // The old numbers, read as metres, lie at the origin, outside the square.
  const wxPoint old = pixel_of(30, 30);
  EXPECT_FALSE(HighlightShown(view, old.x, old.y)) << old.x << "," << old.y;
  // Along its edge, the reprojected square: 21 and 39 degrees inside, 19 and 41 outside.
  const auto mercator_y = [](double lat) { return std::log(std::tan(M_PI / 4 + lat * M_PI / 360)) * 6378137.0; };
  for (const double lat : {21.0, 39.0}) {
    const wxPoint p = pixel_of(x, mercator_y(lat));
    EXPECT_TRUE(HighlightShown(view, p.x, p.y)) << lat;
  }
  for (const double lat : {17.0, 43.0}) {
    const wxPoint p = pixel_of(x, mercator_y(lat));
    EXPECT_FALSE(HighlightShown(view, p.x, p.y)) << lat;
  }
  view->StopHighlight();
  CloseWindow(frame);
}
