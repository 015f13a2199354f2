// Conversions of rasters to true-colour arrays and raw sample copies.
#include <string>

#include "halvane/raster/raster_internal.h"
#include "raster_test_util.h"

namespace {

using Converter = int (*)(const hv2_raster *, unsigned char **, int *);
// Pairs a converter with a label, so a failure in a loop over the table tells which channel order
// broke.
struct Named {
  const char *name;
  Converter fn;
};
const Named kConverters[] = {{"rgb", hv2_convert_raster_to_rgb},
                             {"bgr", hv2_convert_raster_to_bgr},
                             {"rgba", hv2_convert_raster_to_rgba},
                             {"argb", hv2_convert_raster_to_argb},
                             {"bgra", hv2_convert_raster_to_bgra}};

// Returns the converted bytes, or an empty vector when the converter refuses. On refusal it also
// checks that the outputs were reset, so a test that expects an empty result covers the whole
// failure contract.
std::vector<unsigned char> run(Converter fn, const hv2_raster *r) {
  // Both outputs start with values that no correct call leaves behind. A converter that returns an
  // error without touching them is therefore caught.
  unsigned char *out = reinterpret_cast<unsigned char *>(1);
  int size = -1;
  if (fn(r, &out, &size) != 0) {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(size, 0);
    return {};
  }
  std::vector<unsigned char> v = to_vector(out, size);
  hv2_free(out);
  return v;
}

// Three different samples make any swapped channel visible. With neither mask nor no-data, alpha
// must be 255, first in ARGB and last in RGBA and BGRA.
TEST(Convert, ChannelOrders) {
  RasterPtr r = make_raster(1, 1, U8, RGB, 3, {10, 20, 30});
  EXPECT_EQ(run(hv2_convert_raster_to_rgb, r.get()), std::vector<unsigned char>({10, 20, 30}));
  EXPECT_EQ(run(hv2_convert_raster_to_bgr, r.get()), std::vector<unsigned char>({30, 20, 10}));
  EXPECT_EQ(run(hv2_convert_raster_to_rgba, r.get()), std::vector<unsigned char>({10, 20, 30, 255}));
  EXPECT_EQ(run(hv2_convert_raster_to_argb, r.get()), std::vector<unsigned char>({255, 10, 20, 30}));
  EXPECT_EQ(run(hv2_convert_raster_to_bgra, r.get()), std::vector<unsigned char>({30, 20, 10, 255}));
}

// The grey cases pin the ramp tables: 4-bit 8 gives 137, where multiplying by 17 would give 136,
// and 2-bit 1 gives 86, not 85. The palette case stores index 1 before 0, so the entries must come
// out in pixel order and not in table order.
TEST(Convert, ColoursOfEveryPixelType) {
  struct Case {
    const char *what;
    RasterPtr raster;
    std::vector<unsigned char> rgb;
  };
  std::vector<Case> cases;
  cases.push_back({"monochrome 0, 1", make_raster(1, 2, S1, MONO, 1, {0, 1}), {255, 255, 255, 0, 0, 0}});
  cases.push_back({"4-bit grey 8", make_raster(1, 1, S4, GRAY, 1, {8}), {137, 137, 137}});
  cases.push_back({"2-bit grey 1, 3", make_raster(2, 1, S2, GRAY, 1, {1, 3}), {86, 86, 86, 255, 255, 255}});
  cases.push_back({"8-bit grey", make_raster(1, 1, U8, GRAY, 1, {77}), {77, 77, 77}});
  cases.push_back(
      {"palette", make_raster(2, 1, S2, PAL, 1, {1, 0}, make_palette({{1, 2, 3}, {4, 5, 6}})), {4, 5, 6, 1, 2, 3}});
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.raster);
    EXPECT_EQ(run(hv2_convert_raster_to_rgb, c.raster.get()), c.rgb);
    std::vector<unsigned char> rgba = run(hv2_convert_raster_to_rgba, c.raster.get());
    // Each three-byte colour grows to four bytes, so the two-pixel cases go from 6 bytes to 8.
    ASSERT_EQ(rgba.size(), c.rgb.size() / 3 * 4);
    for (size_t i = 0; i < c.rgb.size() / 3; i++) {
      EXPECT_EQ(rgba[i * 4], c.rgb[i * 3]);
      EXPECT_EQ(rgba[i * 4 + 3], 255);
    }
  }
}

