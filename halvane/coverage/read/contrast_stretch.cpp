// Contrast stretch of datagrids and 16-bit multiband images into an RGBA canvas: each band's
// values between the 2 % cut points of a 1024-bin histogram become gray 1 to 254.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "halvane/coverage/map_image.h"
#include "halvane/coverage/read/map_image_internal.h"

namespace {

using hv2map::Owned;
using hv2map::pixel_count;

// Paints a band as gray by walking its pixels three times: once for the finite range, once to fill
// the histogram that fixes the cut points, and once to write the canvas. build_stretch does the
// first two walks and returns a Stretch, whose gray then maps one sample at a time. The same valid
// test must serve every walk, or the cut points would describe other pixels than those painted.
// The painters put pixels and mask into Owned holders before checking anything, so a refused call
// has taken them too, while the canvas remains the caller's. Skipped pixels keep whatever the
// canvas already held.
constexpr int kBins = 1024;

// How the differences of one sample type are formed before they become doubles.
template <typename T>
struct Samples;

template <>
struct Samples<short> {
  // The starting values are inverted, kMin the largest value of the type and kMax the smallest, so
  // that samples narrow them from both sides. The same holds in every specialization.
  static constexpr short kMin = 32767, kMax = -32768;
  static double diff(short a, short b) { return static_cast<double>(int32_t(a) - int32_t(b)); }
};
template <>
struct Samples<unsigned short> {
  static constexpr unsigned short kMin = 65535, kMax = 0;
  static double diff(unsigned short a, unsigned short b) { return static_cast<double>(int32_t(a) - int32_t(b)); }
};
template <>
struct Samples<int> {
  // The smallest int is written as a subtraction because 2147483648 is not an int literal.
  static constexpr int kMin = 2147483647, kMax = -2147483647 - 1;
  static double diff(int a, int b) { return static_cast<double>(a) - static_cast<double>(b); }  // exact
};
template <>
struct Samples<unsigned int> {
  static constexpr unsigned int kMin = 4294967295u, kMax = 0;
  // a is never below b here: b is the minimum of the samples.
  static double diff(unsigned int a, unsigned int b) { return static_cast<double>(uint32_t(a - b)); }
};
template <>
struct Samples<float> {
  // The lowest float is -FLT_MAX; FLT_MIN would be the smallest positive normal value.
  static constexpr float kMin = FLT_MAX, kMax = -FLT_MAX;
  // Formed in single precision; a range too wide for a float is formed in double instead.
  static double diff(float a, float b) {
    const float d = a - b;
    // With a = 3e38 and b = -3e38 the float difference is infinite, while the double one is 6e38.
    // A sample that is itself infinite keeps its infinite difference.
    if (std::isinf(d) && std::isfinite(a) && std::isfinite(b)) return static_cast<double>(a) - static_cast<double>(b);
    return static_cast<double>(d);
  }
};
template <>
struct Samples<double> {
  static constexpr double kMin = DBL_MAX, kMax = -DBL_MAX;
  // May overflow to infinity for finite samples; quotient and build_stretch each test for that.
  static double diff(double a, double b) { return a - b; }
};

// q / step where q is a difference that may overflow a double (finite samples of a range wider
// than DBL_MAX): then both are halved first.
template <typename T>
double quotient(T a, T b, double step) {
  const double d = Samples<T>::diff(a, b);
  // Halving the difference and the step leaves the ratio unchanged. Infinite samples skip this
  // branch and give an infinite quotient, which the caller clamps to an end bin.
  if (std::isinf(d) && std::isfinite(static_cast<double>(a)) && std::isfinite(static_cast<double>(b)))
    return (static_cast<double>(a) * 0.5 - static_cast<double>(b) * 0.5) / (step * 0.5);
  return d / step;
}

// k x step + base, halved when the product overflows.
double offset(double k, double step, double base) {
  const double v = k * step + base;
  // For samples from -DBL_MAX to DBL_MAX, k = 1024 makes k * step infinite; in halves it is
  // DBL_MAX - DBL_MAX / 2, doubled back to DBL_MAX.
  if (std::isinf(v) && std::isfinite(step)) return (k * (step * 0.5) + base * 0.5) * 2.0;
  return v;
}

// The mapping of one band: samples up to low become 0, samples from high on become 255, and scale
// is the width of one gray level between them. For a constant band low equals high and scale is 0,
// but the two end tests then catch every number, so the division by scale is not reached and the
// band comes out as 0.
struct Stretch {
  double low = 0, high = 0, scale = 0;

