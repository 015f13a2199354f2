// The true-colour conversions against the rules they implement, pixel by pixel, on random
// rasters of every pixel type and depth they accept, with and without a mask and with no-data
// pixels that do and do not occur, in all five channel orders: the table-driven conversion
// must give exactly the bytes of the rule applied to each pixel.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "halvane/raster/raster.h"
#include "halvane/raster/raster_internal.h"
#include "tests/halvane/raster/raster_test_util.h"

namespace {

// Equality compares all three channels. The no-data test in by_the_rule depends on this, because
// it matches pixels by final colour and not by stored sample.
struct Rgb {
  unsigned char r, g, b;
  bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

struct Case {
  unsigned char sample, pixel;
  unsigned w, h;
  std::vector<unsigned char> pixels, mask;
  std::vector<Rgb> palette;
  bool has_no_data = false;
  std::vector<unsigned char> no_data;  // one value, or three for RGB
};

// v must point at the first sample of a pixel: one sample for monochrome, palette and grey, three
// in the default branch. Monochrome is inverted, so 0 gives white and any other value black. A
// palette index at or past the entry count gives black instead of reading beyond the vector.
Rgb rule_colour(const Case &c, const unsigned char *v) {
  switch (c.pixel) {
    case HV2_PIXEL_MONOCHROME: return v[0] == 0 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
    case HV2_PIXEL_PALETTE: return v[0] < c.palette.size() ? c.palette[v[0]] : Rgb{0, 0, 0};
    case HV2_PIXEL_GRAYSCALE: {
      unsigned char g = v[0];
      // Narrow greys go through the library's own ramp tables, while 8-bit samples keep their
      // value. A 4-bit sample 8 becomes 137, for instance.
      if (c.sample == HV2_SAMPLE_2_BIT) g = v[0] < 4 ? hv2_gray_ramp_2bit[v[0]] : 0;
      if (c.sample == HV2_SAMPLE_4_BIT) g = v[0] < 16 ? hv2_gray_ramp_4bit[v[0]] : 0;
      return {g, g, g};
    }
    default: return {v[0], v[1], v[2]};
  }
}

// order: 0 RGB, 1 BGR, 2 RGBA, 3 ARGB, 4 BGRA
std::vector<unsigned char> by_the_rule(const Case &c, int order) {
  const bool alpha = order >= 2;
  // Palette rasters get real transparency in RGBA only; in ARGB and BGRA their alpha stays 255
  // whatever the mask or no-data says.
  const bool transparency = alpha && !(c.pixel == HV2_PIXEL_PALETTE && order != 2);
  const size_t bands = c.pixel == HV2_PIXEL_RGB ? 3 : 1;
  std::vector<unsigned char> out;
  // The no-data samples are turned into a colour once, by the same rule as the pixels. The black
  // used otherwise is never compared, since has_no_data guards the test in the loop.
  const Rgb nd = c.has_no_data ? rule_colour(c, c.no_data.data()) : Rgb{0, 0, 0};
  for (size_t i = 0; i < static_cast<size_t>(c.w) * c.h; i++) {
    const Rgb p = rule_colour(c, &c.pixels[i * bands]);
    bool visible = c.mask.empty() || c.mask[i] != 0;
    // Comparing colours hides every palette index that shares the no-data colour, not just the
    // no-data index itself.
    if (visible && c.has_no_data && p == nd) visible = false;
    // The condition reads as (!transparency || visible). Alpha drops to 0 only for a hidden pixel
    // in a form that supports transparency, and the colour bytes are still written.
    const unsigned char a = !transparency || visible ? 255 : 0;
    switch (order) {
      case 0: out.insert(out.end(), {p.r, p.g, p.b}); break;
      case 1: out.insert(out.end(), {p.b, p.g, p.r}); break;
      case 2: out.insert(out.end(), {p.r, p.g, p.b, a}); break;
      case 3: out.insert(out.end(), {a, p.r, p.g, p.b}); break;
      default: out.insert(out.end(), {p.b, p.g, p.r, a}); break;
    }
  }
  return out;
}

// Builds the raster from heap copies, so the Case stays intact for by_the_rule. The result can be
// null after a non-fatal failure, so the caller must check it.
RasterPtr make(const Case &c) {
  hv2_palette *palette = nullptr;
  if (c.pixel == HV2_PIXEL_PALETTE) {
    palette = hv2_create_palette(static_cast<int>(c.palette.size()));
    for (size_t i = 0; i < c.palette.size(); i++)
      hv2_set_palette_color(palette, static_cast<int>(i), c.palette[i].r, c.palette[i].g, c.palette[i].b);
  }
  unsigned char *mask = c.mask.empty() ? nullptr : heap_copy(c.mask);
  hv2_raster *r = hv2_create_raster(c.w, c.h, c.sample, c.pixel, c.pixel == HV2_PIXEL_RGB ? 3 : 1, heap_copy(c.pixels),
                                    static_cast<int>(c.pixels.size()), palette, mask, static_cast<int>(c.mask.size()),
                                    nullptr);
  EXPECT_NE(r, nullptr);
  if (r && c.has_no_data) {
    // The pixel has to match the raster's sample type, pixel type and bands, and each sample width
    // has its own setter, hence the chain below.
    hv2_pixel *nd = hv2_create_pixel(c.sample, c.pixel, c.pixel == HV2_PIXEL_RGB ? 3 : 1);
    if (c.pixel == HV2_PIXEL_RGB)
      for (unsigned char b = 0; b < 3; b++) hv2_set_pixel_sample_uint8(nd, b, c.no_data[b]);
    else if (c.sample == HV2_SAMPLE_1_BIT)
      hv2_set_pixel_sample_1bit(nd, c.no_data[0]);
    else if (c.sample == HV2_SAMPLE_2_BIT)
      hv2_set_pixel_sample_2bit(nd, c.no_data[0]);
    else if (c.sample == HV2_SAMPLE_4_BIT)
      hv2_set_pixel_sample_4bit(nd, c.no_data[0]);
    else
      hv2_set_pixel_sample_uint8(nd, 0, c.no_data[0]);
    EXPECT_EQ(hv2_set_raster_no_data(r, nd), 0);
  }
  return RasterPtr(r);
}

// Nine types, two mask states and three no-data modes make 54 rasters, each converted in five
// orders: 270 comparisons.
TEST(ConvertRules, TableDrivenConversionsGiveTheRulesBytes) {
  // The fixed seed gives the same rasters on each run, so a failure can be repeated.
  std::mt19937 rng(104);
  const std::pair<unsigned char, unsigned char> types[] = {{S1, MONO}, {S1, PAL},  {S2, PAL},  {S4, PAL}, {U8, PAL},
                                                           {S2, GRAY}, {S4, GRAY}, {U8, GRAY}, {U8, RGB}};
  // Positions must match the order numbers in by_the_rule, because the loop index selects both the
  // converter and the expected layout.
  int (*const convert[5])(const hv2_raster *, unsigned char **,
                          int *) = {hv2_convert_raster_to_rgb, hv2_convert_raster_to_bgr, hv2_convert_raster_to_rgba,
                                    hv2_convert_raster_to_argb, hv2_convert_raster_to_bgra};
  for (const auto &[sample, pixel] : types)
    for (int masked = 0; masked < 2; masked++)
      for (int no_data = 0; no_data < 3; no_data++) {  // none, a value that occurs, one that may not
        Case c;
        c.sample = sample;
        c.pixel = pixel;
        c.w = 13;
        c.h = 7;
        const unsigned levels = sample == S1 ? 2 : sample == S2 ? 4 : sample == S4 ? 16 : 256;
        if (pixel == PAL) {
          // Few distinct colours, some repeated, so that one no-data colour hides several indexes.
          const unsigned entries = 1 + rng() % levels;
          for (unsigned i = 0; i < entries; i++)
            c.palette.push_back(
                Rgb{static_cast<unsigned char>(rng() % 3 * 100), static_cast<unsigned char>(rng() % 2 * 50), 7});
        }
        // Indexes stay below the entry count, because raster creation refuses any other.
        const unsigned limit = pixel == PAL ? static_cast<unsigned>(c.palette.size()) : levels;
        const size_t bands = pixel == RGB ? 3 : 1;
        for (size_t i = 0; i < static_cast<size_t>(c.w) * c.h * bands; i++)
          c.pixels.push_back(static_cast<unsigned char>(pixel == RGB ? rng() % 4 * 60 : rng() % limit));
        if (masked)
          for (size_t i = 0; i < static_cast<size_t>(c.w) * c.h; i++) c.mask.push_back(rng() % 3 ? 1 : 0);
        if (no_data) {
          c.has_no_data = true;
          // Mode 1 copies pixel 5, bytes 15 to 17 for RGB, so the value surely occurs. Mode 2
          // gives RGB 255, which cannot occur since samples stop at 180; elsewhere the modulo
          // keeps a palette index valid, as 255 % 10 = 5 with ten entries.
          if (no_data == 1)
            c.no_data.assign(c.pixels.begin() + 5 * static_cast<long>(bands),
                             c.pixels.begin() + 6 * static_cast<long>(bands));
          else
            c.no_data.assign(bands, static_cast<unsigned char>(pixel == RGB ? 255 : (levels - 1) % limit));
        }
        RasterPtr r = make(c);
        ASSERT_NE(r, nullptr);
        for (int order = 0; order < 5; order++) {
          unsigned char *out = nullptr;
          int size = 0;
          ASSERT_EQ(convert[order](r.get(), &out, &size), 0);
          const std::vector<unsigned char> got(out, out + size);
          hv2_free(out);
          EXPECT_EQ(got, by_the_rule(c, order)) << "sample " << int(sample) << " pixel " << int(pixel) << " mask "
                                                << masked << " no-data " << no_data << " order " << order;
        }
      }
}

}  // namespace
