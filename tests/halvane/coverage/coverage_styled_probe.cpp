// Reads a DATAGRID elevation coverage (2 x 2 tiles, scattered no-data) through styles with the
// background-colour reader and prints everything an independent check needs: "GRID sample w h
// nodata" with the stored values, "STATS min max" and "HIST" of the statistics passed to the
// reads, then per read "READ name srid res col row w h request r g b rc pixel size", its style
// document on a "STYLE" line and the buffer on a "BYTES" line; last the 256-entry palette that a
// MONOCHROME coverage gets from a foreground colour ("RAMP r g b" and the entries).
// Usage: coverage_styled_probe float|int16
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coverage_test_util.h"
#include "quorvex/quorvex.h"

namespace {

// The grid does not fill its tiles: the right-hand ones hold 400 - 256 = 144 real columns and the
// lower ones 300 - 256 = 44 real rows. store() pads the rest.
constexpr unsigned kW = 400, kH = 300, kTile = 256;
constexpr double kX0 = 10.0, kY1 = 50.0, kNoData = -9999.0;

// A malloc'd copy with its terminator. main passes these copies to hv2_create_coverage_style and
// does not free them itself.
char *dup(const std::string &s) {
  char *d = static_cast<char *>(std::malloc(s.size() + 1));
  std::memcpy(d, s.c_str(), s.size() + 1);
  return d;
}

// Shortest text that reads back as the same double. It serves both the printed values and the
// thresholds inside the style documents, so the checker parses the same numbers as the reader.
std::string num(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Runs SQL that returns no rows of interest. A failure is printed on standard output as an ERROR
// line, among the results, and reported to the caller as false.
bool exec(sqlite3 *db, const std::string &sql) {
  char *msg = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK) return true;
  std::printf("ERROR %s: %s\n", sql.c_str(), msg ? msg : "?");
  sqlite3_free(msg);
  return false;
}

// The coverage "dem_<srid>" with the grid cut into tiles of kTile, level 0 readable at 1:1 and 1:2.
bool store(sqlite3 *db, int srid, const covtest::Kind &k, const std::vector<unsigned char> &grid, const hv2_pixel *nd,
           const unsigned char *nd_bytes) {
  const std::string name = "dem_" + std::to_string(srid);
  // A grid without a no-data pixel is one of the older register, whose nodata_pixel may be NULL.
  if (nd == nullptr && !covtest::legacy_register(db).empty()) return false;
  if (hv2_create_dbms_coverage(db, name.c_str(), k.sample, k.pixel, 1, HV2_COMPRESSION_DEFLATE, 100, kTile, kTile, srid,
                               1.0, 1.0, nd, nullptr) != 0)
    return false;
  // The 2.0 pair is what makes level 0 available at half resolution; the reads with res 2
  // (cat_half, relief_half) depend on it.
  if (!exec(db, "INSERT INTO \"" + name +
                    "_levels\" (pyramid_level, x_resolution_1_1, y_resolution_1_1, "
                    "x_resolution_1_2, y_resolution_1_2) VALUES (0, 1.0, 1.0, 2.0, 2.0)"))
    return false;
  const size_t bps = static_cast<size_t>(covtest::sample_bytes(k.sample));
  long long id = 1;
  // The loops go on while a tile's first row or column is still inside the grid: 0 and 256 pass,
  // 512 does not, which gives two tiles each way.
  for (unsigned ty = 0; ty * kTile < kH; ty++)
    for (unsigned tx = 0; tx * kTile < kW; tx++) {
      std::vector<unsigned char> t(kTile * kTile * bps);
      for (unsigned r = 0; r < kTile; r++)
        for (unsigned c = 0; c < kTile; c++) {
          // Position in the whole grid. In the right-hand tiles column 143 is x = 399, the last
          // real one; column 144 is x = 400 and takes the no-data bytes.
          const unsigned x = tx * kTile + c, y = ty * kTile + r;
          if (x < kW && y < kH)
            std::memcpy(&t[(r * kTile + c) * bps], &grid[(y * kW + x) * bps], bps);
          else
            std::memcpy(&t[(r * kTile + c) * bps], nd_bytes, bps);  // past the grid: no-data
        }
      hv2_raster *raster = covtest::make_raster(k, kTile, kTile, t, nullptr);
      unsigned char *odd = nullptr, *even = nullptr;
      int odd_size = 0, even_size = 0;
      const int rc = hv2_raster_encode(raster, HV2_COMPRESSION_DEFLATE, &odd, &odd_size, &even, &even_size, 100, 1);
      // Released before rc is tested, so a failed encoding does not leak the raster.
      hv2_destroy_raster(raster);
      if (rc != 0) return false;
      // The footprint is that of the full tile, padding included: the lower right tile covers x
      // 266 to 522 and y -462 to -206, although the grid ends at x = 410 and y = -250.
      const double minx = kX0 + tx * kTile, maxy = kY1 - ty * kTile;
      char *sql = sqlite3_mprintf(
          "INSERT INTO \"%w_tiles\" (tile_id, pyramid_level, section_id, geometry) VALUES (%lld, 0, NULL, "
          "BuildMbr(%.17g, %.17g, %.17g, %.17g, %d))",
          name.c_str(), id, minx, maxy - kTile, minx + kTile, maxy, srid);
      // The result is kept and tested only after the statement and both blobs are released, so the
      // failure path frees them too.
      const bool ok = exec(db, sql);
      sqlite3_free(sql);
      sqlite3_stmt *st = nullptr;
      const std::string ins = "INSERT INTO \"" + name +
                              "_tile_data\" (tile_id, tile_data_odd, tile_data_even) VALUES (?, ?, ?)";
      sqlite3_prepare_v2(db, ins.c_str(), -1, &st, nullptr);
      // The id moves on here, after the tiles row has used it, so both rows of a tile share one
      // number. Advancing it earlier would separate the pixels from their footprint.
      sqlite3_bind_int64(st, 1, id++);
      sqlite3_bind_blob(st, 2, odd, odd_size, SQLITE_TRANSIENT);
      sqlite3_bind_blob(st, 3, even, even_size, SQLITE_TRANSIENT);
      const int step = sqlite3_step(st);
      sqlite3_finalize(st);
      std::free(odd);
      std::free(even);
      if (!ok || step != SQLITE_DONE) return false;
    }
  return true;
}

const char *kNs = "<RasterSymbolizer xmlns=\"http://www.opengis.net/se\">";

// Colours in three steps: base below a, ca from a up to b, cb from b on. The thresholds are
// written in the order given, so a must be less than b.
std::string categorize(const char *base, const char *fallback, double a, const char *ca, double b, const char *cb) {
  return std::string("<ColorMap><Categorize fallbackValue=\"") + fallback +
         "\"><LookupValue>Rasterdata</LookupValue><Value>" + base + "</Value><Threshold>" + num(a) +
         "</Threshold><Value>" + ca + "</Value><Threshold>" + num(b) + "</Threshold><Value>" + cb +
         "</Value></Categorize></ColorMap>";
}

// A colour ramp through three points. The data values must be passed in ascending order, as main
// does with its a, b and c.
std::string interpolate(double a, double b, double c) {
  return "<ColorMap><Interpolate fallbackValue=\"#0A0B0C\"><LookupValue>Rasterdata</LookupValue>"
         "<InterpolationPoint><Data>" +
         num(a) +
         "</Data><Value>#00FF10</Value></InterpolationPoint>"
         "<InterpolationPoint><Data>" +
         num(b) +
         "</Data><Value>#FF0080</Value></InterpolationPoint>"
         "<InterpolationPoint><Data>" +
         num(c) +
         "</Data><Value>#203040</Value></InterpolationPoint>"
         "</Interpolate></ColorMap>";
}

}  // namespace

