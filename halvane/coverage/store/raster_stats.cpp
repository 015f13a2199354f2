// Per-band statistics of tile rasters, and their merge into a section's or coverage's totals.
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "halvane/coverage/store/coverage_internal.h"

using namespace hv2cov;

namespace {

struct StatsDeleter {
  void operator()(hv2_raster_statistics *s) const { hv2_destroy_raster_statistics(s); }
};

// The no-data pixel's value for band b, read as its own sample type.
double no_data_value(const hv2_pixel *nd, unsigned b) {
  return hv2raster::sample_as_double(nd->sample_type, &nd->samples[b]);
}

bool no_data_takes_part(const hv2_raster *r, const hv2_pixel *nd) {
  if (nd == nullptr) return false;
  switch (r->sample_type) {
    case HV2_SAMPLE_INT8:
    case HV2_SAMPLE_INT16:
    case HV2_SAMPLE_INT32:
    case HV2_SAMPLE_UINT32:
    case HV2_SAMPLE_FLOAT:
    case HV2_SAMPLE_DOUBLE: return nd->num_bands == 1 && nd->sample_type == r->sample_type;
    case HV2_SAMPLE_UINT16: return nd->num_bands == r->num_bands && nd->sample_type == HV2_SAMPLE_UINT16;
    default:
      return nd->num_bands == r->num_bands &&
             (nd->sample_type == HV2_SAMPLE_1_BIT || nd->sample_type == HV2_SAMPLE_2_BIT ||
              nd->sample_type == HV2_SAMPLE_4_BIT || nd->sample_type == HV2_SAMPLE_UINT8);
  }
}

bool value_indexed_bins(unsigned char s) {
  return s == HV2_SAMPLE_1_BIT || s == HV2_SAMPLE_2_BIT || s == HV2_SAMPLE_4_BIT || s == HV2_SAMPLE_UINT8 ||
         s == HV2_SAMPLE_INT8;
}

int bin_of_range(double x, double min, double max, int bins) {
  if (!(max > min)) return 0;
  const double at = std::floor((x - min) / ((max - min) / (bins - 1)));
  if (!(at >= 0)) return 0;
  if (at > bins - 1) return bins - 1;
  return static_cast<int>(at);
}

// bin_of_range with the bin width given.
inline int range_bin(double x, double min, double max, double step, int bins) {
  if (!(max > min)) return 0;
  const double at = std::floor((x - min) / step);
  if (!(at >= 0)) return 0;
  if (at > bins - 1) return bins - 1;
  return static_cast<int>(at);
}

// The running totals of one band while a raster is read.
struct BandTotals {
  double min, max, mean, sum_sq_diff;
};

// Four lanes of doubles, one band in each: every lane does the scalar arithmetic of its band.
typedef double Lanes __attribute__((vector_size(32)));

// Whether pixel i holds a NaN sample: such a pixel is no sample, as a no-data pixel is, so that
// it enters neither the extremes, the moments nor the histogram.
template <typename T>
bool has_nan(const unsigned char *pixels, uint64_t i, unsigned bands) {
  if constexpr (std::is_floating_point_v<T>) {
    for (unsigned b = 0; b < bands; b++) {
      T v;
      std::memcpy(&v, pixels + (i * bands + b) * sizeof(T), sizeof(T));
      if (std::isnan(v)) return true;
    }
  }
  return false;
}

// The running mean and sum of squared deviations of every pixel of 3 or 4 bands, the bands side
// by side in lanes so that their divisions go together.
template <typename T, unsigned Bands>
inline void moments_in_lanes(const unsigned char *pixels, uint64_t count, BandTotals *totals, double *count_so_far) {
  Lanes mean = {0, 0, 0, 0}, ssd = {0, 0, 0, 0};
  for (unsigned b = 0; b < Bands; b++) mean[b] = totals[b].mean, ssd[b] = totals[b].sum_sq_diff;
  double n = *count_so_far;
  for (uint64_t i = 0; i < count; i++) {
    T v[4] = {0, 0, 0, 0};
    std::memcpy(v, pixels + i * Bands * sizeof(T), Bands * sizeof(T));
    const Lanes x = {static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2]),
                     static_cast<double>(v[3])};
    n += 1.0;
    const Lanes nn = {n, n, n, n}, before = {n - 1.0, n - 1.0, n - 1.0, n - 1.0};
    const Lanes d = x - mean;
    ssd += d * d * before / nn;
    mean += d / nn;
  }
  for (unsigned b = 0; b < Bands; b++) totals[b].mean = mean[b], totals[b].sum_sq_diff = ssd[b];
  *count_so_far = n;
}

