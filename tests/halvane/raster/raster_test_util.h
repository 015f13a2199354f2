// Helpers shared by the raster and codec tests: short names of the sample and pixel types,
// rasters made from initialiser lists, owned results.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "halvane/raster/raster.h"

constexpr unsigned char S1 = HV2_SAMPLE_1_BIT, S2 = HV2_SAMPLE_2_BIT, S4 = HV2_SAMPLE_4_BIT, I8 = HV2_SAMPLE_INT8,
                        U8 = HV2_SAMPLE_UINT8, I16 = HV2_SAMPLE_INT16, U16 = HV2_SAMPLE_UINT16, I32 = HV2_SAMPLE_INT32,
                        U32 = HV2_SAMPLE_UINT32, FL = HV2_SAMPLE_FLOAT, DB = HV2_SAMPLE_DOUBLE;
constexpr unsigned char MONO = HV2_PIXEL_MONOCHROME, PAL = HV2_PIXEL_PALETTE, GRAY = HV2_PIXEL_GRAYSCALE,
                        RGB = HV2_PIXEL_RGB, MULTI = HV2_PIXEL_MULTIBAND, GRID = HV2_PIXEL_DATAGRID;

// unique_ptr never calls its deleter on a null pointer, so a refused creation that yields null can
// be held in these pointer types as it is.
struct RasterDeleter {
  void operator()(hv2_raster *r) const { hv2_destroy_raster(r); }
};
struct PaletteDeleter {
  void operator()(hv2_palette *p) const { hv2_destroy_palette(p); }
};
struct PixelDeleter {
  void operator()(hv2_pixel *p) const { hv2_destroy_pixel(p); }
};
// Taking void * lets one deleter serve a buffer of any object type. BufferPtr holds a
// single-object pointer, not an array one, so bytes are reached through get() and not by index.
struct FreeDeleter {
  void operator()(void *p) const { hv2_free(p); }
};
using RasterPtr = std::unique_ptr<hv2_raster, RasterDeleter>;
using PalettePtr = std::unique_ptr<hv2_palette, PaletteDeleter>;
using PixelPtr = std::unique_ptr<hv2_pixel, PixelDeleter>;
using BufferPtr = std::unique_ptr<unsigned char, FreeDeleter>;

// The caller owns the result and releases it with free. An empty vector still gets one byte,
// because malloc(0) may return null and a null buffer would look like a missing one.
inline unsigned char *heap_copy(const std::vector<unsigned char> &bytes) {
  auto *p = static_cast<unsigned char *>(std::malloc(bytes.empty() ? 1 : bytes.size()));
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

// Entry i of the palette takes colours[i], and each inner vector must hold at least three values.
// The caller owns the palette until it is passed on, for instance to make_raster.
inline hv2_palette *make_palette(const std::vector<std::vector<unsigned char>> &colours) {
  hv2_palette *p = hv2_create_palette(static_cast<int>(colours.size()));
  for (size_t i = 0; i < colours.size(); i++)
    hv2_set_palette_color(p, static_cast<int>(i), colours[i][0], colours[i][1], colours[i][2]);
  return p;
}

// Makes a raster that owns copies of the given buffers; on refusal releases everything and
// returns null.
inline RasterPtr make_raster(unsigned w, unsigned h, unsigned char sample, unsigned char pixel, unsigned char bands,
                             const std::vector<unsigned char> &pixels, hv2_palette *palette = nullptr,
                             const std::vector<unsigned char> *mask = nullptr, hv2_pixel *no_data = nullptr) {
  unsigned char *px = heap_copy(pixels);
  unsigned char *mk = mask ? heap_copy(*mask) : nullptr;
  hv2_raster *r = hv2_create_raster(w, h, sample, pixel, bands, px, static_cast<int>(pixels.size()), palette, mk,
                                    mask ? static_cast<int>(mask->size()) : 0, no_data);
  // The buffers pass to the raster only on success, so the copies are released here. The palette
  // and no_data pixel go too: after this call the caller must not use or destroy them, whatever
  // the result.
  if (r == nullptr) {
    std::free(px);
    std::free(mk);
    hv2_destroy_palette(palette);
    hv2_destroy_pixel(no_data);
  }
  return RasterPtr(r);
}

// A colour map of grey levels.
inline std::vector<std::vector<unsigned char>> greys(const std::vector<int> &levels) {
  // Gives the form make_palette takes: {0, 128} becomes {0,0,0} and {128,128,128}. Levels must lie
  // in 0 to 255, as the cast wraps 256 to 0.
  std::vector<std::vector<unsigned char>> out;
  for (int v : levels) out.push_back({(unsigned char)v, (unsigned char)v, (unsigned char)v});
  return out;
}

// Copies n bytes and leaves ownership of p with the caller.
inline std::vector<unsigned char> to_vector(const unsigned char *p, int n) {
  return std::vector<unsigned char>(p, p + n);
}
