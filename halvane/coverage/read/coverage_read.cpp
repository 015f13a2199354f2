// Reading a coverage back into a pixel buffer: the pyramid level for a resolution, the raw and
// palette fills, the copy of one decoded tile into the buffer and the readers of an extent.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "halvane/coverage/store/coverage_internal.h"
#include "halvane/raster/call_report_internal.h"

namespace {

struct Stmt {
  sqlite3_stmt *s = nullptr;
  ~Stmt() { sqlite3_finalize(s); }
};

std::string quoted(const std::string &name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

int sample_width(unsigned char sample_type) { return std::max(1, hv2_sample_bytes(sample_type)); }

bool one_byte_type(unsigned char s) {
  return s == HV2_SAMPLE_1_BIT || s == HV2_SAMPLE_2_BIT || s == HV2_SAMPLE_4_BIT || s == HV2_SAMPLE_UINT8;
}

// The placement of tile pixels in the output, shared by every copy. write(src_index, dst_index)
// is called for each opaque tile pixel that lands; src_index counts tile pixels.
template <typename Write>
void place(const hv2_raster *tile, unsigned out_width, unsigned out_height, double x_res, double y_res, double out_minx,
           double out_maxy, double tile_minx, double tile_maxy, Write write) {
  const unsigned tw = tile->width, th = tile->height;
  double y = tile_maxy + y_res / 2.0;
  for (unsigned r = 0; r < th; r++) {
    y -= y_res;
    // floor, not truncation: a centre less than one pixel above the buffer lies outside it.
    const double fr = std::floor((out_maxy - y) / y_res);
    if (!(fr >= 0.0) || fr >= static_cast<double>(out_height)) continue;
    const unsigned out_row = static_cast<unsigned>(fr);
    double x = tile_minx - x_res / 2.0;
    for (unsigned c = 0; c < tw; c++) {
      x += x_res;
      const double fc = std::floor((x - out_minx) / x_res);
      if (!(fc >= 0.0) || fc >= static_cast<double>(out_width)) continue;
      const unsigned out_col = static_cast<unsigned>(fc);
      const size_t src = static_cast<size_t>(r) * tw + c;
      if (tile->mask != nullptr && tile->mask[src] == 0) continue;
      write(src, static_cast<size_t>(out_row) * out_width + out_col);
    }
  }
}

// Copies samples of T, `bands` per pixel; no-data compared band by band when `nd` is given.
template <typename T>
void copy_plain(const hv2_raster *tile, unsigned char *out, unsigned ow, unsigned oh, unsigned bands, double xr,
                double yr, double ominx, double omaxy, double tminx, double tmaxy, const T *nd) {
  place(tile, ow, oh, xr, yr, ominx, omaxy, tminx, tmaxy, [&](size_t src, size_t dst) {
    T v[256];
    std::memcpy(v, tile->pixels + src * bands * sizeof(T), bands * sizeof(T));
    if (nd != nullptr) {
      bool same = true;
      for (unsigned b = 0; b < bands && same; b++) same = v[b] == nd[b];  // NaN never matches
      if (same) return;
    }
    std::memcpy(out + dst * bands * sizeof(T), v, bands * sizeof(T));
  });
}

template <typename T>
bool no_data_values(const hv2_pixel *nd, unsigned char sample, unsigned bands, T *values) {
  if (nd == nullptr || nd->num_bands != bands) return false;
  const bool sub_byte = nd->sample_type == HV2_SAMPLE_1_BIT || nd->sample_type == HV2_SAMPLE_2_BIT ||
                        nd->sample_type == HV2_SAMPLE_4_BIT;
  if (nd->sample_type != sample && !(sample == HV2_SAMPLE_UINT8 && sub_byte) &&
      !(one_byte_type(sample) && nd->sample_type == HV2_SAMPLE_UINT8))
    return false;
  for (unsigned b = 0; b < bands; b++) std::memcpy(&values[b], &nd->samples[b], sizeof(T));
  return true;
}

// A raster over new pixels of the given types, with a copy of the tile's mask; the pixels are
// taken in every case.
hv2_raster *converted(const hv2_raster *tile, unsigned char *px, size_t bytes, unsigned char sample,
                      unsigned char pixel, unsigned char bands, const hv2_palette *pal) {
  const size_t n = static_cast<size_t>(tile->width) * tile->height;
  if (bytes > INT32_MAX) {  // beyond what a raster holds
    std::free(px);
    return nullptr;
  }
  unsigned char *mask = nullptr;
  if (tile->mask != nullptr) {
    mask = static_cast<unsigned char *>(std::malloc(n));
    if (mask == nullptr) {
      std::free(px);
      return nullptr;
    }
    std::memcpy(mask, tile->mask, n);
  }
  hv2_palette *own = pal != nullptr ? hv2_clone_palette(pal) : nullptr;
  hv2_raster *r = hv2_create_raster(tile->width, tile->height, sample, pixel, bands, px, static_cast<int>(bytes), own,
                                    mask, mask ? static_cast<int>(n) : 0, nullptr);
  if (r == nullptr) {
    std::free(px);
    std::free(mask);
    hv2_destroy_palette(own);
  }
  return r;
}

// The palette index whose colour is nearest to an RGB triple (the first of equal distances).
unsigned char nearest_index(const hv2_palette *p, const unsigned char *rgb) {
  unsigned best = 0;
  long best_d = -1;
  for (unsigned i = 0; i < p->num_entries; i++) {
    long d = 0;
    for (int b = 0; b < 3; b++) {
      const long diff = static_cast<long>(p->entries[i * 3 + b]) - rgb[b];
      d += diff * diff;
    }
    if (best_d < 0 || d < best_d) {
      best = i;
      best_d = d;
      if (d == 0) break;
    }
  }
  return static_cast<unsigned char>(best);
}

// A decoded tile turned into the buffer's working types where they differ: a PALETTE tile read
// as RGB, a MONOCHROME tile read as gray or RGB, and the tiles that pyramid levels store in
// 8-bit grey (MONOCHROME, 2- and 4-bit GRAYSCALE coverages) or RGB (PALETTE coverages) read
// back into the coverage's own types: MONOCHROME bits (grey at most 128 is a set bit, as a
// background colour is judged), the nearest 2- or 4-bit grey level, the nearest palette entry.
// Null when no conversion applies (or memory runs out): the copy then judges the tile as it is.
hv2_raster *working_tile(const hv2_raster *tile, unsigned char sample, unsigned char bands, const hv2_palette *pal) {
  const size_t n = static_cast<size_t>(tile->width) * tile->height;
  const bool gray8 = tile->pixel_type == HV2_PIXEL_GRAYSCALE && tile->sample_type == HV2_SAMPLE_UINT8 &&
                     tile->num_bands == 1;
  const bool rgb8 = tile->pixel_type == HV2_PIXEL_RGB && tile->sample_type == HV2_SAMPLE_UINT8 && tile->num_bands == 3;
  if (tile->pixel_type == HV2_PIXEL_PALETTE && sample == HV2_SAMPLE_UINT8 && bands == 3) {
    auto *px = static_cast<unsigned char *>(std::malloc(n * 3));
    if (px == nullptr) return nullptr;
    const hv2_palette *p = tile->palette != nullptr ? tile->palette : pal;
    for (size_t i = 0; i < n; i++) {
      const unsigned idx = tile->pixels[i];
      for (int b = 0; b < 3; b++)
        px[i * 3 + b] = (p != nullptr && idx < p->num_entries) ? p->entries[idx * 3 + b] : 255;
    }
    return converted(tile, px, n * 3, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3, nullptr);
  }
  if (tile->pixel_type == HV2_PIXEL_MONOCHROME && sample == HV2_SAMPLE_UINT8 && (bands == 1 || bands == 3)) {
    auto *px = static_cast<unsigned char *>(std::malloc(n * bands));
    if (px == nullptr) return nullptr;
    for (size_t i = 0; i < n; i++)
      for (unsigned b = 0; b < bands; b++) px[i * bands + b] = tile->pixels[i] != 0 ? 0 : 255;
    return converted(tile, px, n * bands, HV2_SAMPLE_UINT8, bands == 1 ? HV2_PIXEL_GRAYSCALE : HV2_PIXEL_RGB, bands,
                     nullptr);
  }
  if (gray8 && pal == nullptr && bands == 1 &&
      (sample == HV2_SAMPLE_1_BIT || sample == HV2_SAMPLE_2_BIT || sample == HV2_SAMPLE_4_BIT)) {
    auto *px = static_cast<unsigned char *>(std::malloc(n));
    if (px == nullptr) return nullptr;
    const unsigned top = sample == HV2_SAMPLE_2_BIT ? 3 : 15;
    for (size_t i = 0; i < n; i++) {
      const unsigned v = tile->pixels[i];
      px[i] = sample == HV2_SAMPLE_1_BIT ? (v <= 128 ? 1 : 0) : static_cast<unsigned char>((v * top + 127) / 255);
    }
    return converted(tile, px, n, sample, sample == HV2_SAMPLE_1_BIT ? HV2_PIXEL_MONOCHROME : HV2_PIXEL_GRAYSCALE, 1,
                     nullptr);
  }
  if (rgb8 && pal != nullptr && pal->num_entries > 0 && bands == 1 && one_byte_type(sample)) {
    auto *px = static_cast<unsigned char *>(std::malloc(n));
    if (px == nullptr) return nullptr;
    for (size_t i = 0; i < n; i++) {
      const unsigned char *c = tile->pixels + i * 3;
      px[i] = i > 0 && std::memcmp(c, c - 3, 3) == 0 ? px[i - 1] : nearest_index(pal, c);  // runs of one colour
    }
    return converted(tile, px, n, sample, HV2_PIXEL_PALETTE, 1, pal);
  }
  return nullptr;
}

using LookupFn = unsigned char *(*)(const void *, unsigned char *, unsigned char, const hv2_band_lookup *);
LookupFn band_reader(unsigned char sample) {
  switch (sample) {
    case HV2_SAMPLE_INT8: return hv2_lookup_band_int8;
    case HV2_SAMPLE_UINT8: return hv2_lookup_band_uint8;
    case HV2_SAMPLE_INT16: return hv2_lookup_band_int16;
    case HV2_SAMPLE_UINT16: return hv2_lookup_band_uint16;
    case HV2_SAMPLE_INT32: return hv2_lookup_band_int32;
    case HV2_SAMPLE_UINT32: return hv2_lookup_band_uint32;
    case HV2_SAMPLE_FLOAT: return hv2_lookup_band_float;
    case HV2_SAMPLE_DOUBLE: return hv2_lookup_band_double;
    default: return nullptr;
  }
}

// Whether a tile pixel equals the no-data pixel: every band of the tile's own type; the
// multi-band test needs the tile's band count, the single-band types one band.
bool equals_no_data(const unsigned char *pixel, unsigned tile_bands, unsigned char sample, const hv2_pixel *nd) {
  if (nd == nullptr || nd->sample_type != sample) return false;
  const bool multi = sample == HV2_SAMPLE_UINT8 || sample == HV2_SAMPLE_UINT16;
  if (multi ? nd->num_bands != tile_bands : (nd->num_bands != 1 || tile_bands != 1)) return false;
  const int size = sample_width(sample);
  for (unsigned b = 0; b < tile_bands; b++) {
    if (sample == HV2_SAMPLE_FLOAT) {
      float a, c;
      std::memcpy(&a, pixel + b * 4, 4);
      std::memcpy(&c, &nd->samples[b], 4);
      if (!(a == c)) return false;
    } else if (sample == HV2_SAMPLE_DOUBLE) {
      double a, c;
      std::memcpy(&a, pixel + b * 8, 8);
      std::memcpy(&c, &nd->samples[b], 8);
      if (!(a == c)) return false;
    } else if (std::memcmp(pixel + b * size, &nd->samples[b], static_cast<size_t>(size)) != 0) {
      return false;
    }
  }
  return true;
}

bool is_colour(unsigned char r, unsigned char g, unsigned char b) { return !(r == g && g == b); }

// Whether any colour of the symbolizer's colour map (a Categorize map's base colour, the fallback
// colour, the thresholds' or points' colours) is not a grey.
bool color_map_has_colors(const hv2_raster_symbolizer *sym) {
  unsigned char r, g, b;
  if (sym == nullptr) return false;
  if (hv2_get_symbolizer_color_map_base(sym, &r, &g, &b) == 0 && is_colour(r, g, b)) return true;
  if (hv2_get_symbolizer_color_map_fallback(sym, &r, &g, &b) == 0 && is_colour(r, g, b)) return true;
  int count = 0;
  if (hv2_get_symbolizer_color_map_count(sym, &count) != 0) return false;
  for (int i = 0; i < count; i++) {
    double v;
    if (hv2_get_symbolizer_color_map_entry(sym, i, &v, &r, &g, &b) == 0 && is_colour(r, g, b)) return true;
  }
  return false;
}

// Whether the style's shaded relief asks for the brightness alone.
bool brightness_only(const hv2_raster_symbolizer *sym) {
  int relief = 0, bright = 0;
  double factor = 0;
  return sym != nullptr && hv2_has_symbolizer_shaded_relief(sym, &relief) == 0 && relief &&
         hv2_get_symbolizer_shaded_relief(sym, &bright, &factor) == 0 && bright;
}

// A style whose output has colours: not for a brightness-only relief, else when its colour map
// holds a colour that is not a grey.
bool style_has_colors(const hv2_raster_symbolizer *sym) {
  return sym != nullptr && !brightness_only(sym) && color_map_has_colors(sym);
}

// The symbolized copies: 1 written, 0 refused, -1 when the plain copy applies instead. Writes
// 1 or 3 bytes per output pixel at a stride of num_bands; 3-byte writes need 3 bands.
int copy_styled(const hv2_raster *tile, unsigned char *out, unsigned ow, unsigned oh, unsigned char num_bands,
                double xr, double yr, double ominx, double omaxy, double tminx, double tmaxy, const hv2_pixel *nd,
                const hv2_raster_symbolizer *sym, const hv2_raster_statistics *stats) {
  const unsigned tb = tile->num_bands;
  const size_t pixel_bytes = static_cast<size_t>(tb) * static_cast<size_t>(sample_width(tile->sample_type));
  int triple = 0, mono = 0;
  if (hv2_is_symbolizer_triple_band(sym, &triple) == 0 && triple &&
      (tile->sample_type == HV2_SAMPLE_UINT8 || tile->sample_type == HV2_SAMPLE_UINT16) &&
      (tile->pixel_type == HV2_PIXEL_RGB || tile->pixel_type == HV2_PIXEL_MULTIBAND)) {
    unsigned char band[3];
    if (hv2_get_symbolizer_triple_band(sym, &band[0], &band[1], &band[2]) != 0) return 0;
    for (unsigned char b : band)
      if (b >= tb) return 0;
    if (num_bands < 3) return 0;
    hv2_band_lookup *l[3] = {nullptr, nullptr, nullptr};
    hv2_build_triple_band_lookups(sym, stats, band[0], band[1], band[2], &l[0], &l[1], &l[2]);
    if (l[0] == nullptr || l[1] == nullptr || l[2] == nullptr) {
      for (auto *x : l) hv2_destroy_band_lookup(x);
      return 0;
    }
    const LookupFn fn = band_reader(tile->sample_type);
    place(tile, ow, oh, xr, yr, ominx, omaxy, tminx, tmaxy, [&](size_t src, size_t dst) {
      const unsigned char *p = tile->pixels + src * pixel_bytes;
      if (equals_no_data(p, tb, tile->sample_type, nd)) return;
      unsigned char *o = out + dst * num_bands;
      for (int i = 0; i < 3; i++) o = fn(p, o, band[i], l[i]);
    });
    for (auto *x : l) hv2_destroy_band_lookup(x);
    return 1;
  }
  if (hv2_is_symbolizer_mono_band(sym, &mono) == 0 && mono &&
      (tile->sample_type == HV2_SAMPLE_UINT8 || tile->sample_type == HV2_SAMPLE_UINT16 ||
       tile->pixel_type == HV2_PIXEL_DATAGRID)) {
    unsigned char band = 0;
    if (hv2_get_symbolizer_mono_band(sym, &band) != 0 || band >= tb) return 0;
    const LookupFn fn = band_reader(tile->sample_type);
    if (fn == nullptr) return -1;
    hv2_band_lookup *l = hv2_build_mono_band_lookup(sym, stats, band);
    if (l == nullptr) return 0;
    int colours = 0;
    hv2_get_band_lookup(l, nullptr, nullptr, nullptr, nullptr, nullptr, &colours);
    // A colour map meets a buffer of fewer than 3 bands: a map of greys writes the grey of each
    // colour, a map with colours is refused (three bytes do not fit the pixel).
    const bool gray_of_colour = colours && num_bands < 3;
    if (gray_of_colour && color_map_has_colors(sym)) {
      hv2_destroy_band_lookup(l);
      return 0;
    }
    place(tile, ow, oh, xr, yr, ominx, omaxy, tminx, tmaxy, [&](size_t src, size_t dst) {
      const unsigned char *p = tile->pixels + src * pixel_bytes;
      if (equals_no_data(p, tb, tile->sample_type, nd)) return;
      if (gray_of_colour) {
        unsigned char rgb[3];
        fn(p, rgb, band, l);
        out[dst * num_bands] = rgb[0];
      } else {
        fn(p, out + dst * num_bands, band, l);
      }
    });
    hv2_destroy_band_lookup(l);
    return 1;
  }
  return -1;
}

// The tile loop over a bound tile statement: each tile's blobs decoded at the scale (with a copy
// of the palette when the tile stores palette indexes), brought to the working types and copied.
// A tile without its data row is skipped and said, the others are still copied, and the loop
// answers 0; a step error, an undecodable tile or a refused copy end it with 0. What goes wrong
// goes to the message sink, the reason of the public call under way.
// A tile's blobs decoded; NULL when they are not a tile, with the decoder's words as the reason.
hv2_raster *decode_tile(sqlite3_int64 tile_id, int scale, const unsigned char *odd, int odd_size,
                        const unsigned char *even, int even_size, hv2_palette *palette) {
  std::string words;
  hv2_raster *raster = nullptr;
  {
    hv2_message_scope decoder_words(&words);
    raster = hv2_raster_decode(scale, odd, odd_size, even, even_size, palette);
  }
  if (raster == nullptr)
    hv2_call_messagef("tile %lld cannot be decoded%s%s", static_cast<long long>(tile_id), words.empty() ? "" : ": ",
                      words.c_str());
  return raster;
}

void refused_copy(sqlite3_int64 tile_id, unsigned char sample_type, unsigned num_bands) {
  const char *sample = hv2_sample_type_name(sample_type);
  hv2_call_messagef("tile %lld does not fit a buffer of %s samples, %u band%s (its sample width, bands or style)",
                    static_cast<long long>(tile_id), sample != nullptr ? sample : "unknown", num_bands,
                    num_bands == 1 ? "" : "s");
}

int copy_selected_tiles(sqlite3 *handle, sqlite3_stmt *tiles, sqlite3_stmt *data, unsigned char *out, unsigned width,
                        unsigned height, unsigned char sample_type, unsigned char num_bands, double x_res, double y_res,
                        double minx, double maxy, int scale, const hv2_palette *palette, const hv2_pixel *no_data,
                        const hv2_raster_symbolizer *style, const hv2_raster_statistics *stats) {
  int missing = 0;
  for (;;) {
    int rc = sqlite3_step(tiles);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      hv2_call_messagef("the tile query failed: %s", sqlite3_errmsg(handle));
      return 0;
    }
    const sqlite3_int64 tile_id = sqlite3_column_int64(tiles, 0);
    const double tile_minx = sqlite3_column_double(tiles, 1), tile_maxy = sqlite3_column_double(tiles, 2);
    sqlite3_reset(data);
    sqlite3_clear_bindings(data);
    sqlite3_bind_int64(data, 1, tile_id);
    rc = sqlite3_step(data);
    if (rc == SQLITE_DONE) {
      // A tile without its data: the others are still copied, and the read reports the loss.
      hv2_call_messagef("tile %lld has no data row", static_cast<long long>(tile_id));
      missing++;
      continue;
    }
    if (rc != SQLITE_ROW) {
      hv2_call_messagef("the query of tile %lld's data failed: %s", static_cast<long long>(tile_id),
                        sqlite3_errmsg(handle));
      return 0;
    }
    const unsigned char *odd = nullptr, *even = nullptr;
    int odd_size = 0, even_size = 0;
    if (sqlite3_column_type(data, 0) == SQLITE_BLOB) {
      odd = static_cast<const unsigned char *>(sqlite3_column_blob(data, 0));
      odd_size = sqlite3_column_bytes(data, 0);
    }
    if (scale == HV2_SCALE_1_1 && sqlite3_column_count(data) > 1 && sqlite3_column_type(data, 1) == SQLITE_BLOB) {
      even = static_cast<const unsigned char *>(sqlite3_column_blob(data, 1));
      even_size = sqlite3_column_bytes(data, 1);
    }
    // Pyramid tiles of a PALETTE coverage hold RGB: only palette tiles take the palette.
    unsigned char tile_pixel = 0;
    if (hv2_check_odd_tile_blob(odd, odd_size, nullptr, nullptr, nullptr, &tile_pixel, nullptr, nullptr, nullptr) != 1)
      tile_pixel = 0;
    hv2_palette *copy = palette != nullptr && tile_pixel == HV2_PIXEL_PALETTE ? hv2_clone_palette(palette) : nullptr;
    hv2_raster *raster = decode_tile(tile_id, scale, odd, odd_size, even, even_size, copy);
    if (raster == nullptr) return 0;
    hv2_raster *working = working_tile(raster, sample_type, num_bands, palette);
    const int ok = hv2_copy_tile_pixels(working != nullptr ? working : raster, out, width, height, sample_type,
                                        num_bands, x_res, y_res, minx, maxy, tile_minx, tile_maxy, no_data, style,
                                        stats);
    hv2_destroy_raster(working);
    hv2_destroy_raster(raster);
    if (!ok) {
      refused_copy(tile_id, sample_type, num_bands);
      return 0;
    }
  }
  return missing == 0 ? 1 : 0;
}

}  // namespace