// An AVX2 build of the lane loops, chosen when the process starts. Not under ThreadSanitizer: the
// choice is made by a resolver that runs before the sanitizer's runtime is ready.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HV2_STATS_NO_CLONES 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define HV2_STATS_NO_CLONES 1
#endif
#ifdef HV2_STATS_NO_CLONES
#define HV2_STATS_CLONES
#else
#define HV2_STATS_CLONES __attribute__((target_clones("avx2", "default")))
#endif

HV2_STATS_CLONES void moments_u8x3(const unsigned char *p, uint64_t c, BandTotals *t, double *n) {
  moments_in_lanes<uint8_t, 3>(p, c, t, n);
}
HV2_STATS_CLONES void moments_u8x4(const unsigned char *p, uint64_t c, BandTotals *t, double *n) {
  moments_in_lanes<uint8_t, 4>(p, c, t, n);
}
HV2_STATS_CLONES void moments_u16x3(const unsigned char *p, uint64_t c, BandTotals *t, double *n) {
  moments_in_lanes<uint16_t, 3>(p, c, t, n);
}
HV2_STATS_CLONES void moments_u16x4(const unsigned char *p, uint64_t c, BandTotals *t, double *n) {
  moments_in_lanes<uint16_t, 4>(p, c, t, n);
}

template <typename T, unsigned Bands>
void running_moments(const unsigned char *pixels, uint64_t count, BandTotals *totals, double *n) {
  if constexpr (std::is_same_v<T, uint8_t> && Bands == 3)
    moments_u8x3(pixels, count, totals, n);
  else if constexpr (std::is_same_v<T, uint8_t> && Bands == 4)
    moments_u8x4(pixels, count, totals, n);
  else if constexpr (std::is_same_v<T, uint16_t> && Bands == 3)
    moments_u16x3(pixels, count, totals, n);
  else if constexpr (std::is_same_v<T, uint16_t> && Bands == 4)
    moments_u16x4(pixels, count, totals, n);
  else
    moments_in_lanes<T, Bands>(pixels, count, totals, n);
}

// The value counts of every band of `count` pixels of Bands 8-bit samples, with neither mask nor
// no-data pixel, added to hist (256 bins a band; `flip` 0x80 turns an INT8 byte into its bin).
// Four pixels a step, each into counters of its own, so that runs of equal values do not wait on
// one counter; the counters are summed at the end, so the counts are those of one pixel at a time.
template <unsigned Bands>
void count_byte_values(const unsigned char *pixels, uint64_t count, unsigned char flip, uint64_t *hist) {
  constexpr unsigned kLanes = 4;
  std::vector<uint32_t> lanes(static_cast<size_t>(kLanes) * Bands * 256, 0);
  uint32_t *h = lanes.data();
  uint64_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    const unsigned char *q = pixels + i * Bands;
    for (unsigned l = 0; l < kLanes; l++)
      for (unsigned b = 0; b < Bands; b++) h[(l * Bands + b) * 256 + (q[l * Bands + b] ^ flip)]++;
  }
  for (; i < count; i++)
    for (unsigned b = 0; b < Bands; b++) h[b * 256 + (pixels[i * Bands + b] ^ flip)]++;
  for (unsigned b = 0; b < Bands; b++)
    for (unsigned v = 0; v < 256; v++) {
      uint64_t sum = 0;
      for (unsigned l = 0; l < kLanes; l++) sum += h[(l * Bands + b) * 256 + v];
      hist[static_cast<size_t>(b) * 256 + v] += sum;
    }
}

