// One map of an island in a transparent sea, exported as PDF and as TIFF in every colour space
// (palette, grey, monochrome, RGB) on a private X display: in each file the sea is the map's
// white background and the island its own colour (PIL reads the files back, pdftoppm renders the
// page), and listgeo finds the map's reference system in each TIFF.
#include <gtest/gtest.h>
#include <wx/wx.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/core/export_settings.h"
#include "app/ui/frame.h"
#include "app/ui/layer_tree.h"
#include "app/ui/map_view.h"
#include "app/ui/tiff_dialogs.h"
#include "tests/app/dialog_answers.h"
#include "tests/app/export/a4_pdf.h"
#include "tests/app/frame_harness.h"
#include "tests/app/layer_fixture.h"
#include "tests/app/run_tool.h"

bool StartPrinterExport(MyMapView *view, const orvanta::ExportSettings &s, const std::string &path);

namespace {

using run_tool::RunTool;

TEST(ExportBackground, TransparentPixelsTakeTheBackgroundInEveryColourSpace) {
  struct Case {
    const char *file;
    const char *layer;
    bool pdf;
    int space;         // answer to the colour-space question
    const char *mode;  // PIL's mode of the file, or "pdf"
    int r, g, b;       // the layer's land colour
  } cases[] = {
      {"map.pdf", "island", true, 0, "pdf", 30, 140, 60},   {"palette.tif", "island", false, 0, "P", 30, 140, 60},
      {"rgb.tif", "island", false, 1, "RGB", 30, 140, 60},  {"grey.tif", "grey_island", false, 0, "L", 90, 90, 90},
      {"mono.tif", "black_island", false, 0, "1", 0, 0, 0},
  };
  const std::string url = gui_harness::Server().url();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    gui_harness::FrameHolder window(false, "Orvanta");
    MyMapView *view = window.frame->GetMapView();
    orvanta::MapService *service =
        view->AddService(std::make_unique<orvanta::MapService>(layer_fixture::ServiceInfo(url.c_str(), nullptr, 4096)));
    auto layer = std::make_unique<orvanta::MapLayer>(
        service, layer_fixture::PlainInfo(c.layer, {.minx = 1000, .miny = 2000, .maxx = 1400, .maxy = 2300}));
    layer->AddCrs("EPSG:3857");
    ASSERT_TRUE(view->AddLayer(std::move(layer)));
    view->BuildMapCrsList();
    ASSERT_TRUE(gui_harness::WaitIdle(view));

    orvanta::ExportSettings s;
    if (c.pdf) {
      s = export_fixture::A4LandscapePdf();
    } else {
      s.tiff_width = 600;
      s.tiff_height = 400;
      s.geotiff = true;
    }
    s.preserve_height = true;
    const std::string path = gui_harness::Home() + "/" + c.file;
    dialog_answers::ColourSpaceAnswer answer(c.space);
    ASSERT_TRUE(StartPrinterExport(view, s, path));
    ASSERT_TRUE(gui_harness::WaitFor([view] { return !view->IsExportRunning(); }, 1500));
    EXPECT_EQ(answer.questions, c.pdf ? 0 : 1);
    EXPECT_FALSE(wxIsBusy());

    int status = -1;
    const std::string check = RunTool(std::string("/usr/bin/python3 ") + ORVANTA_SOURCE_DIR +
                                          "/tests/app/export/check_background.py " + path + " " + c.mode + " " +
                                          std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b),
                                      &status);
    EXPECT_EQ(status, 0) << check;
    if (!c.pdf) {
      const std::string geo = RunTool("listgeo " + path, &status);
      EXPECT_EQ(status, 0) << geo;
      EXPECT_NE(geo.find("3857"), std::string::npos) << geo;
    }
    std::remove(path.c_str());
  }
}

// A layer the server answers with an error instead of an image is marked in the layer tree once
// the refresh has ended, the server's reason in the item's tool tip; a layer that got its image
// is not.
TEST(LayerFailure, RefreshMarksTheLayerWithItsReason) {
  gui_harness::FrameHolder window(false, "Orvanta");
  MyMapView *view = window.frame->GetMapView();
  const std::string url = gui_harness::Server().url();
  orvanta::MapService *service =
      view->AddService(std::make_unique<orvanta::MapService>(layer_fixture::ServiceInfo(url.c_str())));
  const auto add = [&](const char *name) {
    auto layer = std::make_unique<orvanta::MapLayer>(
        service, layer_fixture::PlainInfo(name, {.minx = 1000, .miny = 2000, .maxx = 1400, .maxy = 2300}));
    layer->AddCrs("EPSG:3857");
    EXPECT_TRUE(view->AddLayer(std::move(layer)));
    EXPECT_TRUE(gui_harness::WaitIdle(view));
  };
  add("island");
  add("no_such_layer");  // the server answers 404
  MyLayerTree *tree = window.frame->GetLayerTree();
  const auto item_of = [tree](const wxString &title) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId i = tree->GetFirstChild(tree->GetRootItem(), cookie); i.IsOk();
         i = tree->GetNextChild(tree->GetRootItem(), cookie))
      if (tree->GetItemText(i) == title) return i;
    return wxTreeItemId();
  };
  const wxTreeItemId failed = item_of("no_such_layer"), good = item_of("island");
  ASSERT_TRUE(failed.IsOk() && good.IsOk());
  EXPECT_EQ(tree->GetItemImage(failed), 3);  // the warning picture
  EXPECT_EQ(tree->GetItemImage(good), 1);
  const wxString reason = tree->FailureText(failed);
  EXPECT_NE(reason.Find("404"), wxNOT_FOUND) << reason;
  EXPECT_TRUE(tree->FailureText(good).IsEmpty());
  // The pointer's tip names the whole title and the layer, and the failure's reason too.
  EXPECT_EQ(tree->ItemTip(good), "island (island)");
  EXPECT_TRUE(tree->ItemTip(failed).StartsWith("no_such_layer (no_such_layer)\n")) << tree->ItemTip(failed);
  EXPECT_NE(tree->ItemTip(failed).Find("404"), wxNOT_FOUND);
  EXPECT_TRUE(tree->ItemTip(tree->GetRootItem()).IsEmpty());
  // Pointing at a row shows that tip, for a healthy and a failed layer alike, whatever the
  // tree's own handling of the pointer does after the view's.
  for (const wxTreeItemId &item : {good, failed, good}) {
    wxRect row;
    ASSERT_TRUE(tree->GetBoundingRect(item, row, true));
    for (int dx : {2, 4}) {
      wxMouseEvent motion(wxEVT_MOTION);
      motion.SetPosition(wxPoint(row.GetX() + dx, row.GetY() + row.GetHeight() / 2));
      motion.SetEventObject(tree);
      tree->GetEventHandler()->ProcessEvent(motion);
    }
    EXPECT_EQ(tree->GetToolTipText(), tree->ItemTip(item)) << tree->GetItemText(item);
  }
}

}  // namespace

int main(int argc, char **argv) {
  return gui_harness::RunTests(argc, argv,
                               {.home = "/tmp/orvanta-export-background-XXXXXX",
                                .server = ORVANTA_SOURCE_DIR "/tests/app/export/island_wms.py"});
}