int main(int argc, char **argv) {
  // Without an argument the probe runs as float; an argument other than "float" selects int16.
  const bool is_float = argc < 2 || std::strcmp(argv[1], "float") == 0;
  const covtest::Kind k = is_float ? covtest::Kind{"float", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1}
                                   : covtest::Kind{"int16", HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1};
  sqlite3 *db = nullptr;
  sqlite3_open(":memory:", &db);
  ConnectionCache *cache = quorvex_alloc_connection();
  quorvex_init_ex(db, cache, 0);
  if (!exec(db, "SELECT InitSpatialMetaData(1, 'WGS84'); SELECT CreateRasterCoveragesTable()")) return 1;
  hv2_pixel *nd = hv2_create_pixel(k.sample, HV2_PIXEL_DATAGRID, 1);
  if (is_float)
    hv2_set_pixel_sample_float(nd, static_cast<float>(kNoData));
  else
    hv2_set_pixel_sample_int16(nd, static_cast<short>(kNoData));
  const size_t bps = static_cast<size_t>(covtest::sample_bytes(k.sample));
  // Four bytes hold the larger of the two sample types; only bps of them are filled and later
  // copied. They are in native byte order, like the samples in grid.
  unsigned char nd_bytes[4];
  const float ndf = static_cast<float>(kNoData);
  const short nds = static_cast<short>(kNoData);
  std::memcpy(nd_bytes, is_float ? static_cast<const void *>(&ndf) : static_cast<const void *>(&nds), bps);
  std::vector<unsigned char> grid(kW * kH * bps);
  std::vector<double> values(kW * kH);
  for (unsigned r = 0; r < kH; r++)
    for (unsigned c = 0; c < kW; c++) {
      // The terms keep v between about 100 and 621, so a real elevation cannot be mistaken for
      // -9999, and ten times the value still fits in 16 bits.
      double v = 300.0 + 120.0 * std::sin(c / 23.0) + 80.0 * std::cos(r / 17.0) + 0.3 * c +
                 0.01 * ((r * 31 + c * 7) % 97);
      // Since 211 is prime and does not divide 29, each row has one or two such pixels: row 0 has
      // them in columns 0 and 211.
      if ((r * 13 + c * 29) % 211 == 0) v = kNoData;  // scattered no-data
      const size_t i = r * kW + c;
      if (is_float) {
        const float f = static_cast<float>(v);
        std::memcpy(&grid[i * 4], &f, 4);
        // Records the value after rounding to float, not v itself, so that the printed grid is
        // what the tiles really hold.
        values[i] = f;
      } else {
        // No-data is singled out before scaling: -9999 * 10 = -99990 would not fit in a short. A
        // real 512.34 is stored as 5123.
        const auto s = static_cast<short>(v == kNoData ? kNoData : std::lround(v * 10.0));  // decimetres
        std::memcpy(&grid[i * 2], &s, 2);
        values[i] = s;
      }
    }
  // The same pixels go into a projected and a geographic coverage, so one set of printed values
  // and one set of statistics serves the reads of both.
  for (int srid : {32632, 4326})
    if (!store(db, srid, k, grid, nd, nd_bytes)) {
      std::printf("ERROR store %d: %s\n", srid, sqlite3_errmsg(db));
      return 1;
    }
  // The statistics come from the bare 400 x 300 grid rather than from the tiles, so the padding
  // has no part in them; nd tells the function which value means no-data.
  hv2_raster *whole = covtest::make_raster(k, kW, kH, grid, nullptr);
  hv2_raster_statistics *stats = hv2_compute_raster_statistics(whole, nd);
  hv2_destroy_raster(whole);
  double mn = 0, mx = 0;
  unsigned short nbins = 0;
  const double *hist = nullptr;
  if (stats == nullptr || hv2_get_band_statistics(stats, 0, &mn, &mx, nullptr, nullptr, nullptr) != 0 ||
      hv2_get_band_histogram(stats, 0, &nbins, &hist) != 0) {
    std::printf("ERROR statistics\n");
    return 1;
  }
  std::printf("GRID %s %u %u %s\nVALUES", k.name, kW, kH, num(kNoData).c_str());
  for (double v : values) std::printf(" %s", num(v).c_str());
  std::printf("\nSTATS %s %s\nHIST", num(mn).c_str(), num(mx).c_str());
  for (unsigned i = 0; i < nbins; i++) std::printf(" %s", num(hist[i]).c_str());
  std::printf("\n");

  // Placing the break points at 30, 60 and 90 percent of the range lets the same styles suit both
  // sample types, although int16 values are ten times larger. A range of 100 to 600 would give
  // 250, 400 and 550.
  const double a = mn + (mx - mn) * 0.3, b = mn + (mx - mn) * 0.6, c = mn + (mx - mn) * 0.9;
  const std::string cat = categorize("#102030", "#010203", a, "#C04080", b, "#F0E0D0");
  const std::string relief = "<ShadedRelief><ReliefFactor>80</ReliefFactor></ShadedRelief>";
  // The reads below select a style by its exact name, and the lookup relies on finding it, so a
  // renamed style must be renamed there as well.
  struct Style {
    const char *name;
    std::string body;
  } styles[] = {
      {"categorize", cat},
      {"interpolate", interpolate(a, b, c)},
      {"grays", categorize("#202020", "#050505", a, "#808080", b, "#E0E0E0")},
      {"normalize", "<ContrastEnhancement><Normalize/></ContrastEnhancement>"},
      {"gamma",
       "<ChannelSelection><GrayChannel><SourceChannelName>1</SourceChannelName><ContrastEnhancement>"
       "<GammaValue>0.6</GammaValue></ContrastEnhancement></GrayChannel></ChannelSelection>"},
      {"histogram", "<ContrastEnhancement><Histogram/></ContrastEnhancement>"},
      {"relief_categorize", cat + relief},
      {"relief_interpolate", interpolate(a, b, c) + "<ShadedRelief><ReliefFactor>40</ReliefFactor></ShadedRelief>"},
      {"relief_bright",
       cat + "<ShadedRelief><BrightnessOnly>1</BrightnessOnly><ReliefFactor>80</ReliefFactor></ShadedRelief>"},
      {"relief_alone", "<ShadedRelief/>"},
  };
  // Several windows cross the tile seams at 256 and run past the grid on purpose of coverage:
  // cat_rgb takes columns 200 to 459 and rows 200 to 319, touching all four tiles and leaving the
  // 400 x 300 grid on the right and below.
  struct Read {
    const char *name, *style;
    int srid;
    double res;
    unsigned col, row, w, h;  // window in pixels of the read's resolution
    unsigned char request;
  } reads[] = {
      {"cat_rgb", "categorize", 32632, 1, 200, 200, 260, 120, HV2_PIXEL_RGB},
      {"cat_gray", "categorize", 32632, 1, 0, 0, 300, 280, HV2_PIXEL_GRAYSCALE},
      {"cat_half", "categorize", 32632, 2, 10, 20, 200, 140, HV2_PIXEL_RGB},
      {"interp_rgb", "interpolate", 32632, 1, 240, 230, 200, 90, HV2_PIXEL_RGB},
      {"interp_gray", "interpolate", 4326, 1, 0, 240, 400, 70, HV2_PIXEL_GRAYSCALE},
      {"grays_gray", "grays", 32632, 1, 100, 100, 300, 200, HV2_PIXEL_GRAYSCALE},
      {"normalize_gray", "normalize", 32632, 1, 0, 0, 400, 300, HV2_PIXEL_GRAYSCALE},
      {"normalize_rgb", "normalize", 32632, 1, 250, 250, 60, 60, HV2_PIXEL_RGB},
      {"gamma_gray", "gamma", 32632, 1, 30, 40, 300, 250, HV2_PIXEL_GRAYSCALE},
      {"histogram_gray", "histogram", 32632, 1, 200, 0, 220, 300, HV2_PIXEL_GRAYSCALE},
      {"relief_rgb", "relief_categorize", 32632, 1, 190, 180, 230, 130, HV2_PIXEL_RGB},
      {"relief_geo", "relief_categorize", 4326, 1, 0, 0, 260, 270, HV2_PIXEL_RGB},
      {"relief_gray", "relief_interpolate", 32632, 1, 100, 150, 200, 150, HV2_PIXEL_GRAYSCALE},
      {"relief_half", "relief_categorize", 32632, 2, 0, 0, 200, 150, HV2_PIXEL_RGB},
      {"bright_gray", "relief_bright", 32632, 1, 180, 180, 240, 140, HV2_PIXEL_GRAYSCALE},
      {"bright_rgb", "relief_bright", 4326, 1, 0, 0, 120, 100, HV2_PIXEL_RGB},
      {"alone_gray", "relief_alone", 32632, 1, 250, 10, 150, 120, HV2_PIXEL_GRAYSCALE},
  };
  const unsigned char bg[3] = {11, 22, 33};
  for (const Read &q : reads) {
    const Style *s = nullptr;
    for (const Style &x : styles)
      if (std::strcmp(x.name, q.style) == 0) s = &x;
    const std::string xml = std::string(kNs) + s->body + "</RasterSymbolizer>";
    hv2_coverage_style *style = hv2_create_coverage_style(dup(s->name), nullptr, nullptr, dup(xml));
    if (style == nullptr) {
      std::printf("ERROR style %s\n", s->name);
      return 1;
    }
    const std::string name = "dem_" + std::to_string(q.srid);
    hv2_coverage *cvg = hv2_create_coverage_from_dbms(db, name.c_str());
    // col and row count pixels of the read's own resolution, hence the factor res. For cat_half,
    // minx is 10 + 10 * 2 = 30 and maxy is 50 - 20 * 2 = 10; its 200 columns reach x = 430, 20
    // units past the grid.
    const double minx = kX0 + q.col * q.res, maxy = kY1 - q.row * q.res;
    // pixel goes in as the requested type and may come back changed, so the READ line prints both
    // q.request and pixel.
    unsigned char *buf = nullptr, pixel = q.request;
    int size = 0;
    hv2_palette *pal = nullptr;
    const int rc = hv2_get_raw_raster_data_bgcolor(db, cvg, q.w, q.h, minx, maxy - q.h * q.res, minx + q.w * q.res,
                                                   maxy, q.res, q.res, &buf, &size, &pal, &pixel, bg[0], bg[1], bg[2],
                                                   style, stats);
    // A failed read does not stop the probe: its rc is printed and its BYTES line stays empty. The
    // style document contains no line breaks, so it fits on the single STYLE line.
    std::printf("READ %s %d %s %u %u %u %u %u %u %u %u %d %u %d\nSTYLE %s\nBYTES", q.name, q.srid, num(q.res).c_str(),
                q.col, q.row, q.w, q.h, q.request, bg[0], bg[1], bg[2], rc, pixel, size, xml.c_str());
    for (int i = 0; rc == 0 && i < size; i++) std::printf(" %u", buf[i]);
    std::printf("\n");
    std::free(buf);
    hv2_destroy_palette(pal);
    hv2_destroy_coverage(cvg);
    hv2_destroy_coverage_style(style);
  }

  // A MONOCHROME coverage coloured by its style's threshold 1: the palette from that colour to white.
  const covtest::Kind mono{"mono", HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1};
  // Every bit is drawn, as in a coverage of the older register without a no-data pixel.
  if (!covtest::legacy_register(db).empty() ||
      hv2_create_dbms_coverage(db, "mono", mono.sample, mono.pixel, 1, HV2_COMPRESSION_CCITTFAX4, 100, kTile, kTile,
                               32632, 1.0, 1.0, nullptr, nullptr) != 0 ||
      !exec(db, "INSERT INTO mono_levels (pyramid_level, x_resolution_1_1, y_resolution_1_1) VALUES (0, 1.0, 1.0)"))
    return 1;
  // No tile is stored in this coverage. The read below is made for the palette it returns, and its
  // pixel buffer is freed without being printed.
  hv2_coverage *cvg = hv2_create_coverage_from_dbms(db, "mono");
  // The colour at threshold 1.0, #3C78B4, is 60 120 180 in decimal. Those numbers are written out
  // again in the RAMP line and must change with it.
  const std::string xml = std::string(kNs) + categorize("#FFFFFF", "#000000", 0.5, "#102030", 1.0, "#3C78B4") +
                          "</RasterSymbolizer>";
  hv2_coverage_style *style = hv2_create_coverage_style(dup("fg"), nullptr, nullptr, dup(xml));
  // The request is for GRAYSCALE, yet the probe accepts only PALETTE as the returned type; another
  // type ends in the ramp error.
  unsigned char *buf = nullptr, pixel = HV2_PIXEL_GRAYSCALE;
  int size = 0;
  hv2_palette *pal = nullptr;
  const int rc = hv2_get_raw_raster_data_bgcolor(db, cvg, 8, 8, kX0, kY1 - 8, kX0 + 8, kY1, 1, 1, &buf, &size, &pal,
                                                 &pixel, 255, 255, 255, style, nullptr);
  unsigned short n = 0;
  unsigned char *red = nullptr, *green = nullptr, *blue = nullptr;
  // The order matters: the colours are fetched only once the read has succeeded and has returned a
  // palette. The three arrays belong to the caller and are freed below.
  if (rc != 0 || pixel != HV2_PIXEL_PALETTE || hv2_get_palette_colors(pal, &n, &red, &green, &blue) != 0) {
    std::printf("ERROR ramp\n");
    return 1;
  }
  std::printf("RAMP 60 120 180");
  for (unsigned i = 0; i < n; i++) std::printf(" %u %u %u", red[i], green[i], blue[i]);
  std::printf("\n");
  std::free(red);
  std::free(green);
  std::free(blue);
  std::free(buf);
  hv2_destroy_palette(pal);
  hv2_destroy_coverage_style(style);
  hv2_destroy_coverage(cvg);
  // The statistics are passed to the styled reads, and hist was obtained from them, so they are
  // released only when neither is needed.
  hv2_destroy_raster_statistics(stats);
  hv2_destroy_pixel(nd);
  sqlite3_close(db);
  quorvex_cleanup_ex(cache);
  return 0;
}