extern "C" {

int hv2_find_matching_resolution(sqlite3 *handle, const hv2_coverage *coverage, double *x_res, double *y_res,
                                 unsigned char *level, unsigned char *scale) {
  if (handle == nullptr || coverage == nullptr || coverage->name == nullptr || x_res == nullptr || y_res == nullptr ||
      level == nullptr || scale == nullptr)
    return -1;
  const std::string sql =
      "SELECT pyramid_level, x_resolution_1_1, y_resolution_1_1, x_resolution_1_2, y_resolution_1_2, "
      "x_resolution_1_4, y_resolution_1_4, x_resolution_1_8, y_resolution_1_8 FROM " +
      quoted(std::string(coverage->name) + "_levels");
  Stmt st;
  if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK) {
    hv2msg::report("SQL error: %s\n%s\n", sql.c_str(), sqlite3_errmsg(handle));
    return -1;
  }
  bool found = false;
  unsigned char lvl = 0, scl = 0;
  double fx = 0, fy = 0;
  const unsigned char scales[4] = {HV2_SCALE_1_1, HV2_SCALE_1_2, HV2_SCALE_1_4, HV2_SCALE_1_8};
  for (;;) {
    const int rc = sqlite3_step(st.s);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      hv2msg::report("SQL error: %s\n%s\n", sql.c_str(), sqlite3_errmsg(handle));
      return -1;
    }
    for (int p = 0; p < 4; p++) {
      if (sqlite3_column_type(st.s, 1 + 2 * p) != SQLITE_FLOAT || sqlite3_column_type(st.s, 2 + 2 * p) != SQLITE_FLOAT)
        continue;
      const double x = sqlite3_column_double(st.s, 1 + 2 * p), y = sqlite3_column_double(st.s, 2 + 2 * p);
      if (*x_res >= x - x / 100.0 && *x_res <= x + x / 100.0 && *y_res >= y - y / 100.0 && *y_res <= y + y / 100.0) {
        found = true;
        lvl = static_cast<unsigned char>(sqlite3_column_int(st.s, 0));
        scl = scales[p];
        fx = x;
        fy = y;
      }
    }
  }
  if (!found) return -1;
  *level = lvl;
  *scale = scl;
  *x_res = fx;
  *y_res = fy;
  return 0;
}

