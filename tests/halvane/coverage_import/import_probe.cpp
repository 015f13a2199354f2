// Drives the coverage import for the Python checks:
//   create <db> <coverage> <sample> <pixel> <bands> <compression> <tile> <srid> <res> [nodata=<v>] [palette=<rrggbb,...>]
//   import <db> <coverage> <file-or-directory> <worldfile> <force_srid> <pyramidize> [<extension>]
//   read   <db> <coverage> <minx> <miny> <maxx> <maxy> <xres> <yres> <width> <height> <pixel> <out-file>
//   export <db> <coverage> geotiff|tiffworld|jpeg <minx> <miny> <maxx> <maxy> <xres> <yres> <width> <height> <out-file>
//          (the GeoTIFF with its ".tfw" too, the JPEG with its ".jgw")
// Every command ends with a line "RESULT <rc> [<bytes>]"; the import's own report comes before it.
#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../coverage/coverage_test_util.h"
#include "halvane/coverage/coverage.h"
#include "quorvex/quorvex.h"

namespace {

// Parses the longest numeric prefix of the text, independent of locale, so "12.5abc" gives 12.5.
// Text that does not start with a number, including one led by a space or a plus sign, leaves the
// result at 0, and so does a value out of range; no error is reported.
double num(const char *t) {
  double v = 0;
  std::from_chars(t, t + std::strlen(t), v);
  return v;
}

// Stops at the first character that is not a digit after an optional minus, so "256.5" gives 256.
// Unreadable or overflowing text gives 0. Callers narrow the result to the type that the library
// call takes.
long long integer(const char *t) {
  long long v = 0;
  std::from_chars(t, t + std::strlen(t), v);
  return v;
}

// Turns a type name from the command line into its library code by asking name_of for the name of
// each code from first to last, both included, so no second table of names has to be kept in step.
// The match is exact and case-sensitive. No match gives 0, which the callers hand on as it is.
unsigned char code(const char *text, unsigned first, unsigned last, const char *(*name_of)(unsigned char)) {
  for (unsigned c = first; c <= last; c++)
    if (std::strcmp(name_of(static_cast<unsigned char>(c)), text) == 0) return static_cast<unsigned char>(c);
  return 0;
}

struct Db {
  sqlite3 *db = nullptr;
  ConnectionCache *cache = nullptr;
  explicit Db(const char *path) {
    sqlite3_open(path, &db);
    cache = quorvex_alloc_connection();
    quorvex_init_ex(db, cache, 0);
    // SQLite keeps this setting per connection and not in the database file, so each run has to
    // turn it on again.
    sqlite3_exec(db, "PRAGMA foreign_keys = 1", nullptr, nullptr, nullptr);
  }
  // The connection was initialised with the cache, so it is closed first and the cache is released
  // only once no connection uses it.
  ~Db() {
    sqlite3_close(db);
    quorvex_cleanup_ex(cache);
  }
};

int create(int argc, char **argv) {
  // The resolution in argv[10] is the last required argument. With fewer, the command ends with
  // status 2 and prints no RESULT line.
  if (argc < 11) return 2;
  Db d(argv[2]);
  sqlite3_exec(d.db, "SELECT InitSpatialMetaData(1, 'WGS84')", nullptr, nullptr, nullptr);
  sqlite3_exec(d.db, "SELECT CreateRasterCoveragesTable()", nullptr, nullptr, nullptr);
  const unsigned char sample = code(argv[4], HV2_SAMPLE_1_BIT, HV2_SAMPLE_DOUBLE, hv2_sample_type_name);
  const unsigned char pixel = code(argv[5], HV2_PIXEL_MONOCHROME, HV2_PIXEL_DATAGRID, hv2_pixel_type_name);
  const unsigned char comp = code(argv[7], HV2_COMPRESSION_NONE, HV2_COMPRESSION_LZW, hv2_compression_name);
  const unsigned char bands = static_cast<unsigned char>(integer(argv[6]));
  hv2_pixel *nd = nullptr;
  hv2_palette *pal = nullptr;
  // The optional arguments may come in either order; one with neither prefix is ignored.
  for (int i = 11; i < argc; i++) {
    if (std::strncmp(argv[i], "nodata=", 7) == 0) {
      const double v = num(argv[i] + 7);
      nd = hv2_create_pixel(sample, pixel, bands);
      // The setter has to fit the sample type the pixel was created with, so the parsed double is
      // cast to that type first; for INT16, -9999.7 becomes -9999. The unsigned 8-bit and 16-bit
      // setters also take a band index, here band 0.
      switch (sample) {
        case HV2_SAMPLE_INT8: hv2_set_pixel_sample_int8(nd, static_cast<signed char>(v)); break;
        case HV2_SAMPLE_UINT8: hv2_set_pixel_sample_uint8(nd, 0, static_cast<unsigned char>(v)); break;
        case HV2_SAMPLE_INT16: hv2_set_pixel_sample_int16(nd, static_cast<short>(v)); break;
        case HV2_SAMPLE_UINT16: hv2_set_pixel_sample_uint16(nd, 0, static_cast<unsigned short>(v)); break;
        case HV2_SAMPLE_INT32: hv2_set_pixel_sample_int32(nd, static_cast<int>(v)); break;
        case HV2_SAMPLE_UINT32: hv2_set_pixel_sample_uint32(nd, static_cast<unsigned int>(v)); break;
        case HV2_SAMPLE_FLOAT: hv2_set_pixel_sample_float(nd, static_cast<float>(v)); break;
        default: hv2_set_pixel_sample_double(nd, v);
      }
    } else if (std::strncmp(argv[i], "palette=", 8) == 0) {
      std::vector<std::string> colours;
      std::string all = argv[i] + 8;
      size_t at = 0;
      // The bound includes all.size() so that a trailing comma still yields a last, empty entry.
      // For "ff0000,00ff00" the comma is found at 6, the first colour is cut, at becomes 7, and
      // the second search finds no comma, takes the rest and leaves the loop.
      while (at <= all.size()) {
        const size_t comma = all.find(',', at);
        colours.push_back(all.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
      // The palette is created at its final size, then filled by index, so a colour's place in the
      // list is its palette index. The arguments carry bare hex digits; the leading hash is added
      // here.
      pal = hv2_create_palette(static_cast<int>(colours.size()));
      for (size_t k = 0; k < colours.size(); k++)
        hv2_set_palette_hexrgb(pal, static_cast<int>(k), ("#" + colours[k]).c_str());
    }
  }
  // Without nodata= the coverage is one of the older register, whose nodata_pixel may be NULL.
  if (nd == nullptr) {
    // A non-empty string is the error text. It goes to standard error, which keeps it out of the
    // RESULT output, and the creation is still attempted.
    const std::string err = covtest::legacy_register(d.db);
    if (!err.empty()) std::fprintf(stderr, "legacy register: %s\n", err.c_str());
  }
  // One tile argument serves as both width and height, and one resolution as both x and y, so the
  // coverages made here have square tiles and square pixels.
  const int rc = hv2_create_dbms_coverage(d.db, argv[3], sample, pixel, bands, comp, 100,
                                          static_cast<unsigned>(integer(argv[8])),
                                          static_cast<unsigned>(integer(argv[8])), static_cast<int>(integer(argv[9])),
                                          num(argv[10]), num(argv[10]), nd, pal);
  hv2_destroy_pixel(nd);
  hv2_destroy_palette(pal);
  // The library's code travels only in this line; the process status stays 0 even when the
  // creation failed.
  std::printf("RESULT %d\n", rc);
  return 0;
}

int import(int argc, char **argv) {
  if (argc < 8) return 2;
  Db d(argv[2]);
  hv2_coverage *cov = hv2_create_coverage_from_dbms(d.db, argv[3]);
  int rc;
  // A ninth argument, the extension, selects the directory import; without it argv[4] is taken as
  // a single file. The other options are the same for both calls.
  if (argc > 8)
    rc = hv2_import_section_directory(d.db, argv[4], argv[8], cov, static_cast<int>(integer(argv[5])),
                                      static_cast<int>(integer(argv[6])), static_cast<int>(integer(argv[7])));
  else
    rc = hv2_import_section_file(d.db, argv[4], cov, static_cast<int>(integer(argv[5])),
                                 static_cast<int>(integer(argv[6])), static_cast<int>(integer(argv[7])));
  hv2_destroy_coverage(cov);
  std::fflush(stdout);
  std::printf("RESULT %d\n", rc);
  return 0;
}

int read(int argc, char **argv) {
  if (argc < 14) return 2;
  Db d(argv[2]);
  hv2_coverage *cov = hv2_create_coverage_from_dbms(d.db, argv[3]);
  unsigned char *buffer = nullptr;
  int size = 0;
  hv2_palette *palette = nullptr;
  const unsigned char pixel = code(argv[12], HV2_PIXEL_MONOCHROME, HV2_PIXEL_DATAGRID, hv2_pixel_type_name);
  // The library allocates the buffer and sets its size; this function then owns the buffer and
  // releases it with std::free, and the palette with its own destroy call. Width and height come
  // before the extent in this call, unlike on the command line.
  const int rc = hv2_get_raw_raster_data(d.db, cov, static_cast<unsigned>(integer(argv[10])),
                                         static_cast<unsigned>(integer(argv[11])), num(argv[4]), num(argv[5]),
                                         num(argv[6]), num(argv[7]), num(argv[8]), num(argv[9]), &buffer, &size,
                                         &palette, pixel);
  if (rc == 0) {
    FILE *out = std::fopen(argv[13], "wb");
    // With an item size of 1, fwrite returns the number of bytes written, so a full disk shows up
    // as a short count. The -2 is the probe's own code for an output file that could not be opened
    // or fully written.
    if (out == nullptr || std::fwrite(buffer, 1, static_cast<size_t>(size), out) != static_cast<size_t>(size)) {
      std::printf("RESULT -2\n");
      return 0;
    }
    std::fclose(out);
  }
  std::free(buffer);
  hv2_destroy_palette(palette);
  hv2_destroy_coverage(cov);
  std::printf("RESULT %d %d\n", rc, size);
  return 0;
}

int export_window(int argc, char **argv) {
  if (argc < 14) return 2;
  Db d(argv[2]);
  hv2_coverage *cov = hv2_create_coverage_from_dbms(d.db, argv[3]);
  const std::string kind = argv[4];
  const double minx = num(argv[5]), miny = num(argv[6]), maxx = num(argv[7]), maxy = num(argv[8]);
  const double xres = num(argv[9]), yres = num(argv[10]);
  const auto w = static_cast<unsigned>(integer(argv[11])), h = static_cast<unsigned>(integer(argv[12]));
  // Stays -2 when the kind is none of the three below, so an unknown format still prints a RESULT
  // line but exports nothing.
  int rc = -2;
  if (kind == "geotiff")
    rc = hv2_export_coverage_geotiff(d.db, argv[13], cov, xres, yres, minx, miny, maxx, maxy, w, h,
                                     HV2_COMPRESSION_NONE, 256, 1);
  else if (kind == "tiffworld")
    rc = hv2_export_coverage_tiff_worldfile(d.db, argv[13], cov, xres, yres, minx, miny, maxx, maxy, w, h,
                                            HV2_COMPRESSION_NONE, 256);
  else if (kind == "jpeg")
    rc = hv2_export_coverage_jpeg(d.db, argv[13], cov, xres, yres, minx, miny, maxx, maxy, w, h, 95, 1);
  hv2_destroy_coverage(cov);
  std::printf("RESULT %d\n", rc);
  return 0;
}

}  // namespace

// Status 2 means a missing or unknown command or too few arguments. A command that ran returns 0
// whatever the library answered, so a caller has to read the RESULT line to tell success from
// failure.
int main(int argc, char **argv) {
  if (argc < 2) return 2;
  const std::string cmd = argv[1];
  if (cmd == "create") return create(argc, argv);
  if (cmd == "import") return import(argc, argv);
  if (cmd == "read") return read(argc, argv);
  if (cmd == "export") return export_window(argc, argv);
  return 2;
}