// The first pass over the pixels of a raster whose samples are of type T, for Bands bands (0:
// any number, read at run time): counts, extremes, the running mean and sum of squared deviations
// in pixel order, and the histograms by value for the 8-bit and smaller types. The totals of a
// fixed number of bands stay in registers; each band's arithmetic is the same in every variant.
template <typename T, unsigned Bands>
void first_pass(const hv2_raster *raster, const std::vector<double> &nd, bool use_nd, hv2_raster_statistics *s,
                std::vector<uint64_t> &hist, bool by_value, uint64_t *valid, uint64_t *skipped) {
  const uint64_t count = static_cast<uint64_t>(raster->width) * raster->height;
  const unsigned bands = Bands ? Bands : raster->num_bands;
  const unsigned char *pixels = raster->pixels;
  const unsigned char *mask = raster->mask;
  const int bins = s->bands[0].num_histogram_bins;
  const int offset = raster->sample_type == HV2_SAMPLE_INT8 ? 128 : 0;
  constexpr unsigned kSlots = Bands ? Bands : 1;
  std::array<BandTotals, kSlots> fixed{};
  std::vector<BandTotals> varying(Bands ? 0 : bands);
  BandTotals *totals = Bands ? fixed.data() : varying.data();
  for (unsigned b = 0; b < bands; b++)
    totals[b] = {s->bands[b].min, s->bands[b].max, s->bands[b].mean, s->bands[b].sum_sq_diff};
  auto sample = [pixels](uint64_t k) {
    T v;
    std::memcpy(&v, pixels + k * sizeof(T), sizeof(T));
    return static_cast<double>(v);
  };
  auto skip = [&](uint64_t i) {
    if (mask != nullptr && mask[i] == 0) return true;
    if (has_nan<T>(pixels, i, bands)) return true;
    if (!use_nd) return false;
    const uint64_t k = i * bands;
    for (unsigned b = 0; b < bands; b++)
      if (sample(k + b) != nd[b]) return false;
    return true;
  };
  // Extremes and value histograms first: short, independent work per sample. For 8-bit samples
  // every value has its bin, so the extremes are the first and last bins used.
  uint64_t kept = 0, dropped = 0;
  constexpr bool eight_bit = std::is_same_v<T, uint8_t> || std::is_same_v<T, int8_t>;
  if (eight_bit && by_value && (raster->sample_type == HV2_SAMPLE_UINT8 || raster->sample_type == HV2_SAMPLE_INT8) &&
      bins == 256) {
    // Counters of 32 bits: a quarter of the pixels fits in them.
    if (Bands != 0 && mask == nullptr && !use_nd && count / 4 < UINT32_MAX - 4) {
      count_byte_values<kSlots>(pixels, count, offset != 0 ? 0x80 : 0, hist.data());
      kept = count;
    } else {
      for (uint64_t i = 0; i < count; i++) {
        if (skip(i)) {
          dropped++;
          continue;
        }
        kept++;
        const unsigned char *p = pixels + i * bands;
        for (unsigned b = 0; b < bands; b++) {
          T v;
          std::memcpy(&v, p + b, 1);
          hist[static_cast<size_t>(b) * 256 + static_cast<size_t>(static_cast<int>(v) + offset)]++;
        }
      }
    }
    for (unsigned b = 0; b < bands && kept > 0; b++) {
      const uint64_t *h = hist.data() + static_cast<size_t>(b) * 256;
      int lo = 0, hi = 255;
      while (h[lo] == 0) lo++;
      while (h[hi] == 0) hi--;
      const double low = lo - offset, high = hi - offset;
      if (low < totals[b].min) totals[b].min = low;
      if (high > totals[b].max) totals[b].max = high;
    }
    // Statistics that start empty (a tile's own): the mean and the sum of squared deviations
    // follow from the 256 value counts, exactly summed, with no division per sample. They agree
    // with the running update to its rounding (which they beat).
    if (s->count == 0 && kept > 0) {
      for (unsigned b = 0; b < bands; b++) {
        const uint64_t *h = hist.data() + static_cast<size_t>(b) * 256;
        uint64_t sum = 0;
        for (int v = 0; v < 256; v++) sum += h[v] * static_cast<uint64_t>(v);
        const double mean = static_cast<double>(sum) / static_cast<double>(kept) - offset;
        double ssd = 0;
        for (int v = 0; v < 256; v++) {
          if (h[v] == 0) continue;
          const double d = (v - offset) - mean;
          ssd += static_cast<double>(h[v]) * d * d;
        }
        hv2_band_statistics &band = s->bands[b];
        band.min = totals[b].min;
        band.max = totals[b].max;
        band.mean = mean;
        band.sum_sq_diff = ssd;
      }
      s->count = static_cast<double>(kept);
      *valid = kept;
      *skipped = dropped;
      return;
    }
  } else {
    for (uint64_t i = 0; i < count; i++) {
      if (skip(i)) {
        dropped++;
        continue;
      }
      kept++;
      const uint64_t k = i * bands;
      for (unsigned b = 0; b < bands; b++) {
        BandTotals &t = totals[b];
        const double x = sample(k + b);
        if (x < t.min) t.min = x;
        if (x > t.max) t.max = x;
        if (by_value) {
          const int bin = static_cast<int>(x) + offset;
          if (bin >= 0 && bin < bins) hist[static_cast<size_t>(b) * bins + bin]++;
        }
      }
    }
  }
  // The running mean and sum of squared deviations: one chain of divisions per band, in pixel order.
  double n = s->count;
  if constexpr ((Bands == 3 || Bands == 4) && !std::is_floating_point_v<T>) {
    if (mask == nullptr && !use_nd) {
      running_moments<T, Bands>(pixels, count, totals, &n);
      s->count = n;
      for (unsigned b = 0; b < bands; b++) {
        hv2_band_statistics &band = s->bands[b];
        band.min = totals[b].min;
        band.max = totals[b].max;
        band.mean = totals[b].mean;
        band.sum_sq_diff = totals[b].sum_sq_diff;
      }
      *valid = kept;
      *skipped = dropped;
      return;
    }
  }
  for (uint64_t i = 0; i < count; i++) {
    if (skip(i)) continue;
    n += 1.0;
    const uint64_t k = i * bands;
    for (unsigned b = 0; b < bands; b++) {
      BandTotals &t = totals[b];
      const double d = sample(k + b) - t.mean;
      t.sum_sq_diff += d * d * (n - 1.0) / n;
      t.mean += d / n;
    }
  }
  s->count = n;
  for (unsigned b = 0; b < bands; b++) {
    hv2_band_statistics &band = s->bands[b];
    band.min = totals[b].min;
    band.max = totals[b].max;
    band.mean = totals[b].mean;
    band.sum_sq_diff = totals[b].sum_sq_diff;
  }
  *valid = kept;
  *skipped = dropped;
}