// Creation refuses an index equal to the entry count, so the raster is first built with three
// entries and index 2. With two entries left, index 2 is just past the end and must read as black,
// while index 0 still gives its colour.
TEST(Convert, PaletteIndexAtEntryCountIsBlack) {
  RasterPtr r = make_raster(2, 1, U8, PAL, 1, {2, 0}, make_palette({{9, 9, 9}, {8, 8, 8}, {7, 7, 7}}));
  ASSERT_TRUE(r);
  // Swap in a shorter palette than the raster's indexes, as only internal code could.
  hv2_destroy_palette(r->palette);
  r->palette = make_palette({{9, 9, 9}, {8, 8, 8}});
  EXPECT_EQ(run(hv2_convert_raster_to_rgb, r.get()), std::vector<unsigned char>({0, 0, 0, 9, 9, 9}));
}

// Mask and no-data combine, and either one hides a pixel. Pixels 0 and 3 equal the no-data colour,
// pixel 2 is masked out, and pixel 1 differs only in blue, 31 against 30, so it alone stays
// visible.
TEST(Convert, AlphaFromMaskAndNoData) {
  const std::vector<unsigned char> mask{1, 1, 0, 1};
  hv2_pixel *nd = hv2_create_pixel(U8, RGB, 3);
  hv2_set_pixel_sample_uint8(nd, 0, 10);
  hv2_set_pixel_sample_uint8(nd, 1, 20);
  hv2_set_pixel_sample_uint8(nd, 2, 30);
  RasterPtr r = make_raster(4, 1, U8, RGB, 3, {10, 20, 30, 10, 20, 31, 1, 1, 1, 10, 20, 30}, nullptr, &mask, nd);
  ASSERT_TRUE(r);
  std::vector<unsigned char> rgba = run(hv2_convert_raster_to_rgba, r.get());
  std::vector<unsigned char> bgra = run(hv2_convert_raster_to_bgra, r.get());
  std::vector<unsigned char> argb = run(hv2_convert_raster_to_argb, r.get());
  const unsigned char alpha[4] = {0, 255, 0, 0};
  // Alpha is byte 3 of each pixel in RGBA and BGRA, but byte 0 in ARGB.
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(rgba[i * 4 + 3], alpha[i]) << i;
    EXPECT_EQ(bgra[i * 4 + 3], alpha[i]) << i;
    EXPECT_EQ(argb[i * 4], alpha[i]) << i;
  }
  EXPECT_EQ(rgba[8], 1);  // colours are written for invisible pixels too
}

TEST(Convert, PaletteTransparencyByColourAndOrder) {
  // Entries 0 and 2 share the no-data colour; the mask hides pixel 3.
  const std::vector<unsigned char> mask{1, 1, 1, 0};
  hv2_pixel *nd = hv2_create_pixel(U8, PAL, 1);
  hv2_set_pixel_sample_uint8(nd, 0, 0);
  RasterPtr r = make_raster(4, 1, U8, PAL, 1, {0, 1, 2, 1}, make_palette({{5, 5, 5}, {6, 6, 6}, {5, 5, 5}}), &mask, nd);
  ASSERT_TRUE(r);
  std::vector<unsigned char> rgba = run(hv2_convert_raster_to_rgba, r.get());
  // Pixel 2 holds index 2, not the no-data index 0, yet it is hidden because both entries are 5,
  // 5, 5. Pixel 3 has a visible colour and is hidden by the mask alone.
  const unsigned char alpha[4] = {0, 255, 0, 0};
  for (int i = 0; i < 4; i++) EXPECT_EQ(rgba[i * 4 + 3], alpha[i]) << i;
  // The ARGB and BGRA forms keep palette rasters opaque.
  std::vector<unsigned char> bgra = run(hv2_convert_raster_to_bgra, r.get());
  std::vector<unsigned char> argb = run(hv2_convert_raster_to_argb, r.get());
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(bgra[i * 4 + 3], 255);
    EXPECT_EQ(argb[i * 4], 255);
  }
}

// The no-data sample 8 and the pixel sample 8 both map to 137, so the first pixel gets alpha 0 but
// keeps its grey. Sample 9 maps to 154 and stays opaque.
TEST(Convert, GreyNoDataUsesTheRamp) {
  hv2_pixel *nd = hv2_create_pixel(S4, GRAY, 1);
  hv2_set_pixel_sample_4bit(nd, 8);
  RasterPtr r = make_raster(2, 1, S4, GRAY, 1, {8, 9}, nullptr, nullptr, nd);
  std::vector<unsigned char> rgba = run(hv2_convert_raster_to_rgba, r.get());
  EXPECT_EQ(rgba, std::vector<unsigned char>({137, 137, 137, 0, 154, 154, 154, 255}));
}