void hv2_fill_raw_buffer_no_data(unsigned char *buffer, unsigned int width, unsigned int height,
                                 unsigned char sample_type, unsigned char num_bands, const hv2_pixel *no_data) {
  if (buffer == nullptr) return;
  const bool multi = one_byte_type(sample_type) || sample_type == HV2_SAMPLE_UINT16 || sample_type < HV2_SAMPLE_1_BIT ||
                     sample_type > HV2_SAMPLE_DOUBLE;
  if (multi && no_data != nullptr && no_data->num_bands != num_bands) {
    const uint64_t size = static_cast<uint64_t>(width) * height * num_bands *
                          (sample_type == HV2_SAMPLE_UINT16 ? 2 : 1);
    std::memset(buffer, 0, static_cast<size_t>(size));
    return;
  }
  if (sample_type < HV2_SAMPLE_1_BIT || sample_type > HV2_SAMPLE_DOUBLE) sample_type = HV2_SAMPLE_UINT8;
  hv2_fill_no_data_buffer(buffer, width, height, sample_type, num_bands, no_data);
}

void hv2_fill_palette_no_data_buffer(unsigned char *buffer, unsigned int width, unsigned int height,
                                     const hv2_pixel *no_data) {
  if (buffer == nullptr) return;
  unsigned char index = 0;
  if (no_data != nullptr && no_data->pixel_type == HV2_PIXEL_PALETTE && no_data->num_bands == 1 &&
      one_byte_type(no_data->sample_type))
    std::memcpy(&index, &no_data->samples[0], 1);
  std::memset(buffer, index, static_cast<size_t>(width) * height);
}

