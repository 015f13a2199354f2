// Exports windows of generated coverages into the folder given and prints one JSON line per
// export for the independent check: the file, what it should hold (the stored image's kind, the
// level, the window and band choice) and the stored image itself as a raw file beside it.
#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "export_test_util.h"

namespace {

using exporttest::kH;
using exporttest::kW;
using exporttest::kX0;
using exporttest::kY1;

// The output folder, set once at the start of main. It sits at namespace scope so that dump_source
// and main's path lambda, which captures nothing, can both read it.
std::string dir;

// std::to_chars without a precision writes the shortest text that reads back as the same double,
// whatever the locale, so 2.01 prints as 2.01 and -9999.0 as -9999. The checker can then parse the
// exact value that was passed to the export. A shortest form fits easily in 64 characters.
// Infinity and NaN would come out as words that JSON does not accept.
std::string num(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The codes follow NumPy's notation: byte order, kind letter, bytes per sample. "<" means
// little-endian, and save writes the image bytes as they lie in memory, so the code describes the
// .src file on a little-endian machine. Samples without a case of their own, HV2_SAMPLE_UINT8
// among them, are reported as one unsigned byte.
const char *dtype(unsigned char s) {
  switch (s) {
    case HV2_SAMPLE_INT8: return "i1";
    case HV2_SAMPLE_INT16: return "<i2";
    case HV2_SAMPLE_UINT16: return "<u2";
    case HV2_SAMPLE_INT32: return "<i4";
    case HV2_SAMPLE_UINT32: return "<u4";
    case HV2_SAMPLE_FLOAT: return "<f4";
    case HV2_SAMPLE_DOUBLE: return "<f8";
    default: return "u1";
  }
}

bool save(const std::string &path, const void *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  // fclose comes first in the && so that the file is closed even after a short write. Its result
  // counts too, because buffered bytes may reach the disk only at this point and fail there.
  return std::fclose(f) == 0 && ok;
}

// The stored image (and palette) of a coverage, once.
void dump_source(const exporttest::Stored &s) {
  // The file is named after the kind, which is also the "coverage" value in report's lines, so the
  // checker can pair an export with its source. Two coverages of the same kind would overwrite
  // each other's file; main stores ten different kinds.
  save(dir + "/" + s.kind.name + ".src", s.image.data(), s.image.size());
  if (s.kind.pixel == HV2_PIXEL_PALETTE) {
    // The palette is built again from the kind, not read back from the stored coverage, so the
    // checker compares against an independent copy.
    hv2_palette *p = covtest::make_palette(s.kind);
    unsigned short n = 0;
    unsigned char *r = nullptr, *g = nullptr, *b = nullptr;
    hv2_get_palette_colors(p, &n, &r, &g, &b);
    std::vector<unsigned char> rgb;
    // Three separate channel arrays become packed triples: entry i starts at byte 3 * i, so the
    // green of entry 2 is byte 7.
    for (unsigned i = 0; i < n; i++) rgb.insert(rgb.end(), {r[i], g[i], b[i]});
    save(dir + "/" + s.kind.name + ".pal", rgb.data(), rgb.size());
    hv2_free(r);
    hv2_free(g);
    hv2_free(b);
    hv2_destroy_palette(p);
  }
}

// Counts the exports that went through report with a nonzero result, and decides main's exit
// status. The scale cases at the end of main print their own rc and do not count here, since one
// of them is meant to be refused.
int failures = 0;

// One export line: the window starts at stored-level pixel (col, row).
void report(int rc, const std::string &file, const exporttest::Stored &s, const std::string &variant, int level,
            double res, unsigned col, unsigned row, unsigned w, unsigned h, const std::string &bands,
            const std::string &extra = "") {
  // A failed export still gets its JSON line below, so the checker expects the file and notices
  // that it is missing.
  if (rc != 0) {
    std::fprintf(stderr, "export %s failed\n", file.c_str());
    failures++;
  }
  // The corner is worked out from the window: columns run right from kX0 and rows run down from
  // kY1, so column 40, row 30 at resolution 2 gives minx kX0 + 80 and maxy kY1 - 60. The source
  // size is that of level 0 whatever level is exported. An empty bands string makes "choice" an
  // empty list, and extra is pasted in after the last number, so it has to begin with a comma.
  std::printf(
      "{\"file\": \"%s\", \"coverage\": \"%s\", \"pixel\": \"%s\", \"dtype\": \"%s\", \"bands\": %u, "
      "\"variant\": \"%s\", \"level\": %d, \"res\": %s, \"col\": %u, \"row\": %u, \"width\": %u, \"height\": %u, "
      "\"minx\": %s, \"maxy\": %s, \"choice\": [%s], \"src_width\": %u, \"src_height\": %u%s}\n",
      file.c_str(), s.kind.name, hv2_pixel_type_name(s.kind.pixel), dtype(s.kind.sample), s.kind.bands, variant.c_str(),
      level, num(res).c_str(), col, row, w, h, num(kX0 + col * res).c_str(), num(kY1 - row * res).c_str(),
      bands.c_str(), kW, kH, extra.c_str());
}

// An export window. Its position and size count pixels of size res, not level 0 pixels: {40, 30,
// 300, 200, 2.0} covers 600 x 400 map units. The four bounds are derived from the same numbers, so
// the extent matches the pixel count and passes the exporter's extent check.
struct Window {
  unsigned col, row, w, h;
  double res;
  double minx() const { return kX0 + col * res; }
  double maxy() const { return kY1 - row * res; }
  double maxx() const { return minx() + w * res; }
  double miny() const { return maxy() - h * res; }
};

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: coverage_export_probe <folder>\n");
    return 2;
  }
  dir = argv[1];
  exporttest::Db d;
  sqlite3 *db = d.db;
  auto kind = [](const char *name) {
    for (const covtest::Kind &k : covtest::kinds())
      if (std::string(k.name) == name) return k;
    // A name that matches nothing yields the first kind, not an error, so the names used below
    // must match those in covtest::kinds() exactly.
    return covtest::kinds()[0];
  };
  // Builds a no-data pixel with the same value in each band of an 8- or 16-bit unsigned type. For
  // a sample type other than the four handled here the pixel stays as hv2_create_pixel made it.
  // The caller destroys it.
  auto pixel = [](unsigned char sample, unsigned char type, unsigned char bands, double value) {
    hv2_pixel *p = hv2_create_pixel(sample, type, bands);
    for (unsigned char b = 0; b < bands; b++) {
      if (sample == HV2_SAMPLE_UINT8) hv2_set_pixel_sample_uint8(p, b, static_cast<unsigned char>(value));
      if (sample == HV2_SAMPLE_UINT16) hv2_set_pixel_sample_uint16(p, b, static_cast<unsigned short>(value));
    }
    // These two setters take no band index, so they stand outside the loop and suit one-band
    // pixels.
    if (sample == HV2_SAMPLE_INT16) hv2_set_pixel_sample_int16(p, static_cast<short>(value));
    if (sample == HV2_SAMPLE_FLOAT) hv2_set_pixel_sample_float(p, static_cast<float>(value));
    return p;
  };
  // full and half start at the coverage's corner, the inner windows do not. inner begins at column
  // 130, row 70 and its size is no multiple of the 256-pixel output tiles: 600 is 2 * 256 + 88 and
  // 400 is 256 + 144, so the last tiles of each row and column are only partly filled.
  const Window full{0, 0, kW, kH, 1.0}, inner{130, 70, 600, 400, 1.0}, half{0, 0, kW / 2, kH / 2, 2.0},
      half_inner{40, 30, 300, 200, 2.0};

