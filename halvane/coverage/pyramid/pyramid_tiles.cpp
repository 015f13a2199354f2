// Pyramid tile makers: the readers of one stored tile, the no-data-aware block means of
// DATAGRID and band-wise samples, the drawing of colour and grey tiles, and the fillers of one
// coverage-wide tile (drawing, area averaging, block means).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "halvane/coverage/pyramid/pyramid_internal.h"
#include "halvane/raster/call_report_internal.h"

namespace {

using hv2cov::Buffer;

struct RasterHolder {
  hv2_raster *r = nullptr;
  ~RasterHolder() { hv2_destroy_raster(r); }
};

// Steps the data statement for one tile id; true with the blobs (nullptr when the column is not
// a BLOB) on a row.
bool fetch_tile(sqlite3_stmt *data, int64_t tile_id, const unsigned char **odd, int *odd_size,
                const unsigned char **even, int *even_size) {
  if (data == nullptr) return false;
  sqlite3_reset(data);
  sqlite3_clear_bindings(data);
  sqlite3_bind_int64(data, 1, tile_id);
  if (sqlite3_step(data) != SQLITE_ROW) return false;
  *odd = nullptr;
  *even = nullptr;
  *odd_size = *even_size = 0;
  if (sqlite3_column_type(data, 0) == SQLITE_BLOB) {
    *odd = static_cast<const unsigned char *>(sqlite3_column_blob(data, 0));
    *odd_size = sqlite3_column_bytes(data, 0);
  }
  if (sqlite3_column_count(data) > 1 && sqlite3_column_type(data, 1) == SQLITE_BLOB) {
    *even = static_cast<const unsigned char *>(sqlite3_column_blob(data, 1));
    *even_size = sqlite3_column_bytes(data, 1);
  }
  return true;
}

hv2_raster *decode_tile(sqlite3_stmt *data, int64_t tile_id, const hv2_palette *palette) {
  const unsigned char *odd = nullptr, *even = nullptr;
  int odd_size = 0, even_size = 0;
  if (!fetch_tile(data, tile_id, &odd, &odd_size, &even, &even_size)) return nullptr;
  std::string words;  // the decoder's reason, part of the one line below
  hv2_raster *r = nullptr;
  {
    hv2_message_scope quiet(&words);
    r = hv2_raster_decode(HV2_SCALE_1_1, odd, odd_size, even, even_size,
                          palette != nullptr ? hv2_clone_palette(palette) : nullptr);
  }
  if (r == nullptr)
    hv2msg::error("ERROR: unable to decode Tile ID=%lld%s%s\n", static_cast<long long>(tile_id),
                  words.empty() ? "" : ": ", words.c_str());
  return r;
}

// A stored tile as RGBA of exactly w x h pixels; nullptr when it is missing, does not decode
// or has another size (a stored tile is outside input: its size is never trusted).
unsigned char *tile_rgba(sqlite3_stmt *data, int64_t tile_id, const hv2_palette *palette, const hv2_pixel *no_data,
                         unsigned w, unsigned h) {
  RasterHolder r{decode_tile(data, tile_id, palette)};
  if (r.r == nullptr || r.r->width != w || r.r->height != h) return nullptr;
  if (no_data != nullptr) {
    hv2_pixel *copy = hv2_clone_pixel(no_data);
    if (copy != nullptr && hv2_set_raster_no_data(r.r, copy) != 0) hv2_destroy_pixel(copy);
  }
  unsigned char *rgba = nullptr;
  int size = 0;
  if (hv2_convert_raster_to_rgba(r.r, &rgba, &size) != 0) return nullptr;
  if (static_cast<uint64_t>(size) != static_cast<uint64_t>(w) * h * 4) {
    std::free(rgba);
    return nullptr;
  }
  return rgba;
}

// A stored tile as colours with opacity, for the tiles made by reduction: UINT8 grey and RGB
// tiles without mask or no-data pixel are read straight from their samples, every other tile
// through its RGBA form (no-data and masked pixels transparent).
struct ColourTile {
  RasterHolder raster;
  Buffer rgba;
  const unsigned char *px = nullptr;
  unsigned stride = 0;  // 1 grey, 3 RGB, 4 RGBA
  unsigned w = 0, h = 0;
};

bool load_colour_tile(sqlite3_stmt *data, int64_t tile_id, const hv2_palette *palette, const hv2_pixel *no_data,
                      unsigned w, unsigned h, ColourTile *t) {
  t->raster.r = decode_tile(data, tile_id, palette);
  const hv2_raster *r = t->raster.r;
  if (r == nullptr || r->width != w || r->height != h) return false;
  t->w = w;
  t->h = h;
  const bool plain = r->sample_type == HV2_SAMPLE_UINT8 && r->mask == nullptr && no_data == nullptr &&
                     r->no_data == nullptr &&
                     ((r->pixel_type == HV2_PIXEL_GRAYSCALE && r->num_bands == 1) ||
                      (r->pixel_type == HV2_PIXEL_RGB && r->num_bands == 3));
  if (plain) {
    t->px = r->pixels;
    t->stride = r->num_bands;
    return true;
  }
  t->rgba.reset(tile_rgba(data, tile_id, palette, no_data, w, h));
  if (!t->rgba) return false;
  t->px = t->rgba.get();
  t->stride = 4;
  return true;
}

// Premultiplied colour (0..255) and opacity (0..1) of a pixel being composed.
struct Premul {
  float r = 0, g = 0, b = 0, a = 0;
};

// The premultiplied mean of an f x f block from its sums (colours times opacity for RGBA).
Premul premul_of_sums(uint32_t sr, uint32_t sg, uint32_t sb, uint32_t sa, unsigned stride, unsigned f) {
  const float area = static_cast<float>(f) * static_cast<float>(f);
  Premul p;
  if (stride == 4) {
    const float scale = 1.0f / (255.0f * area);
    p.r = static_cast<float>(sr) * scale;
    p.g = static_cast<float>(sg) * scale;
    p.b = static_cast<float>(sb) * scale;
    p.a = static_cast<float>(sa) * scale;
  } else {
    const float scale = 1.0f / area;  // factors are powers of two: exact
    p.r = static_cast<float>(sr) * scale;
    p.g = static_cast<float>(stride == 1 ? sr : sg) * scale;
    p.b = static_cast<float>(stride == 1 ? sr : sb) * scale;
    p.a = 1.0f;
  }
  return p;
}

// The box mean of the f x f block from (x0, y0) of a tile, premultiplied: transparent pixels
// count as nothing, so a partly covered block keeps the colour of its opaque pixels with a
// lower opacity.
Premul block_mean_colour(const ColourTile &t, unsigned x0, unsigned y0, unsigned f) {
  uint32_t sr = 0, sg = 0, sb = 0, sa = 0;  // colours times opacity (0..255 each)
  for (unsigned y = y0; y < y0 + f && y < t.h; y++) {
    const unsigned char *row = t.px + (static_cast<size_t>(y) * t.w + x0) * t.stride;
    const unsigned n = std::min(f, t.w - x0);
    if (t.stride == 1) {
      for (unsigned x = 0; x < n; x++) sr += row[x];
    } else if (t.stride == 3) {
      for (unsigned x = 0; x < n; x++) sr += row[3 * x], sg += row[3 * x + 1], sb += row[3 * x + 2];
    } else {
      for (unsigned x = 0; x < n; x++) {
        const uint32_t a = row[4 * x + 3];
        sr += row[4 * x] * a, sg += row[4 * x + 1] * a, sb += row[4 * x + 2] * a, sa += a;
      }
    }
  }
  return premul_of_sums(sr, sg, sb, sa, t.stride, f);
}

// Source over destination, as painting one image over another composes them.
void compose_over(Premul *dst, const Premul &src) {
  if (src.a >= 1.0f) {  // an opaque pixel covers what was there
    *dst = src;
    return;
  }
  const float keep = 1.0f - src.a;
  dst->r = src.r + dst->r * keep;
  dst->g = src.g + dst->g * keep;
  dst->b = src.b + dst->b * keep;
  dst->a = src.a + dst->a * keep;
}

// Reduces a tile by f and composes it over the canvas (cw x ch) with its top-left corner at
// (x, y) of the canvas.
void compose_reduced(std::vector<Premul> &canvas, unsigned cw, unsigned ch, const ColourTile &t, unsigned f, int64_t x,
                     int64_t y) {
  const unsigned ow = t.w / f, oh = t.h / f;
  for (unsigned i = 0; i < oh; i++) {
    const int64_t row = y + i;
    if (row < 0 || row >= ch) continue;
    if (t.stride == 3 && f == 2) {
      // The common case, opaque RGB halved: the four pixels of each block summed in one pass.
      const unsigned char *a = t.px + static_cast<size_t>(2 * i) * t.w * 3, *b = a + static_cast<size_t>(t.w) * 3;
      Premul *dst = canvas.data() + static_cast<size_t>(row) * cw;
      for (unsigned j = 0; j < ow; j++, a += 6, b += 6) {
        const int64_t col = x + j;
        if (col < 0 || col >= cw) continue;
        Premul &d = dst[col];
        d.r = static_cast<float>(a[0] + a[3] + b[0] + b[3]) * 0.25f;
        d.g = static_cast<float>(a[1] + a[4] + b[1] + b[4]) * 0.25f;
        d.b = static_cast<float>(a[2] + a[5] + b[2] + b[5]) * 0.25f;
        d.a = 1.0f;
      }
      continue;
    }
    for (unsigned j = 0; j < ow; j++) {
      const int64_t col = x + j;
      if (col < 0 || col >= cw) continue;
      const Premul p = block_mean_colour(t, j * f, i * f, f);
      if (p.a <= 0) continue;
      compose_over(&canvas[static_cast<size_t>(row) * cw + static_cast<size_t>(col)], p);
    }
  }
}

// Opacity as a byte and the colour taken back from its premultiplied form, each rounded.
unsigned char opacity_byte(const Premul &p) {
  return static_cast<unsigned char>(std::min(p.a, 1.0f) * 255.0f + 0.5f);  // at least 0: rounds to nearest
}

void straight_colour(const Premul &p, unsigned char *rgb) {
  if (!(p.a > 0)) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    return;
  }
  const float inv = p.a >= 1.0f ? 1.0f : 1.0f / p.a;
  const float c[3] = {p.r * inv, p.g * inv, p.b * inv};
  for (int k = 0; k < 3; k++) rgb[k] = static_cast<unsigned char>(std::min(255.0f, std::max(0.0f, c[k])) + 0.5f);
}