// The statistics of a raster whose samples are of type T: the first pass, then (for the types
// histogrammed by range) a second one placing each sample into the range found.
template <typename T>
void accumulate(const hv2_raster *raster, const hv2_pixel *no_data, hv2_raster_statistics *s) {
  const uint64_t count = static_cast<uint64_t>(raster->width) * raster->height;
  const unsigned bands = raster->num_bands;
  const unsigned char *pixels = raster->pixels;
  const unsigned char *mask = raster->mask;
  const bool use_nd = no_data_takes_part(raster, no_data);
  // A band the no-data pixel lacks never matches it.
  std::vector<double> nd(bands, std::nan(""));
  if (use_nd)
    for (unsigned b = 0; b < bands && b < no_data->num_bands; b++) nd[b] = no_data_value(no_data, b);
  const bool by_value = value_indexed_bins(raster->sample_type);
  const int bins = s->bands[0].num_histogram_bins;
  // Value histograms counted as integers: the same sums as adding 1.0 each time.
  std::vector<uint64_t> hist(by_value ? static_cast<size_t>(bins) * bands : 0);
  uint64_t valid = 0, skipped = 0;
  switch (bands) {
    case 1: first_pass<T, 1>(raster, nd, use_nd, s, hist, by_value, &valid, &skipped); break;
    case 3: first_pass<T, 3>(raster, nd, use_nd, s, hist, by_value, &valid, &skipped); break;
    case 4: first_pass<T, 4>(raster, nd, use_nd, s, hist, by_value, &valid, &skipped); break;
    default: first_pass<T, 0>(raster, nd, use_nd, s, hist, by_value, &valid, &skipped); break;
  }
  s->no_data += static_cast<double>(skipped);
  if (by_value) {
    for (unsigned b = 0; b < bands; b++)
      for (int h = 0; h < bins; h++)
        s->bands[b].histogram[h] += static_cast<double>(hist[static_cast<size_t>(b) * bins + h]);
    return;
  }
  if (valid == 0) return;
  auto sample = [pixels](uint64_t k) {
    T v;
    std::memcpy(&v, pixels + k * sizeof(T), sizeof(T));
    return static_cast<double>(v);
  };
  // The width of a bin of each band, as bin_of_range finds it for every sample.
  std::vector<double> steps(bands);
  for (unsigned b = 0; b < bands; b++) steps[b] = (s->bands[b].max - s->bands[b].min) / hv2cov::kRangeBinDivisor;
  for (uint64_t i = 0; i < count; i++) {
    const uint64_t k = i * bands;
    if (mask != nullptr && mask[i] == 0) continue;
    if (has_nan<T>(pixels, i, bands)) continue;
    if (use_nd) {
      bool all = true;
      for (unsigned b = 0; b < bands && all; b++) all = sample(k + b) == nd[b];
      if (all) continue;
    }
    for (unsigned b = 0; b < bands; b++) {
      hv2_band_statistics &band = s->bands[b];
      band.histogram[range_bin(sample(k + b), band.min, band.max, steps[b], 256)] += 1.0;
    }
  }
}

}  // namespace