  // Gray with a no-data value: the edge tiles' padding must carry it.
  exporttest::Stored gray, rgb, rgb16, pal, mono, multi, multi16, flt, dbl, i16;
  hv2_pixel *nd_gray = pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1, 7);
  hv2_pixel *nd_i16 = pixel(HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1, -32768);
  hv2_pixel *nd_multi = pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_MULTIBAND, 4, 3);
  // The chain stops at the first coverage that cannot be stored, so the SQLite message printed
  // below is about that one. The codecs used here are lossless, which lets exported pixels be
  // compared exactly with the .src files.
  const bool stored = exporttest::store(d, gray, kind("gray8"), HV2_COMPRESSION_PNG, nd_gray) &&
                      exporttest::store(d, rgb, kind("rgb8"), HV2_COMPRESSION_PNG, nullptr) &&
                      exporttest::store(d, rgb16, kind("rgb16"), HV2_COMPRESSION_DEFLATE, nullptr) &&
                      exporttest::store(d, pal, kind("pal8"), HV2_COMPRESSION_PNG, nullptr) &&
                      exporttest::store(d, mono, kind("mono"), HV2_COMPRESSION_CCITTFAX4, nullptr) &&
                      exporttest::store(d, multi, kind("multi8"), HV2_COMPRESSION_DEFLATE, nd_multi) &&
                      exporttest::store(d, multi16, kind("multi16"), HV2_COMPRESSION_DEFLATE, nullptr) &&
                      exporttest::store(d, flt, kind("float"), HV2_COMPRESSION_DEFLATE, nullptr) &&
                      exporttest::store(d, dbl, kind("double"), HV2_COMPRESSION_LZMA, nullptr) &&
                      exporttest::store(d, i16, kind("int16"), HV2_COMPRESSION_DEFLATE, nd_i16);
  // Destroyed before the result is looked at, so the early return releases them as well.
  hv2_destroy_pixel(nd_gray);
  hv2_destroy_pixel(nd_i16);
  hv2_destroy_pixel(nd_multi);
  if (!stored) {
    std::fprintf(stderr, "coverages not stored: %s\n", sqlite3_errmsg(db));
    return 1;
  }
  for (const exporttest::Stored *s : {&gray, &rgb, &rgb16, &pal, &mono, &multi, &multi16, &flt, &dbl, &i16})
    dump_source(*s);

  auto path = [](const std::string &name) { return dir + "/" + name; };
  const unsigned char none = HV2_COMPRESSION_NONE, deflate = HV2_COMPRESSION_DEFLATE;

  // Whole pixels: every kind, every variant, both levels.
  struct Whole {
    const char *file;
    exporttest::Stored *s;
    // Selects the export function in the loop below and is repeated in the JSON line. The two
    // geotiff variants share one function and differ in its last argument, which asks for a world
    // file.
    const char *variant;
    Window win;
    unsigned char compression;
  };
  const Whole wholes[] = {
      {"gray_geo.tif", &gray, "geotiff_world", full, none},
      {"gray_l1.tif", &gray, "geotiff", half_inner, deflate},
      {"rgb_world.tif", &rgb, "tiff_world", inner, deflate},
      {"rgb_plain.tif", &rgb, "tiff", half, HV2_COMPRESSION_LZW},
      {"rgb16_geo.tif", &rgb16, "geotiff", inner, none},
      {"pal_geo.tif", &pal, "geotiff_world", inner, deflate},
      {"pal_l1.tif", &pal, "geotiff", half, deflate},
      {"pal_l1_world.tif", &pal, "tiff_world", half_inner, none},
      {"pal_l1_plain.tif", &pal, "tiff", half_inner, none},
      {"mono_geo.tif", &mono, "geotiff", full, HV2_COMPRESSION_CCITTFAX4},
      {"mono_l1.tif", &mono, "tiff_world", half, deflate},
      {"multi_geo.tif", &multi, "geotiff", inner, none},
      {"multi16_plain.tif", &multi16, "tiff", half_inner, none},
      {"float_geo.tif", &flt, "geotiff_world", inner, deflate},
      {"double_geo.tif", &dbl, "geotiff", inner, none},
      {"int16_world.tif", &i16, "tiff_world", full, HV2_COMPRESSION_LZMA},
  };
  for (const Whole &c : wholes) {
    const Window &w = c.win;
    // Held as a std::string so that == compares the text; two const char pointers would compare
    // addresses.
    const std::string v = c.variant;
    int rc;
    if (v == "geotiff" || v == "geotiff_world")
      rc = hv2_export_coverage_geotiff(db, path(c.file).c_str(), c.s->coverage, w.res, w.res, w.minx(), w.miny(),
                                       w.maxx(), w.maxy(), w.w, w.h, c.compression, 256, v == "geotiff_world");
    else if (v == "tiff_world")
      rc = hv2_export_coverage_tiff_worldfile(db, path(c.file).c_str(), c.s->coverage, w.res, w.res, w.minx(), w.miny(),
                                              w.maxx(), w.maxy(), w.w, w.h, c.compression, 256);
    else
      rc = hv2_export_coverage_tiff(db, path(c.file).c_str(), c.s->coverage, w.res, w.res, w.minx(), w.miny(), w.maxx(),
                                    w.maxy(), w.w, w.h, c.compression, 256);
    // The windows use resolution 1.0 or 2.0, so 1.5 separates level 0 from level 1. No bands are
    // listed because the pixels are exported whole.
    report(rc, c.file, *c.s, v, w.res > 1.5 ? 1 : 0, w.res, w.col, w.row, w.w, w.h, "", ", \"whole\": true");
  }

  // Chosen bands.
  struct Bands {
    const char *file;
    exporttest::Stored *s;
    const char *variant;
    Window win;
    int count;  // 3 or 1
    // Zero-based band numbers in output order. Only the first count entries are used, so {3, 0, 0}
    // with a count of 1 means band 3 alone.
    unsigned char b[3];
  };
  // The choices cover reordering (2, 0, 3), a band used twice (1, 1, 0), a full reversal (2, 1, 0)
  // and single bands from both RGB and MULTIBAND coverages.
  const Bands chosen[] = {
      {"multi_rgb_geo.tif", &multi, "geotiff_world", inner, 3, {2, 0, 3}},
      {"multi_rgb_l1.tif", &multi, "tiff_world", half_inner, 3, {1, 1, 0}},
      {"rgb16_bgr.tif", &rgb16, "tiff", inner, 3, {2, 1, 0}},
      {"multi_band3.tif", &multi, "geotiff", full, 1, {3, 0, 0}},
      {"multi16_band1.tif", &multi16, "tiff_world", inner, 1, {1, 0, 0}},
      {"rgb_green.tif", &rgb, "tiff", half, 1, {1, 0, 0}},
  };
  for (const Bands &c : chosen) {
    const Window &w = c.win;
    const std::string v = c.variant;
    const char *p = nullptr;
    // Kept in a variable because p points into it during the export calls; the temporary returned
    // by path would be gone after its own statement.
    const std::string file = path(c.file);
    p = file.c_str();
    int rc;
    if (c.count == 3) {
      if (v == "geotiff" || v == "geotiff_world")
        rc = hv2_export_triple_band_geotiff(db, p, c.s->coverage, w.res, w.res, w.minx(), w.miny(), w.maxx(), w.maxy(),
                                            w.w, w.h, c.b[0], c.b[1], c.b[2], none, 256, v == "geotiff_world");
      else if (v == "tiff_world")
        rc = hv2_export_triple_band_tiff_worldfile(db, p, c.s->coverage, w.res, w.res, w.minx(), w.miny(), w.maxx(),
                                                   w.maxy(), w.w, w.h, c.b[0], c.b[1], c.b[2], none, 256);
      else
        rc = hv2_export_triple_band_tiff(db, p, c.s->coverage, w.res, w.res, w.minx(), w.miny(), w.maxx(), w.maxy(),
                                         w.w, w.h, c.b[0], c.b[1], c.b[2], none, 256);
    } else {
      if (v == "geotiff" || v == "geotiff_world")
        rc = hv2_export_mono_band_geotiff(db, p, c.s->coverage, w.res, w.res, w.minx(), w.miny(), w.maxx(), w.maxy(),
                                          w.w, w.h, c.b[0], none, 256, v == "geotiff_world");
      else if (v == "tiff_world")
        rc = hv2_export_mono_band_tiff_worldfile(db, p, c.s->coverage, w.res, w.res, w.minx(), w.miny(), w.maxx(),
                                                 w.maxy(), w.w, w.h, c.b[0], none, 256);
      else
        rc = hv2_export_mono_band_tiff(db, p, c.s->coverage, w.res, w.res, w.minx(), w.miny(), w.maxx(), w.maxy(), w.w,
                                       w.h, c.b[0], none, 256);
    }
    // std::to_string promotes the unsigned char to int, so the digits are printed and not a
    // character. {2, 0, 3} becomes "2, 0, 3"; with a count of 1 the loop does not run and the
    // first number stands alone.
    std::string list = std::to_string(c.b[0]);
    for (int i = 1; i < c.count; i++) list += ", " + std::to_string(c.b[i]);
    report(rc, c.file, *c.s, v, w.res > 1.5 ? 1 : 0, w.res, w.col, w.row, w.w, w.h, list);
  }

  // JPEG with and without its world file (the caller's resolution goes into it).
  {
    const Window &w = inner;
    // Quality 95, with the final 1 asking for the world file. JPEG is lossy, so unlike the TIFF
    // exports these pixels can only come close to the source image.
    int rc = hv2_export_coverage_jpeg(db, path("gray.jpg").c_str(), gray.coverage, 1.0, 1.0, w.minx(), w.miny(),
                                      w.maxx(), w.maxy(), w.w, w.h, 95, 1);
    report(rc, "gray.jpg", gray, "jpeg_world", 0, 1.0, w.col, w.row, w.w, w.h, "");
    rc = hv2_export_coverage_jpeg(db, path("rgb.jpg").c_str(), rgb.coverage, 2.0, 2.0, half_inner.minx(),
                                  half_inner.miny(), half_inner.maxx(), half_inner.maxy(), half_inner.w, half_inner.h,
                                  95, 0);
    report(rc, "rgb.jpg", rgb, "jpeg", 1, 2.0, half_inner.col, half_inner.row, half_inner.w, half_inner.h, "");
  }

  // ASCII grids of one-band data grids: the cells, the header, the no-data value.
  struct Grid {
    const char *file;
    exporttest::Stored *s;
    Window win;
    int centered, digits;
    // What the checker should find in the grid, not an argument of the export. float and double
    // were stored without a no-data pixel and are expected to show -9999; int16 was stored with
    // -32768.
    double no_data;
  };
  const Grid grids[] = {
      {"float.asc", &flt, inner, 0, 4, -9999.0},
      {"int16_l1.asc", &i16, half_inner, 1, 0, -32768.0},
      {"double.asc", &dbl, full, 0, 6, -9999.0},
  };
  for (const Grid &g : grids) {
    const Window &w = g.win;
    const int rc = hv2_export_coverage_ascii_grid(db, path(g.file).c_str(), g.s->coverage, w.res, w.minx(), w.miny(),
                                                  w.maxx(), w.maxy(), w.w, w.h, g.centered, g.digits);
    // miny is added because an ASCII grid is placed by its lower left corner, while the common
    // fields give only the upper edge. For inner it is kY1 - 470: 70 rows down to the window and
    // 400 rows within it.
    report(rc, g.file, *g.s, "ascii", w.res > 1.5 ? 1 : 0, w.res, w.col, w.row, w.w, w.h, "",
           ", \"centered\": " + std::to_string(g.centered) + ", \"digits\": " + std::to_string(g.digits) +
               ", \"nodata\": " + num(g.no_data) + ", \"miny\": " + num(w.miny()));
  }

  // A coverage with level 0 alone whose row also offers 1:2 to 1:8: 2.01 is served at 1:2 and
  // the TIFF's world file carries the level's 2, the JPEG's the caller's 2.01.
  {
    // A separate database, so the gray8 coverage stored here does not meet the one stored above.
    exporttest::Db d2;
    covtest::Kind k = kind("gray8");
    exporttest::Stored only0;
    // The closing true sets this call apart from the earlier ones and gives the coverage described
    // above, with level 0 alone.
    if (!exporttest::store(d2, only0, k, HV2_COMPRESSION_PNG, nullptr, true)) {
      std::fprintf(stderr, "level-0 coverage not stored\n");
      return 1;
    }
    const double res = 2.01;
    // The extent is laid out for a resolution of 2.0. At 2.01 the 200 columns would span 402 units
    // against the 400 given, half a percent off, which the exporter's one percent tolerance
    // accepts.
    const double minx = kX0, maxy = kY1, maxx = kX0 + 200 * 2.0, miny = kY1 - 100 * 2.0;
    int rc = hv2_export_coverage_tiff_worldfile(d2.db, path("scale2.tif").c_str(), only0.coverage, res, res, minx, miny,
                                                maxx, maxy, 200, 100, none, 256);
    std::printf("{\"file\": \"scale2.tif\", \"variant\": \"scale\", \"rc\": %d, \"world_res\": 2.0}\n", rc);
    rc = hv2_export_coverage_jpeg(d2.db, path("scale2.jpg").c_str(), only0.coverage, res, res, minx, miny, maxx, maxy,
                                  200, 100, 90, 1);
    std::printf("{\"file\": \"scale2.jpg\", \"variant\": \"scale\", \"rc\": %d, \"world_res\": 2.01}\n", rc);
    // The scales on offer are 1, 2, 4 and 8, so 3 matches none of them. The extent fits exactly
    // (100 * 3 = 300 and 50 * 3 = 150), which leaves the resolution as the one reason to refuse.
    rc = hv2_export_coverage_geotiff(d2.db, path("scale3.tif").c_str(), only0.coverage, 3.0, 3.0, minx, miny,
                                     kX0 + 300.0, kY1 - 150.0, 100, 50, none, 256, 1);
    std::printf("{\"file\": \"scale3.tif\", \"variant\": \"refused\", \"rc\": %d}\n", rc);
  }
  // Covers only the exports counted by report. The three scale results are judged by whoever reads
  // their rc.
  return failures == 0 ? 0 : 1;
}
