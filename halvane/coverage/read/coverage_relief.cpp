// Shaded relief: a hillshade of a single-band coverage from each output pixel's 3 x 3
// neighbourhood, lit by a fixed sun in the north-west at 45 degrees above the horizon.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "halvane/coverage/store/coverage_internal.h"

namespace {

// Degrees times this gives radians, which the trigonometric functions expect; the mask builder
// passes its 45 and 315 degree angles through it.
constexpr double kRadians = 0.017453292519943295;
constexpr double kHalfPi = 1.5707963267948966;

// Copies nine samples into w row by row, widened to double, and flags a match with nd. Row and col
// name the upper-left corner of the neighbourhood, not its centre, so row + 2 and col + 2 must
// still lie inside the padded grid. row_length counts samples, not bytes.
template <typename T>
int window(const unsigned char *padded, unsigned row, unsigned col, unsigned row_length, double nd, double *w,
           int *no_data) {
  const T *p = reinterpret_cast<const T *>(padded);
  int k = 0;
  *no_data = 0;
  for (unsigned r = row; r < row + 3; r++)
    for (unsigned c = col; c < col + 3; c++) {
      T v;
      // The size_t cast keeps the row offset from wrapping at 32 bits, and memcpy reads the sample
      // without relying on alignment.
      std::memcpy(&v, p + static_cast<size_t>(r) * row_length + c, sizeof(T));
      w[k] = static_cast<double>(v);
      if (w[k] == nd) *no_data = 1;
      k++;
    }
  return 0;
}

// Without a usable pixel of the same sample type the result is 0, and samples equal to 0 then
// count as no data.
double no_data_value(const hv2_pixel *nd, unsigned char sample_type) {
  if (nd == nullptr || nd->sample_type != sample_type || !hv2_is_valid_sample_type(sample_type)) return 0;
  return hv2raster::sample_as_double(sample_type, &nd->samples[0]);
}

int sample_size(unsigned char s) { return std::max(1, hv2_sample_bytes(s)); }

// Quotes an SQL identifier by doubling embedded quotes: a"b becomes "a""b".
std::string quoted(const std::string &name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

extern "C" {

// w holds the north row first. x is west minus east and y south minus north, with the middle
// neighbour counted twice; the centre w[4] has no influence. Flat ground gives slope 0, so the
// result is sin(altitude), about 0.707 at 45 degrees. Ground rising eastward has x < 0 and, at
// azimuth 315, a last cosine of cos(45), which brightens it; ground rising westward gets cos(225)
// and darkens.
float hv2_hillshade(double relief_factor, double scale, double altitude, double azimuth, const double *w) {
  const double k = relief_factor / 55.0 * 0.0033333333;
  const double x = ((w[0] + w[3] + w[3] + w[6]) - (w[2] + w[5] + w[5] + w[8])) * k / scale;
  const double y = ((w[6] + w[7] + w[7] + w[8]) - (w[0] + w[1] + w[1] + w[2])) * k / scale;
  const double slope = std::atan(std::sqrt(x * x + y * y));
  // The aspect with the northing negated, so the sun's azimuth lights the slopes facing it.
  const double aspect = std::atan2(-y, x);
  double b = std::sin(altitude) * std::sin(kHalfPi - slope) +
             std::cos(altitude) * std::cos(kHalfPi - slope) * std::cos(azimuth - kHalfPi - aspect);
  // Slopes turned away from the sun also come out negative. Clamping them to 0 keeps -1 free as
  // the no-data mark in the mask.
  if (!(b >= 0)) b = 0;  // also a NaN from non-finite samples: no light
  if (b > 1) b = 1;
  return static_cast<float>(b);
}

// Yields 0 to 1 for a lit pixel, or -1 for no data or an unknown sample type.
float hv2_shaded_relief_value(double relief_factor, double scale, double altitude, double azimuth,
                              const unsigned char *padded, unsigned int row, unsigned int col, unsigned int row_length,
                              unsigned char sample_type, const hv2_pixel *no_data) {
  double w[9];
  int nd = 0;
  const double ndv = no_data_value(no_data, sample_type);
  switch (sample_type) {
    case HV2_SAMPLE_INT8: window<int8_t>(padded, row, col, row_length, ndv, w, &nd); break;
    case HV2_SAMPLE_UINT8: window<uint8_t>(padded, row, col, row_length, ndv, w, &nd); break;
    case HV2_SAMPLE_INT16: window<int16_t>(padded, row, col, row_length, ndv, w, &nd); break;
    case HV2_SAMPLE_UINT16: window<uint16_t>(padded, row, col, row_length, ndv, w, &nd); break;
    case HV2_SAMPLE_INT32: window<int32_t>(padded, row, col, row_length, ndv, w, &nd); break;
    case HV2_SAMPLE_UINT32: window<uint32_t>(padded, row, col, row_length, ndv, w, &nd); break;
    case HV2_SAMPLE_FLOAT: window<float>(padded, row, col, row_length, ndv, w, &nd); break;
    case HV2_SAMPLE_DOUBLE: window<double>(padded, row, col, row_length, ndv, w, &nd); break;
    default: return -1.0f;
  }
  // One no-data sample among the nine voids the pixel, so a single missing sample leaves a 3 x 3
  // hole in the mask.
  if (nd) return -1.0f;
  return hv2_hillshade(relief_factor, scale, altitude, azimuth, w);
}

// Returns 0 and hands over a malloc'ed array of width x height floats, which the caller must free.
// mask_size is in bytes: 2 x 3 pixels give 24. On -1 both outputs are left untouched.
int hv2_build_shaded_relief_mask(sqlite3 *handle, const hv2_coverage *coverage, double relief_factor, double scale,
                                 unsigned int width, unsigned int height, double minx, double miny, double maxx,
                                 double maxy, double x_res, double y_res, float **mask, int *mask_size) {
  if (handle == nullptr || coverage == nullptr || coverage->name == nullptr || mask == nullptr || mask_size == nullptr)
    return -1;
  // The padded row length and the loop counters are 16-bit: wider or taller requests are refused.
  if (width == 0 || height == 0 || width > 65533 || height > 65533) return -1;
  // Copies, because the lookup takes their addresses; the border and the tile loading use whatever
  // values it leaves here.
  double xr = x_res, yr = y_res;
  unsigned char level = 0, scl = 0;
  if (hv2_find_matching_resolution(handle, coverage, &xr, &yr, &level, &scl) != 0) return -1;
  if (coverage->pixel_type != HV2_PIXEL_DATAGRID && coverage->num_bands != 1) return -1;
  if (coverage->no_data == nullptr) return -1;
  const unsigned char sample = coverage->sample_type;
  // One extra sample on each side lets edge pixels have full neighbourhoods: 256 x 256 becomes 258
  // x 258.
  const uint64_t pw = width + 2u, ph = height + 2u;
  const uint64_t padded_bytes = pw * ph * static_cast<uint64_t>(sample_size(sample));
  const uint64_t mask_bytes = static_cast<uint64_t>(width) * height * 4u;
  // mask_size is an int, so a square mask can be at most 23170 pixels wide.
  if (padded_bytes > INT32_MAX || mask_bytes > INT32_MAX) return -1;

  const std::string tiles_table = std::string(coverage->name) + "_tiles";
  // %Q makes a string literal, since the name is compared with f_table_name as a value; quoted()
  // serves where it names a table.
  char *value = sqlite3_mprintf("%Q", tiles_table.c_str());
  if (value == nullptr) return -1;
  const std::string sql = "SELECT tile_id, MbrMinX(geometry), MbrMaxY(geometry) FROM " + quoted(tiles_table) +
                          " WHERE pyramid_level = ? AND ROWID IN ( SELECT ROWID FROM SpatialIndex WHERE "
                          "f_table_name = " +
                          value + " AND search_frame = BuildMBR(?, ?, ?, ?))";
  sqlite3_free(value);
  sqlite3_stmt *tiles = nullptr, *data = nullptr;
  if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &tiles, nullptr) != SQLITE_OK) {
    hv2msg::report("SELECT shadedRelief tiles SQL error: %s\n", sqlite3_errmsg(handle));
    return -1;
  }
  // At scale 1:1 both halves of a tile are selected, otherwise just the odd one.
  const bool both = scl == HV2_SCALE_1_1;
  const std::string data_table = quoted(std::string(coverage->name) + "_tile_data");
  const std::string dsql = both ? "SELECT tile_data_odd, tile_data_even FROM " + data_table + " WHERE tile_id = ?"
                                : "SELECT tile_data_odd FROM " + data_table + " WHERE tile_id = ?";
  if (sqlite3_prepare_v2(handle, dsql.c_str(), -1, &data, nullptr) != SQLITE_OK) {
    hv2msg::report(both ? "SELECT shadedRelief data(2) SQL error: %s\n" : "SELECT shadedRelief data(1) SQL error: %s\n",
                   sqlite3_errmsg(handle));
    sqlite3_finalize(tiles);
    return -1;
  }
  auto *padded = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(padded_bytes)));
  if (padded == nullptr) {
    hv2msg::error("hv2_build_shaded_relief_mask: Insufficient Memory !!!\n");
    sqlite3_finalize(tiles);
    sqlite3_finalize(data);
    return -1;
  }
  // Must precede loading: samples that no tile writes keep the no-data value and end up as -1.
  hv2_fill_no_data_buffer(padded, static_cast<unsigned>(pw), static_cast<unsigned>(ph), sample, 1, coverage->no_data);
  // The extent grows by one pixel per side to match the padding; with minx 100 and xr 2 it starts
  // at 98.
  const int loaded = hv2_load_dbms_tiles(handle, tiles, data, padded, static_cast<unsigned>(pw),
                                         static_cast<unsigned>(ph), sample, 1, xr, yr, minx - xr, miny - yr, maxx + xr,
                                         maxy + yr, level, scl, nullptr, coverage->no_data, nullptr, nullptr);
  sqlite3_finalize(tiles);
  sqlite3_finalize(data);
  // Success is 1 here, unlike the 0 of the resolution lookup.
  if (loaded != 1) {
    std::free(padded);
    return -1;
  }
  auto *out = static_cast<float *>(std::malloc(static_cast<size_t>(mask_bytes)));
  if (out == nullptr) {
    hv2msg::error("hv2_build_shaded_relief_mask: Insufficient Memory !!!\n");
    std::free(padded);
    return -1;
  }
  // Output pixel (r, c) is the padded sample (r + 1, c + 1), so passing r and c unchanged
  // addresses its upper-left neighbour. The last row read is height + 1, the final padded one.
  float *p = out;
  for (unsigned r = 0; r < height; r++)
    for (unsigned c = 0; c < width; c++)
      *p++ = hv2_shaded_relief_value(relief_factor, scale, 45.0 * kRadians, 315.0 * kRadians, padded, r, c,
                                     static_cast<unsigned>(pw), sample, coverage->no_data);
  std::free(padded);
  *mask = out;
  *mask_size = static_cast<int>(mask_bytes);
  return 0;
}

}  // extern "C"