// A stored tile of exactly the expected kind and size.
hv2_raster *tile_of_kind(sqlite3_stmt *data, int64_t tile_id, unsigned w, unsigned h, unsigned char sample,
                         unsigned char bands) {
  hv2_raster *r = hv2_load_tile_raster(data, tile_id);
  if (r != nullptr && (r->width != w || r->height != h || r->sample_type != sample || r->num_bands != bands)) {
    hv2_destroy_raster(r);
    return nullptr;
  }
  return r;
}

int sample_bytes(unsigned char s) { return hv2cov::tile_sample_bytes(s); }

template <typename T>
T sample_at(const unsigned char *p, size_t index) {
  T v;
  std::memcpy(&v, p + index * sizeof(T), sizeof(T));
  return v;
}

template <typename T>
void put_sample(unsigned char *p, size_t index, T v) {
  std::memcpy(p + index * sizeof(T), &v, sizeof(T));
}

// The mean converted to the sample type: integers truncated toward zero, UINT32 through a
// 64-bit integer, floats rounded.
template <typename T>
T from_mean(double mean) {
  if constexpr (std::is_same_v<T, uint32_t>) {
    return static_cast<uint32_t>(static_cast<int64_t>(mean));
  } else {
    return static_cast<T>(mean);
  }
}

// A reduced value that lands on the no-data value would read back as a hole: it becomes the
// representable value next to the no-data value on the side of the true mean (above it when
// the mean is the no-data value itself, unless that is the type's largest value).
template <typename T>
T off_no_data(T v, double mean, T nd) {
  if (v != nd) return v;
  const bool up = mean > static_cast<double>(nd) ||
                  (!(mean < static_cast<double>(nd)) && nd < std::numeric_limits<T>::max());
  if constexpr (std::is_floating_point_v<T>) {
    return std::nextafter(nd, up ? std::numeric_limits<T>::infinity() : -std::numeric_limits<T>::infinity());
  } else {
    return up ? static_cast<T>(nd + 1) : static_cast<T>(nd - 1);
  }
}

// The mean as a sample, never equal to the no-data value (nd null: none).
template <typename T>
T valid_mean(double mean, const T *nd) {
  const T v = from_mean<T>(mean);
  return nd != nullptr ? off_no_data<T>(v, mean, *nd) : v;
}

