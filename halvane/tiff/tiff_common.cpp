// TIFF handlers, tag and compression mappings, the spatial_ref_sys lookup and GeoTIFF keys.
#include <geo_normalize.h>
#include <geotiff.h>
#include <geovalues.h>
#include <sqlite3.h>
#include <xtiffio.h>

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "halvane/compression/codec_table.h"
#include "halvane/raster/call_report_internal.h"
#include "halvane/raster/text_copy.h"
#include "halvane/tiff/tiff_internal.h"

namespace halvane::tiff {

namespace {

tsize_t read_proc(thandle_t h, tdata_t data, tsize_t n) { return hv2_memory_tiff_read(h, data, n); }
tsize_t write_proc(thandle_t h, tdata_t data, tsize_t n) { return hv2_memory_tiff_write(h, data, n); }
tsize_t refuse_write_proc(thandle_t, tdata_t, tsize_t) { return -1; }
toff_t seek_proc(thandle_t h, toff_t off, int whence) { return hv2_memory_tiff_seek(h, off, whence); }
int close_proc(thandle_t h) { return hv2_memory_tiff_close(h); }
toff_t size_proc(thandle_t h) { return hv2_memory_tiff_size(h); }
int map_proc(thandle_t h, tdata_t *base, toff_t *size) {
  return hv2_memory_tiff_map(h, base, reinterpret_cast<uint64_t *>(size));
}
void unmap_proc(thandle_t h, tdata_t base, toff_t size) { hv2_memory_tiff_unmap(h, base, size); }
// A stream being decoded is its bytes already: libtiff reads them in place, as it reads a file
// it maps (and words its errors as for one).
int map_bytes_proc(thandle_t h, tdata_t *base, toff_t *size) {
  auto *s = static_cast<hv2_memory_tiff *>(h);
  if (s == nullptr || s->buffer == nullptr || s->size == 0 || s->size > s->allocated) return 0;
  *base = s->buffer;
  *size = s->size;
  return 1;
}
void unmap_bytes_proc(thandle_t, tdata_t, toff_t) {}

thread_local std::string reason, libtiff_error;

void vset_reason(const char *format, std::va_list args) {
  if (!reason.empty()) return;  // the first cause is the one to report
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  try {
    reason = text;
  } catch (const std::bad_alloc &) {
    // No memory for the reason: the call's failing result still tells that it failed.
  }
}

// libtiff's errors, in its own words ("module: message"): each goes to the thread's message
// sink, the reason of the public call under way, and the first is kept as the reason of the
// file read under way.
void keep_error(const char *module, const char *format, std::va_list args) {
  char text[480];
  std::vsnprintf(text, sizeof text, format, args);
  // Called from inside libtiff's C code: nothing may be thrown through it.
  try {
    const std::string line = std::string(module != nullptr ? module : "?") + ": " + text;
    hv2_call_message(line.c_str());
    if (libtiff_error.empty()) libtiff_error = line;
  } catch (...) {
  }
}

}  // namespace

void clear_reason() {
  reason.clear();
  libtiff_error.clear();
}

void set_reason(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  vset_reason(format, args);
  va_end(args);
}

const std::string &last_reason() { return reason; }

const std::string &last_libtiff_error() { return libtiff_error; }

void install_quiet_handlers() {
  static std::once_flag once;
  std::call_once(once, [] { XTIFFInitialize(); });
}

namespace {

int keep_handle_error(TIFF *, void *, const char *module, const char *format, va_list args) {
  keep_error(module, format, args);
  return 1;  // handled: the process-wide handlers (the program's) hear nothing of it
}
int drop_handle_warning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// The open options that give a TIFF the handlers above; libtiff copies them at the open.
struct QuietOptions {
  TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
  QuietOptions() {
    if (options == nullptr) return;
    TIFFOpenOptionsSetErrorHandlerExtR(options, keep_handle_error, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, drop_handle_warning, nullptr);
  }
  ~QuietOptions() { TIFFOpenOptionsFree(options); }
  QuietOptions(const QuietOptions &) = delete;
  QuietOptions &operator=(const QuietOptions &) = delete;
};

}  // namespace

TIFF *open_file(const char *path, const char *mode) {
  install_quiet_handlers();
  QuietOptions quiet;
  if (quiet.options == nullptr) {
    set_reason("no memory to open the TIFF");
    return nullptr;
  }
  return TIFFOpenExt(path, mode, quiet.options);
}

TIFF *open_memory(hv2_memory_tiff *stream, const char *mode, bool geotiff) {
  // The tag extender makes every open a GeoTIFF one: `geotiff` asks for nothing more.
  (void)geotiff;
  install_quiet_handlers();
  QuietOptions quiet;
  if (quiet.options == nullptr) {
    hv2_call_message("no memory to open the TIFF");
    return nullptr;
  }
  const bool writing = mode[0] == 'w';
  // The name libtiff gives a file in its messages.
  static const char kName[] = "in-memory TIFF";
  TIFFMapFileProc map = writing ? map_proc : map_bytes_proc;
  TIFFUnmapFileProc unmap = writing ? unmap_proc : unmap_bytes_proc;
  return TIFFClientOpenExt(kName, mode, stream, read_proc, writing ? write_proc : refuse_write_proc, seek_proc,
                           close_proc, size_proc, map, unmap, quiet.options);
}

bool types_from_tags(uint16_t f, uint16_t s, uint16_t p, uint16_t b, TagTypes *out) {
  if (f == 1 && s == 1 && p < 2 && b == 1) {
    *out = {HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, HV2_PIXEL_MONOCHROME, 1};
    return true;
  }
  if (f == 1 && s == 1 && p < 2 && (b == 2 || b == 4 || b == 8 || b == 16)) {
    const unsigned char st = b == 2   ? HV2_SAMPLE_2_BIT
                             : b == 4 ? HV2_SAMPLE_4_BIT
                             : b == 8 ? HV2_SAMPLE_UINT8
                                      : HV2_SAMPLE_UINT16;
    *out = {st, HV2_PIXEL_GRAYSCALE, b <= 4 ? (unsigned char)HV2_PIXEL_GRAYSCALE : (unsigned char)HV2_PIXEL_DATAGRID,
            1};
    return true;
  }
  if (f == 1 && s == 1 && p == 3 && (b == 1 || b == 2 || b == 4 || b == 8)) {
    const unsigned char st = b == 1   ? HV2_SAMPLE_1_BIT
                             : b == 2 ? HV2_SAMPLE_2_BIT
                             : b == 4 ? HV2_SAMPLE_4_BIT
                                      : HV2_SAMPLE_UINT8;
    *out = {st, HV2_PIXEL_PALETTE, HV2_PIXEL_PALETTE, 1};
    return true;
  }
  if (f == 1 && s == 3 && p == 2 && (b == 8 || b == 16)) {
    *out = {b == 8 ? (unsigned char)HV2_SAMPLE_UINT8 : (unsigned char)HV2_SAMPLE_UINT16, HV2_PIXEL_RGB, HV2_PIXEL_RGB,
            3};
    return true;
  }
  if (s == 1 && p < 2) {
    unsigned char st = 0;
    if (f == 2 && b == 8) st = HV2_SAMPLE_INT8;
    if (f == 2 && b == 16) st = HV2_SAMPLE_INT16;
    if (f == 2 && b == 32) st = HV2_SAMPLE_INT32;
    if (f == 1 && b == 32) st = HV2_SAMPLE_UINT32;
    if (f == 3 && b == 32) st = HV2_SAMPLE_FLOAT;
    if (f == 3 && b == 64) st = HV2_SAMPLE_DOUBLE;
    if (st) {
      *out = {st, HV2_PIXEL_DATAGRID, HV2_PIXEL_DATAGRID, 1};
      return true;
    }
  }
  return false;
}

unsigned char compression_code(uint16_t c) {
  const hv2codec::Codec *codec = hv2codec::find_tiff_codec(c);
  return codec != nullptr ? codec->code : static_cast<unsigned char>(HV2_COMPRESSION_UNKNOWN);
}

bool write_geotiff_keys(TIFF *tif, void *gtif_handle, double horz_res, double vert_res, double minx, double maxy,
                        int srid, const char *srs_name, const char *proj4text) {
  auto *gtif = static_cast<GTIF *>(gtif_handle);
  double scale[3] = {horz_res, vert_res, 0.0};
  double tiepoint[6] = {0.0, 0.0, 0.0, minx, maxy, 0.0};
  if (!TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale)) return false;
  if (!TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tiepoint)) return false;
  if (srs_name && !TIFFSetField(tif, TIFFTAG_GEOASCIIPARAMS, srs_name)) return false;
  if (proj4text) GTIFSetFromProj4(gtif, proj4text);
  // The model type and the raster type, which readers need to take the tie point as the
  // corner of the upper-left pixel (not its centre).
  const bool projected = hv2_proj4_is_projected(proj4text) != 0;
  GTIFKeySet(gtif, GTModelTypeGeoKey, TYPE_SHORT, 1, projected ? ModelTypeProjected : ModelTypeGeographic);
  GTIFKeySet(gtif, GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea);
  if (srs_name) GTIFKeySet(gtif, GTCitationGeoKey, TYPE_ASCII, 0, srs_name);
  if (projected) GTIFKeySet(gtif, ProjectedCSTypeGeoKey, TYPE_SHORT, 1, srid);
  return GTIFWriteKeys(gtif) != 0;
}

