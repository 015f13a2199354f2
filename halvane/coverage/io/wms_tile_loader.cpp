// Filling a coverage from a WMS server: every image the caller fetched (one coverage tile each)
// becomes a raster of the coverage's kind, is encoded into the tile blob pair and stored as a
// tile of one section whose file path is "WMS Service". Also a small rectangle list and a test
// for a one-point geometry.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "halvane/coverage/coverage.h"
#include "halvane/raster/call_report_internal.h"
#include "halvane/raster/raster_internal.h"
#include "halvane/raster/test_fault.h"

namespace {

// Handles one image. The first call also registers the section and creates the statistics, which
// later calls reuse through the caller's pointers. Returns 0 on failure; the image is left for
// hv2_load_wms_tile to free.
int load_wms_tile(hv2_wms_tile_loader *r, int *first_tile, hv2_raster_statistics **statistics, int64_t *section_id) {
  double horz_res = 0, vert_res = 0;
  if (hv2_get_coverage_resolution(r->coverage, &horz_res, &vert_res) != 0) return 0;
  // The flag is cleared before the setup is attempted, so a failed section insert is not retried:
  // while *statistics is still null, the entry point turns down every later call.
  if (*first_tile != 0) {
    *first_tile = 0;
    // The insert calls report success as 1, while the coverage getters and the encoder report it
    // as 0, so the tests here cannot be written alike.
    if (hv2_insert_section(r->handle, "WMS Service", r->section_name, r->srid, static_cast<int>(r->section_width),
                           static_cast<int>(r->section_height), r->section_minx, r->section_miny, r->section_maxx,
                           r->section_maxy, r->section_insert, section_id) != 1)
      return 0;
    *statistics = hv2_create_raster_statistics(r->sample_type, r->num_bands);
    if (*statistics == nullptr) return 0;
    // The coverage's own sample type: 1-, 2- and 4-bit tiles cannot be decoded at the reduced
    // scales, so those resolutions are not offered for them.
    unsigned char sample = HV2_SAMPLE_UNKNOWN, pixel = 0, bands = 0;
    if (hv2_get_coverage_type(r->coverage, &sample, &pixel, &bands) != 0) return 0;
    if (hv2_insert_section_levels(r->handle, horz_res, vert_res, 1.0, sample, r->level_insert) != 1) return 0;
  }
  // The raster holds its own converted copy of the pixels, so destroying it leaves r->image
  // untouched.
  hv2_raster *raster = hv2_raster_from_wms_tile(r->coverage, r->image);
  if (raster == nullptr) {
    hv2msg::error("ERROR: unable to get a WMS tile\n");
    return 0;
  }
  unsigned char *odd = nullptr, *even = nullptr;
  int odd_size = 0, even_size = 0;
  const int encoded = hv2_raster_encode(raster, r->compression, &odd, &odd_size, &even, &even_size, 100, 1);
  // Released before the result is tested, so the failure path needs no cleanup of its own.
  hv2_destroy_raster(raster);
  if (encoded != 0) {
    hv2msg::error("ERROR: unable to encode a WMS tile\n");
    return 0;
  }
  // The writer takes over both blobs whatever its result.
  return hv2_insert_wms_tile(r->handle, odd, odd_size, even, even_size, *section_id, r->srid, r->x_res, r->y_res,
                             r->tile_width, r->tile_height, r->section_miny, r->section_maxx, r->tile_minx,
                             r->tile_maxy, nullptr, r->no_data, r->tile_insert, r->tile_data_insert, *statistics);
}

}  // namespace

