// GetMap and tile requests: cache lookup, download with redirects, decoding, and the
// size check of the RGBA result. Runs on worker threads; the cache is the only shared state.
#include <cstdlib>
#include <cstring>

#include <sqlite3.h>

#include "halvane/codecs/codec_private.h"
#include "halvane/raster/raster.h"
#include "halvane/tiff/tiff.h"
#include "halvane/wms/wms_internal.h"

namespace {

const char *or_empty(const char *s) { return s ? s : ""; }

// An image with more pixels than asked for is refused after decoding anyway; the ceiling
// refuses it before a server's few bytes can make the decoder allocate gigabytes.
hv2_raster *decode_by_code(int code, const unsigned char *bytes, int size, uint64_t max_pixels) {
  switch (code) {
    case HV2_WMS_FORMAT_GIF: return hv2_decode_gif_limited(bytes, size, max_pixels);
    case HV2_WMS_FORMAT_TIFF: return hv2_decode_tiff(bytes, size);
    default: return nullptr;
  }
}

// The image's RGBA pixels, or NULL. PNG and JPEG decode straight to RGBA in one pass (the same
// bytes as their raster converted); the other formats through their raster.
unsigned char *decode_rgba_by_code(int code, const unsigned char *bytes, int size, uint64_t max_pixels,
                                   int *rgba_size) {
  unsigned char *rgba = nullptr;
  *rgba_size = 0;
  if (code == HV2_WMS_FORMAT_PNG) {
    unsigned int w = 0, h = 0;
    return hv2_decode_png_rgba_limited(bytes, size, max_pixels, &w, &h, &rgba, rgba_size) == 0 ? rgba : nullptr;
  }
  if (code == HV2_WMS_FORMAT_JPEG) {
    unsigned int w = 0, h = 0;
    return hv2_decode_jpeg_rgba_limited(bytes, size, max_pixels, &w, &h, &rgba, rgba_size) == 0 ? rgba : nullptr;
  }
  hv2_raster *raster = decode_by_code(code, bytes, size, max_pixels);
  if (!raster) return nullptr;
  const int rc = hv2_convert_raster_to_rgba(raster, &rgba, rgba_size);
  hv2_destroy_raster(raster);
  return rc == 0 ? rgba : nullptr;
}

int code_of_content_type(const char *ct) {
  if (!ct) return HV2_WMS_FORMAT_UNKNOWN;
  if (!std::strcmp(ct, "image/gif")) return HV2_WMS_FORMAT_GIF;
  if (!std::strcmp(ct, "image/png")) return HV2_WMS_FORMAT_PNG;
  if (!std::strcmp(ct, "image/jpeg")) return HV2_WMS_FORMAT_JPEG;
  if (!std::strcmp(ct, "image/tiff")) return HV2_WMS_FORMAT_TIFF;
  return HV2_WMS_FORMAT_UNKNOWN;
}

unsigned char *fetch_image(hv2_wms_cache *cache, const char *url, const char *proxy, int width, int height,
                           int cache_only) {
  if (width <= 0 || height <= 0) return nullptr;
  const uint64_t max_pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  unsigned char *rgba = nullptr;
  int rgba_size = 0;
  unsigned char *bytes = nullptr;
  int size = 0, format = 0;
  if (cache && hv2_find_wms_cached_image(cache, url, &bytes, &size, &format)) {
    rgba = decode_rgba_by_code(format, bytes, size, max_pixels, &rgba_size);
    std::free(bytes);
  } else {
    if (cache_only) return nullptr;
    hv2_wms_buffer headers, body;
    hv2_init_wms_buffer(&headers);
    hv2_init_wms_buffer(&body);
    int status = -1;
    if (!hv2_wms_transfer(url, proxy, 1, &status, &headers, &body)) return nullptr;
    char *ct = hv2_get_content_type_header(&headers);
    int code = code_of_content_type(ct);
    if (code != HV2_WMS_FORMAT_UNKNOWN && !body.error && body.length > 0 &&
        body.length <= static_cast<size_t>(INT32_MAX)) {
      rgba = decode_rgba_by_code(code, body.data, static_cast<int>(body.length), max_pixels, &rgba_size);
      if (rgba && cache) hv2_add_wms_cached_image(cache, url, body.data, static_cast<int>(body.length), ct);
    }
    std::free(ct);
    hv2_reset_wms_buffer(&headers);
    hv2_reset_wms_buffer(&body);
  }
  if (!rgba) return nullptr;
  long long expected = static_cast<long long>(width) * height * 4;
  if (static_cast<long long>(rgba_size) != expected) {
    std::free(rgba);
    return nullptr;
  }
  return rgba;
}

}  // namespace

char *hv2wms::map_request_start(const char *request, const char *url, const char *version, const char *layers,
                                bool query_layers, const char *crs, int swap_axes, double minx, double miny,
                                double maxx, double maxy, int width, int height) {
  url = or_empty(url);
  version = or_empty(version);
  layers = or_empty(layers);
  const char *key = std::strcmp(version, "1.3.0") >= 0 ? "CRS" : "SRS";
  double a = minx, b = miny, c = maxx, d = maxy;
  if (swap_axes) {
    a = miny;
    b = minx;
    c = maxy;
    d = maxx;
  }
  return sqlite3_mprintf("%s%sSERVICE=WMS&REQUEST=%s&VERSION=%s&LAYERS=%s%s%s&%s=%s&BBOX=%1.6f,%1.6f,%1.6f,%1.6f"
                         "&WIDTH=%d&HEIGHT=%d",
                         url, std::strchr(url, '?') ? "" : "?", request, version, layers,
                         query_layers ? "&QUERY_LAYERS=" : "", query_layers ? layers : "", key, or_empty(crs), a, b,
                         c, d, width, height);
}

extern "C" {

char *hv2_build_wms_map_url(const char *url, const char *version, const char *layers, const char *crs,
                            int swap_axes, double minx, double miny, double maxx, double maxy, int width,
                            int height, const char *styles, const char *format, int opaque) {
  char *start = hv2wms::map_request_start("GetMap", url, version, layers, false, crs, swap_axes, minx, miny, maxx,
                                          maxy, width, height);
  if (!start) return nullptr;
  return sqlite3_mprintf("%z&STYLES=%s&FORMAT=%s&TRANSPARENT=%s&BGCOLOR=0xFFFFFF", start, or_empty(styles),
                         or_empty(format), opaque ? "FALSE" : "TRUE");
}

unsigned char *hv2_get_wms_map(hv2_wms_cache *cache, const char *url, const char *proxy, const char *version,
                               const char *layers, const char *crs, int swap_axes, double minx, double miny,
                               double maxx, double maxy, int width, int height, const char *styles,
                               const char *format, int opaque, int cache_only, char **error) {
  if (error) *error = nullptr;
  if (cache_only && !cache) return nullptr;
  char *request = hv2_build_wms_map_url(url, version, layers, crs, swap_axes, minx, miny, maxx, maxy, width, height,
                                        styles, format, opaque);
  if (!request) return nullptr;
  unsigned char *out = nullptr;
  try {
    out = fetch_image(cache, request, proxy, width, height, cache_only);
  } catch (...) {
    out = nullptr;
  }
  sqlite3_free(request);
  return out;
}

unsigned char *hv2_get_wms_tile(hv2_wms_cache *cache, const char *tile_url, const char *proxy, int width, int height,
                                int cache_only, char **error) {
  if (error) *error = nullptr;
  if (cache_only && !cache) return nullptr;
  if (!tile_url) return nullptr;
  try {
    return fetch_image(cache, tile_url, proxy, width, height, cache_only);
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
