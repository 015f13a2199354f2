// Our side of the refresh benchmark (bench_refresh.py runs it on a private X display): a view of
// one WMS layer, drawn whole or as viewer tiles of 256 px, either by the refresh machinery alone
// (grid, worker passes, decoding, planes) or by the real map view in the main window, timed
// until the finished map is on the screen.
//   usage: refresh_driver urls      <GetMap base> <layer> <width> <height> <whole|tiles>
//          refresh_driver layout    <GetMap base> <layer> <width> <height> <whole|tiles> [zoomed]
//          refresh_driver machinery <GetMap base> <layer> <width> <height> <whole|tiles> <cold|warm> <reps>
//          refresh_driver view      <GetMap base> <layer> <width> <height> <whole|tiles> <cold|warm|zoomed> <reps>
//                                   [out]
// "zoomed" is warm, with every image drawn anew: the view is at the layer's extent and each
// run refreshes it zoomed in twice (at the scale half the extent's), every image of both
// views already in the cache; "layout zoomed" prints the zoomed view's requests.
// "view cold" times the process's first refresh, from the layer's joining the map to the map on
// the screen, with an empty cache.
// "urls" prints the machinery's request URLs, one a line; "layout" the view's, each line
// "x y url" with the pixel the image's top-left corner lands on, in drawing order. The others
// print one line of milliseconds per run; "view" with `out` writes the map picture as it
// stands after the last run (the client area, binary PPM).
#include <wx/evtloop.h>
#include <wx/wx.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "app/core/image_request.h"
#include "app/core/map_stack.h"
#include "app/ui/frame.h"
#include "app/ui/map_view.h"