void hv2_fill_raw_palette_buffer_no_data(unsigned char *buffer, unsigned int width, unsigned int height,
                                         const hv2_pixel *no_data) {
  hv2_fill_palette_no_data_buffer(buffer, width, height, no_data);
}

int hv2_copy_tile_pixels(const hv2_raster *tile, unsigned char *out, unsigned int out_width, unsigned int out_height,
                         unsigned char sample_type, unsigned char num_bands, double x_res, double y_res,
                         double out_minx, double out_maxy, double tile_minx, double tile_maxy, const hv2_pixel *no_data,
                         const hv2_raster_symbolizer *symbolizer, const hv2_raster_statistics *statistics) {
  unsigned tw = 0, th = 0;
  if (tile == nullptr || out == nullptr || hv2_get_raster_size(tile, &tw, &th) != 0) return 0;
  if (out_width > 65535 || out_height > 65535 || num_bands == 0) return 0;
  if (symbolizer != nullptr && statistics != nullptr) {
    const int styled = copy_styled(tile, out, out_width, out_height, num_bands, x_res, y_res, out_minx, out_maxy,
                                   tile_minx, tile_maxy, no_data, symbolizer, statistics);
    if (styled >= 0) return styled;
  }
  // The copy reads the tile with the buffer's sample width and band count: a tile of other
  // types would be read past its pixels.
  const bool per_band = one_byte_type(sample_type) || sample_type == HV2_SAMPLE_UINT16 ||
                        sample_type < HV2_SAMPLE_1_BIT || sample_type > HV2_SAMPLE_DOUBLE;
  const unsigned source_bands = per_band ? num_bands : 1;
  const unsigned char width_type = per_band && sample_type != HV2_SAMPLE_UINT16 ? HV2_SAMPLE_UINT8 : sample_type;
  if (tile->num_bands != source_bands || sample_width(tile->sample_type) != sample_width(width_type)) return 0;
  if (no_data != nullptr && no_data->num_bands > tile->num_bands) return 0;
  // The plain copy in the buffer's sample type, with the no-data values read in that type.
  const auto copy = [&](auto sample, unsigned char nd_type, unsigned bands) {
    using T = decltype(sample);
    T nd[256];
    const bool on = no_data_values(no_data, nd_type, bands, nd);
    copy_plain<T>(tile, out, out_width, out_height, bands, x_res, y_res, out_minx, out_maxy, tile_minx, tile_maxy,
                  on ? nd : nullptr);
  };
  switch (sample_type) {
    case HV2_SAMPLE_INT8: copy(int8_t{}, sample_type, 1); break;
    case HV2_SAMPLE_INT16: copy(int16_t{}, sample_type, 1); break;
    case HV2_SAMPLE_UINT16: copy(uint16_t{}, sample_type, num_bands); break;
    case HV2_SAMPLE_INT32: copy(int32_t{}, sample_type, 1); break;
    case HV2_SAMPLE_UINT32: copy(uint32_t{}, sample_type, 1); break;
    case HV2_SAMPLE_FLOAT: copy(float{}, sample_type, 1); break;
    case HV2_SAMPLE_DOUBLE: copy(double{}, sample_type, 1); break;
    default: copy(uint8_t{}, one_byte_type(sample_type) ? sample_type : HV2_SAMPLE_UINT8, num_bands); break;
  }
  return 1;
}

int hv2_load_dbms_tiles(sqlite3 *handle, sqlite3_stmt *tiles, sqlite3_stmt *data, unsigned char *out,
                        unsigned int width, unsigned int height, unsigned char sample_type, unsigned char num_bands,
                        double x_res, double y_res, double minx, double miny, double maxx, double maxy, int level,
                        int scale, const hv2_palette *palette, const hv2_pixel *no_data,
                        const hv2_raster_symbolizer *style, const hv2_raster_statistics *stats) {
  hv2_call_report report("hv2_load_dbms_tiles");
  if (handle == nullptr || tiles == nullptr || data == nullptr || out == nullptr) {
    report.failed("missing argument (database handle, statements or buffer)");
    return 0;
  }
  sqlite3_reset(tiles);
  sqlite3_clear_bindings(tiles);
  sqlite3_bind_int(tiles, 1, level);
  sqlite3_bind_double(tiles, 2, minx);
  sqlite3_bind_double(tiles, 3, miny);
  sqlite3_bind_double(tiles, 4, maxx);
  sqlite3_bind_double(tiles, 5, maxy);
  const int ok = copy_selected_tiles(handle, tiles, data, out, width, height, sample_type, num_bands, x_res, y_res,
                                     minx, maxy, scale, palette, no_data, style, stats);
  if (!ok) report.failed("the tiles cannot be read");
  return ok;
}

int hv2_load_dbms_section_tiles(sqlite3 *handle, int64_t section_id, sqlite3_stmt *tiles, sqlite3_stmt *data,
                                unsigned char *out, unsigned int width, unsigned int height, unsigned char sample_type,
                                unsigned char num_bands, double x_res, double y_res, double minx, double maxy,
                                int scale, const hv2_palette *palette, const hv2_pixel *no_data) {
  hv2_call_report report("hv2_load_dbms_section_tiles");
  if (handle == nullptr || tiles == nullptr || data == nullptr || out == nullptr) {
    report.failed("missing argument (database handle, statements or buffer)");
    return 0;
  }
  sqlite3_reset(tiles);
  sqlite3_clear_bindings(tiles);
  sqlite3_bind_int64(tiles, 1, section_id);
  const int ok = copy_selected_tiles(handle, tiles, data, out, width, height, sample_type, num_bands, x_res, y_res,
                                     minx, maxy, scale, palette, no_data, nullptr, nullptr);
  if (!ok) report.failed("the tiles cannot be read");
  return ok;
}

}  // extern "C"

// ---- the readers of an extent ----
namespace {

struct Statements {
  sqlite3_stmt *tiles = nullptr, *data = nullptr;
  ~Statements() {
    sqlite3_finalize(tiles);
    sqlite3_finalize(data);
  }
  // The tile query over the spatial index and the data query (both blobs, or the odd one only).
  bool prepare(sqlite3 *db, const char *coverage, bool both_blobs) {
    const std::string tiles_table = std::string(coverage) + "_tiles";
    char *value = sqlite3_mprintf("%Q", tiles_table.c_str());
    if (value == nullptr) return false;
    const std::string sql = "SELECT tile_id, MbrMinX(geometry), MbrMaxY(geometry) FROM " + quoted(tiles_table) +
                            " WHERE pyramid_level = ? AND ROWID IN ( SELECT ROWID FROM SpatialIndex WHERE "
                            "f_table_name = " +
                            value + " AND search_frame = BuildMBR(?, ?, ?, ?))";
    sqlite3_free(value);
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &tiles, nullptr) != SQLITE_OK) {
      hv2_call_messagef("the tile query cannot be prepared: %s", sqlite3_errmsg(db));
      return false;
    }
    const std::string data_table = quoted(std::string(coverage) + "_tile_data");
    const std::string dsql = both_blobs
                                 ? "SELECT tile_data_odd, tile_data_even FROM " + data_table + " WHERE tile_id = ?"
                                 : "SELECT tile_data_odd FROM " + data_table + " WHERE tile_id = ?";
    if (sqlite3_prepare_v2(db, dsql.c_str(), -1, &data, nullptr) != SQLITE_OK) {
      hv2_call_messagef("the tile data query cannot be prepared: %s", sqlite3_errmsg(db));
      return false;
    }
    return true;
  }
};

