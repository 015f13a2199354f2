// Prints band lookups of every sample type and symbolizer kind for an independent check: per
// case the band's statistics, the samples looked up and the bytes written.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "coverage_test_util.h"
#include "halvane/raster/raster_internal.h"

namespace {

// Makes a malloc'd copy of a non-null string. No caller here frees the copy; each passes it
// straight to hv2_create_coverage_style.
char *dup(const char *s) {
  char *d = static_cast<char *>(std::malloc(std::strlen(s) + 1));
  std::strcpy(d, s);
  return d;
}

// Formats through std::to_chars, which gives the shortest text that reads back to the same double
// and ignores the locale, so the check gets exact values. At most 24 characters are needed, well
// within the 64 of buf. NaN and infinities are spelled by hand first, which also drops the sign a
// NaN may carry.
std::string num(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Reads the sample that starts at p, with the type taken from k. Widening to double is exact for
// the integer and float types used here, so the printed values equal the stored ones.
double sample_at(const covtest::Kind &k, const unsigned char *p) { return hv2raster::sample_as_double(k.sample, p); }

using LookupFn = unsigned char *(*)(const void *, unsigned char *, unsigned char, const hv2_band_lookup *);
// Picks the lookup function by sample type. The function reads a raw sample of its own type
// through a void pointer, so the code given must match the bytes it is run on. HV2_SAMPLE_DOUBLE
// has no case of its own and takes the default, as would any code not listed.
LookupFn lookup_of(unsigned char s) {
  switch (s) {
    case HV2_SAMPLE_INT8: return hv2_lookup_band_int8;
    case HV2_SAMPLE_UINT8: return hv2_lookup_band_uint8;
    case HV2_SAMPLE_INT16: return hv2_lookup_band_int16;
    case HV2_SAMPLE_UINT16: return hv2_lookup_band_uint16;
    case HV2_SAMPLE_INT32: return hv2_lookup_band_int32;
    case HV2_SAMPLE_UINT32: return hv2_lookup_band_uint32;
    case HV2_SAMPLE_FLOAT: return hv2_lookup_band_float;
    default: return hv2_lookup_band_double;
  }
}

// Pairs of style name and SLD/SE document. The marks @A, @B and @C stand for data values that
// fill() puts in per band. The other tables take entries 1 (normalize) and 2 (histogram) by index,
// so the order of the first three entries must stay.
const char *kStyles[][2] = {
    {"none", "<RasterSymbolizer xmlns=\"http://www.opengis.net/se\"><Opacity>1</Opacity></RasterSymbolizer>"},
    {"normalize",
     "<RasterSymbolizer xmlns=\"http://www.opengis.net/se\"><ContrastEnhancement><Normalize/></ContrastEnhancement></RasterSymbolizer>"},
    {"histogram",
     "<RasterSymbolizer xmlns=\"http://www.opengis.net/se\"><ContrastEnhancement><Histogram/></ContrastEnhancement></RasterSymbolizer>"},
    {"gamma",
     "<RasterSymbolizer xmlns=\"http://www.opengis.net/se\"><ContrastEnhancement><GammaValue>0.7</GammaValue></ContrastEnhancement></RasterSymbolizer>"},
    {"categorize",
     "<RasterSymbolizer xmlns=\"http://www.opengis.net/se\"><ColorMap><Categorize fallbackValue=\"#010203\"><LookupValue>Rasterdata</LookupValue><Value>#102030</Value><Threshold>@A</Threshold><Value>#405060</Value><Threshold>@B</Threshold><Value>#708090</Value></Categorize></ColorMap></RasterSymbolizer>"},
    {"interpolate",
     "<RasterSymbolizer xmlns=\"http://www.opengis.net/se\"><ColorMap><Interpolate fallbackValue=\"#0A0B0C\"><LookupValue>Rasterdata</LookupValue><InterpolationPoint><Data>@A</Data><Value>#00FF10</Value></InterpolationPoint><InterpolationPoint><Data>@B</Data><Value>#FF0080</Value></InterpolationPoint><InterpolationPoint><Data>@C</Data><Value>#203040</Value></InterpolationPoint></Interpolate></ColorMap></RasterSymbolizer>"},
};

// Replaces the first occurrence of each mark with its value and returns the result. One
// replacement per mark is enough because no template holds a mark twice. Templates without marks
// come back unchanged, and Categorize, which has no @C, simply ignores c.
std::string fill(std::string xml, double a, double b, double c) {
  for (auto [key, v] : {std::pair<const char *, double>{"@A", a}, {"@B", b}, {"@C", c}}) {
    const size_t at = xml.find(key);
    if (at != std::string::npos) xml.replace(at, 2, num(v));
  }
  return xml;
}

// "uniform": one uniform field (every value of 60..180, or -68..52 for INT8, equally often; FLOAT
// in steps of 1.0 plus a quarter, as a 254-slot gamma table cannot follow the steep start of a
// gamma curve more finely than one slot) per kind, looked up through Normalize, Histogram and a
// gamma of 2.
int uniform_table() {
  // UINT8 appears twice, as greyscale and as data grid, so the same bytes are looked up under both
  // pixel types.
  const std::vector<covtest::Kind> kinds = {
      {"uint8_gray", HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, 1}, {"uint8", HV2_SAMPLE_UINT8, HV2_PIXEL_DATAGRID, 1},
      {"int8", HV2_SAMPLE_INT8, HV2_PIXEL_DATAGRID, 1},         {"int16", HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1},
      {"uint16", HV2_SAMPLE_UINT16, HV2_PIXEL_DATAGRID, 1},     {"float", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1},
  };
  // Only styles without a colour map are used here, which is why one output byte per sample is
  // printed below.
  const char *styles[][2] = {
      {"normalize", kStyles[1][1]},
      {"histogram", kStyles[2][1]},
      {"gamma2",
       "<RasterSymbolizer xmlns=\"http://www.opengis.net/se\"><ContrastEnhancement><GammaValue>2</GammaValue></"
       "ContrastEnhancement></RasterSymbolizer>"},
  };
  for (const covtest::Kind &k : kinds) {
    // Moves the field into the INT8 range: 60 - 128 = -68 up to 180 - 128 = 52.
    const int shift = k.sample == HV2_SAMPLE_INT8 ? -128 : 0;
    // One column per value: 121 columns give 60 to 180, and 8 equal rows make each value occur 8
    // times, 968 samples in all.
    const unsigned w = 121, h = 8;
    const size_t bps = static_cast<size_t>(covtest::sample_bytes(k.sample));
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * bps);
    std::vector<double> values;
    for (unsigned y = 0; y < h; y++)
      for (unsigned x = 0; x < w; x++) {
        // The quarter is left off at both ends so the FLOAT band keeps a minimum of exactly 60 and
        // a maximum of exactly 180. Column 1 gives 61.25, column 119 gives 179.25 and column 120
        // gives 180.
        const double v = 60.0 + shift + x + (k.sample == HV2_SAMPLE_FLOAT && x > 0 && x < 120 ? 0.25 : 0.0);
        unsigned char *p = &px[(static_cast<size_t>(y) * w + x) * bps];
        // Samples are stored in host byte order. The 16-bit values stay within 60..180, where
        // INT16 and UINT16 have the same bytes, so one branch serves both. In the 8-bit branch the
        // mask turns a negative INT8 value into its two's complement byte: -68 becomes 188.
        if (k.sample == HV2_SAMPLE_FLOAT) {
          const float f = static_cast<float>(v);
          std::memcpy(p, &f, 4);
        } else if (bps == 2) {
          const uint16_t u = static_cast<uint16_t>(static_cast<int>(v));
          std::memcpy(p, &u, 2);
        } else {
          *p = static_cast<unsigned char>(static_cast<int>(v) & 0xFF);
        }
        values.push_back(v);
      }
    hv2_raster *r = covtest::make_raster(k, w, h, px, nullptr);
    hv2_raster_statistics *st = hv2_compute_raster_statistics(r, nullptr);
    // The raster is needed only for the statistics. The lookups below read their samples from px,
    // which must therefore live until the style loop ends.
    hv2_destroy_raster(r);
    // The three styles share one set of statistics, so st is destroyed after the loop and not
    // inside it.
    for (const auto &style : styles) {
      hv2_coverage_style *s = hv2_create_coverage_style(dup(style[0]), nullptr, nullptr, dup(style[1]));
      hv2_band_lookup *l = s != nullptr ? hv2_build_mono_band_lookup(s, st, 0) : nullptr;
      // A failed case leaves an ERROR line in place of its CASE block and the run goes on with the
      // next style. The return value stays 0, so a reader of the output has to look for that line.
      if (l == nullptr) {
        std::printf("ERROR %s %s: no lookup\n", k.name, style[0]);
        hv2_destroy_coverage_style(s);
        continue;
      }
      std::printf("CASE %s %s\nVALUES", k.name, style[0]);
      for (double v : values) std::printf(" %s", num(v).c_str());
      std::printf("\nOUT");
      const LookupFn fn = lookup_of(k.sample);
      unsigned char out[3];
      // Follows the order in which values was filled, so number i of OUT belongs to number i of
      // VALUES.
      for (size_t i = 0; i < values.size(); i++) {
        fn(&px[i * bps], out, 0, l);
        std::printf(" %u", out[0]);
      }
      std::printf("\n");
      hv2_destroy_band_lookup(l);
      hv2_destroy_coverage_style(s);
    }
    hv2_destroy_raster_statistics(st);
  }
  return 0;
}

// "seeded SEED": for UINT16, INT16 and FLOAT bands a skewed (log-normal) and a uniform field drawn
// from the seed, looked up through Normalize, Histogram and a gamma of 2: "CASE kind style field",
// then the values and the levels.
int seeded_table(unsigned seed) {
  const std::vector<covtest::Kind> kinds = {{"uint16", HV2_SAMPLE_UINT16, HV2_PIXEL_DATAGRID, 1},
                                            {"int16", HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1},
                                            {"float", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1}};
  const char *styles[][2] = {
      {"normalize", kStyles[1][1]},
      {"histogram", kStyles[2][1]},
      {"gamma2",
       "<RasterSymbolizer xmlns=\"http://www.opengis.net/se\"><ContrastEnhancement><GammaValue>2</GammaValue></"
       "ContrastEnhancement></RasterSymbolizer>"},
  };
  // One generator runs through all kinds and fields, so adding, removing or reordering a case
  // changes the data of those after it. The distributions may also draw differently between
  // standard libraries for the same seed; the check can still work because the values are printed.
  std::mt19937 rng(seed);
  for (const covtest::Kind &k : kinds)
    for (const char *field : {"lognormal", "uniform"}) {
      const unsigned w = 200, h = 50;
      const size_t bps = static_cast<size_t>(covtest::sample_bytes(k.sample));
      std::vector<unsigned char> px(static_cast<size_t>(w) * h * bps);
      std::vector<double> values;
      // Created afresh for each case, since a distribution may keep a spare number from one draw
      // to the next.
      std::lognormal_distribution<double> skewed(0.0, 1.0);
      std::uniform_real_distribution<double> flat(0.0, 1.0);
      for (size_t i = 0; i < static_cast<size_t>(w) * h; i++) {
        // The log-normal draw is positive, with a median of 1 and no upper limit; the uniform one
        // lies in 0..5.
        const double t = std::strcmp(field, "lognormal") == 0 ? skewed(rng) : flat(rng) * 5.0;
        double v = 0;
        unsigned char *p = &px[i * bps];
        if (k.sample == HV2_SAMPLE_FLOAT) {
          // A draw of 0 gives -20 and a draw of 1 gives 17.5. As in the other branches, v is read
          // back from the stored type, so VALUES shows the rounded sample that is looked up and
          // not the draw.
          const float f = static_cast<float>(t * 37.5 - 20.0);
          std::memcpy(p, &f, 4);
          v = f;
        } else if (k.sample == HV2_SAMPLE_UINT16) {
          // The cap matters for the long tail of the log-normal field: a draw above about 32.8
          // would exceed 65535, and converting an out-of-range double to an integer is undefined.
          // Within range the fraction is cut off.
          const uint16_t u = static_cast<uint16_t>(std::min(65535.0, t * 2000.0));
          std::memcpy(p, &u, 2);
          v = u;
        } else {
          // Draws are not negative, so the lowest value is -3000 and only the upper end needs a
          // cap, reached at a draw of about 23.8. A uniform draw of 4 gives 3000.
          const int16_t s16 = static_cast<int16_t>(std::min(32767.0, t * 1500.0 - 3000.0));
          std::memcpy(p, &s16, 2);
          v = s16;
        }
        values.push_back(v);
      }
      hv2_raster *r = covtest::make_raster(k, w, h, px, nullptr);
      hv2_raster_statistics *st = hv2_compute_raster_statistics(r, nullptr);
      hv2_destroy_raster(r);
      for (const auto &style : styles) {
        hv2_coverage_style *s = hv2_create_coverage_style(dup(style[0]), nullptr, nullptr, dup(style[1]));
        hv2_band_lookup *l = s != nullptr ? hv2_build_mono_band_lookup(s, st, 0) : nullptr;
        if (l == nullptr) {
          std::printf("ERROR %s %s %s: no lookup\n", k.name, style[0], field);
          hv2_destroy_coverage_style(s);
          continue;
        }
        std::printf("CASE %s %s %s\nVALUES", k.name, style[0], field);
        for (double v : values) std::printf(" %s", num(v).c_str());
        std::printf("\nOUT");
        const LookupFn fn = lookup_of(k.sample);
        unsigned char out[3];
        for (size_t i = 0; i < values.size(); i++) {
          fn(&px[i * bps], out, 0, l);
          std::printf(" %u", out[0]);
        }
        std::printf("\n");
        hv2_destroy_band_lookup(l);
        hv2_destroy_coverage_style(s);
      }
      hv2_destroy_raster_statistics(st);
    }
  return 0;
}

// "nan KIND PERCENT NODATA SEED": a FLOAT or DOUBLE field of 200 x 50 normal samples with the
// given share of NaN (spread by the seed) and, when NODATA is not "none", that value as the
// no-data pixel (a tenth of the samples hold it): the samples, the statistics (samples counted,
// no-data counted, min, max, mean, sum of squared deviations, histogram total) and the
// Normalize levels of every sample.
int nan_table(const char *kind, double percent, const char *nodata, unsigned seed) {
  // Any kind other than "float" is handled as DOUBLE, while its text is still used as the name of
  // the kind.
  const bool is_float = std::strcmp(kind, "float") == 0;
  const unsigned char sample = is_float ? HV2_SAMPLE_FLOAT : HV2_SAMPLE_DOUBLE;
  const covtest::Kind k{kind, sample, HV2_PIXEL_DATAGRID, 1};
  const bool with_nd = std::strcmp(nodata, "none") != 0;
  const double nd = with_nd ? std::strtod(nodata, nullptr) : 0.0;
  const unsigned w = 200, h = 50;
  const size_t n = static_cast<size_t>(w) * h, bps = is_float ? 4 : 8;
  std::vector<unsigned char> px(n * bps);
  std::vector<double> values(n);
  std::mt19937 rng(seed);
  std::normal_distribution<double> field(100.0, 30.0);
  std::uniform_real_distribution<double> pick(0.0, 100.0);
  // Two numbers are drawn per sample whatever the options are. With the same seed, changing the
  // percentage or the no-data value thus changes which samples are replaced, not the field
  // beneath.
  for (size_t i = 0; i < n; i++) {
    double v = field(rng);
    const double u = pick(rng);
    // NaN is tested first and wins where the ranges overlap. With 20 percent, a pick of 10 gives
    // NaN, 50 keeps the field value and 95 gives the no-data value; with 95 percent, only picks
    // from 95 up are left for no-data.
    if (u < percent)
      v = std::numeric_limits<double>::quiet_NaN();
    else if (with_nd && u >= 90.0)
      v = nd;
    if (is_float) {
      const float f = static_cast<float>(v);
      std::memcpy(&px[i * bps], &f, 4);
      values[i] = f;
    } else {
      std::memcpy(&px[i * bps], &v, 8);
      values[i] = v;
    }
  }
  hv2_raster *r = covtest::make_raster(k, w, h, px, nullptr);
  hv2_pixel *p = nullptr;
  if (with_nd) {
    p = hv2_create_pixel(k.sample, HV2_PIXEL_DATAGRID, 1);
    // The no-data value is narrowed to float just as the samples were. A value such as 0.1, which
    // float cannot hold exactly, would otherwise differ from the samples meant to match it.
    if (is_float)
      hv2_set_pixel_sample_float(p, static_cast<float>(nd));
    else
      hv2_set_pixel_sample_double(p, nd);
  }
  hv2_raster_statistics *st = hv2_compute_raster_statistics(r, p);
  hv2_destroy_raster(r);
  hv2_destroy_pixel(p);
  if (st == nullptr) {
    std::printf("ERROR no statistics\n");
    return 1;
  }
  // A reference into st, valid only until st is destroyed at the end.
  const hv2_band_statistics &b = st->bands[0];
  double total = 0;
  // The sum over the bins is printed beside the sample count so that the two can be compared.
  for (int i = 0; i < b.num_histogram_bins; i++) total += b.histogram[i];
  std::printf("VALUES");
  for (double v : values) std::printf(" %s", num(v).c_str());
  std::printf("\nSTATS %s %s %s %s %s %s %s\n", num(st->count).c_str(), num(st->no_data).c_str(), num(b.min).c_str(),
              num(b.max).c_str(), num(b.mean).c_str(), num(b.sum_sq_diff).c_str(), num(total).c_str());
  hv2_coverage_style *s = hv2_create_coverage_style(dup("normalize"), nullptr, nullptr, dup(kStyles[1][1]));
  // With no sample counted, no lookup is built and the OUT line stays empty, though VALUES and
  // STATS are still printed.
  hv2_band_lookup *l = s != nullptr && st->count > 0 ? hv2_build_mono_band_lookup(s, st, 0) : nullptr;
  std::printf("OUT");
  if (l != nullptr) {
    const LookupFn fn = lookup_of(k.sample);
    unsigned char out[3];
    for (size_t i = 0; i < n; i++) {
      fn(&px[i * bps], out, 0, l);
      std::printf(" %u", out[0]);
    }
  }
  std::printf("\n");
  hv2_destroy_band_lookup(l);
  hv2_destroy_coverage_style(s);
  hv2_destroy_raster_statistics(st);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // The first argument chooses the mode. A mode name that is unknown, or one with too few
  // arguments after it, falls through to the full table below.
  if (argc > 1 && std::strcmp(argv[1], "uniform") == 0) return uniform_table();
  if (argc > 5 && std::strcmp(argv[1], "nan") == 0)
    return nan_table(argv[2], std::strtod(argv[3], nullptr), argv[4],
                     static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10)));
  if (argc > 2 && std::strcmp(argv[1], "seeded") == 0)
    return seeded_table(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
  const std::vector<covtest::Kind> kinds = {
      {"int8", HV2_SAMPLE_INT8, HV2_PIXEL_DATAGRID, 1},   {"uint8", HV2_SAMPLE_UINT8, HV2_PIXEL_DATAGRID, 1},
      {"int16", HV2_SAMPLE_INT16, HV2_PIXEL_DATAGRID, 1}, {"uint16", HV2_SAMPLE_UINT16, HV2_PIXEL_DATAGRID, 1},
      {"int32", HV2_SAMPLE_INT32, HV2_PIXEL_DATAGRID, 1}, {"uint32", HV2_SAMPLE_UINT32, HV2_PIXEL_DATAGRID, 1},
      {"float", HV2_SAMPLE_FLOAT, HV2_PIXEL_DATAGRID, 1}, {"double", HV2_SAMPLE_DOUBLE, HV2_PIXEL_DATAGRID, 1},
  };
  // The first pass keeps the random pixels. The second copies the first sample over all others, so
  // that minimum and maximum meet.
  for (int constant = 0; constant < 2; constant++)
    for (const covtest::Kind &k : kinds) {
      const unsigned w = 40, h = 30;
      std::vector<unsigned char> px = covtest::make_pixels(k, w, h, 11);
      const size_t bps = static_cast<size_t>(covtest::sample_bytes(k.sample));
      if (constant)  // minimum equal to maximum: a step of 0
        for (size_t i = 1; i < w * h; i++) std::memcpy(&px[i * bps], &px[0], bps);
      hv2_raster *r = covtest::make_raster(k, w, h, px, nullptr);
      hv2_raster_statistics *st = hv2_compute_raster_statistics(r, nullptr);
      hv2_destroy_raster(r);
      double mn = 0, mx = 0;
      hv2_get_band_statistics(st, 0, &mn, &mx, nullptr, nullptr, nullptr);
      unsigned short nbins = 0;
      const double *hist = nullptr;
      // Nothing here frees hist, and it is last read before st is destroyed.
      hv2_get_band_histogram(st, 0, &nbins, &hist);
      std::vector<double> values;
      for (size_t i = 0; i < w * h; i++) values.push_back(sample_at(k, &px[i * bps]));
      std::vector<std::vector<unsigned char>> specials;  // samples outside the data, as bytes
      if (k.sample == HV2_SAMPLE_FLOAT || k.sample == HV2_SAMPLE_DOUBLE) {
        // Appended to values after the 1200 raster samples, in the order in which specials is
        // looked up later, so a FLOAT or DOUBLE case has 1207 entries. They are not part of the
        // statistics. For FLOAT the narrowed value is listed, as that is what the lookup sees.
        for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(), mn, mx, mn - 1.0, mx + 1.0}) {
          std::vector<unsigned char> b(bps);
          if (bps == 4) {
            const float f = static_cast<float>(v);
            std::memcpy(b.data(), &f, 4);
            values.push_back(f);
          } else {
            std::memcpy(b.data(), &v, 8);
            values.push_back(v);
          }
          specials.push_back(b);
        }
      }
      for (const auto &style : kStyles) {
        // Places the marks at 30, 60 and 90 percent of the band's range: for 0 to 10 they become
        // 3, 6 and 9. In the constant pass all three equal the minimum.
        const std::string xml = fill(style[1], mn + (mx - mn) * 0.3, mn + (mx - mn) * 0.6, mn + (mx - mn) * 0.9);
        hv2_coverage_style *s = hv2_create_coverage_style(dup(style[0]), nullptr, nullptr, dup(xml.c_str()));
        // Unlike in the other tables, a refused style or a missing lookup ends the whole run with
        // exit code 1.
        if (s == nullptr) {
          std::printf("ERROR style %s refused\n", style[0]);
          return 1;
        }
        hv2_band_lookup *l = hv2_build_mono_band_lookup(s, st, 0);
        if (l == nullptr) {
          std::printf("ERROR no lookup %s %s\n", k.name, style[0]);
          return 1;
        }
        int cm = 0;
        hv2_get_band_lookup(l, nullptr, nullptr, nullptr, nullptr, nullptr, &cm);
        std::printf("CASE %s %s %d %s %s\n", k.name, style[0], constant, num(mn).c_str(), num(mx).c_str());
        std::printf("HIST");
        for (unsigned i = 0; i < nbins; i++) std::printf(" %s", num(hist[i]).c_str());
        std::printf("\nVALUES");
        for (double v : values) std::printf(" %s", num(v).c_str());
        std::printf("\nOUT");
        const LookupFn fn = lookup_of(k.sample);
        unsigned char out[3];
        // Prints as many bytes as the lookup reports through its returned end pointer, so the
        // output shows what was really written. The buffer has room for the three bytes of a
        // colour.
        auto emit = [&](const unsigned char *sample) {
          const unsigned char *end = fn(sample, out, 0, l);
          for (const unsigned char *p = out; p < end; p++) std::printf(" %u", *p);
        };
        // Raster samples first, then the specials: the same order as in values.
        for (size_t i = 0; i < w * h; i++) emit(&px[i * bps]);
        for (const auto &b : specials) emit(b.data());
        // Tells the reader how to split OUT: with 3, a case of 1200 values has 3600 numbers, three
        // in a row for each value.
        std::printf("\nCOLORS %d\n", cm ? 3 : 1);
        hv2_destroy_band_lookup(l);
        hv2_destroy_coverage_style(s);
      }
      hv2_destroy_raster_statistics(st);
    }
  // A band the statistics lack gives no lookup.
  hv2_coverage_style *s = hv2_create_coverage_style(dup("x"), nullptr, nullptr, dup(kStyles[1][1]));
  // A single-band raster with all 16 samples equal to 3; band index 1 is therefore one past its
  // last band, and MISSING 1 means that the lookup was refused.
  const covtest::Kind g{"uint8", HV2_SAMPLE_UINT8, HV2_PIXEL_DATAGRID, 1};
  hv2_raster *r = covtest::make_raster(g, 4, 4, std::vector<unsigned char>(16, 3), nullptr);
  hv2_raster_statistics *st = hv2_compute_raster_statistics(r, nullptr);
  std::printf("MISSING %d\n", hv2_build_mono_band_lookup(s, st, 1) == nullptr ? 1 : 0);
  hv2_destroy_raster_statistics(st);
  hv2_destroy_raster(r);
  hv2_destroy_coverage_style(s);
  return 0;
}
