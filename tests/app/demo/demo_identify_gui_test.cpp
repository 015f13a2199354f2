// The viewer against the demo WMS of `make run` on a private X display: the countries layer,
// zoomed to 1:100,000 over Paris, is drawn (not blank); Identify there names France, and its
// GEOMETRY link makes the country's outline blink over the map.
#include <gtest/gtest.h>
#include <wx/wx.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/ui/frame.h"
#include "app/ui/identify_panel.h"
#include "app/ui/map_view.h"
#include "tests/app/frame_harness.h"

namespace {

using orvanta::MapLayer;
using orvanta::MapService;

// Paris in EPSG:3857.
constexpr double kParisX = 261600.0, kParisY = 6250600.0;

void Press(MyMapView *view, int x, int y) { gui_harness::MouseAt(view, wxEVT_LEFT_DOWN, x, y, true); }

// Share of the client area's pixels that differ from the view's empty background.
double DrawnShare(MyMapView *view) {
  const wxImage image = view->GetMapBitmap().ConvertToImage();
  int w = 0, h = 0;
  view->GetClientSize(&w, &h);
  if (!image.IsOk() || w <= 0 || h <= 0) return 0;
  long drawn = 0;
  long total = 0;
  for (int y = 0; y < h && y < image.GetHeight(); y += 4)
    for (int x = 0; x < w && x < image.GetWidth(); x += 4) {
      ++total;
      // the countries are pastel fills; the background of an empty view is white or black
      const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
      if ((r != 255 || g != 255 || b != 255) && (r != 0 || g != 0 || b != 0)) ++drawn;
    }
  return total > 0 ? static_cast<double>(drawn) / total : 0;
}

TEST(DemoIdentify, FranceAtOneToHundredThousand) {
  gui_harness::FrameHolder window(false);
  MyMapView *view = window.frame->GetMapView();
  const std::string url = gui_harness::Server().address("/pallisto?");
  MapService *service = view->AddService(std::make_unique<orvanta::MapService>([&] {
    orvanta::MapServiceInfo info;
    info.version = "1.1.1";
    info.name = "OGC:WMS";
    info.title = "Orvanta demo WMS";
    info.url_map_get = url.c_str();
    info.url_feature_info_get = url.c_str();
    info.gml_mime_type = "application/vnd.ogc.gml";
    return info;
  }()));
  service->AddFormat("image/png");
  // A layer whose box is 20 km around Paris: the full extent starts there.
  auto *layer = new MapLayer(service, [&] {
    orvanta::MapLayerInfo info = layer_fixture::BoxInfo(
        "countries", "EPSG:3857",
        {.minx = kParisX - 10000, .miny = kParisY - 10000, .maxx = kParisX + 10000, .maxy = kParisY + 10000});
    info.title = "Countries";
    info.queryable = 1;
    info.geo_bbox = {.minx = 2.2, .miny = 48.76, .maxx = 2.5, .maxy = 48.94};
    return info;
  }());
  layer->AddCrs("EPSG:3857");
  ASSERT_TRUE(view->AddLayer(std::unique_ptr<orvanta::MapLayer>(layer)));
  view->BuildMapCrsList();
  view->SetCurrentLayer(layer);
  ASSERT_TRUE(gui_harness::WaitIdle(view));
  ASSERT_TRUE(view->IsValidMap());
  view->SetUserScale(100000);
  ASSERT_TRUE(gui_harness::WaitIdle(view));
  EXPECT_NEAR(view->GetCurrentScale(), 100000, 1000);
  EXPECT_GT(DrawnShare(view), 0.95) << "the map over Paris is blank";

  ASSERT_TRUE(view->CanIdentify());
  gui_harness::Command(window.frame, ID_IDENTIFY);
  int vw = 0, vh = 0;
  view->GetClientSize(&vw, &vh);
  const int cx = static_cast<int>((kParisX - view->GetMinX()) / view->GetRatio());
  const int cy = static_cast<int>((view->GetMaxY() - kParisY) / view->GetRatio());
  ASSERT_TRUE(cx > 0 && cx < vw && cy > 0 && cy < vh);
  Press(view, cx, cy);
  // The query runs on a worker; the panel comes with its answer.
  ASSERT_TRUE(gui_harness::WaitFor([view] { return !view->IsIdentifyRunning(); }, 5000));
  WmsIdentifyPanel *panel = FindIdentifyPanel(view);
  ASSERT_NE(panel, nullptr) << "Identify gave no answer";
  const std::string page = panel->GetPage().ToStdString(wxConvUTF8);
  EXPECT_NE(page.find("<td>France</td>"), std::string::npos) << page.substr(0, 400);
  EXPECT_NE(page.find("<td>250</td>"), std::string::npos);
  // name, iso_n3, area_km2, geometry: the fourth attribute is the link
  EXPECT_NE(page.find("href=\"0_0_3\">GEOMETRY</a>"), std::string::npos) << page.substr(0, 400);
  ASSERT_EQ(panel->GetItems().Items().size(), 1u);

  panel->FollowLink("0_0_3");
  ASSERT_TRUE(view->IsHighlightOn());
  const wxImage &a = view->GetHighlightImage(true);
  ASSERT_TRUE(a.IsOk() && a.HasAlpha());
  // Paris lies inside France: the half-transparent cyan fill of the first colouring.
  EXPECT_NEAR(a.GetRed(cx, cy), 0, 3);
  EXPECT_NEAR(a.GetGreen(cx, cy), 255, 3);
  EXPECT_NEAR(a.GetBlue(cx, cy), 255, 3);
  EXPECT_NEAR(a.GetAlpha(cx, cy), 128, 3);
  wxCommandEvent hide(wxEVT_BUTTON, 5101);
  panel->GetEventHandler()->ProcessEvent(hide);
  EXPECT_FALSE(view->IsHighlightOn());
}

}  // namespace

int main(int argc, char **argv) {
  return gui_harness::RunTests(argc, argv,
                               {.home = "/tmp/orvanta-demo-identify-XXXXXX",
                                .server = ORVANTA_SOURCE_DIR "/tests/app/demo/demo_server.py " ORVANTA_SOURCE_DIR
                                                             "/app/demo/serve_demo.py"});
}