struct PixelHolder {
  hv2_pixel *p = nullptr;
  ~PixelHolder() { hv2_destroy_pixel(p); }
};

// Buffer bytes in 64 bits; 0 when beyond what a caller's int size can tell, with the reason.
uint64_t buffer_bytes(unsigned w, unsigned h, unsigned bands, unsigned bytes) {
  const uint64_t n = static_cast<uint64_t>(w) * h * bands * bytes;
  if (n > INT32_MAX)
    hv2_call_messagef("a buffer of %llu bytes is beyond the 2147483647 bytes a read can hand out",
                      static_cast<unsigned long long>(n));
  else if (n == 0)
    hv2_call_messagef("a buffer of %u x %u pixels of %u bands holds nothing", w, h, bands);
  return n == 0 || n > INT32_MAX ? 0 : n;
}

// Tile copies address the output with 16-bit widths and heights.
bool size_placeable(unsigned width, unsigned height) {
  if (width == 0 || height == 0) {
    hv2_call_messagef("a window of %u x %u pixels holds none", width, height);
    return false;
  }
  if (width <= 65535 && height <= 65535) return true;
  hv2_call_messagef("%u x %u pixels are beyond the 65535 x 65535 a read can place", width, height);
  return false;
}

// "UINT16 DATAGRID": how a coverage's kind is named in the reasons.
std::string kind_name(unsigned char sample, unsigned char pixel) {
  const char *s = hv2_sample_type_name(sample), *p = hv2_pixel_type_name(pixel);
  return std::string(s != nullptr ? s : "unknown") + " " + (p != nullptr ? p : "unknown");
}

// The refusal of a read at a resolution no level has: -1.
int no_level(const hv2_coverage *cvg, double x_res, double y_res) {
  hv2_call_messagef("coverage \"%s\" stores no level at the resolution %g x %g", cvg->name, x_res, y_res);
  return -1;
}

// The map-unit factor of a shaded relief: 11.112 for a coverage in a geographic reference
// system, 1.0 otherwise (also when the question cannot be asked).
double shaded_relief_scale_factor(sqlite3 *handle, const char *coverage) {
  char *sql = sqlite3_mprintf(
      "SELECT s.srid FROM raster_coverages AS r JOIN spatial_ref_sys AS s ON (s.srid = r.srid AND s.proj4text LIKE "
      "'%%+proj=longlat%%') WHERE Lower(r.coverage_name) = Lower(%Q)",
      coverage);
  if (sql == nullptr) return 1.0;
  char **results = nullptr;
  int rows = 0, columns = 0;
  const int rc = sqlite3_get_table(handle, sql, &results, &rows, &columns, nullptr);
  sqlite3_free(sql);
  if (rc != SQLITE_OK) return 1.0;
  sqlite3_free_table(results);
  return rows > 0 ? 11.112 : 1.0;
}

struct MaskHolder {
  float *m = nullptr;
  ~MaskHolder() { std::free(m); }
};

// The arguments of a whole-pixel read, as far as they can be judged before the catalogue is asked.
bool read_request_valid(sqlite3 *handle, const hv2_coverage *cvg, unsigned width, unsigned height, double minx,
                        double miny, double maxx, double maxy, unsigned char **buffer, int *buf_size) {
  if (handle == nullptr || cvg == nullptr || cvg->name == nullptr || buffer == nullptr || buf_size == nullptr) {
    hv2_call_message("missing argument (database handle, coverage, buffer or its size)");
    return false;
  }
  if (!size_placeable(width, height)) return false;
  if (!(minx <= maxx) || !(miny <= maxy)) {
    hv2_call_messagef("the extent %g, %g to %g, %g is inverted (each minimum must not exceed its maximum)", minx, miny,
                      maxx, maxy);
    return false;
  }
  return true;
}

// What a whole-pixel read fills: the kind of the buffer's pixels, its no-data pixel (the
// coverage's, or one made for the buffer's kind), the white ground of a grey read of a monochrome
// coverage above level 0, and the palette the tiles decode with.
struct BufferKind {
  unsigned char sample = 0, pixel = 0, bands = 0;
  const hv2_pixel *no_data = nullptr;
  PixelHolder made, paper;
  hv2_palette *palette = nullptr;
  BufferKind() = default;
  BufferKind(const BufferKind &) = delete;
  BufferKind &operator=(const BufferKind &) = delete;
  ~BufferKind() {
    if (palette != nullptr) hv2_destroy_palette(palette);
  }
};

// A pixel of the buffer's kind made for the read, or false when memory runs out.
bool make_pixel(PixelHolder *holder, unsigned char sample, unsigned char pixel, unsigned char bands) {
  holder->p = hv2_create_pixel(sample, pixel, bands);
  if (holder->p != nullptr) return true;
  hv2_call_message("Insufficient Memory !!!");
  return false;
}

// The buffer's kind as the coverage's pixels give it: a monochrome coverage read as grey, a
// palette coverage read as RGB or as its palette indices, any other as it is stored.
bool coverage_buffer_kind(sqlite3 *handle, const hv2_coverage *cvg, unsigned char level, unsigned char out_pixel,
                          BufferKind *k) {
  k->sample = cvg->sample_type;
  k->pixel = cvg->pixel_type;
  k->bands = cvg->num_bands;
  k->no_data = cvg->no_data;
  if (cvg->pixel_type == HV2_PIXEL_MONOCHROME && out_pixel == HV2_PIXEL_GRAYSCALE) {
    k->sample = HV2_SAMPLE_UINT8;
    k->pixel = HV2_PIXEL_GRAYSCALE;
    k->bands = 1;
    if (cvg->no_data != nullptr) {
      unsigned char v = 0;
      hv2_get_pixel_sample_1bit(cvg->no_data, &v);
      if (!make_pixel(&k->made, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1)) return false;
      hv2_set_pixel_sample_uint8(k->made.p, 0, v == 0 ? 255 : 0);
      k->no_data = k->made.p;
    } else if (level > 0) {
      // Above level 0 the tiles are grey on a white ground that they leave undrawn (their own
      // no-data pixel is white): without a no-data pixel of its own the buffer starts white.
      if (!make_pixel(&k->paper, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1)) return false;
      hv2_set_pixel_sample_uint8(k->paper.p, 0, 255);
    }
  } else if (cvg->pixel_type == HV2_PIXEL_PALETTE && out_pixel == HV2_PIXEL_RGB) {
    k->sample = HV2_SAMPLE_UINT8;
    k->pixel = HV2_PIXEL_RGB;
    k->bands = 3;
    k->palette = hv2_get_dbms_palette(handle, cvg->name);  // kept for decoding the tiles, not handed out
    if (cvg->no_data != nullptr) {
      unsigned char idx = 0;
      std::memcpy(&idx, &cvg->no_data->samples[0], 1);
      if (!make_pixel(&k->made, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3)) return false;
      const hv2_palette *plt = k->palette;
      for (unsigned char b = 0; b < 3; b++)
        hv2_set_pixel_sample_uint8(k->made.p, b,
                                   plt != nullptr && idx < plt->num_entries ? plt->entries[idx * 3 + b] : 255);
      k->no_data = k->made.p;
    }
  } else if (cvg->pixel_type == HV2_PIXEL_PALETTE) {
    k->palette = hv2_get_dbms_palette(handle, cvg->name);
    if (k->palette == nullptr) {
      hv2_call_messagef("PALETTE coverage \"%s\" has no palette stored", cvg->name);
      return false;
    }
  }
  return true;
}

// The buffer's kind as the style gives it: a style with statistics renders 8-bit grey or RGB,
// and grey asked of a DATAGRID coverage whose style has colours keeps the colours (RGB).
void styled_buffer_kind(const hv2_coverage *cvg, const hv2_raster_symbolizer *style, const hv2_raster_statistics *stats,
                        unsigned char *out_pixel, BufferKind *k) {
  if (style != nullptr && stats != nullptr && (*out_pixel == HV2_PIXEL_RGB || *out_pixel == HV2_PIXEL_GRAYSCALE)) {
    k->sample = HV2_SAMPLE_UINT8;
    k->pixel = *out_pixel;
    k->bands = *out_pixel == HV2_PIXEL_RGB ? 3 : 1;
  }
  if (*out_pixel == HV2_PIXEL_GRAYSCALE && cvg->pixel_type == HV2_PIXEL_DATAGRID && style_has_colors(style)) {
    *out_pixel = HV2_PIXEL_RGB;
    k->sample = HV2_SAMPLE_UINT8;
    k->pixel = HV2_PIXEL_RGB;
    k->bands = 3;
  }
}

