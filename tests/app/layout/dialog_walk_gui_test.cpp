// A scripted walk through every window of the viewer on a private X display, as a user would
// click: the main window at start (also from a tiny saved size), every mouse tool, every dialog of
// the menu and of the layer tree, the layer dialog with tiles ticked, the colour-space questions.
// The launcher (no_toolkit_warnings.py) fails the run on any GTK, GLib or pixman complaint on
// standard error meanwhile; the test itself checks that each dialog was shown, and wide enough
// for the window manager to show its whole title.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/wx.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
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

// What a dialog's title needs under openbox, which the window tests run: its default theme
// draws the title in sans 8 pt bold (its rc.xml), and beside it the window's icon, three buttons,
// the borders and the paddings take 110 pixels of the frame. Openbox hints the glyphs otherwise
// than the toolkit, which measures the same text up to 5 % narrower (227 pixels for the 237 drawn
// of the longest title), so the extent is taken 6 % wider. Measured on screenshots: a title
// drawn 154 pixels wide is whole in a frame of 264, cut short with an ellipsis in one of 262.
int OpenboxTitleNeed(wxWindow *window, const wxString &title) {
  const wxFont font(wxFontInfo(8).FaceName("Sans").Bold());
  int width = 0, height = 0;
  window->GetTextExtent(title, &width, &height, nullptr, nullptr, &font);
  return (width * 106 + 99) / 100 + 110;
}

struct TitleSeen {
  wxString title;
  int frame_width = 0;  // the window with the manager's frame
  int need = 0;
};

// Polls a shown dialog every 10 ms: once the toolkit has drawn it, runs `act` on it and waits
// until what that changed has been drawn too, then notes its title and width and ends it. A
// dialog not drawn within the limit fails the test and is ended all the same.
class EndWhenDrawn : public wxTimer {
 public:
  EndWhenDrawn(wxDialog *dialog, std::function<void(wxDialog *)> act, std::vector<TitleSeen> *titles)
      : dialog_(dialog),
        act_(std::move(act)),
        titles_(titles),
        paints_(std::make_unique<gui_harness::PaintCount>(dialog)) {}
  void Notify() override {
    if (paints_ == nullptr) return;
    if (++polls_ > kPollLimit) {
      ADD_FAILURE() << "\"" << dialog_->GetTitle() << "\" was not drawn";
      End();
      return;
    }
    if (paints_->count() == 0) return;
    if (act_) {
      act_(dialog_);
      act_ = nullptr;
      paints_ = std::make_unique<gui_harness::PaintCount>(dialog_);
      dialog_->Refresh();
      return;
    }
    titles_->push_back({dialog_->GetTitle(), dialog_->GetSize().x, OpenboxTitleNeed(dialog_, dialog_->GetTitle())});
    End();
  }

 private:
  static constexpr int kPollLimit = 1000;
  void End() {
    Stop();
    paints_.reset();
    if (dialog_->IsModal()) dialog_->EndModal(wxID_CANCEL);
  }
  wxDialog *dialog_;
  std::function<void(wxDialog *)> act_;
  std::vector<TitleSeen> *titles_;
  std::unique_ptr<gui_harness::PaintCount> paints_;
  int polls_ = 0;
};

// Every modal dialog is shown, drawn and cancelled; its class name and title are recorded.
struct Walker {
  gui_harness::DialogHook hook;
  std::vector<std::unique_ptr<EndWhenDrawn>> timers;
  std::set<std::type_index> shown;
  std::vector<TitleSeen> titles;
  std::function<void(wxDialog *)> act;  // for the next dialog only
  Walker() {
    hook.enter = [this](wxDialog *dialog) {
      shown.insert(std::type_index(typeid(*dialog)));
      timers.push_back(std::make_unique<EndWhenDrawn>(dialog, std::move(act), &titles));
      act = nullptr;
      timers.back()->Start(10);
      return static_cast<int>(wxID_NONE);
    };
    hook.Register();
  }
  ~Walker() { hook.Unregister(); }
};

// No dialog is left on the screen (a closed one may go only at the next idle time).
bool NoDialogShown() {
  wxTheApp->ProcessIdle();
  for (wxWindow *window : wxTopLevelWindows)
    if (dynamic_cast<wxDialog *>(window) != nullptr && window->IsShown()) return false;
  return true;
}