// These rasters are valid objects, which the ASSERT_TRUE in the loop confirms, but none has a
// true-colour form. The helper run also checks that each refusal leaves a null buffer and size 0.
TEST(Convert, RefusedRasters) {
  std::vector<RasterPtr> refused;
  refused.push_back(make_raster(1, 1, U8, GRID, 1, {1}));
  refused.push_back(make_raster(1, 1, U8, MULTI, 2, {1, 2}));
  // 16-bit greys and RGB are refused rather than read a byte per sample.
  refused.push_back(make_raster(1, 1, U16, GRAY, 1, {1, 2}));
  refused.push_back(make_raster(1, 1, U16, RGB, 3, {1, 2, 3, 4, 5, 6}));
  for (const RasterPtr &r : refused) {
    ASSERT_TRUE(r);
    for (const Named &c : kConverters) EXPECT_TRUE(run(c.fn, r.get()).empty()) << c.name;
  }
  for (const Named &c : kConverters) EXPECT_TRUE(run(c.fn, nullptr).empty()) << c.name;
}

// A raw copy must equal the raster's own pixel buffer, one byte per sample even for 1-, 2- and
// 4-bit types. Each function takes only its own sample width.
TEST(Convert, RawSampleCopies) {
  struct Case {
    const char *what;
    RasterPtr raster;
    int (*fn)(const hv2_raster *, unsigned char **, int *);
    int expected_size;  // -1 refused
  };
  std::vector<Case> cases;
  cases.push_back({"1-bit mono", make_raster(2, 1, S1, MONO, 1, {0, 1}), hv2_raster_data_to_1bit, 2});
  cases.push_back(
      {"1-bit palette", make_raster(2, 1, S1, PAL, 1, {0, 1}, hv2_create_palette(2)), hv2_raster_data_to_1bit, 2});
  cases.push_back({"2-bit grey", make_raster(2, 1, S2, GRAY, 1, {0, 3}), hv2_raster_data_to_2bit, 2});
  // The values 0 and 3 would fit in four bits, but the sample type decides and not the value, so
  // the call is refused.
  cases.push_back({"2-bit as 4-bit", make_raster(2, 1, S2, GRAY, 1, {0, 3}), hv2_raster_data_to_4bit, -1});
  cases.push_back(
      {"4-bit palette", make_raster(1, 1, S4, PAL, 1, {0}, hv2_create_palette(1)), hv2_raster_data_to_4bit, 1});
  cases.push_back({"uint8 grey", make_raster(3, 1, U8, GRAY, 1, {1, 2, 3}), hv2_raster_data_to_uint8, 3});
  cases.push_back({"uint8 grid", make_raster(3, 1, U8, GRID, 1, {1, 2, 3}), hv2_raster_data_to_uint8, 3});
  // An 8-bit sample type is not enough here: the uint8 copy takes grey and grid rasters but
  // refuses three-band RGB.
  cases.push_back({"uint8 rgb", make_raster(1, 1, U8, RGB, 3, {1, 2, 3}), hv2_raster_data_to_uint8, -1});
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.raster);
    unsigned char *out = nullptr;
    int size = 0;
    const int ret = c.fn(c.raster.get(), &out, &size);
    if (c.expected_size < 0) {
      EXPECT_EQ(ret, -1);
      EXPECT_EQ(out, nullptr);
    } else {
      ASSERT_EQ(ret, 0);
      EXPECT_EQ(size, c.expected_size);
      EXPECT_EQ(to_vector(out, size), to_vector(hv2_get_raster_pixels(c.raster.get(), nullptr), size));
    }
    hv2_free(out);
  }

  // The wider types: only their own DATAGRID rasters.
  std::vector<unsigned char> bytes(8);
  // Distinct bytes 1 to 8 reveal a truncated or reordered copy. Each type uses the first width
  // bytes as its single sample.
  for (int i = 0; i < 8; i++) bytes[i] = static_cast<unsigned char>(i + 1);
  struct Wide {
    unsigned char sample;
    int width;
  } wides[] = {{I8, 1}, {I16, 2}, {U16, 2}, {I32, 4}, {U32, 4}, {FL, 4}, {DB, 8}};
  for (const Wide &w : wides) {
    SCOPED_TRACE(hv2_sample_type_name(w.sample));
    RasterPtr r =
        make_raster(1, 1, w.sample, GRID, 1, std::vector<unsigned char>(bytes.begin(), bytes.begin() + w.width));
    ASSERT_TRUE(r);
    void *out = nullptr;
    int size = 0, ret = -1;
    switch (w.sample) {
      case HV2_SAMPLE_INT8:
        ret = hv2_raster_data_to_int8(r.get(), reinterpret_cast<signed char **>(&out), &size);
        break;
      case HV2_SAMPLE_INT16: ret = hv2_raster_data_to_int16(r.get(), reinterpret_cast<short **>(&out), &size); break;
      case HV2_SAMPLE_UINT16:
        ret = hv2_raster_data_to_uint16(r.get(), reinterpret_cast<unsigned short **>(&out), &size);
        break;
      case HV2_SAMPLE_INT32: ret = hv2_raster_data_to_int32(r.get(), reinterpret_cast<int **>(&out), &size); break;
      case HV2_SAMPLE_UINT32:
        ret = hv2_raster_data_to_uint32(r.get(), reinterpret_cast<unsigned int **>(&out), &size);
        break;
      case HV2_SAMPLE_FLOAT: ret = hv2_raster_data_to_float(r.get(), reinterpret_cast<float **>(&out), &size); break;
      default: ret = hv2_raster_data_to_double(r.get(), reinterpret_cast<double **>(&out), &size); break;
    }
    ASSERT_EQ(ret, 0);
    // The reported size counts bytes, not samples: one double gives 8.
    EXPECT_EQ(size, w.width);
    EXPECT_EQ(to_vector(static_cast<unsigned char *>(out), size),
              std::vector<unsigned char>(bytes.begin(), bytes.begin() + w.width));
    hv2_free(out);
    double *d = nullptr;
    // The double copy does not widen other types; it refuses them. DB is left out because its
    // success was checked above.
    if (w.sample != DB) {
      EXPECT_EQ(hv2_raster_data_to_double(r.get(), &d, &size), -1);
    }
  }
}