// The coverage's no-data value of a single-band type; false when it has none, so that every
// sample (a 0 too) counts.
template <typename T>
bool first_no_data(const hv2_pixel *nd, unsigned char sample, T *v) {
  *v = T{};
  if (nd == nullptr || nd->sample_type != sample || nd->num_bands != 1) return false;
  std::memcpy(v, &nd->samples[0], sizeof(T));
  return true;
}

// One mean over the samples of a block (count of them at index(k), pixel(k) their pixel): masked
// pixels (past the section's edge) are no samples at all, so that an edge block is the mean of
// what it covers; with a no-data value (nd not null) ties and a majority of no-data give the
// no-data value.
template <typename T, typename Index, typename Pixel>
T block_mean(const unsigned char *in, const unsigned char *mask, int count, Index index, Pixel pixel, const T *nd) {
  double sum = 0;
  int valid = 0, nodata = 0;
  for (int k = 0; k < count; k++) {
    if (mask != nullptr && mask[pixel(k)] == 0) continue;
    const T v = sample_at<T>(in, index(k));
    if (nd != nullptr && v == *nd) {
      nodata++;
    } else {
      sum += static_cast<double>(v);
      valid++;
    }
  }
  if (valid > nodata) return valid_mean<T>(sum / valid, nd);
  return nd != nullptr ? *nd : T{};
}

// The pixels of the 8 x 8 block (i, j) of a w x h tile; their count.
int block_pixels(unsigned i, unsigned j, unsigned w, unsigned h, size_t *idx) {
  int n = 0;
  for (unsigned y = 8 * i; y < 8 * i + 8 && y < h; y++)
    for (unsigned x = 8 * j; x < 8 * j + 8 && x < w; x++) idx[n++] = static_cast<size_t>(y) * w + x;
  return n;
}

template <typename T>
void shrink_single(unsigned char *out, unsigned w, unsigned h, const unsigned char *in, const unsigned char *mask,
                   unsigned char sample, unsigned col_off, unsigned row_off, unsigned bw, unsigned bh,
                   const hv2_pixel *no_data) {
  T nd{};
  const bool has_nd = first_no_data<T>(no_data, sample, &nd);
  for (unsigned i = 0; i < bh && row_off + i < h; i++)
    for (unsigned j = 0; j < bw && col_off + j < w; j++) {
      size_t idx[64];
      const int n = block_pixels(i, j, w, h, idx);
      const auto at = [&](int k) { return idx[k]; };
      const T v = block_mean<T>(in, mask, n, at, at, has_nd ? &nd : nullptr);
      put_sample<T>(out, static_cast<size_t>(row_off + i) * w + col_off + j, v);
    }
}

template <typename T>
void shrink_bands(unsigned char *out, unsigned w, unsigned h, const unsigned char *in, const unsigned char *mask,
                  unsigned char sample, unsigned bands, unsigned col_off, unsigned row_off, unsigned bw, unsigned bh,
                  const hv2_pixel *no_data) {
  std::vector<T> nd(bands, T{});
  const bool has_nd = no_data != nullptr && no_data->sample_type == sample && no_data->num_bands == bands;
  if (has_nd)
    for (unsigned b = 0; b < bands; b++) std::memcpy(&nd[b], &no_data->samples[b], sizeof(T));
  for (unsigned i = 0; i < bh && row_off + i < h; i++)
    for (unsigned j = 0; j < bw && col_off + j < w; j++) {
      size_t idx[64];
      const int n = block_pixels(i, j, w, h, idx);
      const size_t o = static_cast<size_t>(row_off + i) * w + col_off + j;
      for (unsigned b = 0; b < bands; b++) {
        const T v = block_mean<T>(
            in, mask, n, [&](int k) { return idx[k] * bands + b; }, [&](int k) { return idx[k]; },
            has_nd ? &nd[b] : nullptr);
        put_sample<T>(out, o * bands + b, v);
      }
    }
}

// The mask of an output tile reaching past the level's right or bottom edge; nullptr (with
// *needed false) for a tile wholly inside.
unsigned char *edge_mask(unsigned w, unsigned h, unsigned row_off, unsigned col_off, unsigned level_w, unsigned level_h,
                         bool *needed) {
  *needed = static_cast<uint64_t>(col_off) + w > level_w || static_cast<uint64_t>(row_off) + h > level_h;
  if (!*needed) return nullptr;
  auto *mask = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(w) * h));
  if (mask == nullptr) return nullptr;
  for (unsigned i = 0; i < h; i++)
    for (unsigned j = 0; j < w; j++)
      mask[static_cast<size_t>(i) * w + j] =
          static_cast<uint64_t>(row_off) + i < level_h && static_cast<uint64_t>(col_off) + j < level_w ? 1 : 0;
  return mask;
}

}  // namespace

extern "C" hv2_raster *hv2_load_tile_raster(sqlite3_stmt *data, int64_t tile_id) {
  return decode_tile(data, tile_id, nullptr);
}

extern "C" unsigned char *hv2_load_tile_rgba(sqlite3_stmt *data, int64_t tile_id, const hv2_palette *palette,
                                             const hv2_pixel *no_data) {
  RasterHolder r{decode_tile(data, tile_id, palette)};
  if (r.r == nullptr) return nullptr;
  if (no_data != nullptr) {
    hv2_pixel *copy = hv2_clone_pixel(no_data);
    if (copy != nullptr && hv2_set_raster_no_data(r.r, copy) != 0) hv2_destroy_pixel(copy);
  }
  unsigned char *rgba = nullptr;
  int size = 0;
  if (hv2_convert_raster_to_rgba(r.r, &rgba, &size) != 0) return nullptr;
  return rgba;
}

