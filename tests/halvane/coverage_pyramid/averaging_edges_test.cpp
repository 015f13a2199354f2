// The area-weighted reduction of coverage-wide MONOCHROME and low-depth PALETTE levels, case by
// case against the values its rules give: transparent white counted in the colour, the alpha
// sum tested against 192, the grey rule at 224.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <vector>

#include "halvane/coverage/pyramid/pyramid_internal.h"

namespace {

// Owns the raster that a reduction returns and frees it at the end of the scope, also when an
// ASSERT leaves the test early. A copy would free the same raster twice, so each result stays in
// the one object it was built in.
struct Reduced {
  hv2_raster *r;
  ~Reduced() { hv2_destroy_raster(r); }
};

// A 2 x 2 RGBA block from four pixels.
std::vector<unsigned char> block(std::initializer_list<std::array<unsigned char, 4>> pixels) {
  std::vector<unsigned char> out;
  // Four bytes a pixel, in row order: the first two pixels are the upper row. The count is not
  // checked, so a 2 x 2 case must list four.
  for (const auto &p : pixels) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The clear white keeps 255 in its colour bytes although its alpha is 0, which is what shows that
// transparent pixels enter the mean.
constexpr std::array<unsigned char, 4> kBlack = {0, 0, 0, 255}, kClearWhite = {255, 255, 255, 0},
                                       kWhite = {255, 255, 255, 255};

// Each block shrinks to one pixel holding the truncated mean of its four colours: one black and
// three clear whites give 765 / 4 = 191.25, so 191. A mean above 224 counts as background: (224 +
// 224 + 255 + 194) / 4 = 224.25 is masked out, though it would truncate to 224.
TEST(AveragingEdges, GreyBlocksOfFactorTwo) {
  const struct {
    const char *what;
    std::vector<unsigned char> rgba;
    int grey;  // -1: not drawn (mask 0)
  } cases[] = {
      {"one black, three transparent white", block({kBlack, kClearWhite, kClearWhite, kClearWhite}), 191},
      {"two black, two transparent white", block({kBlack, kClearWhite, kBlack, kClearWhite}), 127},
      {"four black", block({kBlack, kBlack, kBlack, kBlack}), 0},
      {"four transparent white", block({kClearWhite, kClearWhite, kClearWhite, kClearWhite}), -1},
      {"four opaque white stay background", block({kWhite, kWhite, kWhite, kWhite}), -1},
      {"three opaque white and one black: 191", block({kWhite, kWhite, kWhite, kBlack}), 191},
      {"grey 224 is drawn",
       block({{224, 224, 224, 255}, {224, 224, 224, 255}, {224, 224, 224, 255}, {224, 224, 224, 255}}), 224},
      {"a mean of 224.25 is not (the test comes before truncation)",
       block({{224, 224, 224, 255}, {224, 224, 224, 255}, kWhite, {194, 194, 194, 255}}), -1},
      {"grey 225 is not", block({{225, 225, 225, 255}, {225, 225, 225, 255}, {225, 225, 225, 255}, kWhite}), -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Reduced out{hv2pyr::rescale_rgba_tile(c.rgba.data(), HV2_PIXEL_GRAYSCALE, 2, 2, 2)};
    ASSERT_NE(out.r, nullptr);
    ASSERT_EQ(out.r->width, 1u);
    ASSERT_EQ(out.r->height, 1u);
    ASSERT_NE(out.r->mask, nullptr);
    EXPECT_EQ(out.r->mask[0], c.grey >= 0 ? 1 : 0);
    // For a masked pixel only the mask is fixed here; its grey value is left open.
    if (c.grey >= 0) {
      EXPECT_EQ(out.r->pixels[0], c.grey);
    }
  }
}

// The alpha sum only decides whether the pixel is drawn; it does not weight the colour. Four
// alphas of 48 reach 192, and the reds 10, 20, 30 and 41 give 101 / 4 = 25.25, so 25.
TEST(AveragingEdges, AlphaSumsAgainst192) {
  const struct {
    const char *what;
    std::vector<unsigned char> rgba;
    bool drawn;
    // Compared only when drawn is true, so the refused case leaves it empty.
    unsigned char rgb[3];
  } cases[] = {
      {"alpha sum 191", block({{40, 80, 120, 191}, {40, 80, 120, 0}, {40, 80, 120, 0}, {40, 80, 120, 0}}), false, {}},
      {"alpha sum 192",
       block({{40, 80, 120, 192}, {40, 80, 120, 0}, {40, 80, 120, 0}, {40, 80, 120, 0}}),
       true,
       {40, 80, 120}},
      {"alpha sum 192 in four parts",
       block({{10, 20, 30, 48}, {20, 40, 60, 48}, {30, 60, 90, 48}, {41, 81, 121, 48}}),
       true,
       {25, 50, 75}},
      {"one opaque of four, three transparent white",
       block({{0, 0, 0, 255}, kClearWhite, kClearWhite, kClearWhite}),
       true,
       {191, 191, 191}},
      {"white opaque is drawn in colour", block({kWhite, kWhite, kWhite, kWhite}), true, {255, 255, 255}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Reduced out{hv2pyr::rescale_rgba_tile(c.rgba.data(), HV2_PIXEL_RGB, 2, 2, 2)};
    ASSERT_NE(out.r, nullptr);
    ASSERT_NE(out.r->mask, nullptr);
    EXPECT_EQ(out.r->mask[0], c.drawn ? 1 : 0);
    if (c.drawn) {
      for (int b = 0; b < 3; b++) EXPECT_EQ(out.r->pixels[b], c.rgb[b]) << b;
    }
  }
}

TEST(AveragingEdges, SizesAndRefusals) {
  // 4 x 2 pixels by 2: two output pixels, left black, right transparent.
  const std::vector<unsigned char> rgba = {0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 255, 255, 255, 0,
                                           0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 255, 255, 255, 0};
  // The sizes are those of the input, followed by the factor: 4 x 2 by 2 leaves 2 x 1.
  Reduced out{hv2pyr::rescale_rgba_tile(rgba.data(), HV2_PIXEL_GRAYSCALE, 4, 2, 2)};
  ASSERT_NE(out.r, nullptr);
  EXPECT_EQ(out.r->width, 2u);
  EXPECT_EQ(out.r->height, 1u);
  EXPECT_EQ(out.r->mask[0], 1);
  EXPECT_EQ(out.r->pixels[0], 0);
  EXPECT_EQ(out.r->mask[1], 0);
  // Input that cannot be reduced gives a null raster: no pixels, a width of 1 that halves to 0, or
  // a factor of 0.
  EXPECT_EQ(hv2pyr::rescale_rgba_tile(nullptr, HV2_PIXEL_GRAYSCALE, 2, 2, 2), nullptr);
  EXPECT_EQ(hv2pyr::rescale_rgba_tile(rgba.data(), HV2_PIXEL_GRAYSCALE, 1, 2, 2), nullptr);  // nothing left
  EXPECT_EQ(hv2pyr::rescale_rgba_tile(rgba.data(), HV2_PIXEL_GRAYSCALE, 2, 2, 0), nullptr);
}

}  // namespace