// Samples are interleaved by pixel, so the two pixels are 1 to 4 and 5 to 8. Picking bands 2, 1, 0
// gives 3, 2, 1 and then 7, 6, 5.
TEST(Convert, BandExtraction) {
  RasterPtr m = make_raster(2, 1, U8, MULTI, 4, {1, 2, 3, 4, 5, 6, 7, 8});
  unsigned char *out = nullptr;
  int size = 0;
  ASSERT_EQ(hv2_raster_bands_to_rgb(m.get(), 2, 1, 0, &out, &size), 0);
  EXPECT_EQ(to_vector(out, size), std::vector<unsigned char>({3, 2, 1, 7, 6, 5}));
  hv2_free(out);
  // One band may fill all three channels. Band numbers start at 0, so 3 is the last of four, and
  // both 4 and -1 are refused below.
  ASSERT_EQ(hv2_raster_bands_to_rgb(m.get(), 3, 3, 3, &out, &size), 0);
  EXPECT_EQ(to_vector(out, size), std::vector<unsigned char>({4, 4, 4, 8, 8, 8}));
  hv2_free(out);
  EXPECT_EQ(hv2_raster_bands_to_rgb(m.get(), 4, 1, 0, &out, &size), -1);
  EXPECT_EQ(hv2_raster_bands_to_rgb(m.get(), -1, 1, 0, &out, &size), -1);
  ASSERT_EQ(hv2_raster_band_to_uint8(m.get(), 1, &out, &size), 0);
  EXPECT_EQ(to_vector(out, size), std::vector<unsigned char>({2, 6}));
  hv2_free(out);
  unsigned short *out16 = nullptr;
  // Extraction does not convert widths: an 8-bit raster is refused by the 16-bit function.
  EXPECT_EQ(hv2_raster_band_to_uint16(m.get(), 1, &out16, &size), -1);

  // The samples are taken as the host's own bytes, so the expected shorts hold on any byte order.
  // 60000 would turn negative if it passed through a signed 16-bit type.
  const unsigned short values[6] = {100, 200, 300, 400, 500, 60000};
  std::vector<unsigned char> bytes(reinterpret_cast<const unsigned char *>(values),
                                   reinterpret_cast<const unsigned char *>(values) + sizeof values);
  RasterPtr rgb16 = make_raster(2, 1, U16, RGB, 3, bytes);
  ASSERT_EQ(hv2_raster_band_to_uint16(rgb16.get(), 2, &out16, &size), 0);
  // Two 16-bit samples make 4 bytes, so the element count is size divided by two.
  EXPECT_EQ(size, 4);
  EXPECT_EQ(std::vector<unsigned short>(out16, out16 + 2), std::vector<unsigned short>({300, 60000}));
  hv2_free(out16);
  RasterPtr gray = make_raster(1, 1, U8, GRAY, 1, {1});
  // A single-band grey raster is refused although band 0 exists; extraction is not a general copy.
  EXPECT_EQ(hv2_raster_band_to_uint8(gray.get(), 0, &out, &size), -1);
}

}  // namespace