extern "C" {

hv2_raster_statistics *hv2_compute_raster_statistics(const hv2_raster *raster, const hv2_pixel *no_data) {
  if (raster == nullptr || raster->pixels == nullptr) return nullptr;
  std::unique_ptr<hv2_raster_statistics, StatsDeleter> stats(
      hv2_create_raster_statistics(raster->sample_type, raster->num_bands));
  if (!stats) return nullptr;
  switch (raster->sample_type) {
    case HV2_SAMPLE_INT8: accumulate<int8_t>(raster, no_data, stats.get()); break;
    case HV2_SAMPLE_INT16: accumulate<int16_t>(raster, no_data, stats.get()); break;
    case HV2_SAMPLE_UINT16: accumulate<uint16_t>(raster, no_data, stats.get()); break;
    case HV2_SAMPLE_INT32: accumulate<int32_t>(raster, no_data, stats.get()); break;
    case HV2_SAMPLE_UINT32: accumulate<uint32_t>(raster, no_data, stats.get()); break;
    case HV2_SAMPLE_FLOAT: accumulate<float>(raster, no_data, stats.get()); break;
    case HV2_SAMPLE_DOUBLE: accumulate<double>(raster, no_data, stats.get()); break;
    case HV2_SAMPLE_1_BIT:
    case HV2_SAMPLE_2_BIT:
    case HV2_SAMPLE_4_BIT:
    case HV2_SAMPLE_UINT8: accumulate<uint8_t>(raster, no_data, stats.get()); break;
    default: break;
  }
  return stats.release();
}

hv2_raster_statistics *hv2_compute_tile_statistics(const unsigned char *blob_odd, int blob_odd_size,
                                                   const unsigned char *blob_even, int blob_even_size,
                                                   hv2_palette *palette, const hv2_pixel *no_data) {
  hv2_raster *raster = hv2_raster_decode(HV2_SCALE_1_1, blob_odd, blob_odd_size, blob_even, blob_even_size, palette);
  if (raster == nullptr) return nullptr;
  hv2_raster_statistics *stats = hv2_compute_raster_statistics(raster, no_data);
  hv2_destroy_raster(raster);
  return stats;
}

int hv2_merge_raster_statistics(const hv2_raster_statistics *part, hv2_raster_statistics *acc) {
  if (part == nullptr || acc == nullptr || part->sample_type != acc->sample_type || part->num_bands != acc->num_bands)
    return -1;
  for (unsigned b = 0; b < part->num_bands; b++)
    if (part->bands[b].num_histogram_bins != acc->bands[b].num_histogram_bins) return -1;
  if (part->count <= 0.0) {
    acc->no_data += part->no_data;
    return 0;
  }
  if (acc->count <= 0.0) {
    acc->no_data += part->no_data;
    acc->count = part->count;
    for (unsigned b = 0; b < part->num_bands; b++) {
      const hv2_band_statistics &p = part->bands[b];
      hv2_band_statistics &a = acc->bands[b];
      a.min = p.min;
      a.max = p.max;
      a.mean = p.mean;
      a.sum_sq_diff = p.sum_sq_diff;
      std::memcpy(a.histogram, p.histogram, sizeof(double) * p.num_histogram_bins);
    }
    return 0;
  }
  const double na = acc->count, nb = part->count, n = na + nb;
  const bool by_value = value_indexed_bins(part->sample_type);
  for (unsigned b = 0; b < part->num_bands; b++) {
    const hv2_band_statistics &p = part->bands[b];
    hv2_band_statistics &a = acc->bands[b];
    const double old_min = a.min, old_max = a.max;
    if (p.min < a.min) a.min = p.min;
    if (p.max > a.max) a.max = p.max;
    // Pooled sum of squared deviations of the joined data.
    const double delta = p.mean - a.mean;
    a.sum_sq_diff = a.sum_sq_diff + p.sum_sq_diff + delta * delta * na * nb / n;
    a.mean = (nb * p.mean + na * a.mean) / n;
    const int bins = a.num_histogram_bins;
    if (by_value) {
      for (int k = 0; k < bins; k++) a.histogram[k] += p.histogram[k];
      continue;
    }
    // Range histograms: both are placed by their bin centres into the widened range.
    std::unique_ptr<double[]> merged(new double[static_cast<size_t>(bins)]());
    auto place = [&](const double *h, double lo, double hi) {
      for (int k = 0; k < bins; k++) {
        if (h[k] == 0.0) continue;
        const double centre = lo + (k + 0.5) * (hi - lo) / (bins - 1);
        merged[static_cast<size_t>(bin_of_range(centre, a.min, a.max, bins))] += h[k];
      }
    };
    place(a.histogram, old_min, old_max);
    place(p.histogram, p.min, p.max);
    std::memcpy(a.histogram, merged.get(), sizeof(double) * static_cast<size_t>(bins));
  }
  acc->no_data += part->no_data;
  acc->count = n;
  return 0;
}

int hv2_get_band_histogram(const hv2_raster_statistics *stats, unsigned char band, unsigned short *num_bins,
                           const double **bins) {
  if (stats == nullptr || band >= stats->num_bands) return -1;
  if (num_bins) *num_bins = stats->bands[band].num_histogram_bins;
  if (bins) *bins = stats->bands[band].histogram;
  return 0;
}

}  // extern "C"