// The style's shaded relief: whether it has one, whether the relief alone is the image (no
// colours to shade), and its factor.
struct Relief {
  bool shaded = false, alone = false;
  double factor = 55.0;
};

Relief relief_of(const hv2_raster_symbolizer *style) {
  Relief r;
  int relief = 0, bright = 0;
  r.shaded = style != nullptr && hv2_has_symbolizer_shaded_relief(style, &relief) == 0 && relief &&
             hv2_get_symbolizer_shaded_relief(style, &bright, &r.factor) == 0;
  r.alone = r.shaded && (bright || !style_has_colors(style));
  return r;
}

// The buffer's kind under a shaded relief: the relief alone is its brightness as 8-bit grey, in
// each of the three bands when RGB was asked for (the tiles are not read); a relief shades only
// 8-bit colours. False, with the reason, for a relief over wider samples.
bool relief_buffer_kind(const Relief &relief, unsigned char out_pixel, BufferKind *k) {
  if (relief.alone) {
    k->sample = HV2_SAMPLE_UINT8;
    k->pixel = out_pixel == HV2_PIXEL_RGB ? HV2_PIXEL_RGB : HV2_PIXEL_GRAYSCALE;
    k->bands = out_pixel == HV2_PIXEL_RGB ? 3 : 1;
  } else if (relief.shaded && k->sample != HV2_SAMPLE_UINT8) {
    hv2_call_messagef("a shaded relief shades 8-bit colours, and the buffer holds %s samples",
                      kind_name(k->sample, k->pixel).c_str());
    return false;
  }
  return true;
}

// The relief mask's brightness as every band of each pixel it has a value for.
void paint_relief(unsigned char *buf, const float *mask, size_t n, unsigned bands) {
  for (size_t i = 0; i < n; i++) {
    const float m = mask[i];
    if (!(m >= 0.0f)) continue;
    const auto v = static_cast<unsigned char>(m > 1.0f ? 255.0 : m * 255.0);
    for (unsigned b = 0; b < bands; b++) buf[i * bands + b] = v;
  }
}

// The relief shades every byte of the pixel (red, green and blue) where it has a value.
void shade_with_relief(unsigned char *buf, const float *mask, size_t n, unsigned bands) {
  for (size_t i = 0; i < n; i++) {
    const float m = mask[i];
    if (!(m >= 0.0f)) continue;
    for (unsigned b = 0; b < bands; b++) {
      unsigned char &v = buf[i * bands + b];
      v = static_cast<unsigned char>(static_cast<float>(v) * (m > 1.0f ? 1.0f : m));
    }
  }
}

// The body of the whole-pixel readers; a refusal gives its reason to the message sink.
int get_raw_raster_data_common(sqlite3 *handle, const hv2_coverage *cvg, unsigned width, unsigned height, double minx,
                               double miny, double maxx, double maxy, double x_res, double y_res,
                               unsigned char **buffer, int *buf_size, hv2_palette **palette, unsigned char out_pixel,
                               const hv2_pixel *bg, const hv2_raster_symbolizer *style,
                               const hv2_raster_statistics *stats) {
  if (!read_request_valid(handle, cvg, width, height, minx, miny, maxx, maxy, buffer, buf_size)) return -1;
  unsigned char level = 0, scale = 0;
  double xr = x_res, yr = y_res;
  if (hv2_find_matching_resolution(handle, cvg, &xr, &yr, &level, &scale) != 0) return no_level(cvg, x_res, y_res);
  BufferKind k;
  if (!coverage_buffer_kind(handle, cvg, level, out_pixel, &k)) return -1;
  styled_buffer_kind(cvg, style, stats, &out_pixel, &k);
  const Relief relief = relief_of(style);
  if (!relief_buffer_kind(relief, out_pixel, &k)) return -1;
  // A no-data pixel of more bands than the buffer holds is refused.
  if (!relief.alone && k.no_data != nullptr && k.no_data->num_bands > k.bands) {
    hv2_call_messagef("the no-data pixel has %u bands, more than the %u of the buffer",
                      static_cast<unsigned>(k.no_data->num_bands), static_cast<unsigned>(k.bands));
    return -1;
  }
  const uint64_t size = buffer_bytes(width, height, k.bands, static_cast<unsigned>(sample_width(k.sample)));
  if (size == 0) return -1;
  auto *buf = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(size)));
  if (buf == nullptr) {
    hv2_call_message("Insufficient Memory !!!");
    return -1;
  }
  MaskHolder mask;
  if (relief.shaded) {
    int mask_size = 0;
    if (hv2_build_shaded_relief_mask(handle, cvg, relief.factor, shaded_relief_scale_factor(handle, cvg->name), width,
                                     height, minx, miny, maxx, maxy, x_res, y_res, &mask.m, &mask_size) != 0 ||
        static_cast<uint64_t>(mask_size) != static_cast<uint64_t>(width) * height * sizeof(float)) {
      hv2_call_message("the shaded relief cannot be built");
      std::free(buf);
      return -1;
    }
  }
  const size_t cells = static_cast<size_t>(width) * height;
  if (relief.alone) {
    hv2_fill_raw_buffer_no_data(buf, width, height, k.sample, k.bands, bg != nullptr ? bg : k.no_data);
    paint_relief(buf, mask.m, cells, k.bands);
    *buffer = buf;
    *buf_size = static_cast<int>(size);
    return 0;
  }
  Statements st;
  if (!st.prepare(handle, cvg->name, scale == HV2_SCALE_1_1)) {
    std::free(buf);
    return -1;
  }
  if (k.pixel == HV2_PIXEL_PALETTE)
    hv2_fill_palette_no_data_buffer(buf, width, height, k.no_data);
  else
    hv2_fill_raw_buffer_no_data(buf, width, height, k.sample, k.bands,
                                bg != nullptr ? bg : (k.paper.p != nullptr ? k.paper.p : k.no_data));
  if (hv2_load_dbms_tiles(handle, st.tiles, st.data, buf, width, height, k.sample, k.bands, xr, yr, minx, miny, maxx,
                          maxy, level, scale, k.palette, k.no_data, style, stats) != 1) {
    std::free(buf);
    return -1;
  }
  if (mask.m != nullptr) shade_with_relief(buf, mask.m, cells, k.bands);
  *buffer = buf;
  *buf_size = static_cast<int>(size);
  if (palette != nullptr && k.pixel == HV2_PIXEL_PALETTE) {
    *palette = k.palette;
    k.palette = nullptr;
  }
  return 0;
}

// Chosen bands of UINT8 or UINT16 tiles; the tile's own no-data pixel and the caller's (when it
// has the expected kind) leave pixels out.
template <typename T>
int copy_chosen_bands(const hv2_raster *tile, unsigned char *out, unsigned ow, unsigned oh, double xr, double yr,
                      double ominx, double omaxy, double tminx, double tmaxy, const unsigned char *chosen,
                      unsigned count, const T *nd, bool own_no_data) {
  for (unsigned i = 0; i < count; i++)
    if (chosen[i] >= tile->num_bands) return 0;
  const unsigned tb = tile->num_bands;
  T own[256];
  const bool use_own = own_no_data && tile->no_data != nullptr && tile->no_data->num_bands == tb &&
                       tile->no_data->sample_type == tile->sample_type;
  if (use_own)
    for (unsigned b = 0; b < tb; b++) std::memcpy(&own[b], &tile->no_data->samples[b], sizeof(T));
  place(tile, ow, oh, xr, yr, ominx, omaxy, tminx, tmaxy, [&](size_t src, size_t dst) {
    const T *p = reinterpret_cast<const T *>(tile->pixels) + src * tb;
    T v[256];
    std::memcpy(v, p, tb * sizeof(T));
    if (use_own) {
      bool same = true;
      for (unsigned b = 0; b < tb && same; b++) same = v[b] == own[b];
      if (same) return;
    }
    if (nd != nullptr) {
      bool same = true;
      for (unsigned i = 0; i < count && same; i++) same = v[chosen[i]] == nd[i];
      if (same) return;
    }
    for (unsigned i = 0; i < count; i++) std::memcpy(out + (dst * count + i) * sizeof(T), &v[chosen[i]], sizeof(T));
  });
  return 1;
}