extern "C" {

// Consumes loader->image on success and failure alike; only a null loader returns earlier. The
// caller must therefore set a new image before each call.
int hv2_load_wms_tile(hv2_wms_tile_loader *loader, int *first_tile, hv2_raster_statistics **statistics,
                      int64_t *section_id) {
  if (loader == nullptr) return 0;
  int rc = 0;
  // A first tile may arrive without statistics because they are created on the way; a later tile
  // must bring those from the first call.
  if (first_tile != nullptr && statistics != nullptr && section_id != nullptr && loader->coverage != nullptr &&
      (*first_tile != 0 || *statistics != nullptr)) {
    // Callers use C linkage, so an exception must end here and become a 0 result.
    try {
      hv2::faultPoint("hv2_load_wms_tile");
      rc = load_wms_tile(loader, first_tile, statistics, section_id);
    } catch (...) {
      hv2_call_exception("hv2_load_wms_tile");
      rc = 0;
    }
  }
  std::free(loader->image);
  // Cleared so that the caller cannot free or reuse the released buffer.
  loader->image = nullptr;
  return rc;
}

// The image carries no length: it must hold tile width x height pixels, at 3 bytes each for RGB
// and 4 bytes each for grayscale or monochrome.
hv2_raster *hv2_raster_from_wms_tile(const hv2_coverage *coverage, const unsigned char *image) {
  if (coverage == nullptr || image == nullptr) return nullptr;
  unsigned char sample = 0, pixel = 0, bands = 0;
  unsigned int tw = 0, th = 0;
  if (hv2_get_coverage_type(coverage, &sample, &pixel, &bands) != 0 ||
      hv2_get_coverage_tile_size(coverage, &tw, &th) != 0)
    return nullptr;
  const size_t pixels = static_cast<size_t>(tw) * th;
  // Stays 0 for any other pair of pixel type and band count, such as RGB with 4 bands, and is then
  // refused below.
  size_t size = 0;
  if (pixel == HV2_PIXEL_RGB && bands == 3)
    size = pixels * 3;
  else if ((pixel == HV2_PIXEL_GRAYSCALE || pixel == HV2_PIXEL_MONOCHROME) && bands == 1)
    size = pixels;
  // Also refuses an empty tile, and keeps the later cast to int from overflowing. A 256 x 256 RGB
  // tile needs 196608 bytes.
  if (size == 0 || size > INT32_MAX) return nullptr;
  auto *buf = static_cast<unsigned char *>(std::malloc(size));
  if (buf == nullptr) return nullptr;
  if (pixel == HV2_PIXEL_RGB) {
    for (size_t i = 0; i < size; i++) buf[i] = image[i];
  } else if (pixel == HV2_PIXEL_GRAYSCALE) {
    // Takes the first byte of each 4-byte pixel: pixel 2 reads image[8].
    for (size_t i = 0; i < pixels; i++) buf[i] = image[i * 4];
  } else {
    // Only a first byte of exactly 255 becomes 0; 254 already becomes 1.
    for (size_t i = 0; i < pixels; i++) buf[i] = image[i * 4] == 255 ? 0 : 1;
  }
  hv2_raster *raster =
      hv2_create_raster(tw, th, sample, pixel, bands, buf, static_cast<int>(size), nullptr, nullptr, 0, nullptr);
  // Once created, the raster owns buf, so it is freed here only on failure.
  if (raster == nullptr) std::free(buf);
  return raster;
}

hv2_rect_list *hv2_create_rect_list(void) {
  auto *list = static_cast<hv2_rect_list *>(std::malloc(sizeof(hv2_rect_list)));
  if (list == nullptr) return nullptr;
  list->first = list->last = nullptr;
  return list;
}

// Appends at the tail, keeping insertion order. If memory runs out the list stays as it was, and
// the caller gets no signal.
void hv2_add_rect_to_list(hv2_rect_list *list, double minx, double miny, double maxx, double maxy) {
  if (list == nullptr) return;
  auto *item = static_cast<hv2_rect *>(std::malloc(sizeof(hv2_rect)));
  if (item == nullptr) return;
  *item = hv2_rect{0, 0, minx, miny, maxx, maxy, nullptr};
  // last is null only while the list is empty, and then the new item becomes first as well.
  if (list->last != nullptr)
    list->last->next = item;
  else
    list->first = item;
  list->last = item;
}

void hv2_destroy_rect_list(hv2_rect_list *list) {
  if (list == nullptr) return;
  for (hv2_rect *r = list->first; r != nullptr;) {
    // Read before the free, since r cannot be touched afterwards.
    hv2_rect *next = r->next;
    std::free(r);
    r = next;
  }
  std::free(list);
}

int hv2_is_single_point(const veskGeomColl *geometry) {
  if (geometry == nullptr) return 0;
  int points = 0, lines = 0, polygons = 0;
  for (const veskPoint *p = geometry->FirstPoint; p != nullptr; p = p->Next) points++;
  for (const veskLinestring *l = geometry->FirstLinestring; l != nullptr; l = l->Next) lines++;
  for (const veskPolygon *g = geometry->FirstPolygon; g != nullptr; g = g->Next) polygons++;
  // A point plus a line gives 0, as do two points or an empty geometry.
  return points == 1 && lines == 0 && polygons == 0 ? 1 : 0;
}

}  // extern "C"
