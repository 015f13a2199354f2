// The whole coverage path on one GeoTIFF made by the checker: create a UINT16 DATAGRID coverage,
// import the file, build its section pyramid, read every stored level and scale, read it styled
// through a Categorize colour map, encode the styled pixels as PNG and GeoTIFF payloads, and
// export the coverage as a GeoTIFF. Every step prints "STEP name rc"; reads print
// "READ level scale xres yres width height file" and the raw buffers go to files.
//   coverage_e2e_probe WORK_DIR SOURCE.tif
#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "halvane/coverage/coverage.h"
#include "quorvex/quorvex.h"

namespace {

std::string g_dir;

void step(const char *name, int rc) {
  std::printf("STEP %s %d\n", name, rc);
  std::fflush(stdout);
}

std::string num(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

bool save(const std::string &name, const unsigned char *data, size_t size) {
  FILE *f = std::fopen((g_dir + "/" + name).c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

char *dup(const char *s) {
  char *p = static_cast<char *>(std::malloc(std::strlen(s) + 1));
  std::strcpy(p, s);
  return p;
}

// Values below 1000 dark green, 1000 to 2500 brown, above light grey; the fallback magenta.
const char *kStyle =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<se:RasterSymbolizer xmlns:se=\"http://www.opengis.net/se\" version=\"1.1.0\">"
    "<se:ColorMap><se:Categorize fallbackValue=\"#ff00ff\">"
    "<se:LookupValue>Rasterdata</se:LookupValue>"
    "<se:Value>#1a6614</se:Value><se:Threshold>1000</se:Threshold>"
    "<se:Value>#8c5a2b</se:Value><se:Threshold>2500</se:Threshold>"
    "<se:Value>#e6e6e6</se:Value>"
    "</se:Categorize></se:ColorMap></se:RasterSymbolizer>";

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: coverage_e2e_probe WORK_DIR SOURCE.tif\n");
    return 2;
  }
  g_dir = argv[1];
  const std::string source = argv[2];
  sqlite3 *db = nullptr;
  if (sqlite3_open((g_dir + "/e2e.sqlite").c_str(), &db) != SQLITE_OK) return 1;
  ConnectionCache *cache = quorvex_alloc_connection();
  quorvex_init_ex(db, cache, 0);
  char *err = nullptr;
  const int init = sqlite3_exec(db, "SELECT InitSpatialMetaData(1, 'WGS84'); SELECT CreateRasterCoveragesTable()",
                                nullptr, nullptr, &err);
  step("init", init == SQLITE_OK ? 0 : -1);
  sqlite3_free(err);

  // The coverage: one UINT16 band, 256-pixel tiles, 65535 as no-data, 0.01 degrees a pixel.
  const double res = 0.01;
  hv2_pixel *nd = hv2_create_pixel(HV2_SAMPLE_UINT16, HV2_PIXEL_DATAGRID, 1);
  hv2_set_pixel_sample_uint16(nd, 0, 65535);
  step("create", hv2_create_dbms_coverage(db, "dem", HV2_SAMPLE_UINT16, HV2_PIXEL_DATAGRID, 1, HV2_COMPRESSION_DEFLATE,
                                          100, 256, 256, 4326, res, res, nd, nullptr));
  hv2_destroy_pixel(nd);
  hv2_coverage *cov = hv2_create_coverage_from_dbms(db, "dem");
  step("load", cov ? 0 : -1);
  if (!cov) return 1;

  step("import", hv2_import_section_file(db, source.c_str(), cov, 0, -1, 0));
  std::string section;
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(db, "SELECT section_name FROM dem_sections", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) section = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  std::printf("SECTION %s\n", section.c_str());

  double minx = 0, miny = 0, maxx = 0, maxy = 0;
  sqlite3_prepare_v2(db,
                     "SELECT extent_minx, extent_miny, extent_maxx, extent_maxy FROM raster_coverages "
                     "WHERE coverage_name = 'dem'",
                     -1, &st, nullptr);
  if (sqlite3_step(st) == SQLITE_ROW) {
    minx = sqlite3_column_double(st, 0), miny = sqlite3_column_double(st, 1);
    maxx = sqlite3_column_double(st, 2), maxy = sqlite3_column_double(st, 3);
  }
  sqlite3_finalize(st);
  std::printf("EXTENT %s %s %s %s\n", num(minx).c_str(), num(miny).c_str(), num(maxx).c_str(), num(maxy).c_str());

  step("pyramid", hv2_build_section_pyramid(db, "dem", section.c_str(), 1));

  // Every stored level and scale, over the whole extent.
  sqlite3_prepare_v2(db,
                     "SELECT pyramid_level, x_resolution_1_1, y_resolution_1_1, x_resolution_1_2, "
                     "y_resolution_1_2, x_resolution_1_4, y_resolution_1_4, x_resolution_1_8, y_resolution_1_8 "
                     "FROM dem_levels ORDER BY pyramid_level",
                     -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    const int level = sqlite3_column_int(st, 0);
    for (int s = 0; s < 4; s++) {
      if (sqlite3_column_type(st, 1 + 2 * s) != SQLITE_FLOAT) continue;
      const double xr = sqlite3_column_double(st, 1 + 2 * s), yr = sqlite3_column_double(st, 2 + 2 * s);
      const unsigned w = static_cast<unsigned>((maxx - minx) / xr + 0.5),
                     h = static_cast<unsigned>((maxy - miny) / yr + 0.5);
      unsigned char *buf = nullptr;
      int size = 0;
      hv2_palette *pal = nullptr;
      const int rc =
          hv2_get_raw_raster_data(db, cov, w, h, minx, miny, maxx, maxy, xr, yr, &buf, &size, &pal, HV2_PIXEL_DATAGRID);
      const std::string file = "level" + std::to_string(level) + "_" + std::to_string(1 << s) + ".raw";
      if (rc == 0) save(file, buf, static_cast<size_t>(size));
      std::printf("READ %d %d %s %s %u %u %s %d\n", level, 1 << s, num(xr).c_str(), num(yr).c_str(), w, h, file.c_str(),
                  rc);
      std::free(buf);
      hv2_destroy_palette(pal);
    }
  }
  sqlite3_finalize(st);

  // The styled read at the base resolution.
  const unsigned width = static_cast<unsigned>((maxx - minx) / res + 0.5),
                 height = static_cast<unsigned>((maxy - miny) / res + 0.5);
  hv2_coverage_style *style = hv2_create_coverage_style(dup("e2e"), nullptr, nullptr, dup(kStyle));
  hv2_raster_statistics *stats = hv2_create_raster_statistics_from_dbms(db, "dem");
  step("style", style && stats ? 0 : -1);
  unsigned char *rgb = nullptr;
  int rgb_size = 0;
  hv2_palette *pal = nullptr;
  unsigned char out_pixel = HV2_PIXEL_RGB;
  const int styled = hv2_get_raw_raster_data_bgcolor(db, cov, width, height, minx, miny, maxx, maxy, res, res, &rgb,
                                                     &rgb_size, &pal, &out_pixel, 255, 255, 255, style, stats);
  step("styled", styled == 0 && out_pixel == HV2_PIXEL_RGB && rgb_size == int(width * height * 3) ? 0 : -1);
  if (styled == 0) save("styled.raw", rgb, static_cast<size_t>(rgb_size));
  std::printf("STYLED %u %u styled.raw\n", width, height);
  hv2_destroy_palette(pal);

  // The styled pixels as map images: a PNG and a GeoTIFF (each builder takes its own copy over).
  if (styled == 0) {
    auto *copy = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(rgb_size)));
    std::memcpy(copy, rgb, static_cast<size_t>(rgb_size));
    unsigned char *out = nullptr;
    int out_size = 0;
    int rc = hv2_rgb_to_payload(width, height, db, minx, miny, maxx, maxy, 4326, rgb, HV2_OUTPUT_FORMAT_PNG, 80, &out,
                                &out_size);
    step("payload_png", rc == 1 && save("styled.png", out, static_cast<size_t>(out_size)) ? 0 : -1);
    std::free(out);
    rc = hv2_rgb_to_payload(width, height, db, minx, miny, maxx, maxy, 4326, copy, HV2_OUTPUT_FORMAT_TIFF, 80, &out,
                            &out_size);
    step("payload_geotiff", rc == 1 && save("styled.tif", out, static_cast<size_t>(out_size)) ? 0 : -1);
    std::free(out);
  }
  hv2_destroy_coverage_style(style);
  hv2_destroy_raster_statistics(stats);

  // The export of the whole coverage at the base resolution.
  step("export", hv2_export_coverage_geotiff(db, (g_dir + "/export.tif").c_str(), cov, res, res, minx, miny, maxx, maxy,
                                             width, height, HV2_COMPRESSION_DEFLATE, 256, 0));
  hv2_destroy_coverage(cov);
  sqlite3_close(db);
  quorvex_cleanup_ex(cache);
  return 0;
}