int read_chosen_bands(sqlite3 *handle, const hv2_coverage *cvg, unsigned width, unsigned height, double minx,
                      double miny, double maxx, double maxy, double x_res, double y_res, const unsigned char *chosen,
                      unsigned count, unsigned char **buffer, int *buf_size, const hv2_pixel *no_data,
                      const char *memory_message) {
  if (handle == nullptr || cvg == nullptr || cvg->name == nullptr || buffer == nullptr || buf_size == nullptr) {
    hv2_call_message("missing argument (database handle, coverage, buffer or its size)");
    return -1;
  }
  if (!size_placeable(width, height)) return -1;
  if (!(minx <= maxx) || !(miny <= maxy)) {
    hv2_call_messagef("the extent %g, %g to %g, %g is inverted (each minimum must not exceed its maximum)", minx, miny,
                      maxx, maxy);
    return -1;
  }
  unsigned char level = 0, scale = 0;
  double xr = x_res, yr = y_res;
  if (hv2_find_matching_resolution(handle, cvg, &xr, &yr, &level, &scale) != 0) return no_level(cvg, x_res, y_res);
  if (cvg->sample_type != HV2_SAMPLE_UINT8 && cvg->sample_type != HV2_SAMPLE_UINT16) {
    hv2_call_messagef("bands are read of UINT8 or UINT16 samples, and coverage \"%s\" is %s", cvg->name,
                      kind_name(cvg->sample_type, cvg->pixel_type).c_str());
    return -1;
  }
  if (count == 3 && cvg->pixel_type != HV2_PIXEL_RGB && cvg->pixel_type != HV2_PIXEL_MULTIBAND) {
    hv2_call_messagef("three bands are read of RGB or MULTIBAND coverages, and coverage \"%s\" is %s", cvg->name,
                      kind_name(cvg->sample_type, cvg->pixel_type).c_str());
    return -1;
  }
  for (unsigned i = 0; i < count; i++)
    if (chosen[i] >= cvg->num_bands) {
      hv2_call_messagef("coverage \"%s\" has no band %u: it has %u", cvg->name, static_cast<unsigned>(chosen[i]),
                        static_cast<unsigned>(cvg->num_bands));
      return -1;
    }
  if (no_data != nullptr && no_data->num_bands > count) {
    hv2_call_messagef("the no-data pixel has %u bands, more than the %u read",
                      static_cast<unsigned>(no_data->num_bands), count);
    return -1;
  }
  const unsigned bytes = cvg->sample_type == HV2_SAMPLE_UINT16 ? 2 : 1;
  const uint64_t size = buffer_bytes(width, height, count, bytes);
  if (size == 0) return -1;
  auto *buf = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(size)));
  if (buf == nullptr) {
    hv2_call_message(memory_message);
    return -1;
  }
  Statements st;
  if (!st.prepare(handle, cvg->name, true)) {
    std::free(buf);
    return -1;
  }
  hv2_fill_raw_buffer_no_data(buf, width, height, cvg->sample_type, static_cast<unsigned char>(count), no_data);
  // The caller's no-data pixel counts when it has the kind the read asks for.
  bool counts = false;
  if (no_data != nullptr && no_data->sample_type == cvg->sample_type && no_data->num_bands == count) {
    if (count == 3)
      counts = no_data->pixel_type == HV2_PIXEL_RGB;
    else
      counts = (cvg->sample_type == HV2_SAMPLE_UINT8 && no_data->pixel_type == HV2_PIXEL_GRAYSCALE) ||
               (cvg->sample_type == HV2_SAMPLE_UINT16 && no_data->pixel_type == HV2_PIXEL_DATAGRID);
  }
  uint16_t nd16[3] = {0, 0, 0};
  uint8_t nd8[3] = {0, 0, 0};
  if (counts)
    for (unsigned i = 0; i < count; i++) {
      std::memcpy(&nd16[i], &no_data->samples[i], 2);
      std::memcpy(&nd8[i], &no_data->samples[i], 1);
    }
  sqlite3_bind_int(st.tiles, 1, level);
  sqlite3_bind_double(st.tiles, 2, minx);
  sqlite3_bind_double(st.tiles, 3, miny);
  sqlite3_bind_double(st.tiles, 4, maxx);
  sqlite3_bind_double(st.tiles, 5, maxy);
  int missing = 0;
  for (;;) {
    int rc = sqlite3_step(st.tiles);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      hv2_call_messagef("the tile query failed: %s", sqlite3_errmsg(handle));
      std::free(buf);
      return -1;
    }
    const sqlite3_int64 tile_id = sqlite3_column_int64(st.tiles, 0);
    const double tminx = sqlite3_column_double(st.tiles, 1), tmaxy = sqlite3_column_double(st.tiles, 2);
    sqlite3_reset(st.data);
    sqlite3_clear_bindings(st.data);
    sqlite3_bind_int64(st.data, 1, tile_id);
    rc = sqlite3_step(st.data);
    if (rc == SQLITE_DONE) {
      hv2_call_messagef("tile %lld has no data row", static_cast<long long>(tile_id));
      missing++;
      continue;
    }
    if (rc != SQLITE_ROW) {
      hv2_call_messagef("the query of tile %lld's data failed: %s", static_cast<long long>(tile_id),
                        sqlite3_errmsg(handle));
      std::free(buf);
      return -1;
    }
    const unsigned char *odd = nullptr, *even = nullptr;
    int odd_size = 0, even_size = 0;
    if (sqlite3_column_type(st.data, 0) == SQLITE_BLOB) {
      odd = static_cast<const unsigned char *>(sqlite3_column_blob(st.data, 0));
      odd_size = sqlite3_column_bytes(st.data, 0);
    }
    if (sqlite3_column_type(st.data, 1) == SQLITE_BLOB) {
      even = static_cast<const unsigned char *>(sqlite3_column_blob(st.data, 1));
      even_size = sqlite3_column_bytes(st.data, 1);
    }
    hv2_raster *raster = decode_tile(tile_id, scale, odd, odd_size, even, even_size, nullptr);
    if (raster == nullptr) {
      std::free(buf);
      return -1;
    }
    int ok = 0;
    if (raster->sample_type == cvg->sample_type) {
      if (bytes == 2)
        ok = copy_chosen_bands<uint16_t>(raster, buf, width, height, xr, yr, minx, maxy, tminx, tmaxy, chosen, count,
                                         counts ? nd16 : nullptr, count == 3);
      else
        ok = copy_chosen_bands<uint8_t>(raster, buf, width, height, xr, yr, minx, maxy, tminx, tmaxy, chosen, count,
                                        counts ? nd8 : nullptr, count == 3);
    }
    hv2_destroy_raster(raster);
    if (!ok) {
      refused_copy(tile_id, cvg->sample_type, count);
      std::free(buf);
      return -1;
    }
  }
  if (missing != 0) {
    std::free(buf);
    return -1;
  }
  *buffer = buf;
  *buf_size = static_cast<int>(size);
  return 0;
}

}  // namespace

extern "C" {

int hv2_get_raw_raster_data(sqlite3 *handle, const hv2_coverage *coverage, unsigned int width, unsigned int height,
                            double minx, double miny, double maxx, double maxy, double x_res, double y_res,
                            unsigned char **buffer, int *buf_size, hv2_palette **palette, unsigned char out_pixel) {
  return hv2_call_reported("hv2_get_raw_raster_data", "the coverage cannot be read", [&] {
    return get_raw_raster_data_common(handle, coverage, width, height, minx, miny, maxx, maxy, x_res, y_res, buffer,
                                      buf_size, palette, out_pixel, nullptr, nullptr, nullptr);
  });
}

int hv2_get_triple_band_raw_raster_data(sqlite3 *handle, const hv2_coverage *coverage, unsigned int width,
                                        unsigned int height, double minx, double miny, double maxx, double maxy,
                                        double x_res, double y_res, unsigned char red_band, unsigned char green_band,
                                        unsigned char blue_band, unsigned char **buffer, int *buf_size,
                                        const hv2_pixel *no_data) {
  const unsigned char chosen[3] = {red_band, green_band, blue_band};
  return hv2_call_reported("hv2_get_triple_band_raw_raster_data", "the coverage's bands cannot be read", [&] {
    return read_chosen_bands(handle, coverage, width, height, minx, miny, maxx, maxy, x_res, y_res, chosen, 3, buffer,
                             buf_size, no_data, "Insufficient Memory !!!");
  });
}

int hv2_get_mono_band_raw_raster_data(sqlite3 *handle, const hv2_coverage *coverage, unsigned int width,
                                      unsigned int height, double minx, double miny, double maxx, double maxy,
                                      double x_res, double y_res, unsigned char **buffer, int *buf_size,
                                      unsigned char band, const hv2_pixel *no_data) {
  return hv2_call_reported("hv2_get_mono_band_raw_raster_data", "the coverage's band cannot be read", [&] {
    return read_chosen_bands(handle, coverage, width, height, minx, miny, maxx, maxy, x_res, y_res, &band, 1, buffer,
                             buf_size, no_data, "Insufficient Memory !!!");
  });
}

}  // extern "C"