namespace {

using namespace orvanta;
using Clock = std::chrono::steady_clock;

// Web Mercator at zoom 4 for 256-px tiles: the relief cache has that level.
constexpr double kRatio = 40075016.68557849 / (256.0 * 16.0);

struct Setup {
  std::string mode, base, layer, out;
  int width = 0, height = 0;
  bool tiles = false, warm = false, zoomed = false;
  int reps = 1;
};

MapService *MakeService(const std::string &base) {
  return new MapService([&] {
    orvanta::MapServiceInfo info;
    info.version = "1.1.1";
    info.name = "WMS";
    info.title = "bench";
    info.url_map_get = base.c_str();
    info.max_width = 8192;
    info.max_height = 8192;
    return info;
  }());
}

// A layer whose box is exactly the view, centred on (0, 0), so the full extent shows it at kRatio.
MapLayer *MakeLayer(MapService *service, const Setup &s) {
  const double w = s.width * kRatio, h = s.height * kRatio;
  return new MapLayer(service, [&] {
    orvanta::MapLayerInfo info;
    info.name = s.layer.c_str();
    info.title = s.layer.c_str();
    info.request.tiled = s.tiles ? 1 : 0;
    info.request.tile_width = 256;
    info.request.tile_height = 256;
    info.request.opaque = 1;
    info.request.version = "1.1.1";
    info.request.format = "image/png";
    info.request.crs = "EPSG:3857";
    info.request.bbox = {.minx = -w / 2, .miny = -h / 2, .maxx = w / 2, .maxy = h / 2};
    info.geo_bbox = {.minx = -180, .miny = -85, .maxx = 180, .maxy = 85};
    info.min_scale_denominator = DBL_MAX;
    info.max_scale_denominator = DBL_MAX;
    return info;
  }());
}

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

int RunMachinery(const Setup &s, bool list_only) {
  hv2_wms_cache *cache = hv2_create_wms_cache();
  hv2_set_wms_cache_max_size(cache, 256 * 1024 * 1024);
  MapStack stack;
  MapService *service = stack.AddService(MakeService(s.base));
  stack.PushLayer(MakeLayer(service, s));
  const double w = s.width * kRatio, h = s.height * kRatio;
  RequestOptions options;
  options.for_view = true;
  const auto run = [&](bool print) {
    RequestList list;
    AddLayerRequests(list, stack.GetOldest(), cache, nullptr, -w / 2, -h / 2, w / 2, h / 2, kRatio, s.width, s.height,
                     options);
    if (print) {
      for (const auto &r : list) std::printf("%s\n", r->BuildUrl().c_str());
      return 0;
    }
    std::atomic<bool> cancel{false};
    RunRequestPasses(LayerKeysBottomUp(stack.GetOldest()), list, cancel);
    int missing = 0;
    for (const auto &r : list) missing += r->IsReady() ? 0 : 1;
    return missing;
  };
  if (list_only) {
    run(true);
    hv2_destroy_wms_cache(cache);
    return 0;
  }
  int failures = 0;
  if (s.warm) failures += run(false);
  for (int i = 0; i < s.reps; ++i) {
    if (!s.warm) hv2_reset_wms_cache(cache);
    const auto t0 = Clock::now();
    failures += run(false);
    std::printf("%.2f\n", Ms(t0, Clock::now()));
  }
  hv2_destroy_wms_cache(cache);
  return failures == 0 ? 0 : 1;
}

void Pump() {
  wxTheApp->ProcessPendingEvents();
  wxTheApp->Yield(true);
}

class DriverApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

// The client area of the map picture as binary PPM.
bool WritePicture(MyMapView *view, const std::string &path) {
  const wxImage picture = view->GetMapBitmap()
                              .GetSubBitmap(wxRect(0, 0, view->GetRefreshWidth(), view->GetRefreshHeight()))
                              .ConvertToImage();
  if (!picture.IsOk()) return false;
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << picture.GetWidth() << " " << picture.GetHeight() << "\n255\n";
  out.write(reinterpret_cast<const char *>(picture.GetData()),
            static_cast<std::streamsize>(picture.GetWidth()) * picture.GetHeight() * 3);
  return static_cast<bool>(out);
}

int RunView(const Setup &s, int argc, char **argv) {
  wxApp::SetInstance(new DriverApp);
  if (!wxEntryStart(argc, argv)) return 1;
  wxTheApp->CallOnInit();
  int rc = 0;
  {
    auto *frame = new MyFrame("Orvanta", wxPoint(0, 0), wxSize(800, 600));
    frame->Show(true);
    wxTheApp->SetTopWindow(frame);
    frame->CreateDatabase();
    MyMapView *view = frame->GetMapView();
    hv2_set_wms_cache_max_size(frame->GetWmsCache(), 256 * 1024 * 1024);
    // The frame shows its bars once it is on the screen; sized after that.
    for (int i = 0; i < 500 && !(frame->GetToolBar() != nullptr && frame->GetToolBar()->IsShown()); ++i) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Grow the frame until the map view's client area is the size asked for.
    for (int i = 0; i < 20; ++i) {
      Pump();
      const wxSize c = view->GetClientSize();
      if (c.GetWidth() == s.width && c.GetHeight() == s.height) break;
      const wxSize f = frame->GetSize();
      frame->SetSize(f.GetWidth() + s.width - c.GetWidth(), f.GetHeight() + s.height - c.GetHeight());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const wxSize c = view->GetClientSize();
    if (c.GetWidth() != s.width || c.GetHeight() != s.height) {
      std::fprintf(stderr, "view is %dx%d, not %dx%d (screen too small?)\n", c.GetWidth(), c.GetHeight(), s.width,
                   s.height);
      rc = 1;
    } else {
      // A cold run starts from nothing: its clock starts as the layer joins the map (which
      // starts the first refresh of the process).
      const bool from_nothing = s.mode == "view" && !s.warm;
      const auto t_add = Clock::now();
      MapService *service = view->AddService(std::unique_ptr<MapService>(MakeService(s.base)));
      MapLayer *layer = view->AddLayer(std::unique_ptr<MapLayer>(MakeLayer(service, s))) ? view->GetNewestLayer()
                                                                                         : nullptr;
      // The map is on the screen once the view has painted what it asked to repaint and the
      // X server has done the drawing it was sent (reading a pixel back waits for that).
      const auto on_screen = [view] {
        view->Update();
        wxClientDC window(view);
        wxBitmap one(1, 1);
        wxMemoryDC pixel(one);
        pixel.Blit(0, 0, 1, 1, &window, 0, 0);
      };
      // The refresh ends with the worker's last event: the wait blocks in the toolkit's loop
      // until events come, as the viewer's main loop does, rather than sleeping between looks.
      const auto wait = [view, &on_screen] {
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        while (view->IsRefreshRunning()) {
          wxTheApp->ProcessPendingEvents();
          if (!view->IsRefreshRunning()) break;
          loop.DispatchTimeout(5);
        }
        on_screen();
      };
      const int extent_scale = view->GetCurrentScale();
      const auto zoom_in = [&] { view->SetUserScale(extent_scale / 2); };
      const auto back = [&] {
        view->ZoomFullExtent();
        wait();
      };
      // A view that drew no image measured nothing: every image must have come. The picture
      // then goes to the file asked for, if any.
      const auto check_drawn = [&] {
        const std::string failure = layer != nullptr ? view->GetMapModel().GetLayerError(layer) : "no layer";
        if (!failure.empty()) {
          std::fprintf(stderr, "the view lacks images: %s\n", failure.c_str());
          rc = 1;
        }
        if (!s.out.empty() && !WritePicture(view, s.out)) rc = 1;
      };
      if (s.mode == "layout") {
        if (s.zoomed) {
          wait();
          zoom_in();
        }
        // The requests of the refresh just started, as the view laid them.
        for (const auto &r : view->GetRequests())
          std::printf("%d %d %s\n", r->GetPixelX(), r->GetPixelY(), r->BuildUrl().c_str());
        wait();
      } else if (from_nothing) {
        wait();
        std::printf("%.2f\n", Ms(t_add, Clock::now()));
        std::fflush(stdout);
        check_drawn();
      } else {
        wait();  // the first refresh: fills the cache for the warm runs
        if (s.zoomed) {
          zoom_in();
          wait();  // and those of the zoomed view
          back();
        }
        for (int i = 0; i < s.reps; ++i) {
          if (!s.warm) hv2_reset_wms_cache(frame->GetWmsCache());
          if (s.zoomed && i > 0) back();
          Pump();
          on_screen();  // nothing of an earlier refresh is left to draw in the time taken
          const auto t0 = Clock::now();
          if (s.zoomed)
            zoom_in();
          else
            view->RefreshMap();
          wait();
          std::printf("%.2f\n", Ms(t0, Clock::now()));
          std::fflush(stdout);
        }
        check_drawn();
      }
    }
    frame->Destroy();
    for (int i = 0; i < 5; ++i) wxTheApp->ProcessIdle();
  }
  wxEntryCleanup();
  return rc;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 7) {
    std::fprintf(
        stderr,
        "usage: %s urls|layout|machinery|view <base> <layer> <width> <height> <whole|tiles> [cold|warm reps [out]]\n",
        argv[0]);
    return 2;
  }
  Setup s;
  s.mode = argv[1];
  s.base = argv[2];
  s.layer = argv[3];
  s.width = std::atoi(argv[4]);
  s.height = std::atoi(argv[5]);
  s.tiles = std::string(argv[6]) == "tiles";
  if (argc >= 8) s.zoomed = std::string(argv[7]) == "zoomed";
  if (argc >= 9) {
    s.warm = std::string(argv[7]) == "warm" || s.zoomed;
    s.reps = std::atoi(argv[8]);
  }
  if (argc >= 10) s.out = argv[9];
  if (s.width <= 0 || s.height <= 0 || s.reps <= 0) return 2;
  if (s.mode == "urls") return RunMachinery(s, true);
  if (s.mode == "machinery") return RunMachinery(s, false);
  if (s.mode == "view" || s.mode == "layout") return RunView(s, argc, argv);
  return 2;
}
