// Rasters of every tile kind with random samples, shared by the coverage tests and the probe.
#ifndef TESTS_HALVANE_COVERAGE_TEST_UTIL_H
#define TESTS_HALVANE_COVERAGE_TEST_UTIL_H

#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "halvane/coverage/coverage.h"

namespace covtest {

// Turns the register just created on db back into the one this system created before a coverage
// had to carry a no-data pixel: the same table, triggers and view, with nodata_pixel nullable
// (as in tests/fixtures/coverage/old_register.sqlite). For the tests whose subject is a coverage
// without a no-data pixel, as such databases still hold them. Returns SQLite's error text, ""
// when done.
inline std::string legacy_register(sqlite3 *db) {
  int version = 0;
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    version = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  const std::string sql =
      "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, 'nodata_pixel BLOB NOT NULL,', "
      "'nodata_pixel BLOB,') WHERE type = 'table' AND name = 'raster_coverages'; PRAGMA writable_schema = OFF; "
      "PRAGMA schema_version = " +
      std::to_string(version + 1);
  char *err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) return "";
  std::string out = err != nullptr ? err : "error";
  sqlite3_free(err);
  return out;
}

// A no-data pixel (all samples 0) carrying the sample type and band count of a register row of
// any pairing, for the cases whose subject is another column: of the pixel type when a pixel of
// it can have that many bands, else a MULTIBAND or DATAGRID pixel. NULL for 0 bands.
inline hv2_pixel *any_nodata(unsigned char sample, unsigned char pixel, unsigned char bands) {
  if (hv2_pixel *p = hv2_create_pixel(sample, pixel, bands)) return p;
  return hv2_create_pixel(sample, bands > 1 ? HV2_PIXEL_MULTIBAND : HV2_PIXEL_DATAGRID, bands);
}

// The pixel's blob as an SQL literal (x'..'), NULL for no pixel.
inline std::string pixel_literal(const hv2_pixel *p) {
  unsigned char *blob = nullptr;
  int size = 0;
  if (p == nullptr || hv2_pixel_to_blob(p, &blob, &size) != 0) return "NULL";
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "x'";
  for (int i = 0; i < size; i++) {
    out += digits[blob[i] >> 4];
    out += digits[blob[i] & 15];
  }
  std::free(blob);
  return out + "'";
}

struct Kind {
  const char *name;
  unsigned char sample, pixel, bands;
};

// One kind of each accepted sample and pixel pairing.
inline const std::vector<Kind> &kinds() {
  static const std::vector<Kind> all = {
      {"mono", HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1},  {"pal1", HV2_SAMPLE_1_BIT, HV2_PIXEL_PALETTE, 1},
      {"pal2", HV2_SAMPLE_2_BIT, HV2_PIXEL_PALETTE, 1},     {"pal4", HV2_SAMPLE_4_BIT, HV2_PIXEL_PALETTE, 1},
      {"pal8", HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE, 1},     {"gray2", HV2_SAMPLE_2_BIT, HV2_PIXEL_GRAYSCALE, 1},
      {"gray4", HV2_SAMPLE_4_BIT, HV2_PIXEL_GRAYSCALE, 1},  {"gray8", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1},
      {"rgb8", HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3},         {"rgb16", HV2_SAMPLE_UINT16, HV2_PIXEL_RGB, 3},
      {"multi8", HV2_SAMPLE_UINT8, HV2_PIXEL_MULTIBAND, 4}, {"multi16", HV2_SAMPLE_UINT16, HV2_PIXEL_MULTIBAND, 2},
      {"int8", HV2_SAMPLE_INT8, HV2_PIXEL_DATAGRID, 1},     {"uint8", HV2_SAMPLE_UINT8, HV2_PIXEL_DATAGRID, 1},
      {"int16", HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1},   {"uint16", HV2_SAMPLE_UINT16, HV2_PIXEL_DATAGRID, 1},
      {"int32", HV2_SAMPLE_INT32, HV2_PIXEL_DATAGRID, 1},   {"uint32", HV2_SAMPLE_UINT32, HV2_PIXEL_DATAGRID, 1},
      {"float", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1},   {"double", HV2_SAMPLE_DOUBLE, HV2_PIXEL_DATAGRID, 1},
  };
  return all;
}

inline const std::vector<unsigned char> &compressions() {
  static const std::vector<unsigned char> all = {
      HV2_COMPRESSION_NONE, HV2_COMPRESSION_DEFLATE,    HV2_COMPRESSION_LZMA,          HV2_COMPRESSION_PNG,
      HV2_COMPRESSION_JPEG, HV2_COMPRESSION_LOSSY_WEBP, HV2_COMPRESSION_LOSSLESS_WEBP, HV2_COMPRESSION_CCITTFAX4,
  };
  return all;
}

inline bool lossy(unsigned char c) { return c == HV2_COMPRESSION_JPEG || c == HV2_COMPRESSION_LOSSY_WEBP; }

