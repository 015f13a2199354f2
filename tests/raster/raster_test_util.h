// Helpers shared by the raster tests: rasters made from initialiser lists, owned results.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "halvane/raster/raster.h"

// Gives raster tests owning pointers for the library's objects and builds rasters from plain
// vectors. make_raster copies pixels and mask with heap_copy, takes over the palette and no-data
// pixel it is given, and returns a RasterPtr that destroys the raster. make_palette returns a raw
// pointer because make_raster is to take it over.
struct RasterDeleter {
  void operator()(hv2_raster *r) const { hv2_destroy_raster(r); }
};
struct PaletteDeleter {
  void operator()(hv2_palette *p) const { hv2_destroy_palette(p); }
};
struct PixelDeleter {
  void operator()(hv2_pixel *p) const { hv2_destroy_pixel(p); }
};
// Releases through hv2_free; blocks from heap_copy that no raster took over go to std::free
// instead.
struct FreeDeleter {
  void operator()(void *p) const { hv2_free(p); }
};
using RasterPtr = std::unique_ptr<hv2_raster, RasterDeleter>;
using PalettePtr = std::unique_ptr<hv2_palette, PaletteDeleter>;
using PixelPtr = std::unique_ptr<hv2_pixel, PixelDeleter>;
using BufferPtr = std::unique_ptr<unsigned char, FreeDeleter>;

inline unsigned char *heap_copy(const std::vector<unsigned char> &bytes) {
  auto *p = static_cast<unsigned char *>(std::malloc(bytes.empty() ? 1 : bytes.size()));
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

// Each colour needs at least three entries; further ones are ignored.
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
  // A null mask means no mask, while an empty vector still passes a non-null block with size 0.
  unsigned char *mk = mask ? heap_copy(*mask) : nullptr;
  hv2_raster *r = hv2_create_raster(w, h, sample, pixel, bands, px, static_cast<int>(pixels.size()), palette, mk,
                                    mask ? static_cast<int>(mask->size()) : 0, no_data);
  // Nothing was taken over on refusal, so all four are released here, and the caller must not
  // touch palette or no_data again in either case.
  if (r == nullptr) {
    std::free(px);
    std::free(mk);
    hv2_destroy_palette(palette);
    hv2_destroy_pixel(no_data);
  }
  return RasterPtr(r);
}

// Copies n bytes and leaves p with its owner.
inline std::vector<unsigned char> to_vector(const unsigned char *p, int n) {
  return std::vector<unsigned char>(p, p + n);
}
