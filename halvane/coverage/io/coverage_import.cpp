// Importing image files into a coverage: every TIFF, JPEG or ASCII grid file becomes one section
// with its level-0 row, tiles, statistics and (when asked) its pyramid, and the coverage's extent
// and statistics take in the new section's, all in one write transaction of the file's own: a file
// that fails leaves nothing behind, and after any interruption the catalogue describes exactly the
// sections that were committed.
#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "halvane/codecs/codecs.h"
#include "halvane/compression/codec_table.h"
#include "halvane/coverage/store/coverage_internal.h"
#include "halvane/coverage/coverage_store.h"
#include "halvane/raster/call_report_internal.h"
#include "halvane/tiff/tiff.h"
#include "halvane/tiff/tiff_internal.h"

namespace {

// What one call reads of the coverage once.
struct CoverageValues {
  const hv2_coverage *coverage;
  const char *name;
  unsigned int tile_width, tile_height;
  unsigned char compression;
  int quality;
  unsigned char sample_type, pixel_type, num_bands;
  int srid;
  double horz_res, vert_res;
  const hv2_pixel *no_data;
};

struct Request {
  int worldfile, force_srid, pyramidize;
};

struct StatsDeleter {
  void operator()(hv2_raster_statistics *s) const { hv2_destroy_raster_statistics(s); }
};
using Stats = std::unique_ptr<hv2_raster_statistics, StatsDeleter>;
struct RasterDeleter {
  void operator()(hv2_raster *r) const { hv2_destroy_raster(r); }
};
using Raster = std::unique_ptr<hv2_raster, RasterDeleter>;
struct SqliteText {
  void operator()(char *t) const { sqlite3_free(t); }
};
using Text = std::unique_ptr<char, SqliteText>;

// A failure whose step reported nothing itself: its reason as an error message, then false.
bool fail(const char *format, ...) __attribute__((format(printf, 1, 2)));
bool fail(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  hv2msg::error_line("ERROR: ", format, args);
  va_end(args);
  return false;
}

// "UINT8 RGB, 3 bands": how a kind of pixel is named in the reasons.
std::string kind_text(unsigned char sample, unsigned char pixel, unsigned char bands) {
  const char *s = hv2_sample_type_name(sample), *p = hv2_pixel_type_name(pixel);
  return std::string(s != nullptr ? s : "?") + " " + (p != nullptr ? p : "?") + ", " + std::to_string(bands) +
         (bands == 1 ? " band" : " bands");
}

// Why a TIFF origin could not be made for the coverage: the file as it is, without asking for
// the coverage's types or georeferencing, tells whether it is unreadable, of another kind or
// without georeferencing.
void explain_tiff_refusal(const char *path, const CoverageValues &cv, const Request &rq) {
  hv2_tiff_origin *plain =
      halvane::tiff::open_origin(path, HV2_TIFF_NO_GEOREF, -1, HV2_SAMPLE_UNKNOWN, HV2_PIXEL_UNKNOWN, 0, false);
  const std::string wanted = kind_text(cv.sample_type, cv.pixel_type, cv.num_bands);
  unsigned char sample = 0, pixel = 0, alias = 0, bands = 0;
  if (plain == nullptr || hv2_get_tiff_origin_type(plain, &sample, &pixel, &alias, &bands) != 0) {
    const std::string &what = halvane::tiff::last_reason();
    if (what.empty())
      fail("%s is no TIFF of a kind that can be read (the coverage is %s)", path, wanted.c_str());
    else
      fail("%s %s (the coverage is %s)", path, what.c_str(), wanted.c_str());
  } else if (sample != cv.sample_type || pixel != cv.pixel_type || bands != cv.num_bands) {
    fail("%s holds %s pixels, which cannot be read as the coverage's %s", path, kind_text(sample, pixel, bands).c_str(),
         wanted.c_str());
  } else {
    fail("%s is not georeferenced: it has no usable %s", path,
         rq.worldfile ? "world file (.tfw) nor GeoTIFF keys" : "GeoTIFF keys nor world file (.tfw)");
  }
  hv2_destroy_tiff_origin(plain);
}

// Why a georeferenced file does not fit the coverage: its system or its pixel size.
void explain_mismatch(const char *path, const CoverageValues &cv, const struct Section &s, const Request &rq);

bool ends_with_any_case(const char *path, const char *suffix) {
  const size_t n = std::strlen(path);
  return n >= 5 && sqlite3_stricmp(path + n - 4, suffix) == 0;
}

// The report texts: "%1.2f" for coordinates; resolutions with "%1.24f", trailing zeros cut but
// one digit kept after the point.
char *format_coordinate(double value) { return sqlite3_mprintf("%1.2f", value); }

char *format_resolution(double value) {
  char *text = sqlite3_mprintf("%1.24f", value);
  if (text == nullptr || std::strchr(text, '.') == nullptr) return text;
  size_t len = std::strlen(text);
  while (len > 0 && text[len - 1] == '0') text[--len] = '\0';
  if (len > 0 && text[len - 1] == '.') {
    text[len] = '0';
    text[len + 1] = '\0';
  }
  return text;
}

void report_extent(double minx, double miny, double maxx, double maxy, double hres, double vres) {
  Text a(format_coordinate(minx)), b(format_coordinate(miny));
  hv2msg::report("       LowerLeft Corner: X=%s Y=%s\n", a ? a.get() : "", b ? b.get() : "");
  Text c(format_coordinate(maxx)), d(format_coordinate(maxy));
  hv2msg::report("      UpperRight Corner: X=%s Y=%s\n", c ? c.get() : "", d ? d.get() : "");
  Text e(format_resolution(hres)), f(format_resolution(vres));
  hv2msg::report("       Pixel resolution: X=%s Y=%s\n", e ? e.get() : "", f ? f.get() : "");
}

void report_start(const char *path) {
  hv2msg::report("Importing: %s\n", path);
  hv2msg::report("------------------\n");
}

// The path up to its last "." (not the first character) followed by the extension.
std::string worldfile_path(const char *path, const char *extension) {
  const size_t n = std::strlen(path);
  size_t cut = n;
  for (size_t i = n; i > 1; i--)
    if (path[i - 1] == '.') {
      cut = i - 1;
      break;
    }
  return std::string(path, cut) + extension;
}

// minx, maxy and both resolutions from the image's ".jgw"; false when there is none.
bool read_jpeg_worldfile(const char *path, double *minx, double *maxy, double *hres, double *vres) {
  const std::string wf = worldfile_path(path, ".jgw");
  struct stat st;
  if (stat(wf.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  FILE *in = std::fopen(wf.c_str(), "r");
  if (in == nullptr) return false;
  double x = 0, y = 0, h = 0, v = 0;
  const int ok = hv2_parse_worldfile(in, &x, &y, &h, &v);
  std::fclose(in);
  if (ok != 1) return false;
  *minx = x;
  *maxy = y;
  *hres = h;
  *vres = v;
  return true;
}

bool within_one_percent(double value, double reference) {
  const double tolerance = reference / 100.0;
  return value >= reference - tolerance && value <= reference + tolerance;
}

// One source file's section: placement, the tile loop and the statistics, whatever the reader.
struct Section {
  const char *path;
  unsigned int width = 0, height = 0;
  int srid = 0;
  double minx = 0, miny = 0, maxx = 0, maxy = 0, hres = 0, vres = 0;
  unsigned char stats_bands = 1;
};

void explain_mismatch(const char *path, const CoverageValues &cv, const Section &s, const Request &rq) {
  const int srid = rq.force_srid > 0 ? rq.force_srid : s.srid;
  if (cv.srid != -1 && srid != cv.srid) {
    fail("%s is in SRID %d, the coverage in SRID %d", path, srid, cv.srid);
    return;
  }
  Text h(format_resolution(s.hres)), v(format_resolution(s.vres)), ch(format_resolution(cv.horz_res)),
      cvr(format_resolution(cv.vert_res));
  fail("the pixel size of %s (%s x %s) is not the coverage's (%s x %s) within 1 %%", path, h ? h.get() : "?",
       v ? v.get() : "?", ch ? ch.get() : "?", cvr ? cvr.get() : "?");
}

std::string no_reason() { return std::string(); }

// Stores the section row, level 0, every tile from `tile` (row, column) and the statistics; a
// tile that cannot be had is reported once, with what `why` tells of it (else with what the
// calls that made it said).
template <typename TileFn, typename WhyFn = std::string (*)()>
bool store_section(sqlite3 *db, const CoverageValues &cv, hv2_section_statements *st, const Section &s, int quality,
                   bool with_palette, int64_t *stored, TileFn tile, WhyFn why = no_reason) {
  int64_t section_id = 0;
  if (hv2_insert_section(db, s.path, nullptr, s.srid, static_cast<int>(s.width), static_cast<int>(s.height), s.minx,
                         s.miny, s.maxx, s.maxy, st->section_insert, &section_id) != 1)
    return fail("unable to store the section of %s", s.path);
  *stored = section_id;
  Stats acc(hv2_create_raster_statistics(cv.sample_type, s.stats_bands));
  if (!acc) return fail("out of memory for the statistics of %s", s.path);
  if (hv2_insert_section_levels(db, cv.horz_res, cv.vert_res, 1.0, cv.sample_type, st->level_insert) != 1)
    return fail("unable to store the base level of %s", s.path);
  const bool lossless = !hv2codec::codec_has(cv.compression, hv2codec::kLossy);
  double top = s.maxy;
  for (unsigned int row = 0; row < s.height; row += cv.tile_height) {
    double left = s.minx;
    for (unsigned int col = 0; col < s.width; col += cv.tile_width) {
      // The calls that make the tile stay quiet: their words are collected here, and the one
      // line below reports the failure.
      std::string words;
      hv2_raster *made = nullptr;
      {
        hv2_message_scope quiet(&words);
        made = tile(row, col);
      }
      Raster raster(made);
      if (!raster) {
        std::string reason = why();
        if (reason.empty()) reason = words;
        hv2msg::error("ERROR: unable to get a tile [Row=%d Col=%d] of %s%s%s\n", static_cast<int>(row),
                      static_cast<int>(col), s.path, reason.empty() ? "" : ": ", reason.c_str());
        return false;
      }
      // A lossless tile decodes to the raster in memory: its statistics come from there, not from
      // decoding the blobs just encoded.
      Stats tile_stats;
      if (lossless) {
        tile_stats.reset(hv2_compute_raster_statistics(raster.get(), cv.no_data));
        if (!tile_stats) return fail("unable to compute the statistics of a tile of %s", s.path);
      }
      unsigned char *odd = nullptr, *even = nullptr;
      int odd_size = 0, even_size = 0;
      if (hv2_raster_encode(raster.get(), cv.compression, &odd, &odd_size, &even, &even_size, quality, 1) != 0) {
        hv2msg::error("ERROR: unable to encode a tile [Row=%d Col=%d]\n", static_cast<int>(row), static_cast<int>(col));
        return false;
      }
      hv2_palette *palette = with_palette ? hv2_clone_palette(hv2_get_raster_palette(raster.get())) : nullptr;
      raster.reset();
      // The writer owns the blobs and the palette copy from here on, whatever it answers. The
      // coverage's tile check, which the insert runs, need not recompute the checksums just written.
      const hv2cov::JustEncoded encoded(odd, odd_size, even, even_size);
      if (hv2cov::insert_section_tile(db, odd, odd_size, even, even_size, section_id, s.srid, s.hres, s.vres,
                                      cv.tile_width, cv.tile_height, s.miny, s.maxx, left, top, nullptr, nullptr,
                                      palette, cv.no_data, st->tile_insert, st->tile_data_insert, acc.get(),
                                      tile_stats.get()) != 1)
        return fail("unable to store a tile of %s [Row=%u Col=%u]", s.path, row, col);
      left += cv.tile_width * s.hres;
    }
    top -= cv.tile_height * s.vres;
  }
  hv2_finalize_raster_statistics(acc.get());
  if (hv2_update_section_statistics(db, acc.get(), section_id, st->section_update) != 1)
    return fail("unable to store the statistics of %s", s.path);
  return true;
}

bool import_tiff(sqlite3 *db, const CoverageValues &cv, hv2_section_statements *st, const char *path, const Request &rq,
                 int64_t *stored) {
  struct OriginDeleter {
    void operator()(hv2_tiff_origin *o) const { hv2_destroy_tiff_origin(o); }
  };
  std::unique_ptr<hv2_tiff_origin, OriginDeleter> origin(
      halvane::tiff::open_origin(path, rq.worldfile ? HV2_TIFF_WORLDFILE : HV2_TIFF_GEOTIFF, rq.force_srid,
                                 cv.sample_type, cv.pixel_type, cv.num_bands, false));
  if (!origin) {
    explain_tiff_refusal(path, cv, rq);
    return false;
  }
  if (cv.srid == -1 && hv2_set_tiff_origin_not_referenced(origin.get()) != 0)
    return fail("unable to place %s in the coverage's pixel space", path);
  Section s;
  s.path = hv2_get_tiff_origin_path(origin.get());
  s.stats_bands = cv.num_bands;
  report_start(s.path);
  const bool sized = hv2_get_tiff_origin_size(origin.get(), &s.width, &s.height) == 0;
  if (sized)
    hv2msg::report("    Image Size (pixels): %d x %d\n", static_cast<int>(s.width), static_cast<int>(s.height));
  if (hv2_get_tiff_origin_srid(origin.get(), &s.srid) == 0) {
    if (rq.force_srid <= 0 || rq.force_srid == s.srid) {
      hv2msg::report("                   SRID: %d\n", s.srid);
    } else {
      hv2msg::report("                   SRID: %d (forced to %d)\n", s.srid, rq.force_srid);
      s.srid = rq.force_srid;
    }
  }
  const bool placed = hv2_get_tiff_origin_extent(origin.get(), &s.minx, &s.miny, &s.maxx, &s.maxy) == 0 &&
                      hv2_get_tiff_origin_resolution(origin.get(), &s.hres, &s.vres) == 0;
  if (placed) report_extent(s.minx, s.miny, s.maxx, s.maxy, s.hres, s.vres);
  if (!sized) return fail("%s has no size", path);
  if (!placed)
    return fail("%s is not georeferenced: it has no usable %s", path,
                rq.worldfile ? "world file (.tfw) nor GeoTIFF keys" : "GeoTIFF keys nor world file (.tfw)");
  if (cv.pixel_type == HV2_PIXEL_PALETTE && hv2_merge_dbms_palette(db, cv.coverage, origin.get()) != 0) {
    hv2msg::error("Mismatching Palette !!!\n");
    return false;
  }
  if (hv2_eval_tiff_origin_compatibility(cv.coverage, origin.get(), rq.force_srid) != 1) {
    hv2msg::error("Coverage/TIFF mismatch\n");
    explain_mismatch(path, cv, s, rq);
    return false;
  }
  return store_section(
      db, cv, st, s, cv.quality, true, stored,
      [&](unsigned int row, unsigned int col) {
        return hv2_get_tile_from_tiff_origin(cv.coverage, origin.get(), row, col, rq.force_srid);
      },
      [] { return halvane::tiff::last_reason(); });
}

// The conversion from the decoded JPEG's pixels to the coverage's; false when it does not fit.
bool jpeg_conversion(const hv2_raster *raster, const CoverageValues &cv, unsigned char *conversion) {
  unsigned char sample = 0, pixel = 0, bands = 0;
  if (hv2_get_raster_type(raster, &sample, &pixel, &bands) != 0 || sample != HV2_SAMPLE_UINT8 ||
      cv.sample_type != HV2_SAMPLE_UINT8)
    return false;
  const bool gray = pixel == HV2_PIXEL_GRAYSCALE && bands == 1, rgb = pixel == HV2_PIXEL_RGB && bands == 3;
  const bool to_gray = cv.pixel_type == HV2_PIXEL_GRAYSCALE && cv.num_bands == 1;
  const bool to_rgb = cv.pixel_type == HV2_PIXEL_RGB && cv.num_bands == 3;
  if ((gray && to_gray) || (rgb && to_rgb))
    *conversion = HV2_CONVERT_NONE;
  else if (gray && to_rgb)
    *conversion = HV2_CONVERT_GRAYSCALE_TO_RGB;
  else if (rgb && to_gray)
    *conversion = HV2_CONVERT_RGB_TO_GRAYSCALE;
  else
    return false;
  return true;
}

bool import_jpeg(sqlite3 *db, const CoverageValues &cv, hv2_section_statements *st, const char *path, const Request &rq,
                 int64_t *stored) {
  struct SectionDeleter {
    void operator()(hv2_section *s) const { hv2_destroy_section(s); }
  };
  std::string words;  // the decoder's reason, part of the one line of the refusal
  std::unique_ptr<hv2_section, SectionDeleter> jpeg;
  {
    hv2_message_scope quiet(&words);
    jpeg.reset(hv2_create_section_from_jpeg(path));
  }
  if (!jpeg) return fail("unable to decode the JPEG %s%s%s", path, words.empty() ? "" : ": ", words.c_str());
  const hv2_raster *raster = hv2_get_section_raster(jpeg.get());
  unsigned char conversion = HV2_CONVERT_NONE;
  if (raster == nullptr || !jpeg_conversion(raster, cv, &conversion)) {
    unsigned char sample = 0, pixel = 0, bands = 0;
    hv2_get_raster_type(raster, &sample, &pixel, &bands);
    return fail("the JPEG %s holds %s pixels, which a coverage of %s cannot take", path,
                kind_text(sample, pixel, bands).c_str(),
                kind_text(cv.sample_type, cv.pixel_type, cv.num_bands).c_str());
  }
  Section s;
  s.path = path;
  s.stats_bands = cv.num_bands;
  s.srid = rq.force_srid;
  if (hv2_get_raster_size(raster, &s.width, &s.height) != 0) return fail("the JPEG %s has no size", path);
  if (read_jpeg_worldfile(path, &s.minx, &s.maxy, &s.hres, &s.vres)) {
    s.maxx = s.minx + s.width * s.hres;
    s.miny = s.maxy - s.height * s.vres;
  } else if (rq.force_srid == -1) {
    s.minx = s.miny = 0;
    s.maxx = s.width - 1.0;
    s.maxy = s.height - 1.0;
    s.hres = s.vres = 1.0;
  } else {
    return fail("the JPEG %s has no usable world file (.jgw); force_srid -1 imports it in pixel space", path);
  }
  report_start(path);
  hv2msg::report("    Image Size (pixels): %d x %d\n", static_cast<int>(s.width), static_cast<int>(s.height));
  hv2msg::report("                   SRID: %d\n", s.srid);
  report_extent(s.minx, s.miny, s.maxx, s.maxy, s.hres, s.vres);
  // The section is placed in the coverage's system at the coverage's resolution, as TIFF and
  // ASCII sections are; another system or resolution would be read back at the wrong places.
  if (cv.srid != -1 &&
      (s.srid != cv.srid || !within_one_percent(s.hres, cv.horz_res) || !within_one_percent(s.vres, cv.vert_res))) {
    hv2msg::error("Coverage/JPEG mismatch\n");
    return false;
  }
  return store_section(db, cv, st, s, 100, false, stored, [&](unsigned int row, unsigned int col) {
    return hv2_get_tile_from_jpeg_origin(cv.coverage, raster, row, col, conversion);
  });
}

bool import_ascii(sqlite3 *db, const CoverageValues &cv, hv2_section_statements *st, const char *path,
                  const Request &rq, int64_t *stored) {
  struct OriginDeleter {
    void operator()(hv2_ascii_grid_origin *o) const { hv2_destroy_ascii_grid_origin(o); }
  };
  std::unique_ptr<hv2_ascii_grid_origin, OriginDeleter> origin(
      hv2cov::create_ascii_grid_origin(path, rq.force_srid, cv.sample_type, cv.no_data));
  if (!origin)
    return fail("unable to read %s as an ASCII grid of %s cells (srid %d)", path,
                hv2_sample_type_name(cv.sample_type) != nullptr ? hv2_sample_type_name(cv.sample_type) : "?",
                rq.force_srid);
  Section s;
  s.path = hv2_get_ascii_grid_origin_path(origin.get());
  s.stats_bands = 1;
  hv2_get_ascii_grid_origin_size(origin.get(), &s.width, &s.height);
  hv2_get_ascii_grid_origin_srid(origin.get(), &s.srid);
  hv2_get_ascii_grid_origin_extent(origin.get(), &s.minx, &s.miny, &s.maxx, &s.maxy);
  hv2_get_ascii_grid_origin_resolution(origin.get(), &s.hres, &s.vres);
  report_start(s.path);
  hv2msg::report("    Image Size (pixels): %d x %d\n", static_cast<int>(s.width), static_cast<int>(s.height));
  hv2msg::report("                   SRID: %d\n", s.srid);
  report_extent(s.minx, s.miny, s.maxx, s.maxy, s.hres, s.vres);
  if (hv2_eval_ascii_grid_origin_compatibility(cv.coverage, origin.get()) != 1) {
    hv2msg::error("Coverage/ASCII mismatch\n");
    return false;
  }
  return store_section(db, cv, st, s, 100, false, stored, [&](unsigned int row, unsigned int col) {
    return hv2_get_tile_from_ascii_grid_origin(cv.coverage, origin.get(), row, col);
  });
}

// The section's pyramid, the section named as the import named it (a forced rebuild).
bool build_pyramid(sqlite3 *db, const CoverageValues &cv, const char *path) {
  std::unique_ptr<char, hv2cov::FreeDeleter> section(hv2_section_name_from_path(path));
  if (!section || cv.name == nullptr) return false;
  return hv2_build_section_pyramid(db, cv.name, section.get(), 1) == 0;
}

// One file, dispatched by its name; true when its section is complete (*stored: its section_id).
bool import_file(sqlite3 *db, const CoverageValues &cv, hv2_section_statements *st, const char *path, const Request &rq,
                 int64_t *stored) {
  // Only regular files: a FIFO or device named like an image would block or never end.
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
    hv2msg::error("ERROR: not a regular file: %s\n", path);
    return false;
  }
  bool ok;
  if (ends_with_any_case(path, ".asc"))
    ok = import_ascii(db, cv, st, path, rq, stored);
  else if (ends_with_any_case(path, ".jpg"))
    ok = import_jpeg(db, cv, st, path, rq, stored);
  else
    ok = import_tiff(db, cv, st, path, rq, stored);
  if (ok && rq.pyramidize && !build_pyramid(db, cv, path)) {
    hv2msg::error("unable to build the Section's Pyramid\n");
    return false;
  }
  return ok;
}

// The file's rows with the database file's writes gathered into larger ones (the tiles fill new
// pages one after the other); every gathered byte is written before the transaction around it
// ends. Then the catalogue takes in the new section.
bool import_file_gathered(sqlite3 *db, const CoverageValues &cv, hv2_section_statements *st, const char *path,
                          const Request &rq) {
  hv2cov::GatheredWrites gathered(db);
  int64_t section_id = 0;
  const bool ok = import_file(db, cv, st, path, rq, &section_id);
  const int written = gathered.finish();
  if (written != SQLITE_OK) return fail("unable to write the tiles of %s: %s", path, sqlite3_errstr(written));
  if (!ok) return false;
  if (hv2cov::merge_section_into_catalogue(db, cv.name, section_id) != 0) {
    hv2msg::error("unable to update the Coverage\n");
    return false;
  }
  return true;
}

// The write transaction of one file. On a connection outside a transaction it is begun as a
// write (BEGIN IMMEDIATE): a database another connection is writing is waited for by the busy
// handler before anything is read, so the file's reads never come from a snapshot that a
// later write would have to upgrade (which no busy handler can wait out). Inside a transaction
// of the caller's the file has a savepoint of its own, and the caller's transaction decides.
class FileTransaction {
 public:
  explicit FileTransaction(sqlite3 *db) : db_(db), own_(sqlite3_get_autocommit(db) != 0) {
    rc_ = sqlite3_exec(db, own_ ? "BEGIN IMMEDIATE" : "SAVEPOINT hv2_coverage_import", nullptr, nullptr, nullptr);
    if (rc_ != SQLITE_OK) extended_ = sqlite3_extended_errcode(db);
  }
  ~FileTransaction() { rollback(); }
  FileTransaction(const FileTransaction &) = delete;
  FileTransaction &operator=(const FileTransaction &) = delete;
  bool begun() const { return rc_ == SQLITE_OK; }
  int extended_code() const { return extended_; }
  // COMMIT or RELEASE; a commit that fails (a reader the busy handler did not outwait) is rolled
  // back, so that nothing of the file is left.
  bool commit() {
    if (!open()) return false;
    const int rc = sqlite3_exec(db_, own_ ? "COMMIT" : "RELEASE hv2_coverage_import", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
      done_ = true;
      return true;
    }
    extended_ = sqlite3_extended_errcode(db_);
    fail("unable to commit the import: %s", sqlite3_errmsg(db_));
    rollback();
    return false;
  }
  void rollback() {
    if (!open()) return;
    done_ = true;
    if (own_) {
      if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
      sqlite3_exec(db_, "ROLLBACK TO hv2_coverage_import", nullptr, nullptr, nullptr);
      sqlite3_exec(db_, "RELEASE hv2_coverage_import", nullptr, nullptr, nullptr);
    }
  }

 private:
  bool open() const { return rc_ == SQLITE_OK && !done_; }
  sqlite3 *db_;
  bool own_;
  int rc_ = SQLITE_OK, extended_ = SQLITE_OK;
  bool done_ = false;
};

// Waits until the connection that held the table lock which failed `db` ends its transaction
// (SQLite's unlock notification), until `deadline` at most. "ended": it did (or holds nothing
// any more); "deadlock": it waits on this connection itself; "timeout": it still holds the lock.
class UnlockWait {
 public:
  static const char *wait(sqlite3 *db, std::chrono::steady_clock::time_point deadline) {
    UnlockWait w;
    if (sqlite3_unlock_notify(db, notified, &w) != SQLITE_OK) return "deadlock";
    std::unique_lock<std::mutex> hold(w.lock_);
    const bool ended = w.cond_.wait_until(hold, deadline, [&] { return w.fired_; });
    hold.unlock();
    // No callback runs or remains once the registration is cleared: SQLite calls them under the
    // mutex that the clearing takes.
    if (!ended) sqlite3_unlock_notify(db, nullptr, nullptr);
    return ended ? "ended" : "timeout";
  }

 private:
  static void notified(void **args, int count) {
    for (int i = 0; i < count; i++) {
      auto *w = static_cast<UnlockWait *>(args[i]);
      std::lock_guard<std::mutex> hold(w->lock_);
      w->fired_ = true;
      w->cond_.notify_all();
    }
  }
  std::mutex lock_;
  std::condition_variable cond_;
  bool fired_ = false;
};

// The connection's busy timeout in milliseconds (0 when it has none, or a busy handler of its own).
int busy_timeout_ms(sqlite3 *db) {
  sqlite3_stmt *q = nullptr;
  int ms = 0;
  if (sqlite3_prepare_v2(db, "PRAGMA busy_timeout", -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
    ms = sqlite3_column_int(q, 0);
  sqlite3_finalize(q);
  return ms > 0 ? ms : 0;
}

// The file inside its own transaction: committed when complete, rolled back otherwise. A table
// lock held by another connection of the same shared cache (a statement still reading, or a
// writer) is not something the busy handler waits for: the file is rolled back, the import
// waits for that connection to end its transaction, up to the busy timeout, and the file is
// imported again from its start.
bool import_file_atomically(sqlite3 *db, const CoverageValues &cv, hv2_section_statements *st, const char *path,
                            const Request &rq) {
  const int timeout = busy_timeout_ms(db);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  for (;;) {
    int locked;
    {
      FileTransaction tx(db);
      if (tx.begun()) {
        const bool imported = import_file_gathered(db, cv, st, path, rq);
        if (imported && tx.commit()) return true;
        // The statement that failed is the last one the file ran, or the COMMIT.
        locked = imported ? tx.extended_code() : sqlite3_extended_errcode(db);
      } else {
        locked = tx.extended_code();
        if (locked != SQLITE_LOCKED_SHAREDCACHE)
          return fail("unable to begin the import of %s: %s", path, sqlite3_errmsg(db));
      }
    }  // rolled back: outside a transaction of the caller's, nothing is held while it waits
    if (locked != SQLITE_LOCKED_SHAREDCACHE) return false;
    const char *why = std::chrono::steady_clock::now() < deadline ? UnlockWait::wait(db, deadline) : "timeout";
    if (std::strcmp(why, "ended") != 0)
      return fail(
          "%s was not imported: another connection sharing this database's cache holds a lock on the "
          "coverage's tables (a statement not yet reset, or a transaction), %s",
          path,
          std::strcmp(why, "deadlock") == 0
              ? "and it waits for this one"
              : (std::string("still after the busy timeout of ") + std::to_string(timeout) + " ms").c_str());
    hv2msg::error("%s: another connection sharing this database's cache released its lock: importing it again\n", path);
  }
}

bool has_extension(const char *name, const std::string &extension) {
  const char *dot = std::strrchr(name, '.');
  return dot != nullptr && sqlite3_stricmp(dot, extension.c_str()) == 0;
}

struct DirCloser {
  void operator()(DIR *d) const { closedir(d); }
};

// Imports the matching regular files in the byte order of their names, so that the same files
// land on every run; false at the first file that fails, saying which one stopped the import and
// how many landed before it (*imported counts them). A directory that can't be opened fails.
bool import_directory(sqlite3 *db, const CoverageValues &cv, hv2_section_statements *st, const char *directory,
                      const char *ext, const Request &rq, int *imported) {
  std::vector<std::string> names;
  {
    std::unique_ptr<DIR, DirCloser> dir(opendir(directory));
    if (!dir) return fail("unable to open the directory %s", directory);
    const std::string extension = ext[0] == '.' ? std::string(ext) : "." + std::string(ext);
    while (dirent *entry = readdir(dir.get()))
      if (has_extension(entry->d_name, extension)) names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    Text path(sqlite3_mprintf("%s/%s", directory, name.c_str()));
    if (!path) return fail("out of memory");
    struct stat info;
    if (stat(path.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;  // folders are not descended into
    if (!import_file_atomically(db, cv, st, path.get(), rq))
      return fail("unable to import %s: the import of %s stopped there, after %d file%s", path.get(), directory,
                  *imported, *imported == 1 ? "" : "s");
    (*imported)++;
  }
  return true;
}

int import_sections(sqlite3 *db, const char *path, const char *directory, const char *ext, const hv2_coverage *coverage,
                    const Request &rq) {
  if (db == nullptr || coverage == nullptr || (path == nullptr && (directory == nullptr || ext == nullptr))) {
    fail("an import needs a database, a coverage and a file (or a directory and an extension)");
    return -1;
  }
  CoverageValues cv{};
  cv.coverage = coverage;
  cv.name = hv2_get_coverage_name(coverage);
  if (cv.name == nullptr || hv2_get_coverage_tile_size(coverage, &cv.tile_width, &cv.tile_height) != 0 ||
      cv.tile_width == 0 || cv.tile_height == 0 ||
      hv2_get_coverage_compression(coverage, &cv.compression, &cv.quality) != 0 ||
      hv2_get_coverage_type(coverage, &cv.sample_type, &cv.pixel_type, &cv.num_bands) != 0 ||
      hv2_get_coverage_srid(coverage, &cv.srid) != 0 ||
      hv2_get_coverage_resolution(coverage, &cv.horz_res, &cv.vert_res) != 0) {
    fail("the coverage definition is incomplete (name, tile size, compression, types, srid or resolution)");
    return -1;
  }
  cv.no_data = hv2_get_coverage_no_data(coverage);
  hv2_section_statements st;
  if (hv2_prepare_section_statements(db, cv.name, &st) != 1) {
    fail("unable to prepare the statements of coverage \"%s\": %s", cv.name, sqlite3_errmsg(db));
    return -1;
  }
  int imported = 0;
  bool complete;
  if (directory != nullptr) {
    complete = import_directory(db, cv, &st, directory, ext, rq, &imported);
  } else {
    complete = import_file_atomically(db, cv, &st, path, rq);
    if (!complete) hv2msg::error("ERROR: unable to import %s\n", path);
    imported = complete ? 1 : 0;
  }
  hv2_finalize_section_statements(&st);
  if (imported == 0) {
    if (complete) fail("no file in %s has the extension %s", directory, ext);
    return -1;
  }
  return complete ? 0 : -1;
}

}  // namespace

extern "C" {

int hv2_import_section_file(sqlite3 *handle, const char *path, const hv2_coverage *coverage, int worldfile,
                            int force_srid, int pyramidize) {
  try {
    hv2::faultPoint("hv2_import_section_file");
    return import_sections(handle, path, nullptr, nullptr, coverage, Request{worldfile, force_srid, pyramidize});
  } catch (...) {
    hv2_call_exception("hv2_import_section_file");
    return -1;
  }
}

int hv2_import_section_directory(sqlite3 *handle, const char *directory, const char *extension,
                                 const hv2_coverage *coverage, int worldfile, int force_srid, int pyramidize) {
  if (directory == nullptr || extension == nullptr) return -1;
  try {
    hv2::faultPoint("hv2_import_section_directory");
    return import_sections(handle, nullptr, directory, extension, coverage, Request{worldfile, force_srid, pyramidize});
  } catch (...) {
    hv2_call_exception("hv2_import_section_directory");
    return -1;
  }
}

}  // extern "C"
