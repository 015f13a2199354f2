// A program that uses the libraries as the viewer does, built against an installed prefix (with
// pkg-config or the CMake package) as C++11: it reads a WMS server's capabilities, builds a GetMap
// request from them, fetches the image with the many-images fetcher, draws it onto a graphics
// context, writes it as a TIFF with a world file, and reprojects the map's corner with Quorvex.
//
// Usage: viewer_client SERVICE_URL WORK_DIR   (the server answers GetCapabilities and GetMap)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sqlite3.h>

#include "halvane/halvane.h"
#include "halvane/wms/wms_fetch_many.h"
#include "quorvex/quorvex.h"

namespace {

// Runs a map viewer's chain of library calls, each step feeding the next: the catalogue gives the
// layer name and address, these give the image URL, and the fetched pixels pass through a graphics
// context into a TIFF. The fetch reports through callbacks that fill a Fetched. Each check goes
// through expect(), which prints it and counts a failure without stopping, so one run can show
// several; a missing catalogue ends the run early. The exit code is 0 when all checks held, 1 when
// one failed and 2 for wrong arguments.
int failures = 0;

void expect(bool ok, const char *what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++failures;
}

// Reaches the callbacks as their context pointer. The pixels stored here become main's to give
// back, which it does with hv2_wms_recycle_rgba.
struct Fetched {
  unsigned char *rgba = nullptr;
  std::string reason;
};

void on_image(const hv2_wms_fetch_item *, unsigned char *rgba, void *context) {
  static_cast<Fetched *>(context)->rgba = rgba;
}

void on_failure(const hv2_wms_fetch_item *, const char *reason, int, void *context) {
  // A null reason becomes an empty string, since std::string cannot be assigned from a null
  // pointer. The text is copied, so it can be printed after the fetch returns.
  static_cast<Fetched *>(context)->reason = reason != nullptr ? reason : "";
}

int never_abort(void *) { return 0; }

// Opening for reading is the test, so a file that exists but cannot be read counts as absent.
bool file_exists(const std::string &path) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: viewer_client SERVICE_URL WORK_DIR\n");
    return 2;
  }
  const std::string service = argv[1];
  const std::string work = argv[2];
  const int width = 8;
  const int height = 6;

  hv2_wms_cache *cache = hv2_create_wms_cache();
  hv2_wms_request_options options;
  hv2_init_wms_request_options(&options);
  char *error = nullptr;
  hv2_wms_catalog *catalog = hv2_create_wms_catalog_ex(cache,
                                                       (service + "?SERVICE=WMS&REQUEST=GetCapabilities").c_str(),
                                                       nullptr, &options, &error);
  expect(catalog != nullptr, "the capabilities are read from the server");
  // Every later request needs the catalogue, so the run stops here and frees what exists so far:
  // the error text and the cache.
  if (catalog == nullptr) {
    std::printf("     %s\n", error != nullptr ? error : "(no reason)");
    std::free(error);
    hv2_destroy_wms_cache(cache);
    return 1;
  }
  hv2_wms_layer *root = hv2_get_wms_layer(catalog, 0);
  // Takes the root's first child, or the root itself when it has no children. A null root leaves
  // layer null, and name with it; the fallbacks below then let the request still be built.
  hv2_wms_layer *layer =
      root != nullptr && hv2_get_wms_layer_children_count(root) > 0 ? hv2_get_wms_layer_child(root, 0) : root;
  const char *name = layer != nullptr ? hv2_get_wms_layer_name(layer) : nullptr;
  expect(name != nullptr && std::strcmp(name, "relief") == 0, "the catalogue names the layer");
  const char *getmap = hv2_get_wms_url_get_map_get(catalog);
  expect(getmap != nullptr, "the catalogue gives the GetMap address");

  // The box 5 to 9 by 45 to 48 over 8 by 6 pixels gives 4 / 8 = 3 / 6 = 0.5 degrees a pixel, the
  // resolution handed to the TIFF destination below.
  char *url = hv2_build_wms_map_url(getmap != nullptr ? getmap : service.c_str(), hv2_get_wms_version(catalog),
                                    name != nullptr ? name : "relief", "EPSG:4326", 1, 5.0, 45.0, 9.0, 48.0, width,
                                    height, "", "image/png", 1);
  expect(url != nullptr && std::strstr(url, "REQUEST=GetMap") != nullptr, "a GetMap request is built");

  hv2_wms_fetch_session *session = hv2_create_wms_fetch_session(2);
  hv2_set_wms_fetch_session_options(session, &options);
  hv2_wms_fetch_item item;
  // The item only points at url, which is therefore freed after the session is gone.
  item.url = url;
  item.width = width;
  item.height = height;
  item.user = nullptr;
  Fetched fetched;
  const int got =
      hv2_wms_fetch_many_ex(session, cache, nullptr, &item, 1, 0, on_image, on_failure, never_abort, &fetched);
  expect(got == 1 && fetched.rgba != nullptr, "the fetcher brings the image");
  if (!fetched.reason.empty()) std::printf("     %s\n", fetched.reason.c_str());
  expect(hv2_get_wms_fetch_session_connections(session) >= 1, "the session counts its connection");
  hv2_destroy_wms_fetch_session(session);

  if (fetched.rgba != nullptr) {
    expect(fetched.rgba[0] == 200 && fetched.rgba[1] == 40 && fetched.rgba[2] == 10 && fetched.rgba[3] == 255,
           "the image's first pixel is the server's colour");
    // The view draws the image onto its context and reads the pixels back for export.
    hv2_graphics_context *context = hv2_create_graphics_context(width, height);
    // The bitmap takes over this malloc block of 8 * 6 * 4 = 192 bytes, so it gets a copy and the
    // fetched buffer goes back to its own library. If no bitmap is made, the block is still ours
    // and is freed below.
    unsigned char *copy = static_cast<unsigned char *>(std::malloc(width * height * 4));
    std::memcpy(copy, fetched.rgba, width * height * 4);
    hv2_wms_recycle_rgba(fetched.rgba);
    hv2_graphics_bitmap *bitmap = hv2_create_bitmap(copy, width, height);
    expect(bitmap != nullptr && hv2_draw_bitmap(context, bitmap, 0, 0) == 1, "the image is drawn");
    if (bitmap == nullptr) std::free(copy);
    hv2_destroy_bitmap(bitmap);
    // This array is the caller's own: it is read after the context is destroyed and released with
    // std::free.
    unsigned char *rgb = hv2_get_graphics_context_rgb_array(context);
    expect(rgb != nullptr && rgb[0] == 200 && rgb[1] == 40 && rgb[2] == 10, "the context holds the image");
    hv2_destroy_graphics_context(context);

    const std::string path = work + "/map.tif";
    hv2_tiff_destination *dest = hv2_create_tiff_worldfile_destination(path.c_str(), width, height, HV2_SAMPLE_UINT8,
                                                                       HV2_PIXEL_RGB, 3, nullptr, HV2_COMPRESSION_NONE,
                                                                       0, 0, 4326, 5.0, 45.0, 9.0, 48.0, 0.5, 0.5);
    expect(dest != nullptr, "a TIFF destination is made");
    if (dest != nullptr && rgb != nullptr) {
      // A raster that is made owns rgb and releases it when destroyed; if none is made, rgb is
      // freed here. Either way rgb is then cleared, so the std::free after this block does not
      // release it twice.
      hv2_raster *raster = hv2_create_raster(width, height, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, rgb, width * height * 3,
                                             nullptr, nullptr, 0, nullptr);
      if (raster == nullptr) std::free(rgb);
      rgb = nullptr;
      expect(raster != nullptr && hv2_write_tiff_scanlines(dest, raster, 0) == 0, "the pixels are written");
      hv2_destroy_raster(raster);
      expect(hv2_write_tiff_worldfile(dest) == 0, "the world file is written");
      expect(hv2_finish_tiff_destination(dest) == 0, "the TIFF is finished");
      expect(file_exists(path) && file_exists(work + "/map.tfw"), "the TIFF and its world file exist");
    }
    std::free(rgb);
    hv2_destroy_tiff_destination(dest);
  }
  // The URL is released with SQLite's allocator, not with std::free like the pixel arrays.
  sqlite3_free(url);
  hv2_destroy_wms_catalog(catalog);
  hv2_destroy_wms_cache(cache);

  // The identify tool's reprojection of a map point.
  veskGeomColl *point = veskAllocGeomColl();
  veskAddPointToGeomColl(point, 7.0, 46.0);
  veskGeomColl *moved = veskTransform(point, "+proj=longlat +datum=WGS84 +no_defs",
                                      "+proj=merc +a=6378137 +b=6378137 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m +no_defs");
  // On this sphere, x is the radius times the longitude in radians: 6378137 * 7 * pi / 180 is
  // about 779236.435, within the 0.01 allowed.
  expect(moved != nullptr && moved->FirstPoint != nullptr && std::fabs(moved->FirstPoint->X - 779236.43) < 0.01,
         "the point is reprojected");
  veskFreeGeomColl(moved);
  veskFreeGeomColl(point);
  return failures == 0 ? 0 : 1;
}