  // The gray level of one sample.
  template <typename T>
  unsigned char gray(T sample) const {
    const double v = static_cast<double>(sample);
    // NaN fails every comparison, so it has to be caught before the range tests.
    if (std::isnan(v)) return 0;
    if (v <= low) return 0;
    if (v >= high) return 255;
    double d = v - low;
    double t = std::isinf(d) ? (v * 0.5 - low * 0.5) / (scale * 0.5) : d / scale;
    // Level 0 is kept for samples at or below low. With low 100, high 354 and scale 1, a sample of
    // 100.5 gives 1.5 and so level 1, and 353 gives level 254.
    t += 1;
    // Written as a negation so that a NaN quotient also ends here; converting NaN or an
    // out-of-range double to unsigned char is undefined.
    if (!(t > 0)) return 0;
    if (t > 255) return 255;
    return static_cast<unsigned char>(t);
  }
};

// Steps 1 to 6 of the stretch over the valid samples: get(i) is sample i, valid(i) whether its
// pixel is painted. The range is that of the finite samples.
template <typename T, typename Valid, typename Get>
Stretch build_stretch(uint64_t n, Valid valid, Get get) {
  T minimum = Samples<T>::kMin, maximum = Samples<T>::kMax;
  int64_t count = 0;
  bool finite_seen = false;
  for (uint64_t i = 0; i < n; i++) {
    if (!valid(i)) continue;
    const T v = get(i);
    // Counted before the finite test because the second walk bins non-finite samples as well; the
    // threshold must refer to the same total as the histogram.
    count++;
    if (!std::isfinite(static_cast<double>(v))) continue;
    finite_seen = true;
    if (v < minimum) minimum = v;
    if (v > maximum) maximum = v;
  }
  // Without a finite sample the range would still be inverted; zero for both gives a step of 0.
  if (!finite_seen) minimum = maximum = T(0);
  const double base = static_cast<double>(minimum);
  double step = Samples<T>::diff(maximum, minimum) / kBins;
  // Only a double range can overflow here; dividing each end first keeps the step finite.
  if (std::isinf(step)) step = static_cast<double>(maximum) / kBins - base / kBins;
  // Two percent of the valid samples: 1000 samples give a threshold of 20.
  const double threshold = (static_cast<double>(count) / 100.0) * 2.0;

  uint64_t bins[kBins] = {};
  for (uint64_t i = 0; i < n; i++) {
    if (!valid(i)) continue;
    const double q = quotient(get(i), minimum, step);
    int bin = 0;
    // A step of 0 makes 0 / 0, which is NaN and goes to bin 0, as do NaN samples and negative
    // infinity.
    if (q != q || q < 0)
      bin = 0;
    else if (q > kBins - 1)
      bin = kBins - 1;
    else
      bin = static_cast<int>(q);
    bins[bin]++;
  }
  Stretch s;
  uint64_t sum = 0;
  for (int i = 0; i < kBins; i++) {
    sum += bins[i];
    // The low cut is the lower edge of the bin that reaches the threshold. With minimum 0, step 2,
    // threshold 20 and 5 samples in each of the first bins, the sum reaches 20 at bin 3 and low is
    // 6.
    if (static_cast<double>(sum) >= threshold) {
      s.low = offset(i, step, base);
      break;
    }
  }
  sum = 0;
  for (int i = kBins - 1; i >= 0; i--) {
    sum += bins[i];
    if (static_cast<double>(sum) >= threshold) {
      // The high cut is the upper edge, hence i + 1: with 5 samples in each of the last bins of
      // that example, bin 1020 reaches 20 and high is 2042.
      s.high = offset(i + 1, step, base);
      break;
    }
  }
  s.scale = (s.high - s.low) / 254;
  // 127 is half of 254, matching the halved ends.
  if (std::isinf(s.scale)) s.scale = (s.high * 0.5 - s.low * 0.5) / 127;
  return s;
}

template <typename T>
int paint_stretched(unsigned int width, unsigned int height, T *pixels, unsigned char *mask, unsigned char *canvas) {
  Owned source(pixels), mask_owned(mask);
  if (pixels == nullptr || canvas == nullptr || !hv2map::valid_size(width, height)) return 0;
  const uint64_t n = pixel_count(width, height);
  auto valid = [&](uint64_t i) { return mask == nullptr || mask[i] != 0; };
  auto get = [&](uint64_t i) { return pixels[i]; };
  const Stretch s = build_stretch<T>(n, valid, get);
  unsigned char *c = canvas;
  // The canvas pointer advances in the loop header so that skipped pixels still move it on by four
  // bytes.
  for (uint64_t i = 0; i < n; i++, c += 4) {
    if (!valid(i)) continue;
    const unsigned char g = s.gray(pixels[i]);
    c[0] = c[1] = c[2] = g;
    c[3] = 255;
  }
  return 1;
}

// INT8 and UINT8 datagrids: one pass, no stretch.
template <typename T, typename Level>
int paint_8bit(unsigned int width, unsigned int height, T *pixels, unsigned char *mask, unsigned char *canvas,
               Level level) {
  Owned source(pixels), mask_owned(mask);
  if (pixels == nullptr || canvas == nullptr || !hv2map::valid_size(width, height)) return 0;
  const uint64_t n = pixel_count(width, height);
  unsigned char *c = canvas;
  for (uint64_t i = 0; i < n; i++, c += 4) {
    if (mask != nullptr && mask[i] == 0) continue;
    c[0] = c[1] = c[2] = level(pixels[i]);
    c[3] = 255;
  }
  return 1;
}

unsigned short band_uint16(const hv2_pixel *pixel, unsigned int band) {
  unsigned short v;
  std::memcpy(&v, &pixel->samples[band], sizeof v);
  return v;
}

}  // namespace

