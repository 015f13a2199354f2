// The map view on a private X display against the loopback GetMap server: the first layer
// gives the full extent and a refresh whose image lands in the map bitmap; clicks, drags and
// the wheel change the ratio and centre as the mouse modes say; a press during a refresh asks
// for one more; removing the last layer leaves no valid map.
#include <gtest/gtest.h>
#include <signal.h>
#include <wx/rawbmp.h>
#include <wx/wx.h>

#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/core/map_stack.h"
#include "app/ui/frame.h"
#include "app/ui/layer_tree.h"
#include "app/ui/map_view.h"
#include "tests/app/frame_harness.h"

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

void Mouse(MyMapView *view, wxEventType type, int x, int y, bool left_down = false) {
  wxMouseEvent event(type);
  event.SetEventObject(view);
  event.m_x = x;
  event.m_y = y;
  event.m_leftDown = left_down;
  view->GetEventHandler()->ProcessEvent(event);
}

TEST(MapViewWindow, RefreshZoomAndPan) {
  auto *frame = gui_harness::OpenFrame();
  Pump(200);
  MyMapView *view = frame->GetMapView();
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->IsValidMap());
  EXPECT_EQ(view->GetMapCrs(), nullptr);

  MapService *service = gui_harness::AddStubService(view);
  auto *layer = new MapLayer(service, "good", "Good", nullptr, 0, 0, 0, 0, 1, "1.1.1", nullptr, nullptr, nullptr,
                             "image/png", "EPSG:3857", 0, 1000, 1400, 2000, 2300, 0, 1, 0, 1, DBL_MAX, DBL_MAX);
  layer->AddCrs("EPSG:3857");
  ASSERT_TRUE(view->AddLayer(layer));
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
  Pump(300);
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

TEST(MapViewWindow, LayerTreeOrderVisibilityAndRemoval) {
  auto *frame = gui_harness::OpenFrame();
  Pump(100);
  MyMapView *view = frame->GetMapView();
  MyLayerTree *tree = frame->GetLayerTree();
  const auto service = [&](const char *title) { return gui_harness::AddStubService(view, title); };
  MapService *one = service("one");
  MapService *two = service("two");
  ASSERT_NE(one, two);
  const auto layer = [](MapService *s, const char *name) {
    auto *l = new MapLayer(s, name, name, nullptr, 0, 0, 0, 1, 0, "1.1.1", nullptr, nullptr, nullptr, "image/png",
                           "EPSG:3857", 0, 0, 100, 0, 100, 0, 1, 0, 1, DBL_MAX, DBL_MAX);
    l->AddCrs("EPSG:3857");
    return l;
  };
  MapLayer *a = layer(one, "good");
  MapLayer *b = layer(two, "second");
  ASSERT_TRUE(view->AddLayer(a));
  ASSERT_TRUE(WaitIdle(view));
  ASSERT_TRUE(view->AddLayer(b));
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
  CountingJob(MyMapView *view, JobRecord *record) : record_(record) {
    orvanta::AddLayerRequests(requests_, view->GetOldestLayer(), view->GetFrame()->GetWmsCache(), nullptr,
                              view->GetMinX(), view->GetMinY(), view->GetMaxX(), view->GetMaxY(), view->GetRatio(),
                              64, 48);
  }
  ~CountingJob() override { record_->destroyed = true; }
  void ProgressStep() override {
    for (const auto &r : requests_) {
      if (r->IsWaiting() || !r->IsReady() || r->IsDrawn()) continue;
      free(r->SetDrawn());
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

TEST(MapViewWindow, ExportJobProtocol) {
  auto *frame = gui_harness::OpenFrame();
  Pump(100);
  MyMapView *view = frame->GetMapView();
  MapService *service = gui_harness::AddStubService(view);
  ASSERT_TRUE(view->AddLayer(new MapLayer(service, "good", "Good", nullptr, 0, 0, 0, 0, 1, "1.1.1", nullptr, nullptr,
                                          nullptr, "image/png", "EPSG:3857", 0, 0, 100, 0, 100, 0, 1, 0, 1, DBL_MAX,
                                          DBL_MAX)));
  ASSERT_TRUE(WaitIdle(view));

  JobRecord record;
  auto *job = new CountingJob(view, &record);
  ASSERT_EQ(job->Requests().size(), 1u);
  wxBeginBusyCursor();
  ASSERT_TRUE(view->StartExportJob(job));
  EXPECT_TRUE(view->IsExportRunning());
  JobRecord second_record;
  EXPECT_FALSE(view->StartExportJob(new CountingJob(view, &second_record)));  // one export at a time
  EXPECT_TRUE(second_record.destroyed);
  orvanta::StartRequestWorker(orvanta::LayerKeysBottomUp(view->GetOldestLayer()), &job->Requests(),
                              &view->GetExportCancelFlag(), view->MakeDoneNotice(ID_PDF_JOB_DONE));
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

}  // namespace

int main(int argc, char **argv) {
  return gui_harness::RunTests(argc, argv, {.home = "/tmp/orvanta-mapview-test-XXXXXX", .server = ORVANTA_SOURCE_DIR "/tests/app/mapview/wms_stub.py"});
}