inline int sample_bytes(unsigned char s) {
  switch (s) {
    case HV2_SAMPLE_INT16:
    case HV2_SAMPLE_UINT16: return 2;
    case HV2_SAMPLE_INT32:
    case HV2_SAMPLE_UINT32:
    case HV2_SAMPLE_FLOAT: return 4;
    case HV2_SAMPLE_DOUBLE: return 8;
    default: return 1;
  }
}

// Smooth content (blocks of similar values) keeps lossy codecs meaningful and lossless ones
// compressible; every value is in the sample type's range.
inline std::vector<unsigned char> make_pixels(const Kind &k, unsigned w, unsigned h, unsigned seed) {
  std::mt19937 rng(seed);
  const int bps = sample_bytes(k.sample);
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * k.bands * bps);
  unsigned top = 255;
  if (k.sample == HV2_SAMPLE_1_BIT) top = 1;
  if (k.sample == HV2_SAMPLE_2_BIT) top = 3;
  if (k.sample == HV2_SAMPLE_4_BIT) top = 15;
  for (unsigned y = 0; y < h; y++)
    for (unsigned x = 0; x < w; x++)
      for (unsigned b = 0; b < k.bands; b++) {
        const size_t i = (static_cast<size_t>(y) * w + x) * k.bands + b;
        const double smooth = 0.5 + 0.45 * std::sin((x + 3.0 * b) / 9.0) * std::cos(y / 7.0);
        const double noise = (rng() % 1000) / 1000.0;
        const double v = smooth * 0.9 + noise * 0.1;  // 0 .. 1
        switch (k.sample) {
          case HV2_SAMPLE_1_BIT:
          case HV2_SAMPLE_2_BIT:
          case HV2_SAMPLE_4_BIT:
          case HV2_SAMPLE_UINT8: px[i] = static_cast<unsigned char>(v * top + 0.5); break;
          case HV2_SAMPLE_INT8: px[i] = static_cast<unsigned char>(static_cast<signed char>(v * 255 - 128)); break;
          case HV2_SAMPLE_INT16: {
            const int16_t s = static_cast<int16_t>(v * 60000 - 30000);
            std::memcpy(&px[i * 2], &s, 2);
            break;
          }
          case HV2_SAMPLE_UINT16: {
            const uint16_t s = static_cast<uint16_t>(v * 65535);
            std::memcpy(&px[i * 2], &s, 2);
            break;
          }
          case HV2_SAMPLE_INT32: {
            const int32_t s = static_cast<int32_t>(v * 4e9 - 2e9);
            std::memcpy(&px[i * 4], &s, 4);
            break;
          }
          case HV2_SAMPLE_UINT32: {
            const uint32_t s = static_cast<uint32_t>(v * 4e9);
            std::memcpy(&px[i * 4], &s, 4);
            break;
          }
          case HV2_SAMPLE_FLOAT: {
            const float s = static_cast<float>(v * 2000.0 - 500.0);
            std::memcpy(&px[i * 4], &s, 4);
            break;
          }
          default: {
            const double s = v * 1e6 - 3e5;
            std::memcpy(&px[i * 8], &s, 8);
          }
        }
      }
  return px;
}

inline std::vector<unsigned char> make_mask(unsigned w, unsigned h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> m(static_cast<size_t>(w) * h, 1);
  for (unsigned y = 0; y < h; y++)
    for (unsigned x = 0; x < w; x++)
      if ((x / 5 + y / 3) % 4 == 0 || rng() % 50 == 0) m[static_cast<size_t>(y) * w + x] = 0;
  return m;
}

inline hv2_palette *make_palette(const Kind &k) {
  const int n = k.sample == HV2_SAMPLE_1_BIT   ? 2
                : k.sample == HV2_SAMPLE_2_BIT ? 4
                : k.sample == HV2_SAMPLE_4_BIT ? 16
                                               : 256;
  hv2_palette *p = hv2_create_palette(n);
  for (int i = 0; i < n; i++)
    hv2_set_palette_color(p, i, static_cast<unsigned char>(i * 37), static_cast<unsigned char>(255 - i),
                          static_cast<unsigned char>(i * 11));
  return p;
}

// A raster of the kind; pixels and mask are copied in.
inline hv2_raster *make_raster(const Kind &k, unsigned w, unsigned h, const std::vector<unsigned char> &px,
                               const std::vector<unsigned char> *mask) {
  auto *p = static_cast<unsigned char *>(std::malloc(px.size()));
  std::memcpy(p, px.data(), px.size());
  unsigned char *m = nullptr;
  if (mask != nullptr) {
    m = static_cast<unsigned char *>(std::malloc(mask->size()));
    std::memcpy(m, mask->data(), mask->size());
  }
  hv2_palette *pal = k.pixel == HV2_PIXEL_PALETTE ? make_palette(k) : nullptr;
  hv2_raster *r = hv2_create_raster(w, h, k.sample, k.pixel, k.bands, p, static_cast<int>(px.size()), pal, m,
                                    m ? static_cast<int>(mask->size()) : 0, nullptr);
  if (r == nullptr) {
    std::free(p);
    std::free(m);
    hv2_destroy_palette(pal);
  }
  return r;
}

}  // namespace covtest

#endif