extern "C" {

int hv2_paint_datagrid_int8(unsigned int width, unsigned int height, signed char *pixels, unsigned char *mask,
                            unsigned char *canvas) {
  return paint_8bit(width, height, pixels, mask, canvas,
                    [](signed char v) { return static_cast<unsigned char>(int(v) + 128); });
}

int hv2_paint_datagrid_uint8(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char *mask,
                             unsigned char *canvas) {
  return paint_8bit(width, height, pixels, mask, canvas, [](unsigned char v) { return v; });
}

int hv2_paint_datagrid_int16(unsigned int width, unsigned int height, short *pixels, unsigned char *mask,
                             unsigned char *canvas) {
  return paint_stretched(width, height, pixels, mask, canvas);
}

int hv2_paint_datagrid_uint16(unsigned int width, unsigned int height, unsigned short *pixels, unsigned char *mask,
                              unsigned char *canvas) {
  return paint_stretched(width, height, pixels, mask, canvas);
}

int hv2_paint_datagrid_int32(unsigned int width, unsigned int height, int *pixels, unsigned char *mask,
                             unsigned char *canvas) {
  return paint_stretched(width, height, pixels, mask, canvas);
}

int hv2_paint_datagrid_uint32(unsigned int width, unsigned int height, unsigned int *pixels, unsigned char *mask,
                              unsigned char *canvas) {
  return paint_stretched(width, height, pixels, mask, canvas);
}

int hv2_paint_datagrid_float(unsigned int width, unsigned int height, float *pixels, unsigned char *mask,
                             unsigned char *canvas) {
  return paint_stretched(width, height, pixels, mask, canvas);
}

int hv2_paint_datagrid_double(unsigned int width, unsigned int height, double *pixels, unsigned char *mask,
                              unsigned char *canvas) {
  return paint_stretched(width, height, pixels, mask, canvas);
}

// Picks the typed painter by sample_type, so pixels must really be an array of that type; the cast
// checks nothing.
int hv2_paint_datagrid(unsigned int width, unsigned int height, unsigned char sample_type, void *pixels,
                       unsigned char *mask, const hv2_pixel * /*no_data: only the mask excludes*/,
                       unsigned char *canvas) {
  switch (sample_type) {
    case HV2_SAMPLE_INT8:
      return hv2_paint_datagrid_int8(width, height, static_cast<signed char *>(pixels), mask, canvas);
    case HV2_SAMPLE_UINT8:
      return hv2_paint_datagrid_uint8(width, height, static_cast<unsigned char *>(pixels), mask, canvas);
    case HV2_SAMPLE_INT16: return hv2_paint_datagrid_int16(width, height, static_cast<short *>(pixels), mask, canvas);
    case HV2_SAMPLE_UINT16:
      return hv2_paint_datagrid_uint16(width, height, static_cast<unsigned short *>(pixels), mask, canvas);
    case HV2_SAMPLE_INT32: return hv2_paint_datagrid_int32(width, height, static_cast<int *>(pixels), mask, canvas);
    case HV2_SAMPLE_UINT32:
      return hv2_paint_datagrid_uint32(width, height, static_cast<unsigned int *>(pixels), mask, canvas);
    case HV2_SAMPLE_FLOAT: return hv2_paint_datagrid_float(width, height, static_cast<float *>(pixels), mask, canvas);
    case HV2_SAMPLE_DOUBLE:
      return hv2_paint_datagrid_double(width, height, static_cast<double *>(pixels), mask, canvas);
    default: return 0;  // the buffers stay the caller's
  }
}

// Returns 1 when the leading bands of the pixel equal the no-data pixel. Only no_data->num_bands
// bands are compared, so a two-band no-data pixel of 0, 0 matches samples 0, 0, 17. samples must
// hold at least that many values; a null argument never matches.
int hv2_pixel_matches_uint16(const hv2_pixel *no_data, const unsigned short *samples) {
  if (no_data == nullptr || samples == nullptr) return 0;
  for (unsigned int b = 0; b < no_data->num_bands; b++)
    if (samples[b] != band_uint16(no_data, b)) return 0;
  return 1;
}

int hv2_paint_multiband_uint16(unsigned int width, unsigned int height, unsigned char red_band,
                               unsigned char green_band, unsigned char blue_band, unsigned char num_bands,
                               unsigned short *pixels, unsigned char *mask, const hv2_pixel *no_data,
                               unsigned char *canvas) {
  Owned source(pixels), mask_owned(mask);
  if (pixels == nullptr || canvas == nullptr || !hv2map::valid_size(width, height) || num_bands == 0 ||
      red_band >= num_bands || green_band >= num_bands || blue_band >= num_bands ||
      (no_data != nullptr && no_data->num_bands > num_bands))
    return 0;
  const uint64_t n = pixel_count(width, height);
  // A pixel is left out of all three bands together, judged by the mask and then by its no-data
  // bands, so the three histograms cover the same pixels.
  auto valid = [&](uint64_t i) {
    if (mask != nullptr && mask[i] == 0) return false;
    return hv2_pixel_matches_uint16(no_data, pixels + i * num_bands) == 0;
  };
  // The inner lambda captures by value because band is a parameter that is gone once band_of
  // returns.
  auto band_of = [&](unsigned char band) { return [=](uint64_t i) { return pixels[i * num_bands + band]; }; };
  // Each channel gets its own cut points, so equal samples in two bands may get different levels.
  const Stretch red = build_stretch<unsigned short>(n, valid, band_of(red_band));
  const Stretch green = build_stretch<unsigned short>(n, valid, band_of(green_band));
  const Stretch blue = build_stretch<unsigned short>(n, valid, band_of(blue_band));
  unsigned char *c = canvas;
  for (uint64_t i = 0; i < n; i++, c += 4) {
    if (!valid(i)) continue;
    const unsigned short *p = pixels + i * num_bands;
    c[0] = red.gray(p[red_band]);
    c[1] = green.gray(p[green_band]);
    c[2] = blue.gray(p[blue_band]);
    c[3] = 255;
  }
  return 1;
}

}  // extern "C"