std::string fixed16(double value) {
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 16);
  if (res.ec != std::errc()) return "nan";
  return std::string(buf, res.ptr);
}

size_t sample_size(unsigned char sample_type) {
  switch (sample_type) {
    case HV2_SAMPLE_INT16:
    case HV2_SAMPLE_UINT16: return 2;
    case HV2_SAMPLE_INT32:
    case HV2_SAMPLE_UINT32:
    case HV2_SAMPLE_FLOAT: return 4;
    case HV2_SAMPLE_DOUBLE: return 8;
    default: return 1;
  }
}

}  // namespace halvane::tiff

extern "C" {

int hv2_lookup_srs(struct sqlite3 *handle, int srid, char **srs_name, char **proj4text) {
  if (srs_name) *srs_name = nullptr;
  if (proj4text) *proj4text = nullptr;
  if (!handle || !srs_name || !proj4text) return -1;
  char *sql = sqlite3_mprintf("SELECT ref_sys_name, proj4text FROM spatial_ref_sys WHERE srid = %d\n", srid);
  if (!sql) return -1;
  char **results = nullptr;
  int rows = 0, cols = 0;
  const int rc = sqlite3_get_table(handle, sql, &results, &rows, &cols, nullptr);
  sqlite3_free(sql);
  if (rc != SQLITE_OK) return -1;
  bool ok = true;
  for (int i = 1; i <= rows && cols >= 2; ++i) {
    const char *name = results[i * cols + 0];
    const char *proj = results[i * cols + 1];
    if (name && !*srs_name) {
      *srs_name = halvane::copyText(name);
      ok = ok && *srs_name;
    }
    if (proj && !*proj4text) {
      *proj4text = halvane::copyText(proj);
      ok = ok && *proj4text;
    }
  }
  sqlite3_free_table(results);
  return ok ? 0 : -1;
}

int hv2_proj4_is_projected(const char *proj4text) {
  if (!proj4text) return 0;
  return std::strstr(proj4text, "+proj=longlat ") == nullptr ? 1 : 0;
}

char *hv2_worldfile_path(const char *image_path) {
  if (!image_path) return nullptr;
  std::string path = image_path;
  // Only the file name's own extension is replaced; a leading dot names no extension.
  const size_t slash = path.find_last_of("/\\");
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos && dot > name_start)
    path.replace(dot, std::string::npos, ".tfw");
  else
    path += ".tfw";
  return halvane::copyText(path.c_str());
}

}  // extern "C"
