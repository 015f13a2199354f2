// The TIFF export of a world map, as the printer command starts it, for each reference system,
// preserve mode and window shape: check_export_table.py judges each GeoTIFF and world file with
// listgeo, tiffinfo, pyproj and PIL against the map picture the view shows for the same view.
#include <gtest/gtest.h>
#include <wx/wx.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/core/export_settings.h"
#include "app/ui/frame.h"
#include "app/ui/map_view.h"
#include "app/ui/tiff_dialogs.h"
#include "tests/app/dialog_answers.h"
#include "tests/app/frame_harness.h"
#include "tests/app/run_tool.h"

// Runs the same export for twelve cases, each in a fresh main window: the map view is brought to
// an exact client size, a world layer is added in the case's system, and the view is zoomed out.
// Once the refreshes have settled, the view's bitmap is saved as a PNG, the export is started, and
// an external Python script is handed both files together with the view's corner and ratio. The
// picture and the numbers describe the same view only because nothing moves the map between the
// last settling and the script's start.
bool StartPrinterExport(MyMapView *view, const orvanta::ExportSettings &s, const std::string &path);

namespace {

using run_tool::RunTool;

// Seventeen significant digits let a double survive the trip through the script's command line
// unchanged; the default six of a stream would shift the corner coordinates.
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The world layer of the stub in every system it draws, moved to `crs`.
orvanta::MapLayer *AddWorld(MyMapView *view, const char *crs) {
  const std::string url = gui_harness::Server().url();
  orvanta::MapService *service =
      view->AddService(std::make_unique<orvanta::MapService>(layer_fixture::ServiceInfo(url.c_str(), "world", 4096)));
  auto layer = std::make_unique<orvanta::MapLayer>(service, layer_fixture::WorldInfo());
  for (const char *c : {"EPSG:4326", "EPSG:3857"}) layer->AddCrs(c);
  // EPSG:4326 skips the change of system, so there only AddLayer can still fail; any result other
  // than 1 drops the layer and returns null.
  if (std::string(crs) != "EPSG:4326" && layer->ChangeCrs(*view->GetServices(), crs) != 1) return nullptr;
  // The raw pointer is taken before the move, because the unique_ptr is empty afterwards.
  orvanta::MapLayer *added = layer.get();
  if (!view->AddLayer(std::move(layer))) return nullptr;
  view->BuildMapCrsList();
  return added;
}

// An idle view is not enough: after a resize the last refresh may still have the old size, so its
// width and height must also equal the present client area.
bool Settled(MyMapView *view) {
  return gui_harness::WaitFor(
      [view] {
        return !view->IsRefreshRunning() && !view->IsRefreshPending() &&
               view->GetClientSize() == wxSize(view->GetRefreshWidth(), view->GetRefreshHeight());
      },
      1000);
}

// The frame sized so that the map view's client area is `want` (the panes and bars around it
// keep their sizes).
bool SizeMapView(MyFrame *frame, const wxSize &want) {
  MyMapView *view = frame->GetMapView();
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (view->GetClientSize() == want) return true;
    // The frame grows or shrinks by what the view lacks. With a frame of 900x700 around a view of
    // 600x500, a wanted 640x320 gives 940x520. The result is measured again on the next attempt,
    // since the layout may not pass on the whole difference.
    const wxSize frame_size = frame->GetSize() + want - view->GetClientSize();
    frame->SetSize(frame_size);
    gui_harness::WaitFor([&] { return frame->GetSize() == frame_size && view->GetClientSize() == want; }, 500);
  }
  return view->GetClientSize() == want;
}

