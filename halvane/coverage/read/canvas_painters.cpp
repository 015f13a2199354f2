// RGBA canvas painters and converters: raw monochrome, palette, gray, RGB and 8-bit multiband
// pixels written into a canvas the caller owns. Painters leave masked-out and no-data pixels
// untouched; converters write every pixel.
#include <cstdint>
#include <cstring>

#include "halvane/coverage/map_image.h"
#include "halvane/coverage/read/map_image_internal.h"

namespace {

using hv2map::Owned;
using hv2map::palette_color;
using hv2map::pixel_count;

inline void put(unsigned char *canvas, unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
  canvas[0] = r, canvas[1] = g, canvas[2] = b, canvas[3] = a;
}

// The no-data test may only read the current pixel: a no-data pixel of more bands than the
// source has bytes per pixel cannot be compared and is refused.
bool no_data_fits(const hv2_pixel *no_data, unsigned int bytes_per_pixel) {
  // A three-band no-data pixel against one-byte gray would read two bytes past the last pixel. A
  // null no-data pixel always fits, as there is nothing to compare.
  return no_data == nullptr || no_data->num_bands <= bytes_per_pixel;
}

// Run before any pixel is touched; a false result makes the callers return 0 with the canvas
// unchanged.
bool usable(unsigned int width, unsigned int height, const unsigned char *pixels, const unsigned char *canvas) {
  return pixels != nullptr && canvas != nullptr && hv2map::valid_size(width, height);
}

// Walks the pixels of a source of `bpp` bytes each; paint(source pixel, canvas pixel) writes one.
template <typename Paint>
void walk(unsigned int width, unsigned int height, const unsigned char *pixels, unsigned int bpp,
          const unsigned char *mask, const hv2_pixel *no_data, unsigned char *canvas, Paint paint) {
  const uint64_t n = pixel_count(width, height);
  // The pointers advance in the loop header, so a skipped pixel still moves source and canvas on
  // together. The mask holds one byte per pixel and is indexed by pixel number, whatever bpp is.
  for (uint64_t i = 0; i < n; i++, pixels += bpp, canvas += 4) {
    // Zero hides the pixel and any other mask value lets it through.
    if (mask != nullptr && mask[i] == 0) continue;
    if (hv2map::pixel_matches_uint8(no_data, pixels)) continue;
    paint(pixels, canvas);
  }
}

// Painters: checks, walk, release.
template <typename Paint>
int paint(unsigned int width, unsigned int height, unsigned char *pixels, unsigned int bpp, unsigned char *mask,
          const hv2_pixel *no_data, unsigned char *canvas, Paint paint_one) {
  // Ownership is taken before the checks, so the pixels and mask are released on a refused call as
  // well. The caller must not use either afterwards; the canvas stays the caller's.
  Owned source(pixels), mask_owned(mask);
  if (!usable(width, height, pixels, canvas) || !no_data_fits(no_data, bpp)) return 0;
  walk(width, height, pixels, bpp, mask, no_data, canvas, paint_one);
  return 1;
}

// Converters: every pixel written.
template <typename Convert>
int convert(unsigned int width, unsigned int height, unsigned char *pixels, unsigned int bpp, unsigned char *rgba,
            Convert convert_one) {
  Owned source(pixels);
  if (!usable(width, height, pixels, rgba)) return 0;
  // The null mask and null no-data pixel switch off both skips in the walk, so the whole output is
  // filled.
  walk(width, height, pixels, bpp, nullptr, nullptr, rgba, convert_one);
  return 1;
}

// The palette's output type decides this, not the single index, so callers ask once before their
// pixel loop.
bool is_gray_palette(const hv2_palette *palette) {
  return hv2_palette_output_pixel_type(palette) == HV2_PIXEL_GRAYSCALE;
}

// The opaque colour of a palette index: (g, g, g) with g the red component for a gray palette.
inline void palette_rgba(const hv2_palette *palette, bool gray, unsigned char index, unsigned char *canvas,
                         unsigned char *rgb_out) {
  const unsigned char *c = palette_color(palette, index);
  if (gray)
    rgb_out[0] = rgb_out[1] = rgb_out[2] = c[0];
  else
    std::memcpy(rgb_out, c, 3);
  put(canvas, rgb_out[0], rgb_out[1], rgb_out[2], 255);
}

// Palette converters: with a transparent colour, alpha 0 where the colour looked up (not the
// index) is that colour; a gray palette compares its level with the colour's red.
int convert_palette(unsigned int width, unsigned int height, unsigned char *pixels, const hv2_palette *palette,
                    unsigned char *rgba, const unsigned char *transparent) {
  // convert, which normally takes the pixels over, is not reached here, so they are released on
  // the spot.
  if (palette == nullptr) {
    Owned source(pixels);
    return 0;
  }
  const bool gray = is_gray_palette(palette);
  return convert(width, height, pixels, 1, rgba, [&](const unsigned char *p, unsigned char *c) {
    unsigned char rgb[3];
    palette_rgba(palette, gray, p[0], c, rgb);
    // palette_rgba has already written the colour with alpha 255, so only the alpha changes and
    // the colour stays readable. For a gray palette, a transparent colour of (100, 5, 5) matches
    // level 100, its green and blue being ignored.
    if (transparent != nullptr && (gray ? rgb[0] == transparent[0] : std::memcmp(rgb, transparent, 3) == 0)) c[3] = 0;
  });
}

}  // namespace