orvanta::MapLayer *AddLayer(MyMapView *view) {
  orvanta::MapService *service = view->AddService(std::make_unique<orvanta::MapService>([&] {
    orvanta::MapServiceInfo info = layer_fixture::ServiceInfo("http://127.0.0.1:9/wms?", "Walk", -1, "1.3.0");
    info.url_feature_info_get = "http://127.0.0.1:9/wms?";
    info.gml_mime_type = "application/vnd.ogc.gml";
    return info;
  }()));
  service->AddFormat("image/png");
  auto layer = std::make_unique<orvanta::MapLayer>(service, [] {
    orvanta::MapLayerInfo info = layer_fixture::BoxInfo("countries", "EPSG:3857",
                                                        {.minx = -2e7, .miny = -2e7, .maxx = 2e7, .maxy = 2e7},
                                                        "1.3.0");
    info.title = "Countries";
    info.queryable = 1;
    info.geo_bbox = {.minx = -180, .miny = -85, .maxx = 180, .maxy = 85};
    return info;
  }());
  for (const char *crs : {"EPSG:3857", "EPSG:4326"}) layer->AddCrs(crs);
  layer->AddStyle("default", nullptr, nullptr);
  orvanta::MapLayer *added = layer.get();
  EXPECT_TRUE(view->AddLayer(std::move(layer)));
  view->BuildMapCrsList();
  return added;
}

// The main window with AddLayer's layer; Ready once its first refresh has ended, the layer
// made current then.
struct WindowWithLayer : gui_harness::FrameHolder {
  WindowWithLayer() : FrameHolder(false) {}
  MyMapView *view = frame->GetMapView();
  orvanta::MapLayer *layer = AddLayer(view);
  bool Ready() {
    if (!gui_harness::WaitIdle(view)) return false;
    view->SetCurrentLayer(layer);
    return true;
  }
};

TEST(DialogWalk, EveryWindowWithoutToolkitComplaints) {
  WindowWithLayer window;
  ASSERT_TRUE(window.Ready());
  MyFrame *frame = window.frame;
  for (int tool : {ID_ZOOM_OUT, ID_PAN, ID_IDENTIFY, ID_ZOOM_IN}) window.Command(tool);

  Walker walk;
  for (int command : {ID_PREDEFINED_WMS, ID_ADD_WMS, ID_WMS_CACHE, ID_USER_SCALE, ID_PRINTER}) {
    window.Command(command);
    EXPECT_TRUE(gui_harness::WaitFor(NoDialogShown, 500)) << "command " << command;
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
  // The window manager shows every title whole: each dialog is wider than its title needs.
  EXPECT_EQ(walk.titles.size(), std::size(expected));
  for (const TitleSeen &t : walk.titles)
    EXPECT_GE(t.frame_width, t.need) << "\"" << t.title << "\" is cut in a frame " << t.frame_width << " wide";
}

// At the usual sizes the CRS and scale texts land in the first two of the four equal fields.
TEST(DialogWalk, StatusFieldsHoldCrsAndScale) {
  WindowWithLayer window;
  ASSERT_TRUE(window.Ready());
  MyFrame *frame = window.frame;
  MyMapView *view = window.view;
  wxStatusBar *status = frame->GetStatusBar();
  ASSERT_NE(status, nullptr);
  for (const wxSize size : {wxSize(1600, 1000), wxSize(800, 600)}) {
    frame->SetSize(size);
    ASSERT_TRUE(gui_harness::WaitFor([&] { return !view->IsRefreshRunning() && status->IsShown(); }, 500));
    frame->UpdateCrsStatus();
    frame->UpdateScaleStatus();
    wxRect crs, scale;
    ASSERT_TRUE(status->GetFieldRect(orvanta::kStatusCrs, crs));
    ASSERT_TRUE(status->GetFieldRect(orvanta::kStatusScale, scale));
    EXPECT_LE(std::abs(crs.GetWidth() - scale.GetWidth()), 1);
    EXPECT_TRUE(status->GetStatusText(orvanta::kStatusScale).StartsWith("Scale 1:"));
    EXPECT_TRUE(status->GetStatusText(orvanta::kStatusCrs).StartsWith("CRS EPSG:"));
  }
}

// A main window restored to a size smaller than its tools and panes leaves the toolkit nothing
// to squeeze: the window keeps the least size they need.
TEST(DialogWalk, TinySavedSizeStartsWithoutComplaints) {
  std::ofstream(gui_harness::Home() + "/.Orvanta", std::ios::trunc)
      << "PaneX=0\nPaneY=0\nPaneWidth=120\nPaneHeight=100\n";
  gui_harness::FrameHolder window(true);
  // The frame's own area is all covered by its panes: the map pane's drawing shows it laid out.
  ASSERT_TRUE(gui_harness::WaitPainted(window.frame->GetMapView()));
  const wxSize least = window.frame->GetMinSize();
  EXPECT_GE(window.frame->GetSize().x, least.x);
  EXPECT_GE(window.frame->GetSize().y, least.y);
  EXPECT_GT(least.x, 120);
}

}  // namespace

int main(int argc, char **argv) { return gui_harness::RunTests(argc, argv, {.home = "/tmp/orvanta-walk-test-XXXXXX"}); }