TEST(ExportTable, GeoTiffIsTheScreensMapCutToTheAreaOfUse) {
  struct Mode {
    const char *name;
    bool scale, width, height;
  };
  const Mode modes[] = {{"scale", true, false, false}, {"width", false, true, false}, {"height", false, false, true}};
  const wxSize shapes[] = {wxSize(640, 320), wxSize(420, 420)};
  int checked = 0;
  for (const char *crs : {"EPSG:4326", "EPSG:3857"})
    for (const wxSize &shape : shapes)
      for (const Mode &mode : modes) {
        // Gives names such as "4326-640x320-scale", which keep the files of the cases apart in the
        // shared home folder.
        const std::string name = std::string(crs).substr(5) + "-" + std::to_string(shape.x) + "x" +
                                 std::to_string(shape.y) + "-" + mode.name;
        SCOPED_TRACE(name);
        gui_harness::FrameHolder window(false, "Orvanta");
        MyMapView *view = window.frame->GetMapView();
        ASSERT_TRUE(SizeMapView(window.frame, shape))
            << "map view " << view->GetClientSize().x << "x" << view->GetClientSize().y;
        orvanta::MapLayer *layer = AddWorld(view, crs);
        ASSERT_NE(layer, nullptr);
        ASSERT_TRUE(Settled(view));
        // Zoomed out past the world: the view reaches beyond the area of use on every side.
        view->SetUserScale(view->GetCurrentScale() * 3 / 2);
        ASSERT_TRUE(Settled(view));
        ASSERT_STREQ(view->GetMapCrs(), crs);
        // A layer that failed to draw would leave a picture unfit for comparison, so the case
        // stops here.
        ASSERT_EQ(view->GetMapModel().GetLayerError(layer), "");

        const int w = view->GetRefreshWidth(), h = view->GetRefreshHeight();
        const std::string screen = gui_harness::Home() + "/" + name + "-screen.png";
        // Only the refreshed w x h pixels are saved, so that the PNG has exactly the size of the
        // view the script is told about.
        ASSERT_TRUE(
            view->GetMapBitmap().ConvertToImage().GetSubImage(wxRect(0, 0, w, h)).SaveFile(screen, wxBITMAP_TYPE_PNG));
        orvanta::ExportSettings s;
        s.tiff_width = 1000;
        s.tiff_height = 600;
        s.geotiff = true;
        s.world_file = true;
        // Exactly one of the three preserve flags is set in each mode.
        s.preserve_scale = mode.scale;
        s.preserve_width = mode.width;
        s.preserve_height = mode.height;
        const std::string tif = gui_harness::Home() + "/" + name + ".tif";
        {
          // Lives until the export has ended, so that the colour-space question finds an answer
          // whenever it comes; otherwise the modal dialog would hold up the wait.
          dialog_answers::ColourSpaceAnswer keep_proposed;
          ASSERT_TRUE(StartPrinterExport(view, s, tif));
          ASSERT_TRUE(gui_harness::WaitFor([view] { return !view->IsExportRunning(); }, 1500));
        }
        // Starts as a failure, so a status that is never filled in cannot pass for success.
        int status = -1;
        const std::string check = RunTool(std::string("/usr/bin/python3 ") + ORVANTA_SOURCE_DIR +
                                              "/tests/app/export/check_export_table.py " + tif + " " + screen + " " +
                                              crs + " " + Number(view->GetMinX()) + " " + Number(view->GetMaxY()) +
                                              " " + Number(view->GetRatio()) + " " + mode.name + " " +
                                              std::to_string(s.tiff_width) + " " + std::to_string(s.tiff_height),
                                          &status);
        std::printf("%s: %s", name.c_str(), check.c_str());
        EXPECT_EQ(status, 0) << check;
        EXPECT_NE(check.find("OK: "), std::string::npos) << check;
        // HasFailure covers the whole test, so after one failed case the files of the later cases
        // stay for inspection too.
        if (!HasFailure()) {
          std::remove(tif.c_str());
          std::remove((tif.substr(0, tif.size() - 4) + ".tfw").c_str());
          std::remove(screen.c_str());
        }
        ++checked;
      }
  // 2 systems x 2 shapes x 3 modes; a case added to or taken from the tables must change this
  // number.
  EXPECT_EQ(checked, 12);
}

}  // namespace

int main(int argc, char **argv) {
  return gui_harness::RunTests(argc, argv,
                               {.home = "/tmp/orvanta-export-table-XXXXXX",
                                .server = ORVANTA_SOURCE_DIR "/tests/app/mapview/crs_stub.py"});
}
