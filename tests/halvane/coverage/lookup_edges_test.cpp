// The edge cases of the band lookups, each against the value its definition gives: bin indexes
// read back with the divisor 254 (index 255 lies slightly above the maximum), the + 1 of every
// scaled step, the empty histogram, a gamma of 1, bin 0 left out of equalisation, values at and
// beyond the range, NaN; and the value-indexed bins of UINT8 and INT8.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "halvane/coverage/store/coverage_internal.h"
#include "halvane/halvane.h"

namespace {

char *dup(const char *s) {
  char *d = static_cast<char *>(std::malloc(std::strlen(s) + 1));
  std::strcpy(d, s);
  return d;
}

std::string style_of(const char *enhancement) {
  return std::string("<RasterSymbolizer xmlns=\"http://www.opengis.net/se\"><ContrastEnhancement>") + enhancement +
         "</ContrastEnhancement></RasterSymbolizer>";
}

// One band of statistics with the given range and 256 bins.
struct Stats {
  hv2_raster_statistics *s;
  Stats(unsigned char sample, double min, double max) : s(hv2_create_raster_statistics(sample, 1)) {
    s->bands[0].min = min;
    s->bands[0].max = max;
  }
  ~Stats() { hv2_destroy_raster_statistics(s); }
  double *h() { return s->bands[0].histogram; }
};

struct Lookup {
  hv2_coverage_style *style = nullptr;
  hv2_band_lookup *l = nullptr;
  Lookup(const std::string &xml, const hv2_raster_statistics *st) {
    style = hv2_create_coverage_style(dup("s"), nullptr, nullptr, dup(xml.c_str()));
    if (style != nullptr) l = hv2_build_mono_band_lookup(style, st, 0);
  }
  ~Lookup() {
    hv2_destroy_band_lookup(l);
    hv2_destroy_coverage_style(style);
  }
  int gray(double x) const {
    unsigned char out = 0;
    hv2_lookup_gray(x, &out, l);
    return out;
  }
};

TEST(LookupEdges, NormalizeReadsBinIndexesWithTheDivisor254) {
  // UINT16 over 0 .. 254: one unit of the value range per index, so index 255 stands for 255,
  // above the maximum: the upper bound of an empty histogram, the lower cut when 97 % of the
  // samples lie in bin 254 and 3 % in bin 255.
  const struct {
    const char *what;
    double min, max;
    int fill;  // 0: empty; 1: 97 in bin 254, 3 in bin 255; 2: 100 in bin 10, 100 in bin 200
    double lower, upper;
  } cases[] = {
      {"empty histogram", 0, 254, 0, 0, 255},
      {"empty histogram, offset range", 10, 264, 0, 10, 265},
      {"index 255 above max", 0, 254, 1, 255, 254},
      {"two spikes", 0, 508, 2, 22, 398},  // the bins after the first spike and before the second
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Stats st(HV2_SAMPLE_UINT16, c.min, c.max);
    if (c.fill == 1) st.h()[254] = 97, st.h()[255] = 3;
    if (c.fill == 2) st.h()[10] = 100, st.h()[200] = 100;
    double lo = 0, hi = 0, step = 0;
    hv2_normalize_band_range(&st.s->bands[0], HV2_SAMPLE_UINT16, &lo, &hi, &step);
    EXPECT_DOUBLE_EQ(lo, c.lower);
    EXPECT_DOUBLE_EQ(hi, c.upper);
    EXPECT_DOUBLE_EQ(step, (c.upper - c.lower) / 254.0);
  }
}

TEST(LookupEdges, GrayValuesOfEveryMethod) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // FLOAT band 0 .. 254 (step 1 for the tables) with two spikes in its histogram.
  Stats st(HV2_SAMPLE_FLOAT, 0, 254);
  st.h()[0] = 1000;  // bin 0 is left out of equalisation
  st.h()[1] = 50, st.h()[254] = 50;
  const struct {
    const char *what;
    std::string xml;
    double x;
    int want;
  } cases[] = {
      {"gamma 1 is the identity inside", style_of("<GammaValue>1</GammaValue>"), 99.5, 100},
      {"gamma at the minimum", style_of("<GammaValue>0.5</GammaValue>"), 0, 0},
      {"gamma at the maximum", style_of("<GammaValue>0.5</GammaValue>"), 254, 255},
      {"gamma 0.5 one step in", style_of("<GammaValue>0.5</GammaValue>"), 0.5, 0},  // trunc(1/254^2*254+0.5)
      {"gamma 2 one step in", style_of("<GammaValue>2</GammaValue>"), 0.5, 16},     // trunc(sqrt(1/254)*254+0.5)
      {"gamma NaN", style_of("<GammaValue>2</GammaValue>"), nan, 0},
      {"histogram ignores bin 0", style_of("<Histogram/>"), 0.5, 127},  // slot 1: 254 x 50/100 + 0.5
      {"histogram below the spike at 254", style_of("<Histogram/>"), 252.5, 127},
      {"histogram at the maximum", style_of("<Histogram/>"), 254, 255},
      {"histogram NaN", style_of("<Histogram/>"), nan, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Lookup l(c.xml, st.s);
    ASSERT_NE(l.l, nullptr);
    EXPECT_EQ(l.gray(c.x), c.want);
  }
}

TEST(LookupEdges, NormalizeAndLinearSteps) {
  // A NONE lookup over exactly 254 (10 .. 264) steps by 1.0: x - 10, with no + 1.
  {
    Stats st(HV2_SAMPLE_UINT16, 10, 264);
    Lookup l("<RasterSymbolizer xmlns=\"http://www.opengis.net/se\"><Opacity>1</Opacity></RasterSymbolizer>", st.s);
    ASSERT_NE(l.l, nullptr);
    EXPECT_EQ(l.gray(10), 0);
    EXPECT_EQ(l.gray(110), 100);
    EXPECT_EQ(l.gray(264), 254);
  }
  // Normalize over an empty histogram: 0 .. 255 x 508 / 254 = 510, step 2; inside, the + 1.
  {
    Stats st(HV2_SAMPLE_INT32, 0, 508);
    Lookup l(style_of("<Normalize/>"), st.s);
    ASSERT_NE(l.l, nullptr);
    EXPECT_EQ(l.gray(0), 0);
    EXPECT_EQ(l.gray(1), 1);      // trunc(1 / (510 / 254) + 1)
    EXPECT_EQ(l.gray(508), 254);  // below the upper bound 510
    EXPECT_EQ(l.gray(510), 255);
    EXPECT_EQ(l.gray(-1), 0);
    EXPECT_EQ(l.gray(std::numeric_limits<double>::quiet_NaN()), 0);
  }
}

TEST(LookupEdges, EightBitBandsReadTheirBinsByValue) {
  // A UINT8 band of 60 .. 180 spread evenly: the 2 % cuts are values, not steps of the range.
  Stats st(HV2_SAMPLE_UINT8, 60, 180);
  for (int v = 60; v <= 180; v++) st.h()[v] = 10;
  double lo = 0, hi = 0, step = 0;
  hv2_normalize_band_range(&st.s->bands[0], HV2_SAMPLE_UINT8, &lo, &hi, &step);
  EXPECT_EQ(lo, 63);  // 3 bins of 10 before it reach 24.2, the 2 % of 1210
  EXPECT_EQ(hi, 177);
  Stats s8(HV2_SAMPLE_INT8, -60, 60);
  for (int v = -60; v <= 60; v++) s8.h()[v + 128] = 10;
  hv2_normalize_band_range(&s8.s->bands[0], HV2_SAMPLE_INT8, &lo, &hi, &step);
  EXPECT_EQ(lo, -57);
  EXPECT_EQ(hi, 57);
}

}  // namespace