namespace hv2pyr {

void shrink_datagrid_tile(unsigned char *out, unsigned w, unsigned h, const unsigned char *in,
                          const unsigned char *mask, unsigned char sample, unsigned col_off, unsigned row_off,
                          unsigned bw, unsigned bh, const hv2_pixel *nd) {
  switch (sample) {
    case HV2_SAMPLE_INT8: shrink_single<int8_t>(out, w, h, in, mask, sample, col_off, row_off, bw, bh, nd); break;
    case HV2_SAMPLE_UINT8: shrink_single<uint8_t>(out, w, h, in, mask, sample, col_off, row_off, bw, bh, nd); break;
    case HV2_SAMPLE_INT16: shrink_single<int16_t>(out, w, h, in, mask, sample, col_off, row_off, bw, bh, nd); break;
    case HV2_SAMPLE_UINT16: shrink_single<uint16_t>(out, w, h, in, mask, sample, col_off, row_off, bw, bh, nd); break;
    case HV2_SAMPLE_INT32: shrink_single<int32_t>(out, w, h, in, mask, sample, col_off, row_off, bw, bh, nd); break;
    case HV2_SAMPLE_UINT32: shrink_single<uint32_t>(out, w, h, in, mask, sample, col_off, row_off, bw, bh, nd); break;
    case HV2_SAMPLE_FLOAT: shrink_single<float>(out, w, h, in, mask, sample, col_off, row_off, bw, bh, nd); break;
    case HV2_SAMPLE_DOUBLE: shrink_single<double>(out, w, h, in, mask, sample, col_off, row_off, bw, bh, nd); break;
    default: break;
  }
}

void shrink_multiband_tile(unsigned char *out, unsigned w, unsigned h, const unsigned char *in,
                           const unsigned char *mask, unsigned char sample, unsigned char bands, unsigned col_off,
                           unsigned row_off, unsigned bw, unsigned bh, const hv2_pixel *nd) {
  switch (sample) {
    case HV2_SAMPLE_UINT8:
      shrink_bands<uint8_t>(out, w, h, in, mask, sample, bands, col_off, row_off, bw, bh, nd);
      break;
    case HV2_SAMPLE_UINT16:
      shrink_bands<uint16_t>(out, w, h, in, mask, sample, bands, col_off, row_off, bw, bh, nd);
      break;
    default: break;
  }
}

namespace {

// The block-mean section makers: DATAGRID (bands 1) and band-wise samples.
int make_mean_tiles(sqlite3 *db, const Statements &st, const SectionPyramid *plan, unsigned w, unsigned h, int level,
                    const hv2_pixel *no_data, unsigned char sample, unsigned char bands, bool datagrid) {
  if (plan == nullptr) return 0;
  const int factor = plan->factor;
  const unsigned bw = w / factor, bh = h / factor;
  const size_t bytes = static_cast<size_t>(w) * h * bands * sample_bytes(sample);
  for (const OutputTile *out = plan->first_out; out != nullptr; out = out->next) {
    Buffer pixels(hv2cov::alloc_bytes(bytes));
    if (!pixels) return 0;
    hv2_fill_no_data_buffer(pixels.get(), w, h, sample, bands, no_data);
    bool needs_mask = false;
    Buffer mask(edge_mask(w, h, out->row, out->col, plan->level_width, plan->level_height, &needs_mask));
    if (needs_mask && !mask) return 0;
    for (const InputRef *ref = out->first; ref != nullptr; ref = ref->next) {
      RasterHolder in{tile_of_kind(st.tile_data, ref->tile->tile_id, w, h, sample, bands)};
      if (in.r == nullptr) return 0;
      unsigned r = 0, c = 0;
      find_block(plan, out, ref->tile, w, h, &r, &c);
      if (datagrid)
        shrink_datagrid_tile(pixels.get(), w, h, in.r->pixels, in.r->mask, sample, c * bw, r * bh, bw, bh, no_data);
      else
        shrink_multiband_tile(pixels.get(), w, h, in.r->pixels, in.r->mask, sample, bands, c * bw, r * bh, bw, bh,
                              no_data);
    }
    RasterHolder tile;
    tile.r = hv2_create_raster(w, h, sample, datagrid ? HV2_PIXEL_DATAGRID : plan->pixel_type, bands, pixels.get(),
                               static_cast<int>(bytes), nullptr, mask.get(), needs_mask ? static_cast<int>(w * h) : 0,
                               nullptr);
    if (tile.r == nullptr) {
      hv2msg::error("ERROR: unable to create a Pyramid Tile\n");
      return 0;
    }
    pixels.release();
    mask.release();
    if (!encode_and_store(db, tile.r, HV2_COMPRESSION_DEFLATE, 100, level, plan->section_id, plan->srid, out->minx,
                          out->miny, out->maxx, out->maxy, st))
      return 0;
  }
  return 1;
}

}  // namespace

int make_datagrid_pyramid_tiles(sqlite3 *db, const Statements &st, const SectionPyramid *plan, unsigned w, unsigned h,
                                int level, const hv2_pixel *no_data, unsigned char sample) {
  return make_mean_tiles(db, st, plan, w, h, level, no_data, sample, 1, true);
}

int make_multiband_pyramid_tiles(sqlite3 *db, const Statements &st, const SectionPyramid *plan, unsigned w, unsigned h,
                                 int level, const hv2_pixel *no_data, unsigned char sample, unsigned char bands) {
  if (sample != HV2_SAMPLE_UINT8 && sample != HV2_SAMPLE_UINT16) return 0;
  return make_mean_tiles(db, st, plan, w, h, level, no_data, sample, bands, false);
}

int make_rgb_gray_pyramid_tiles(sqlite3 *db, const Statements &st, const SectionPyramid *plan, unsigned w, unsigned h,
                                int level, const hv2_palette *palette, const hv2_pixel *no_data) {
  if (plan == nullptr || plan->factor <= 0) return 0;
  const unsigned factor = static_cast<unsigned>(plan->factor);
  const unsigned bw = w / factor, bh = h / factor;
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<Premul> canvas;
  for (const OutputTile *out = plan->first_out; out != nullptr; out = out->next) {
    // Each tile of the level below shrinks by the factor into its block of a transparent canvas.
    canvas.assign(n, Premul{});
    for (const InputRef *ref = out->first; ref != nullptr; ref = ref->next) {
      ColourTile in;
      if (!load_colour_tile(st.tile_data, ref->tile->tile_id, palette, no_data, w, h, &in)) return 0;
      unsigned r = 0, c = 0;
      find_block(plan, out, ref->tile, w, h, &r, &c);
      compose_reduced(canvas, w, h, in, factor, static_cast<int64_t>(c) * bw, static_cast<int64_t>(r) * bh);
    }
    Buffer rgb(hv2cov::alloc_bytes(static_cast<uint64_t>(n) * 3));
    Buffer mask(hv2cov::alloc_bytes(n));
    if (!rgb || !mask) return 0;
    // The pixels past the level's edge repeat the level's last row and column (under the mask),
    // so that a lossy codec sees no edge there that would bleed into the level.
    const uint64_t in_rows = plan->level_height > out->row ? plan->level_height - out->row : 0;
    const uint64_t in_cols = plan->level_width > out->col ? plan->level_width - out->col : 0;
    for (unsigned i = 0; i < h; i++)
      for (unsigned j = 0; j < w; j++) {
        const size_t k = static_cast<size_t>(i) * w + j;
        const bool inside = i < in_rows && j < in_cols;
        const size_t from = inside || in_rows == 0 || in_cols == 0
                                ? k
                                : static_cast<size_t>(std::min<uint64_t>(i, in_rows - 1)) * w +
                                      static_cast<size_t>(std::min<uint64_t>(j, in_cols - 1));
        straight_colour(canvas[from], rgb.get() + 3 * k);
        mask.get()[k] = inside && opacity_byte(canvas[k]) != 0 ? 1 : 0;
      }
    unsigned char pixel = 0, compression = HV2_COMPRESSION_JPEG;
    unsigned char bands = 1;
    hv2_pixel *tile_nd = nullptr;
    Buffer values;
    if (plan->pixel_type == HV2_PIXEL_GRAYSCALE || plan->pixel_type == HV2_PIXEL_MONOCHROME) {
      pixel = HV2_PIXEL_GRAYSCALE;
      values.reset(hv2cov::alloc_bytes(static_cast<uint64_t>(w) * h));
      if (!values) return 0;
      for (size_t k = 0; k < static_cast<size_t>(w) * h; k++) values.get()[k] = rgb.get()[3 * k];
      if (plan->pixel_type == HV2_PIXEL_MONOCHROME) {
        compression = HV2_COMPRESSION_PNG;
        if (no_data != nullptr) {
          unsigned char v = 0;
          std::memcpy(&v, &no_data->samples[0], 1);
          tile_nd = hv2_create_pixel(HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1);
          if (tile_nd != nullptr) hv2_set_pixel_sample_uint8(tile_nd, 0, v == 0 ? 255 : 0);
        }
      } else if (no_data != nullptr) {
        tile_nd = hv2_clone_pixel(no_data);
      }
    } else if (plan->pixel_type == HV2_PIXEL_RGB) {
      pixel = HV2_PIXEL_RGB;
      bands = 3;
      values = std::move(rgb);
      if (no_data != nullptr) tile_nd = hv2_clone_pixel(no_data);
    }
    RasterHolder tile;
    if (pixel != 0)
      tile.r = hv2_create_raster(w, h, HV2_SAMPLE_UINT8, pixel, bands, values.get(), static_cast<int>(w * h * bands),
                                 nullptr, mask.get(), static_cast<int>(w * h), tile_nd);
    if (tile.r == nullptr) {
      hv2_destroy_pixel(tile_nd);
      hv2msg::error("ERROR: unable to create a Pyramid Tile\n");
      return 0;
    }
    values.release();
    mask.release();
    if (!encode_and_store(db, tile.r, compression, 80, level, plan->section_id, plan->srid, out->minx, out->miny,
                          out->maxx, out->maxy, st))
      return 0;
  }
  return 1;
}

// ---- coverage-wide tiles ----
namespace {

// Where a reduced tile of the level below is pasted: its pixel offset truncated toward zero; an
// offset a hair below a whole pixel (a resolution such as 0.3 puts a whole offset at
// 127.99999...) is that whole pixel, since truncating it would leave a gap of one column or row
// where tiles abut. Bounded so that hostile coordinates can never overflow an int.
int whole_pixel_offset(double v) {
  if (!(v > -1e9)) return -1000000000;
  if (v > 1e9) return 1000000000;
  const double whole = std::round(v);
  if (std::fabs(v - whole) <= 1e-6) return static_cast<int>(whole);
  return static_cast<int>(std::trunc(v));
}

// Steps the tile query over the level below within the tile's rectangle; each(tile id, tile
// minx, tile maxy) returns false to stop with failure.
template <typename Each>
int each_lower_tile(const MonoTile &t, Each each) {
  sqlite3_stmt *q = t.tile_query;
  sqlite3_reset(q);
  sqlite3_clear_bindings(q);
  sqlite3_bind_int(q, 1, t.input_level);
  sqlite3_bind_double(q, 2, t.minx);
  sqlite3_bind_double(q, 3, t.miny);
  sqlite3_bind_double(q, 4, t.maxx);
  sqlite3_bind_double(q, 5, t.maxy);
  for (;;) {
    const int rc = sqlite3_step(q);
    if (rc == SQLITE_DONE) return 1;
    if (rc != SQLITE_ROW) return 0;
    // The spatial index also finds the tiles that only touch this one's edges: a tile whose
    // reduced image lands wholly outside is never read.
    const double tminx = sqlite3_column_double(q, 1), tmaxy = sqlite3_column_double(q, 2);
    const int64_t x = whole_pixel_offset((tminx - t.minx) / t.x_res),
                  y = whole_pixel_offset((t.maxy - tmaxy) / t.y_res);
    if (x >= t.w || y >= t.h || x + t.w / t.factor <= 0 || y + t.h / t.factor <= 0) continue;
    if (!each(sqlite3_column_int64(q, 0), tminx, tmaxy)) return 0;
  }
}

void drop_full_mask(const MonoTile &t) {
  if (std::memchr(*t.mask, 0, static_cast<size_t>(t.w) * t.h) != nullptr) return;
  std::free(*t.mask);
  *t.mask = nullptr;
  *t.mask_size = 0;
}

// Pastes a reduced raster's present pixels (pixel bytes each) at (x, y) into the tile buffers.
void paste(const MonoTile &t, const hv2_raster *reduced, size_t pixel_bytes, int x, int y) {
  for (unsigned i = 0; i < reduced->height; i++) {
    const int64_t row = static_cast<int64_t>(y) + i;
    if (row < 0 || row >= t.h) continue;
    for (unsigned j = 0; j < reduced->width; j++) {
      const int64_t col = static_cast<int64_t>(x) + j;
      if (col < 0 || col >= t.w) continue;
      const size_t src = static_cast<size_t>(i) * reduced->width + j;
      if (reduced->mask == nullptr || reduced->mask[src] == 0) continue;
      const size_t dst = static_cast<size_t>(row) * t.w + static_cast<size_t>(col);
      std::memcpy(t.pixels + dst * pixel_bytes, reduced->pixels + src * pixel_bytes, pixel_bytes);
      (*t.mask)[dst] = 1;
    }
  }
}

bool tile_buffers_fit(const MonoTile &t, size_t pixel_bytes) {
  return t.pixels != nullptr && t.mask != nullptr && *t.mask != nullptr && t.w > 0 && t.h > 0 && t.factor > 0 &&
         static_cast<uint64_t>(t.pixels_size) == static_cast<uint64_t>(t.w) * t.h * pixel_bytes &&
         static_cast<uint64_t>(*t.mask_size) == static_cast<uint64_t>(t.w) * t.h;
}

}  // namespace

int fill_monolithic_tile_by_drawing(const MonoTile &t, const hv2_palette *palette, const hv2_pixel *no_data) {
  const bool gray = static_cast<uint64_t>(t.pixels_size) == static_cast<uint64_t>(t.w) * t.h;
  const size_t channels = gray ? 1 : 3;
  if (!tile_buffers_fit(t, channels)) return 0;
  // Each tile of the level below is drawn on its own, reduced by the factor, over the tiles
  // before it, at its offset truncated toward zero.
  const size_t n = static_cast<size_t>(t.w) * t.h;
  std::vector<Premul> canvas(n);
  const int ok = each_lower_tile(t, [&](int64_t id, double tminx, double tmaxy) {
    ColourTile in;
    if (!load_colour_tile(t.tile_data, id, palette, no_data, t.w, t.h, &in)) return false;
    compose_reduced(canvas, t.w, t.h, in, static_cast<unsigned>(t.factor),
                    whole_pixel_offset((tminx - t.minx) / t.x_res), whole_pixel_offset((t.maxy - tmaxy) / t.y_res));
    return true;
  });
  if (!ok) return 0;
  // A pixel at least half opaque is drawn; the others keep what the caller's buffer held.
  unsigned char *mask = *t.mask;
  for (size_t k = 0; k < n; k++) {
    if (opacity_byte(canvas[k]) < 128) {
      mask[k] = 0;
      continue;
    }
    unsigned char rgb[3];
    straight_colour(canvas[k], rgb);
    std::memcpy(t.pixels + k * channels, rgb, channels);
    mask[k] = 1;
  }
  drop_full_mask(t);
  return 1;
}

hv2_raster *rescale_rgba_tile(const unsigned char *rgba, unsigned char pixel_type, unsigned w, unsigned h, int factor) {
  if (rgba == nullptr || factor <= 0) return nullptr;
  const unsigned ow = w / static_cast<unsigned>(factor), oh = h / static_cast<unsigned>(factor);
  if (ow == 0 || oh == 0) return nullptr;
  const unsigned bands = pixel_type == HV2_PIXEL_RGB ? 3 : 1;
  Buffer pixels(hv2cov::alloc_bytes(static_cast<uint64_t>(ow) * oh * bands));
  Buffer mask(hv2cov::alloc_bytes(static_cast<uint64_t>(ow) * oh));
  if (!pixels || !mask) return nullptr;
  std::memset(pixels.get(), 0, static_cast<size_t>(ow) * oh * bands);
  std::memset(mask.get(), 0, static_cast<size_t>(ow) * oh);
  // One axis' walk: (index, weight) pairs of the source span from v0 to v1.
  const auto span = [](double v0, double v1, unsigned limit, std::vector<std::pair<unsigned, double>> *out) {
    out->clear();
    const double f0 = std::floor(v0), f1 = std::floor(v1);
    for (double r = f0; r < v1; r += 1.0) {
      double wgt = 1.0;
      if (r == f0)
        wgt = std::min(1.0 - (v0 - f0), v1 - v0);
      else if (r == f1)
        wgt = v1 - f1;
      if (r >= 0 && r < limit) out->push_back({static_cast<unsigned>(r), wgt});
    }
  };
  std::vector<std::pair<unsigned, double>> rows, cols;
  for (unsigned i = 0; i < oh; i++) {
    span(static_cast<double>(i) * h / oh, static_cast<double>(i + 1) * h / oh, h, &rows);
    for (unsigned j = 0; j < ow; j++) {
      span(static_cast<double>(j) * w / ow, static_cast<double>(j + 1) * w / ow, w, &cols);
      // Every pixel of the span weighs in, transparent ones with their own colour; the alpha sum
      // stays a weighted sum and decides alone whether the pixel is drawn.
      double r = 0, g = 0, b = 0, a = 0, wsum = 0;
      for (const auto &[y, wy] : rows)
        for (const auto &[x, wx] : cols) {
          const unsigned char *p = rgba + (static_cast<size_t>(y) * w + x) * 4;
          const double wgt = wy * wx;
          r += wgt * p[0];
          g += wgt * p[1];
          b += wgt * p[2];
          a += wgt * p[3];
          wsum += wgt;
        }
      if (wsum != 0) {
        r /= wsum;
        g /= wsum;
        b /= wsum;
      }
      r = std::min(r, 255.0);
      g = std::min(g, 255.0);
      b = std::min(b, 255.0);
      if (a < 192) continue;
      const size_t o = static_cast<size_t>(i) * ow + j;
      if (bands == 3) {
        pixels.get()[3 * o] = static_cast<unsigned char>(r);
        pixels.get()[3 * o + 1] = static_cast<unsigned char>(g);
        pixels.get()[3 * o + 2] = static_cast<unsigned char>(b);
        mask.get()[o] = 1;
      } else if (r <= 224) {
        // A light grey is paper, not ink: it stays out, as white.
        pixels.get()[o] = static_cast<unsigned char>(r);
        mask.get()[o] = 1;
      }
    }
  }
  hv2_raster *out = hv2_create_raster(ow, oh, HV2_SAMPLE_UINT8, bands == 3 ? HV2_PIXEL_RGB : HV2_PIXEL_GRAYSCALE,
                                      static_cast<unsigned char>(bands), pixels.get(),
                                      static_cast<int>(ow * oh * bands), nullptr, mask.get(), static_cast<int>(ow * oh),
                                      nullptr);
  if (out != nullptr) {
    pixels.release();
    mask.release();
  }
  return out;
}

int fill_monolithic_tile_by_averaging(const MonoTile &t, unsigned char pixel_type, const hv2_palette *palette,
                                      const hv2_pixel *no_data) {
  const bool mono = pixel_type == HV2_PIXEL_MONOCHROME;
  const size_t bytes = mono ? 1 : 3;
  if (!tile_buffers_fit(t, bytes)) return 0;
  std::memset(t.pixels, 255, static_cast<size_t>(t.pixels_size));
  std::memset(*t.mask, 0, static_cast<size_t>(*t.mask_size));
  // Each tile of the level below is reduced on its own and pasted at its offset on this level's
  // grid. The level's no-data pixel is white: a PALETTE level with one keeps a drawn white mean
  // one step off it, so that it does not read back as a hole.
  const bool white_is_no_data = !mono && no_data != nullptr;
  const int ok = each_lower_tile(t, [&](int64_t id, double tminx, double tmaxy) {
    Buffer rgba(tile_rgba(t.tile_data, id, palette, no_data, t.w, t.h));
    if (!rgba) return false;
    RasterHolder reduced{rescale_rgba_tile(rgba.get(), mono ? HV2_PIXEL_GRAYSCALE : HV2_PIXEL_RGB, t.w, t.h, t.factor)};
    if (reduced.r == nullptr) return false;
    if (white_is_no_data) {
      const size_t n = static_cast<size_t>(reduced.r->width) * reduced.r->height;
      for (size_t i = 0; i < n; i++) {
        unsigned char *c = reduced.r->pixels + 3 * i;
        if (c[0] == 255 && c[1] == 255 && c[2] == 255) c[0] = c[1] = c[2] = 254;
      }
    }
    paste(t, reduced.r, bytes, whole_pixel_offset((tminx - t.minx) / t.x_res),
          whole_pixel_offset((t.maxy - tmaxy) / t.y_res));
    return true;
  });
  if (!ok) return 0;
  drop_full_mask(t);
  return 1;
}

namespace {

template <typename T>
void mean_blocks(int factor, unsigned w, unsigned h, const unsigned char *in, const unsigned char *in_mask,
                 unsigned bands, const T *nd, unsigned char *out, unsigned char *out_mask, unsigned ow, unsigned oh) {
  for (unsigned i = 0; i < oh; i++)
    for (unsigned j = 0; j < ow; j++) {
      double sums[256] = {0};
      int valid = 0, skipped = 0;
      for (unsigned y = i * factor; y < (i + 1) * factor && y < h; y++)
        for (unsigned x = j * factor; x < (j + 1) * factor && x < w; x++) {
          const size_t p = static_cast<size_t>(y) * w + x;
          // A pixel the mask leaves out is skipped as a no-data one is.
          bool skip = in_mask != nullptr && in_mask[p] == 0;
          if (!skip && nd != nullptr) {
            skip = true;
            for (unsigned b = 0; b < bands && skip; b++) skip = sample_at<T>(in, p * bands + b) == nd[b];
          }
          if (skip) {
            skipped++;
            continue;
          }
          for (unsigned b = 0; b < bands; b++) sums[b] += static_cast<double>(sample_at<T>(in, p * bands + b));
          valid++;
        }
      if (valid <= skipped) continue;
      const size_t o = static_cast<size_t>(i) * ow + j;
      bool all_no_data = nd != nullptr;
      unsigned farthest = 0;
      for (unsigned b = 0; b < bands; b++) {
        const T v = from_mean<T>(sums[b] / valid);
        put_sample<T>(out, o * bands + b, v);
        all_no_data = all_no_data && v == nd[b];
        if (nd != nullptr && std::fabs(sums[b] / valid - static_cast<double>(nd[b])) >
                                 std::fabs(sums[farthest] / valid - static_cast<double>(nd[farthest])))
          farthest = b;
      }
      // A pixel is no-data only with every band on it: moving the band whose mean lies farthest
      // from it keeps the pixel drawn.
      if (all_no_data)
        put_sample<T>(out, o * bands + farthest, off_no_data<T>(nd[farthest], sums[farthest] / valid, nd[farthest]));
      out_mask[o] = 1;
    }
}

template <typename T>
void fill_values(unsigned char *out, size_t pixels, unsigned bands, const T *nd) {
  for (size_t k = 0; k < pixels; k++)
    for (unsigned b = 0; b < bands; b++) put_sample<T>(out, k * bands + b, nd != nullptr ? nd[b] : T{});
}

template <typename T>
hv2_raster *rescale_typed(int factor, unsigned w, unsigned h, const unsigned char *pixels, const unsigned char *mask,
                          unsigned char sample, unsigned char pixel, unsigned bands, const T *nd) {
  const unsigned ow = w / factor, oh = h / factor;
  if (ow == 0 || oh == 0) return nullptr;
  const uint64_t bytes = static_cast<uint64_t>(ow) * oh * bands * sizeof(T);
  Buffer out(hv2cov::alloc_bytes(bytes));
  Buffer out_mask(hv2cov::alloc_bytes(static_cast<uint64_t>(ow) * oh));
  if (!out || !out_mask) return nullptr;
  fill_values<T>(out.get(), static_cast<size_t>(ow) * oh, bands, nd);
  std::memset(out_mask.get(), 0, static_cast<size_t>(ow) * oh);
  mean_blocks<T>(factor, w, h, pixels, mask, bands, nd, out.get(), out_mask.get(), ow, oh);
  hv2_raster *r = hv2_create_raster(ow, oh, sample, pixel, static_cast<unsigned char>(bands), out.get(),
                                    static_cast<int>(bytes), nullptr, out_mask.get(), static_cast<int>(ow * oh),
                                    nullptr);
  if (r != nullptr) {
    out.release();
    out_mask.release();
  }
  return r;
}

// A DATAGRID sample is left out when it equals the no-data value: the no-data pixel's, or 0 when
// the coverage has none; the no-data value wins ties. The tile's mask is not consulted. A mean
// that lands on the no-data pixel's value moves one step off it, since it would read back as a
// hole.
template <typename T>
hv2_raster *rescale_single(int factor, unsigned w, unsigned h, const unsigned char *pixels, unsigned char sample,
                           const hv2_pixel *no_data) {
  T nd{};
  const bool has_nd = no_data != nullptr && no_data->num_bands == 1 && no_data->pixel_type == HV2_PIXEL_DATAGRID &&
                      no_data->sample_type == sample;
  if (has_nd) std::memcpy(&nd, &no_data->samples[0], sizeof(T));
  const unsigned ow = w / factor, oh = h / factor;
  if (ow == 0 || oh == 0) return nullptr;
  const uint64_t bytes = static_cast<uint64_t>(ow) * oh * sizeof(T);
  Buffer out(hv2cov::alloc_bytes(bytes));
  Buffer out_mask(hv2cov::alloc_bytes(static_cast<uint64_t>(ow) * oh));
  if (!out || !out_mask) return nullptr;
  fill_values<T>(out.get(), static_cast<size_t>(ow) * oh, 1, &nd);
  std::memset(out_mask.get(), 0, static_cast<size_t>(ow) * oh);
  for (unsigned i = 0; i < oh; i++)
    for (unsigned j = 0; j < ow; j++) {
      double sum = 0;
      int valid = 0, nodata = 0;
      for (unsigned y = i * factor; y < (i + 1) * factor && y < h; y++)
        for (unsigned x = j * factor; x < (j + 1) * factor && x < w; x++) {
          const T v = sample_at<T>(pixels, static_cast<size_t>(y) * w + x);
          if (v == nd) {
            nodata++;
          } else {
            sum += static_cast<double>(v);
            valid++;
          }
        }
      if (valid <= nodata) continue;
      const size_t o = static_cast<size_t>(i) * ow + j;
      put_sample<T>(out.get(), o, valid_mean<T>(sum / valid, has_nd ? &nd : nullptr));
      out_mask.get()[o] = 1;
    }
  hv2_raster *r = hv2_create_raster(ow, oh, sample, HV2_PIXEL_DATAGRID, 1, out.get(), static_cast<int>(bytes), nullptr,
                                    out_mask.get(), static_cast<int>(ow * oh), nullptr);
  if (r != nullptr) {
    out.release();
    out_mask.release();
  }
  return r;
}

}  // namespace

hv2_raster *rescale_multiband_tile(int factor, unsigned w, unsigned h, const unsigned char *pixels,
                                   const unsigned char *mask, unsigned char sample, unsigned char pixel,
                                   unsigned char bands, const hv2_pixel *no_data) {
  if (pixels == nullptr || factor <= 0 || bands == 0) return nullptr;
  const bool by_value = no_data != nullptr && no_data->pixel_type == pixel && no_data->sample_type == sample &&
                        no_data->num_bands == bands;
  if (sample == HV2_SAMPLE_UINT8) {
    std::vector<uint8_t> nd(bands);
    for (unsigned b = 0; b < bands && by_value; b++) std::memcpy(&nd[b], &no_data->samples[b], 1);
    return rescale_typed<uint8_t>(factor, w, h, pixels, mask, sample, pixel, bands, by_value ? nd.data() : nullptr);
  }
  if (sample == HV2_SAMPLE_UINT16) {
    std::vector<uint16_t> nd(bands);
    for (unsigned b = 0; b < bands && by_value; b++) std::memcpy(&nd[b], &no_data->samples[b], 2);
    return rescale_typed<uint16_t>(factor, w, h, pixels, mask, sample, pixel, bands, by_value ? nd.data() : nullptr);
  }
  return nullptr;
}

hv2_raster *rescale_datagrid_tile(int factor, unsigned w, unsigned h, const unsigned char *pixels, unsigned char sample,
                                  const hv2_pixel *no_data) {
  if (pixels == nullptr || factor <= 0) return nullptr;
  switch (sample) {
    case HV2_SAMPLE_INT8: return rescale_single<int8_t>(factor, w, h, pixels, sample, no_data);
    case HV2_SAMPLE_UINT8: return rescale_single<uint8_t>(factor, w, h, pixels, sample, no_data);
    case HV2_SAMPLE_INT16: return rescale_single<int16_t>(factor, w, h, pixels, sample, no_data);
    case HV2_SAMPLE_UINT16: return rescale_single<uint16_t>(factor, w, h, pixels, sample, no_data);
    case HV2_SAMPLE_INT32: return rescale_single<int32_t>(factor, w, h, pixels, sample, no_data);
    case HV2_SAMPLE_UINT32: return rescale_single<uint32_t>(factor, w, h, pixels, sample, no_data);
    case HV2_SAMPLE_FLOAT: return rescale_single<float>(factor, w, h, pixels, sample, no_data);
    case HV2_SAMPLE_DOUBLE: return rescale_single<double>(factor, w, h, pixels, sample, no_data);
    default: return nullptr;
  }
}

namespace {

// Each tile of the level below is reduced on its own (DATAGRID without its mask, bands with it)
// and pasted at its offset truncated toward zero, later tiles of the query over earlier ones.
int fill_by_means(const MonoTile &t, unsigned char sample, unsigned char pixel, unsigned char bands,
                  const hv2_pixel *no_data) {
  const size_t pixel_bytes = static_cast<size_t>(bands) * sample_bytes(sample);
  if (pixel_bytes == 0 || !tile_buffers_fit(t, pixel_bytes)) return 0;
  if (!hv2_is_pixel_compatible(no_data, sample, pixel, bands)) return 0;
  std::memset(*t.mask, 0, static_cast<size_t>(*t.mask_size));
  hv2_fill_no_data_buffer(t.pixels, t.w, t.h, sample, bands, no_data);
  const bool datagrid = pixel == HV2_PIXEL_DATAGRID;
  const int ok = each_lower_tile(t, [&](int64_t id, double tminx, double tmaxy) {
    RasterHolder in{tile_of_kind(t.tile_data, id, t.w, t.h, sample, bands)};
    if (in.r == nullptr) return false;
    RasterHolder reduced{
        datagrid ? rescale_datagrid_tile(t.factor, t.w, t.h, in.r->pixels, sample, no_data)
                 : rescale_multiband_tile(t.factor, t.w, t.h, in.r->pixels, in.r->mask, sample, pixel, bands, no_data)};
    if (reduced.r == nullptr) return false;
    paste(t, reduced.r, pixel_bytes, whole_pixel_offset((tminx - t.minx) / t.x_res),
          whole_pixel_offset((t.maxy - tmaxy) / t.y_res));
    return true;
  });
  if (!ok) return 0;
  drop_full_mask(t);
  return 1;
}

}  // namespace

int fill_monolithic_multiband_tile(const MonoTile &t, unsigned char sample, unsigned char pixel, unsigned char bands,
                                   const hv2_pixel *no_data) {
  if (sample != HV2_SAMPLE_UINT8 && sample != HV2_SAMPLE_UINT16) return 0;
  return fill_by_means(t, sample, pixel, bands, no_data);
}

int fill_monolithic_datagrid_tile(const MonoTile &t, unsigned char sample, const hv2_pixel *no_data) {
  return fill_by_means(t, sample, HV2_PIXEL_DATAGRID, 1, no_data);
}

}  // namespace hv2pyr
