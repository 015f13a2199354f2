// A scripted walk through every window of the viewer on a private X display, as a user would
// click: the main window at start (also from a tiny saved size), every mouse tool, every dialog of
// the menu and of the layer tree, the layer dialog with tiles ticked, the colour-space questions.
// The launcher (no_toolkit_warnings.py) fails the run on any GTK, GLib or pixman complaint on
// standard error meanwhile; the test itself checks that each dialog was shown.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/wx.h>

#include <cfloat>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "app/core/map_model.h"
#include "app/ui/cache_dialog.h"
#include "app/ui/crs_dialog.h"
#include "app/ui/frame.h"
#include "app/ui/layer_dialog.h"
#include "app/ui/layer_info_dialog.h"
#include "app/ui/layer_tree.h"
#include "app/ui/map_view.h"
#include "app/ui/predefined_dialog.h"
#include "app/ui/printer_dialog.h"
#include "app/ui/scale_dialog.h"
#include "app/ui/tiff_dialogs.h"
#include "app/ui/wms_dialog.h"
#include "tests/app/frame_harness.h"

namespace {

// Ends a shown dialog after the toolkit has laid it out and drawn it, after `act` ran on it.
class EndLater : public wxTimer {
 public:
  EndLater(wxDialog *dialog, std::function<void(wxDialog *)> act) : dialog_(dialog), act_(std::move(act)) {}
  void Notify() override {
    if (act_) act_(dialog_);
    act_ = nullptr;
    if (!ended_) {
      ended_ = true;
      StartOnce(100);  // once more: what the action changed is laid out too
      return;
    }
    if (dialog_->IsModal()) dialog_->EndModal(wxID_CANCEL);
  }