namespace {

// The background pixel for a colour, by the coverage's pixel type and the requested output.
hv2_pixel *background_pixel(sqlite3 *handle, const hv2_coverage *cvg, unsigned char out_pixel, unsigned char red,
                            unsigned char green, unsigned char blue, const hv2_raster_symbolizer *style) {
  hv2_pixel *p = nullptr;
  auto gray8 = [&] {
    p = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1);
    if (p) hv2_set_pixel_sample_uint8(p, 0, red);
  };
  auto rgb8 = [&] {
    p = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, 3);
    if (p) {
      hv2_set_pixel_sample_uint8(p, 0, red);
      hv2_set_pixel_sample_uint8(p, 1, green);
      hv2_set_pixel_sample_uint8(p, 2, blue);
    }
  };
  switch (cvg->pixel_type) {
    case HV2_PIXEL_MONOCHROME:
      if (out_pixel == HV2_PIXEL_GRAYSCALE) {
        gray8();
      } else {
        p = hv2_create_pixel(HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME, 1);
        if (p) hv2_set_pixel_sample_1bit(p, red <= 128 ? 1 : 0);
      }
      break;
    case HV2_PIXEL_PALETTE:
      if (out_pixel == HV2_PIXEL_RGB) {
        rgb8();
      } else if (hv2_palette *plt = hv2_get_dbms_palette(handle, cvg->name)) {
        for (unsigned i = 0; i < plt->num_entries; i++) {
          const unsigned char *e = plt->entries + i * 3;
          if (e[0] != red || e[1] != green || e[2] != blue) continue;
          p = hv2_create_pixel(cvg->sample_type, HV2_PIXEL_PALETTE, 1);
          if (p == nullptr) break;
          const auto idx = static_cast<unsigned char>(i);
          int set = -1;  // an index the sample type cannot hold gives no pixel
          switch (cvg->sample_type) {
            case HV2_SAMPLE_1_BIT: set = hv2_set_pixel_sample_1bit(p, idx); break;
            case HV2_SAMPLE_2_BIT: set = hv2_set_pixel_sample_2bit(p, idx); break;
            case HV2_SAMPLE_4_BIT: set = hv2_set_pixel_sample_4bit(p, idx); break;
            case HV2_SAMPLE_UINT8: set = hv2_set_pixel_sample_uint8(p, 0, idx); break;
            default: break;
          }
          if (set != 0) {
            hv2_destroy_pixel(p);
            p = nullptr;
          }
          break;
        }
        hv2_destroy_palette(plt);
      }
      break;
    case HV2_PIXEL_GRAYSCALE:
      switch (cvg->sample_type) {
        case HV2_SAMPLE_UINT8: gray8(); break;
        case HV2_SAMPLE_1_BIT:
          p = hv2_create_pixel(HV2_SAMPLE_1_BIT, HV2_PIXEL_GRAYSCALE, 1);
          if (p) hv2_set_pixel_sample_1bit(p, red >= 128 ? 1 : 0);
          break;
        case HV2_SAMPLE_2_BIT:
          p = hv2_create_pixel(HV2_SAMPLE_2_BIT, HV2_PIXEL_GRAYSCALE, 1);
          if (p) hv2_set_pixel_sample_2bit(p, static_cast<unsigned char>(red / 64));
          break;
        case HV2_SAMPLE_4_BIT:
          p = hv2_create_pixel(HV2_SAMPLE_4_BIT, HV2_PIXEL_GRAYSCALE, 1);
          if (p) hv2_set_pixel_sample_4bit(p, static_cast<unsigned char>(red / 16));
          break;
        default: break;
      }
      break;
    case HV2_PIXEL_RGB: rgb8(); break;
    default: break;
  }
  if (p == nullptr) {
    // Gray asked of a DATAGRID coverage whose style has colours is read as RGB.
    const bool to_rgb = out_pixel == HV2_PIXEL_GRAYSCALE && cvg->pixel_type == HV2_PIXEL_DATAGRID &&
                        style_has_colors(style);
    if (out_pixel == HV2_PIXEL_RGB || to_rgb)
      rgb8();
    else if (out_pixel == HV2_PIXEL_GRAYSCALE)
      gray8();
  }
  return p;
}

// The colour of the first threshold of the style's Categorize map whose value is exactly 1.
bool foreground_of(const hv2_raster_symbolizer *style, unsigned char *rgb) {
  int categorized = 0, count = 0;
  if (style == nullptr || hv2_has_symbolizer_color_map_categorized(style, &categorized) != 0 || !categorized ||
      hv2_get_symbolizer_color_map_count(style, &count) != 0)
    return false;
  for (int i = 0; i < count; i++) {
    double v = 0;
    unsigned char r, g, b;
    if (hv2_get_symbolizer_color_map_entry(style, i, &v, &r, &g, &b) == 0 && v == 1.0) {
      rgb[0] = r;
      rgb[1] = g;
      rgb[2] = b;
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int hv2_get_raw_raster_data_bgcolor(sqlite3 *handle, const hv2_coverage *coverage, unsigned int width,
                                               unsigned int height, double minx, double miny, double maxx, double maxy,
                                               double x_res, double y_res, unsigned char **buffer, int *buf_size,
                                               hv2_palette **palette, unsigned char *out_pixel, unsigned char red,
                                               unsigned char green, unsigned char blue,
                                               const hv2_raster_symbolizer *style, const hv2_raster_statistics *stats) {
  hv2_call_report report("hv2_get_raw_raster_data_bgcolor");
  if (handle == nullptr || coverage == nullptr || coverage->name == nullptr || out_pixel == nullptr) {
    report.failed("missing argument (database handle, coverage or output pixel type)");
    return -1;
  }
  const bool mono = coverage->pixel_type == HV2_PIXEL_MONOCHROME;
  hv2_pixel *bg = background_pixel(handle, coverage, *out_pixel, red, green, blue, style);
  hv2_palette *own = nullptr;
  const int rc = get_raw_raster_data_common(handle, coverage, width, height, minx, miny, maxx, maxy, x_res, y_res,
                                            buffer, buf_size, &own, *out_pixel, bg, mono ? nullptr : style, stats);
  hv2_destroy_pixel(bg);
  if (rc != 0) {
    report.failed("the coverage cannot be read");
    return rc;
  }
  if (*out_pixel == HV2_PIXEL_GRAYSCALE && coverage->pixel_type == HV2_PIXEL_DATAGRID && style_has_colors(style))
    *out_pixel = HV2_PIXEL_RGB;
  if (palette != nullptr) {
    *palette = own;
    own = nullptr;
  }
  hv2_destroy_palette(own);
  unsigned char fg[3];
  if (mono) {
    const bool has_fg = foreground_of(style, fg);
    if (*out_pixel != HV2_PIXEL_MONOCHROME)
      for (int i = 0; i < *buf_size; i++)
        if ((*buffer)[i] > 224) (*buffer)[i] = 255;
    if (has_fg && palette != nullptr) {
      hv2_palette *ramp = nullptr;
      if (*out_pixel == HV2_PIXEL_MONOCHROME) {
        ramp = hv2_create_palette(2);
        if (ramp) {
          hv2_set_palette_color(ramp, 0, 255, 255, 255);
          hv2_set_palette_color(ramp, 1, fg[0], fg[1], fg[2]);
        }
      } else {
        ramp = hv2_create_palette(256);
        for (int j = 0; ramp != nullptr && j < 256; j++) {
          unsigned char c[3];
          for (int k = 0; k < 3; k++) {
            // j = 0 gives the foreground colour itself (the quotient 255 / j is infinite).
            double v = j == 0 ? fg[k] : fg[k] + (255.0 - fg[k]) / (255.0 / j);
            if (v < 0) v = 0;
            if (v > 255) v = 255;
            c[k] = static_cast<unsigned char>(v);
          }
          hv2_set_palette_color(ramp, j, c[0], c[1], c[2]);
        }
      }
      if (ramp != nullptr) {
        *palette = ramp;
        *out_pixel = HV2_PIXEL_PALETTE;
      }
    }
  }
  return 0;
}
