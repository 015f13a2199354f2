// Fetches one view of a WMS layer through the refresh worker and writes every request's box and
// pixels, for demo_wms_fetch_check.py to compare with what an independent client decodes.
//   usage: mapview_demo_fetch <GetMap base URL> <layer> <output folder>
#include <atomic>
#include <cstdio>
#include <string>

#include "app/core/image_request.h"
#include "app/core/map_stack.h"
#include "tests/app/layer_fixture.h"

// Builds a one-layer stack, lays the requests of a single view, runs all passes on the calling
// thread and then dumps the list. The abort flag stays false, so the run goes to its end. Exit
// code 2 means wrong usage, 1 an output file that would not open or a request without an image, 0
// that every request became ready.
int main(int argc, char **argv) {
  using namespace orvanta;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <url> <layer> <folder>\n", argv[0]);
    return 2;
  }
  // Created outside the block below because the requests are given this pointer: list and stack
  // are gone before the cache is destroyed.
  hv2_wms_cache *cache = hv2_create_wms_cache();
  int failures = 0;
  {
    MapStack stack;
    MapService *service = stack.AddService(new MapService(layer_fixture::ServiceInfo(argv[1], "demo", 4096, "1.3.0")));
    // Viewer tiles of 256 x 128 px over the web-mercator world, view 600 x 300 px off the grid.
    const double r = 40075016.68557849 / 1024;
    stack.PushLayer(new MapLayer(service, [&] {
      orvanta::MapLayerInfo info = layer_fixture::BoxInfo(argv[2], "EPSG:3857",
                                                          {.minx = -20037508.342789244,
                                                           .miny = -20037508.342789244,
                                                           .maxx = 20037508.342789244,
                                                           .maxy = 20037508.342789244},
                                                          "1.3.0");
      info.title = argv[2];
      info.request.tiled = 1;
      info.request.tile_width = 256;
      info.request.tile_height = 128;
      info.geo_bbox = {.minx = -180, .miny = -85, .maxx = 180, .maxy = 85};
      return info;
    }()));
    // The west edge lies about 432.8 px from the world's, no multiple of 256; the east edge ends
    // about 9 px beyond the world's.
    const double minx = -3.1e6, miny = -1.7e6;
    RequestList list;
    AddLayerRequests(list, stack.GetOldest(), cache, nullptr, minx, miny, minx + 600 * r, miny + 300 * r, r, 600, 300);
    std::atomic<bool> abort{false};
    RunRequestPasses(LayerKeysBottomUp(stack.GetOldest()), list, abort);
    const std::string folder = argv[3];
    FILE *index = std::fopen((folder + "/index.txt").c_str(), "w");
    if (index == nullptr) return 1;
    int n = 0;
    for (const auto &req : list) {
      // Written for failed requests too, with a last field of 0, so line n always belongs to
      // req_n.rgba. 17 significant digits bring each double back exactly.
      std::fprintf(index, "%d %.17g %.17g %.17g %.17g %d %d %d %d %d\n", n, req->GetMinX(), req->GetMinY(),
                   req->GetMaxX(), req->GetMaxY(), req->GetWidth(), req->GetHeight(), req->GetPixelX(),
                   req->GetPixelY(), req->IsReady() ? 1 : 0);
      if (req->IsReady()) {
        FILE *out = std::fopen((folder + "/req_" + std::to_string(n) + ".rgba").c_str(), "wb");
        if (out == nullptr) return 1;
        // Raw RGBA without a header: the size stands only in the index. A 256 x 128 image gives
        // 131072 bytes.
        std::fwrite(req->GetRgba(), 4, static_cast<size_t>(req->GetWidth()) * req->GetHeight(), out);
        std::fclose(out);
      } else {
        ++failures;
      }
      ++n;
    }
    std::fclose(index);
  }
  hv2_destroy_wms_cache(cache);
  return failures == 0 ? 0 : 1;
}