 private:
  wxDialog *dialog_;
  std::function<void(wxDialog *)> act_;
  bool ended_ = false;
};

// Every modal dialog is shown, left for a moment and cancelled; its class name is recorded.
struct Walker {
  gui_harness::DialogHook hook;
  std::vector<std::unique_ptr<EndLater>> timers;
  std::set<std::type_index> shown;
  std::function<void(wxDialog *)> act;  // for the next dialog only
  Walker() {
    hook.enter = [this](wxDialog *dialog) {
      shown.insert(std::type_index(typeid(*dialog)));
      timers.push_back(std::make_unique<EndLater>(dialog, std::move(act)));
      act = nullptr;
      timers.back()->StartOnce(150);
      return static_cast<int>(wxID_NONE);
    };
    hook.Register();
  }
  ~Walker() { hook.Unregister(); }
};

orvanta::MapLayer *AddLayer(MyMapView *view) {
  orvanta::MapService *service = view->AddService(std::make_unique<orvanta::MapService>([] {
    orvanta::MapServiceInfo info;
    info.version = "1.3.0";
    info.name = "WMS";
    info.title = "Walk";
    info.url_map_get = "http://127.0.0.1:9/wms?";
    info.url_feature_info_get = "http://127.0.0.1:9/wms?";
    info.gml_mime_type = "application/vnd.ogc.gml";
    return info;
  }()));
  service->AddFormat("image/png");
  auto layer = std::make_unique<orvanta::MapLayer>(service, [] {
    orvanta::MapLayerInfo info;
    info.name = "countries";
    info.title = "Countries";
    info.queryable = 1;
    info.request.version = "1.3.0";
    info.request.format = "image/png";
    info.request.crs = "EPSG:3857";
    info.request.bbox = {.minx = -2e7, .miny = -2e7, .maxx = 2e7, .maxy = 2e7};
    info.geo_bbox = {.minx = -180, .miny = -85, .maxx = 180, .maxy = 85};
    info.min_scale_denominator = DBL_MAX;
    info.max_scale_denominator = DBL_MAX;
    return info;
  }());
  for (const char *crs : {"EPSG:3857", "EPSG:4326"}) layer->AddCrs(crs);
  layer->AddStyle("default", nullptr, nullptr);
  orvanta::MapLayer *added = layer.get();
  EXPECT_TRUE(view->AddLayer(std::move(layer)));
  view->BuildMapCrsList();
  return added;
}

TEST(DialogWalk, EveryWindowWithoutToolkitComplaints) {
  gui_harness::FrameHolder window(false);
  MyFrame *frame = window.frame;
  MyMapView *view = frame->GetMapView();
  orvanta::MapLayer *layer = AddLayer(view);
  ASSERT_TRUE(gui_harness::WaitIdle(view));
  view->SetCurrentLayer(layer);
  for (int tool : {ID_ZOOM_OUT, ID_PAN, ID_IDENTIFY, ID_ZOOM_IN}) window.Command(tool);

  Walker walk;
  for (int command : {ID_PREDEFINED_WMS, ID_ADD_WMS, ID_WMS_CACHE, ID_USER_SCALE, ID_PRINTER}) {
    window.Command(command);
    gui_harness::Pump(50);
  }
  MyLayerTree *tree = frame->GetLayerTree();
  wxTreeItemIdValue cookie;
  tree->SelectLayerItem(tree->GetFirstChild(tree->GetRootItem(), cookie));
  walk.act = [](wxDialog *dialog) {
    auto *tiles = dynamic_cast<wxCheckBox *>(dialog->FindWindow(layer_dialog_ids::ID_TILES));
    ASSERT_NE(tiles, nullptr);
    tiles->SetValue(true);
    wxCommandEvent tick(wxEVT_CHECKBOX, layer_dialog_ids::ID_TILES);
    tick.SetEventObject(tiles);
    tick.SetInt(1);
    tiles->GetEventHandler()->ProcessEvent(tick);
  };
  tree->ConfigureCurrent();
  tree->DescribeCurrent();
  tree->ChooseMapCrs();
  {
    TiffMonochromeDialog mono;
    mono.Create(frame);
    mono.ShowModal();
    TiffGrayscaleDialog grey;
    grey.Create(frame, 0x21);
    grey.ShowModal();
    TiffPaletteDialog palette;
    palette.Create(frame, 0x21);
    palette.ShowModal();
  }
  const struct {
    std::type_index type;
    const char *name;
  } expected[] = {{typeid(PredefinedWmsDialog), "predefined services"},
                  {typeid(WmsDialog), "datasource"},
                  {typeid(WmsCacheDialog), "cache"},
                  {typeid(UserScaleDialog), "user scale"},
                  {typeid(PrinterDialog), "printer"},
                  {typeid(WmsLayerDialog), "layer configuration"},
                  {typeid(WmsInfoDialog), "layer metadata"},
                  {typeid(WmsMapCrsDialog), "map CRS"},
                  {typeid(TiffMonochromeDialog), "monochrome TIFF"},
                  {typeid(TiffGrayscaleDialog), "grey TIFF"},
                  {typeid(TiffPaletteDialog), "palette TIFF"}};
  for (const auto &e : expected) EXPECT_EQ(walk.shown.count(e.type), 1u) << "the " << e.name << " dialog was not shown";
}

// A main window restored to a size smaller than its tools and panes leaves the toolkit nothing
// to squeeze: the window keeps the least size they need.
// At the default font and at 15 pt, in the smallest window of the usual sizes, each status
// field is as wide as its text: the CRS and the scale are shown whole.
TEST(DialogWalk, StatusFieldsShowTheirTextsWhole) {
  gui_harness::FrameHolder window(false);
  MyFrame *frame = window.frame;
  MyMapView *view = frame->GetMapView();
  orvanta::MapLayer *layer = AddLayer(view);
  ASSERT_TRUE(gui_harness::WaitIdle(view));
  view->SetCurrentLayer(layer);
  wxStatusBar *status = frame->GetStatusBar();
  ASSERT_NE(status, nullptr);
  for (const wxSize size : {wxSize(1600, 1000), wxSize(800, 600)}) {
    frame->SetSize(size);
    ASSERT_TRUE(gui_harness::WaitFor([&] { return !view->IsRefreshRunning() && status->IsShown(); }, 500));
    frame->UpdateCrsStatus();
    frame->UpdateScaleStatus();
    for (int field : {orvanta::kStatusCrs, orvanta::kStatusScale, orvanta::kStatusCoords}) {
      const wxString text = field == orvanta::kStatusCoords ? wxString("-20037508.343     -20037508.343")
                                                            : status->GetStatusText(field);
      wxRect rect;
      ASSERT_TRUE(status->GetFieldRect(field, rect));
      EXPECT_GE(rect.GetWidth(), status->GetTextExtent(text).GetWidth()) << "field " << field << " " << text;
    }
    EXPECT_TRUE(status->GetStatusText(orvanta::kStatusScale).StartsWith("Scale 1:"));
    EXPECT_TRUE(status->GetStatusText(orvanta::kStatusCrs).StartsWith("CRS EPSG:"));
  }
}

TEST(DialogWalk, TinySavedSizeStartsWithoutComplaints) {
  std::ofstream(gui_harness::Home() + "/.Orvanta", std::ios::trunc)
      << "PaneX=0\nPaneY=0\nPaneWidth=120\nPaneHeight=100\n";
  gui_harness::FrameHolder window(true);
  gui_harness::Pump(300);
  const wxSize least = window.frame->GetMinSize();
  EXPECT_GE(window.frame->GetSize().x, least.x);
  EXPECT_GE(window.frame->GetSize().y, least.y);
  EXPECT_GT(least.x, 120);
}

}  // namespace

int main(int argc, char **argv) { return gui_harness::RunTests(argc, argv, {.home = "/tmp/orvanta-walk-test-XXXXXX"}); }
