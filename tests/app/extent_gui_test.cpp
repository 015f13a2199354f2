// The map's full extent on an X display: a world layer shown in a geographic system, in Web
// Mercator and in a UTM zone stays within each system's area of use (PROJ's own figures, its
// bounds transformation as the peer), instead of reaching where the system has no finite or
// meaningful coordinates.
#include <gtest/gtest.h>
#include <proj.h>
#include <wx/wx.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/core/map_model.h"
#include "app/ui/frame.h"
#include "app/ui/map_view.h"
#include "tests/app/frame_harness.h"

namespace {

using gui_harness::WaitIdle;

// The area of use of an EPSG system projected into it, from PROJ alone.
struct Bounds {
  double minx, miny, maxx, maxy;
};
bool ProjectedArea(int code, Bounds *out) {
  PJ_CONTEXT *ctx = proj_context_create();
  const std::string name = "EPSG:" + std::to_string(code);
  PJ *target = proj_create(ctx, name.c_str());
  double west = 0, south = 0, east = 0, north = 0;
  bool ok = target != nullptr && proj_get_area_of_use(ctx, target, &west, &south, &east, &north, nullptr) != 0;
  PJ *op = ok ? proj_create_crs_to_crs(ctx, "EPSG:4326", name.c_str(), nullptr) : nullptr;
  PJ *xy = op != nullptr ? proj_normalize_for_visualization(ctx, op) : nullptr;
  ok = xy != nullptr && proj_trans_bounds(ctx, xy, PJ_FWD, west, south, east, north, &out->minx, &out->miny, &out->maxx,
                                          &out->maxy, 21) != 0;
  for (PJ *p : {xy, op, target})
    if (p != nullptr) proj_destroy(p);
  proj_context_destroy(ctx);
  return ok;
}

TEST(FullExtent, WithinTheAreaOfUseOfEachSystem) {
  gui_harness::FrameHolder window(false);
  MyFrame *frame = window.frame;
  MyMapView *view = frame->GetMapView();
  // Nothing listens there: the refreshes fail at once, which is all this test needs of them.
  orvanta::MapService *service =
      view->AddService(std::make_unique<orvanta::MapService>(layer_fixture::ServiceInfo("http://127.0.0.1:9/wms?")));
  // A world layer as servers announce it: latitude just short of the poles.
  auto layer = std::make_unique<orvanta::MapLayer>(
      service,
      layer_fixture::BoxInfo("world", "EPSG:4326", {.minx = -180, .miny = -89.999999, .maxx = 180, .maxy = 89.999999}));
  for (const char *crs : {"EPSG:4326", "EPSG:3857", "EPSG:32632"}) layer->AddCrs(crs);
  ASSERT_TRUE(view->AddLayer(std::move(layer)));
  view->BuildMapCrsList();
  ASSERT_TRUE(WaitIdle(view));

  for (int code : {3857, 32632, 4326}) {
    SCOPED_TRACE(code);
    Bounds area{};
    ASSERT_TRUE(ProjectedArea(code, &area));
    const std::string crs = "EPSG:" + std::to_string(code);
    frame->SetCoordsStatus("12.5 47.25");  // where the pointer was, in the old system
    view->SetMapCrs(crs.c_str());
    ASSERT_TRUE(WaitIdle(view));
    ASSERT_STREQ(view->GetMapCrs(), crs.c_str());
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(orvanta::kStatusCoords), "") << "old coordinates still shown";
    view->ZoomFullExtent();
    ASSERT_TRUE(WaitIdle(view));
    double minx, miny, maxx, maxy;
    ASSERT_TRUE(view->GetMapModel().GetFullBox(&minx, &miny, &maxx, &maxy));
    // Within the area (a metre's or a micro-degree's rounding aside) and filling it: a world
    // layer covers the whole area of use.
    const double tolerance = code == 4326 ? 1e-6 : 1.0;
    EXPECT_GE(minx, area.minx - tolerance);
    EXPECT_GE(miny, area.miny - tolerance);
    EXPECT_LE(maxx, area.maxx + tolerance);
    EXPECT_LE(maxy, area.maxy + tolerance);
    EXPECT_GT(maxx - minx, 0.99 * (area.maxx - area.minx));
    EXPECT_GT(maxy - miny, 0.99 * (area.maxy - area.miny));
    // The window shows that box: its centre is the box's, and the box fills one side of it.
    EXPECT_NEAR(view->GetCenterX(), (minx + maxx) / 2, (maxx - minx) * 1e-6);
    EXPECT_NEAR(view->GetCenterY(), (miny + maxy) / 2, (maxy - miny) * 1e-6);
    const double shown_w = view->GetMaxX() - view->GetMinX(), shown_h = view->GetMaxY() - view->GetMinY();
    EXPECT_TRUE(std::fabs(shown_w / (maxx - minx) - 1) < 0.05 || std::fabs(shown_h / (maxy - miny) - 1) < 0.05)
        << shown_w << " x " << shown_h << " for " << maxx - minx << " x " << maxy - miny;
  }
}

}  // namespace

int main(int argc, char **argv) {
  return gui_harness::RunTests(argc, argv, {.home = "/tmp/orvanta-extent-test-XXXXXX"});
}