extern "C" {

int hv2_paint_monochrome(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char *mask,
                         const hv2_pixel *no_data, unsigned char *canvas) {
  return paint(width, height, pixels, 1, mask, no_data, canvas, [](const unsigned char *p, unsigned char *c) {
    // Only the value 1 is black; 0 and any other byte become white.
    const unsigned char v = p[0] == 1 ? 0 : 255;
    put(c, v, v, v, 255);
  });
}

// Paints the looked-up colour, but the no-data test in the walk sees the raw index. A null palette
// returns 0 after releasing the pixels and the mask.
int hv2_paint_palette(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char *mask,
                      const hv2_palette *palette, const hv2_pixel *no_data, unsigned char *canvas) {
  if (palette == nullptr) {
    Owned source(pixels), mask_owned(mask);
    return 0;
  }
  const bool gray = is_gray_palette(palette);
  return paint(width, height, pixels, 1, mask, no_data, canvas, [&](const unsigned char *p, unsigned char *c) {
    // Scratch space that palette_rgba needs for its result; the canvas pixel is written inside
    // that call.
    unsigned char rgb[3];
    palette_rgba(palette, gray, p[0], c, rgb);
  });
}

// Copies the one gray byte to red, green and blue. A no-data pixel with more than one band is
// refused.
int hv2_paint_gray(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char *mask,
                   const hv2_pixel *no_data, unsigned char *canvas) {
  return paint(width, height, pixels, 1, mask, no_data, canvas,
               [](const unsigned char *p, unsigned char *c) { put(c, p[0], p[0], p[0], 255); });
}

// Reads three bytes per pixel, so a no-data pixel may have up to three bands.
int hv2_paint_rgb(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char *mask,
                  const hv2_pixel *no_data, unsigned char *canvas) {
  return paint(width, height, pixels, 3, mask, no_data, canvas,
               [](const unsigned char *p, unsigned char *c) { put(c, p[0], p[1], p[2], 255); });
}

// Shows three chosen bands of a pixel as red, green and blue. It runs its own loop instead of
// paint because its no-data test looks at those bands alone.
int hv2_paint_multiband_uint8(unsigned int width, unsigned int height, unsigned char red_band, unsigned char green_band,
                              unsigned char blue_band, unsigned char num_bands, unsigned char *pixels,
                              unsigned char *mask, const hv2_pixel *no_data, unsigned char *canvas) {
  Owned source(pixels), mask_owned(mask);
  // Band numbers start at 0, so each must be below num_bands; the same band may serve for more
  // than one colour.
  if (!usable(width, height, pixels, canvas) || num_bands == 0 || red_band >= num_bands || green_band >= num_bands ||
      blue_band >= num_bands || !no_data_fits(no_data, num_bands))
    return 0;
  const unsigned char bands[3] = {red_band, green_band, blue_band};
  // Only the three selected bands take part in this painter's no-data test.
  auto selected_match = [&](const unsigned char *p) {
    if (no_data == nullptr) return false;
    // One differing band is enough to paint the pixel, and so is a selected band the no-data pixel
    // lacks. With bands 3, 2 and 1 chosen and a no-data pixel of four zeros, the pixel (9, 0, 0,
    // 0) is skipped, as band 0 is not looked at.
    for (unsigned char b : bands)
      if (b >= no_data->num_bands || p[b] != hv2map::band_uint8(no_data, b)) return false;
    return true;
  };
  const uint64_t n = pixel_count(width, height);
  const unsigned char *p = pixels;
  unsigned char *c = canvas;
  // The source moves by all its bands, not by the three shown.
  for (uint64_t i = 0; i < n; i++, p += num_bands, c += 4) {
    if (mask != nullptr && mask[i] == 0) continue;
    if (selected_match(p)) continue;
    put(c, p[red_band], p[green_band], p[blue_band], 255);
  }
  return 1;
}

int hv2_monochrome_to_rgba(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char *rgba) {
  return convert(width, height, pixels, 1, rgba, [](const unsigned char *p, unsigned char *c) {
    const unsigned char v = p[0] == 1 ? 0 : 255;
    put(c, v, v, v, 255);
  });
}

// Black pixels become opaque, and the others keep white as their colour but get alpha 0.
int hv2_monochrome_to_rgba_transparent(unsigned int width, unsigned int height, unsigned char *pixels,
                                       unsigned char *rgba) {
  return convert(width, height, pixels, 1, rgba, [](const unsigned char *p, unsigned char *c) {
    if (p[0] == 1)
      put(c, 0, 0, 0, 255);
    else
      put(c, 255, 255, 255, 0);
  });
}

int hv2_palette_to_rgba(unsigned int width, unsigned int height, unsigned char *pixels, const hv2_palette *palette,
                        unsigned char *rgba) {
  return convert_palette(width, height, pixels, palette, rgba, nullptr);
}

int hv2_palette_to_rgba_transparent(unsigned int width, unsigned int height, unsigned char *pixels,
                                    const hv2_palette *palette, unsigned char *rgba, unsigned char red,
                                    unsigned char green, unsigned char blue) {
  // The array is local, which is enough because the conversion finishes before this function
  // returns.
  const unsigned char transparent[3] = {red, green, blue};
  return convert_palette(width, height, pixels, palette, rgba, transparent);
}

int hv2_gray_to_rgba(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char *rgba) {
  return convert(width, height, pixels, 1, rgba,
                 [](const unsigned char *p, unsigned char *c) { put(c, p[0], p[0], p[0], 255); });
}

// A pixel equal to value keeps its gray level and gets alpha 0; the match is exact, with no
// tolerance.
int hv2_gray_to_rgba_transparent(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char *rgba,
                                 unsigned char value) {
  return convert(width, height, pixels, 1, rgba,
                 [=](const unsigned char *p, unsigned char *c) { put(c, p[0], p[0], p[0], p[0] == value ? 0 : 255); });
}

// The buffers differ in size: 100 pixels take 300 source bytes and fill 400 output bytes.
int hv2_rgb_to_rgba(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char *rgba) {
  return convert(width, height, pixels, 3, rgba,
                 [](const unsigned char *p, unsigned char *c) { put(c, p[0], p[1], p[2], 255); });
}

int hv2_rgb_to_rgba_transparent(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char *rgba,
                                unsigned char red, unsigned char green, unsigned char blue) {
  return convert(width, height, pixels, 3, rgba, [=](const unsigned char *p, unsigned char *c) {
    // All three components must match; a pixel differing in one of them stays opaque.
    const bool transparent = p[0] == red && p[1] == green && p[2] == blue;
    put(c, p[0], p[1], p[2], transparent ? 0 : 255);
  });
}

}  // extern "C"
