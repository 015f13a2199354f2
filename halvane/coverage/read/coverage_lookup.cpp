// Band lookups of raster symbolizers: one band's samples turned into gray bytes through a
// contrast enhancement, or into red, green and blue through a colour map, both over the band's
// statistics.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "halvane/coverage/store/coverage_internal.h"

// Builds a per-band lookup on the heap from a symbolizer and the band's statistics, then turns
// samples into bytes with it. The builders choose between a colour map, kept as value ranges
// listed per bin, and a contrast enhancement, kept as a range with or without a 256-entry table.
// The typed readers copy one sample out of a pixel, widen it to double and go to the colour or the
// gray path, depending on whether the lookup has a colour map. Reading leaves the lookup
// unchanged, and hv2_destroy_band_lookup releases it with all its ranges. A range covers values
// from low up to, but not including, high.
struct hv2_color_map_range {
  double low, high;
  unsigned char start[3], end[3];
  hv2_color_map_range *next;
};

// Divides the band's range into 256 bins, each with its own linked list of the ranges that touch
// it, so a search walks one short list. last allows appending without a walk. A range touching
// several bins is copied into each, so every node belongs to exactly one list. fallback is the
// colour of values that no range covers.
struct hv2_color_map_bins {
  int interpolate;
  hv2_color_map_range *first[256], *last[256];
  unsigned char fallback[3];
};

// Allocated zeroed by new_lookup, so fields a builder does not set read as 0 or null. table is
// filled only for the gamma and histogram methods; the others compute their level from minimum and
// step.
struct hv2_band_lookup {
  unsigned char method;
  unsigned char table[256];
  double minimum, maximum, step;
  // Owned by the lookup; when it is not null the readers write three bytes per sample instead of
  // one.
  hv2_color_map_bins *color_map;
  // Histogram tables of value-indexed bands are indexed by bin: the bin of x is x + bin_offset.
  int by_value;
  // The negated value of bin 0: with an origin of -128 the offset is 128, and a value of -5 reads
  // entry 123.
  double bin_offset;
};

namespace {

// The largest finite double, used as the open end of the first and last category.
constexpr double kHuge = 1.7976931348623157e308;

// The low 8 bits of trunc(v); values beyond the 64-bit range and infinities clamp to 0 or 255,
// NaN gives 0.
unsigned char low_byte(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -9.2e18) return 0;
  if (v >= 9.2e18) return 255;
  return static_cast<unsigned char>(static_cast<uint64_t>(static_cast<int64_t>(v)) & 0xFF);
}

const hv2_band_statistics *band_of(const hv2_raster_statistics *stats, unsigned char band) {
  if (stats == nullptr || stats->bands == nullptr || band >= stats->num_bands) return nullptr;
  return &stats->bands[band];
}

hv2_band_lookup *new_lookup(unsigned char method) {
  auto *l = static_cast<hv2_band_lookup *>(std::calloc(1, sizeof(hv2_band_lookup)));
  if (l != nullptr) l->method = method;
  return l;
}

hv2_band_lookup *normalize_lookup(const hv2_band_statistics *b, unsigned char sample_type) {
  hv2_band_lookup *l = new_lookup(HV2_CONTRAST_ENHANCEMENT_NORMALIZE);
  if (l == nullptr) return nullptr;
  hv2_normalize_band_range(b, sample_type, &l->minimum, &l->maximum, &l->step);
  return l;
}

// Tabulates the gamma curve over levels 1 to 254, with 0 and 255 fixed for values at or beyond the
// range ends. With gamma 2, entry 127 is the root of 0.5 times 254, plus 0.5 for rounding, which
// gives 180.
hv2_band_lookup *gamma_lookup(const hv2_band_statistics *b, double gamma) {
  hv2_band_lookup *l = new_lookup(HV2_CONTRAST_ENHANCEMENT_GAMMA);
  if (l == nullptr) return nullptr;
  l->minimum = b->min;
  l->maximum = b->max;
  l->step = (b->max - b->min) / 254.0;
  l->table[0] = 0;
  for (int i = 1; i <= 254; i++) l->table[i] = low_byte(std::pow(i / 254.0, 1.0 / gamma) * 254.0 + 0.5);
  l->table[255] = 255;
  return l;
}

hv2_band_lookup *histogram_lookup(const hv2_band_statistics *b, unsigned char sample_type) {
  // A null result is not final: the builders then try the symbolizer's general enhancement.
  if (b->num_histogram_bins != 256 || b->histogram == nullptr) return nullptr;
  hv2_band_lookup *l = new_lookup(HV2_CONTRAST_ENHANCEMENT_HISTOGRAM);
  if (l == nullptr) return nullptr;
  l->minimum = b->min;
  l->maximum = b->max;
  l->step = (b->max - b->min) / 254.0;
  double total = 0;
  // Bin 0 is left out here and in the running sum below, so both refer to the same samples.
  for (int i = 1; i <= 255; i++) total += b->histogram[i];
  // Value-indexed bins: entry i is the equalised level of the value of bin i itself.
  const double origin = hv2cov::value_bin_origin(sample_type);
  l->by_value = !std::isnan(origin);
  l->bin_offset = l->by_value ? -origin : 0.0;
  l->table[0] = 0;
  for (int i = 1; i <= 254; i++) {
    // No samples in bins 1 to 255: the table is the identity.
    if (total <= 0) {
      l->table[i] = static_cast<unsigned char>(i);
      continue;
    }
    double sum = 0;
    for (int k = 1; k <= i; k++) sum += b->histogram[k] / total;
    // The level follows the share of samples up to bin i: 100 of 200 samples give 254 * 0.5 + 0.5,
    // so level 127.
    l->table[i] = low_byte(254.0 * sum + 0.5);
  }
  l->table[255] = 255;
  return l;
}

// A band that lies within 0 to 255 keeps its values: minimum 0 and step 1.0 make hv2_lookup_gray
// pass them through. Other bands are spread linearly from their minimum to their maximum.
hv2_band_lookup *linear_lookup(const hv2_band_statistics *b) {
  hv2_band_lookup *l = new_lookup(HV2_CONTRAST_ENHANCEMENT_NONE);
  if (l == nullptr) return nullptr;
  if (b->min >= 0 && b->max <= 255) {
    l->minimum = 0;
    l->maximum = 255;
    l->step = 1.0;
  } else {
    l->minimum = b->min;
    l->maximum = b->max;
    l->step = (b->max - b->min) / 254.0;
  }
  return l;
}

// with_none tells the two attempts of the builders apart. For a band's own enhancement NONE yields
// null, so the general one is tried; there NONE yields the linear lookup.
hv2_band_lookup *by_code(unsigned char code, double gamma, const hv2_band_statistics *b, unsigned char sample_type,
                         bool with_none) {
  switch (code) {
    case HV2_CONTRAST_ENHANCEMENT_NORMALIZE: return normalize_lookup(b, sample_type);
    case HV2_CONTRAST_ENHANCEMENT_GAMMA: return gamma_lookup(b, gamma);
    case HV2_CONTRAST_ENHANCEMENT_HISTOGRAM: return histogram_lookup(b, sample_type);
    case HV2_CONTRAST_ENHANCEMENT_NONE: return with_none ? linear_lookup(b) : nullptr;
    default: return nullptr;
  }
}

// The bin index of a value: clamped to 0..255; a step of 0 (minimum equal to maximum) and NaN
// give bin 0.
int bin_of(double x, double minimum, double step) {
  // Negated comparisons here and below also catch NaN.
  if (!(step > 0)) return 0;
  const double q = (x - minimum) / step;
  if (!(q >= 0)) return 0;
  // The maximum itself has a quotient of 256 and belongs to the last bin.
  if (q > 255) return 255;
  return static_cast<int>(q);
}

// Turns the colour map's points into ranges attached to the bins. After a failure the lookup may
// hold only some of them, and the caller has to destroy it.
bool color_map_lookup(const hv2_raster_symbolizer *sym, const hv2_band_statistics *b, hv2_band_lookup *l) {
  int categorized = 0, count = 0;
  hv2_has_symbolizer_color_map_categorized(sym, &categorized);
  if (hv2_get_symbolizer_color_map_count(sym, &count) != 0) return false;
  auto *bins = static_cast<hv2_color_map_bins *>(std::calloc(1, sizeof(hv2_color_map_bins)));
  if (bins == nullptr) return false;
  // Attached at once, so that destroying the lookup after a later failure also frees the bins and
  // the ranges added so far.
  l->color_map = bins;
  l->minimum = b->min;
  l->maximum = b->max;
  l->step = (b->max - b->min) / 256.0;
  bins->interpolate = categorized ? 0 : 1;
  hv2_get_symbolizer_color_map_fallback(sym, &bins->fallback[0], &bins->fallback[1], &bins->fallback[2]);
  struct Point {
    double v;
    unsigned char c[3];
  };
  std::vector<Point> pts(static_cast<size_t>(count));
  for (int i = 0; i < count; i++)
    if (hv2_get_symbolizer_color_map_entry(sym, i, &pts[i].v, &pts[i].c[0], &pts[i].c[1], &pts[i].c[2]) != 0)
      return false;
  auto attach = [&](double low, double high, const unsigned char *start, const unsigned char *end) {
    hv2_color_map_range r{};
    r.low = low;
    r.high = high;
    std::memcpy(r.start, start, 3);
    std::memcpy(r.end, end, 3);
    for (int i = 0; i < 256; i++) {
      bool touches;
      if (l->step > 0) {
        const double lo = l->minimum + i * l->step, hi = l->minimum + (i + 1) * l->step;
        // A bin takes a range when its lower or upper edge lies in the range, or when the range
        // starts inside the bin, which catches ranges narrower than a bin. With minimum 0 and step
        // 2, the range from 5 to 9 goes to bins 2, 3 and 4.
        touches = (lo >= low && lo < high) || (hi >= low && hi < high) || (low >= lo && low < hi);
      } else {
        touches = i == 0;  // one value range: every range is searched in bin 0
      }
      if (touches && hv2_add_color_map_range(bins, i, &r) != 0) return false;
    }
    return true;
  };
  if (categorized) {
    // No thresholds leave every list empty, so each value gets the fallback colour.
    if (count == 0) return true;
    unsigned char base[3] = {0, 0, 0};
    hv2_get_symbolizer_color_map_base(sym, &base[0], &base[1], &base[2]);
    // Values below the first threshold take the base colour; from a threshold on, its own colour
    // holds until the next. With thresholds 10 and 20, a value of 15 has the colour of 10, and 20
    // already has its own.
    if (!attach(-kHuge, pts[0].v, base, base)) return false;
    for (int k = 1; k < count; k++)
      if (!attach(pts[k - 1].v, pts[k].v, pts[k - 1].c, pts[k - 1].c)) return false;
    return attach(pts[count - 1].v, kHuge, pts[count - 1].c, pts[count - 1].c);
  }
  // Neighbouring points form one blended range each. Values below the first point, or at or above
  // the last, lie in no range.
  for (int k = 1; k < count; k++)
    if (!attach(pts[k - 1].v, pts[k].v, pts[k - 1].c, pts[k].c)) return false;
  return true;
}

}  // namespace

extern "C" {

// Finds the range left after cutting 2 % of the histogram's samples at each end, and its step in
// 254 parts. b and the three outputs must not be null. Without a histogram both loops are skipped
// and the band's own minimum and maximum stand.
void hv2_normalize_band_range(const hv2_band_statistics *b, unsigned char sample_type, double *minimum, double *maximum,
                              double *step) {
  const int n = b->histogram != nullptr ? b->num_histogram_bins : 0;
  double total = 0;
  for (int i = 0; i < n; i++) total += b->histogram[i];
  const double cut = (total / 100.0) * 2.0;
  // The value a bin index stands for: the bin's own value where 8-bit bands are binned by value,
  // else the index in steps of (max - min) / 254 from the minimum, so that index 255 lies
  // slightly above the maximum.
  const double origin = hv2cov::value_bin_origin(sample_type);
  const bool by_value = !std::isnan(origin) && n == 256;
  const double unit = by_value ? 1.0 : (b->max - b->min) / 254.0;
  const double base = by_value ? origin : b->min;
  double lower = b->min, upper = b->max;  // when no bin meets the cut
  double s = 0;
  for (int i = 0; i < n; i++) {
    // s holds the samples of the bins before i, as the test precedes the addition. With 1000
    // samples the cut is 20, and 5 samples in each of bins 0 to 3 put the lower end at bin 4.
    if (s >= cut) {
      lower = i * unit + base;
      break;
    }
    s += b->histogram[i];
  }
  s = total;
  for (int k = n - 1; k >= 0; k--) {
    // Here s counts the samples of bins 0 to k, so the upper end is the highest bin with at least
    // the cut above it: 5 samples in each of bins 252 to 255 give bin 251.
    if (total - cut >= s) {
      upper = k * unit + base;
      break;
    }
    s -= b->histogram[k];
  }
  *minimum = lower;
  *maximum = upper;
  *step = (upper - lower) / 254.0;
}

// Appends a copy of the range to one bin's list and leaves the argument with the caller. The order
// of attachment is kept, and hv2_lookup_color takes the first range that matches.
int hv2_add_color_map_range(hv2_color_map_bins *bins, int bin, const hv2_color_map_range *range) {
  if (bins == nullptr || range == nullptr || bin < 0 || bin > 255) return -1;
  auto *copy = static_cast<hv2_color_map_range *>(std::malloc(sizeof(hv2_color_map_range)));
  if (copy == nullptr) return -1;
  *copy = *range;
  // The copied link belongs to the caller's range and must not enter this list.
  copy->next = nullptr;
  if (bins->last[bin] != nullptr)
    bins->last[bin]->next = copy;
  else
    bins->first[bin] = copy;
  bins->last[bin] = copy;
  return 0;
}

void hv2_destroy_band_lookup(hv2_band_lookup *lookup) {
  if (lookup == nullptr) return;
  if (lookup->color_map != nullptr) {
    for (int i = 0; i < 256; i++) {
      hv2_color_map_range *r = lookup->color_map->first[i];
      while (r != nullptr) {
        // Read before the node is freed.
        hv2_color_map_range *next = r->next;
        std::free(r);
        r = next;
      }
    }
    std::free(lookup->color_map);
  }
  std::free(lookup);
}

// Builds the lookup for one band, owned by the caller, or returns null. A colour map has
// precedence over contrast enhancements, and when it cannot be built no enhancement is tried in
// its place.
hv2_band_lookup *hv2_build_mono_band_lookup(const hv2_raster_symbolizer *sym, const hv2_raster_statistics *stats,
                                            unsigned char band) {
  const hv2_band_statistics *b = band_of(stats, band);
  if (sym == nullptr || b == nullptr) return nullptr;
  int categorized = 0, interpolated = 0;
  hv2_has_symbolizer_color_map_categorized(sym, &categorized);
  hv2_has_symbolizer_color_map_interpolated(sym, &interpolated);
  if (categorized || interpolated) {
    hv2_band_lookup *l = new_lookup(HV2_CONTRAST_ENHANCEMENT_NONE);
    if (l == nullptr) return nullptr;
    if (!color_map_lookup(sym, b, l)) {
      hv2_destroy_band_lookup(l);
      return nullptr;
    }
    return l;
  }
  int mono = 0;
  unsigned char code = 0;
  double gamma = 1.0;
  hv2_band_lookup *l = nullptr;
  if (hv2_get_symbolizer_gray_band_contrast_enhancement(sym, &code, &gamma) == 0 &&
      hv2_is_symbolizer_mono_band(sym, &mono) == 0)
    l = by_code(code, gamma, b, stats->sample_type, false);
  if (l == nullptr && hv2_get_symbolizer_contrast_enhancement(sym, &code, &gamma) == 0)
    l = by_code(code, gamma, b, stats->sample_type, true);
  return l;
}

// Builds three independent lookups, each from its channel's enhancement or else from the general
// one. Any slot may end up null while others are set, so the caller checks all three and destroys
// those it got.
void hv2_build_triple_band_lookups(const hv2_raster_symbolizer *sym, const hv2_raster_statistics *stats,
                                   unsigned char red_band, unsigned char green_band, unsigned char blue_band,
                                   hv2_band_lookup **red, hv2_band_lookup **green, hv2_band_lookup **blue) {
  hv2_band_lookup **slots[3] = {red, green, blue};
  const unsigned char bands[3] = {red_band, green_band, blue_band};
  // Cleared before the arguments are checked, so an early return leaves no stale pointers.
  for (auto *s : slots)
    if (s != nullptr) *s = nullptr;
  if (sym == nullptr || red == nullptr || green == nullptr || blue == nullptr) return;
  int (*channel[3])(const hv2_raster_symbolizer *, unsigned char *,
                    double *) = {hv2_get_symbolizer_red_band_contrast_enhancement,
                                 hv2_get_symbolizer_green_band_contrast_enhancement,
                                 hv2_get_symbolizer_blue_band_contrast_enhancement};
  for (int i = 0; i < 3; i++) {
    const hv2_band_statistics *b = band_of(stats, bands[i]);
    if (b == nullptr) continue;
    unsigned char code = 0;
    double gamma = 1.0;
    if (channel[i](sym, &code, &gamma) == 0) *slots[i] = by_code(code, gamma, b, stats->sample_type, false);
    if (*slots[i] == nullptr && hv2_get_symbolizer_contrast_enhancement(sym, &code, &gamma) == 0)
      *slots[i] = by_code(code, gamma, b, stats->sample_type, true);
  }
}

// Writes one gray byte and returns the position after it, so calls can be chained along a pixel.
unsigned char *hv2_lookup_gray(double x, unsigned char *out, const hv2_band_lookup *l) {
  switch (l->method) {
    case HV2_CONTRAST_ENHANCEMENT_GAMMA:
    case HV2_CONTRAST_ENHANCEMENT_HISTOGRAM:
      // The end tests come before any division by step: when minimum equals maximum the step is 0,
      // and every number is caught by one of them.
      if (std::isnan(x) || x <= l->minimum)
        *out = l->table[0];
      else if (x >= l->maximum)
        *out = l->table[255];
      else if (l->by_value)
        *out = l->table[low_byte(x + l->bin_offset)];
      else
        *out = l->table[low_byte((x - l->minimum) / l->step + 1)];
      break;
    default:
      // A normalized range 254 wide also has a step of 1.0, but it still needs the clamping at its
      // ends, so it is kept out of this shortcut.
      if (l->method != HV2_CONTRAST_ENHANCEMENT_NORMALIZE && l->step == 1.0) {
        *out = low_byte(x - l->minimum);
        break;
      }
      if (std::isnan(x) || x <= l->minimum)
        *out = 0;
      else if (x >= l->maximum)
        *out = 255;
      else
        *out = low_byte((x - l->minimum) / l->step + 1);
  }
  return out + 1;
}

// Writes three bytes and returns the position after them; the lookup must have a colour map.
unsigned char *hv2_lookup_color(double x, unsigned char *out, const hv2_band_lookup *l) {
  const hv2_color_map_bins *bins = l->color_map;
  const int bin = bin_of(x, l->minimum, l->step);
  for (const hv2_color_map_range *r = bins->first[bin]; r != nullptr; r = r->next) {
    // The list also holds ranges that merely touch the bin, so each is checked against the value
    // itself. NaN fails for all of them and gets the fallback colour.
    if (!(r->low <= x && x < r->high)) continue;
    if (bins->interpolate == 0) {
      std::memcpy(out, r->start, 3);
    } else {
      // The match guarantees that high exceeds low, so the division is defined and t stays between
      // 0 and 1.
      const double t = (x - r->low) / (r->high - r->low);
      for (int c = 0; c < 3; c++) {
        // Signed, because a channel may fall: from 200 to 100 at t = 0.25 gives 175.
        const int diff = static_cast<int>(r->end[c]) - static_cast<int>(r->start[c]);
        out[c] = low_byte(diff * t + r->start[c]);
      }
    }
    return out + 3;
  }
  std::memcpy(out, bins->fallback, 3);
  return out + 3;
}

// Defines one reader per sample type, all with the same signature so that a caller can choose one
// by function pointer. The sample is copied with memcpy because the pixel may not be aligned for
// its type. band must lie within the pixel, and out needs room for three bytes when the lookup has
// a colour map.
#define HV2_LOOKUP_BAND(name, type) \
  unsigned char *name(const void *pixel, unsigned char *out, unsigned char band, const hv2_band_lookup *l) { \
    type v; \
    std::memcpy(&v, static_cast<const unsigned char *>(pixel) + band * sizeof(type), sizeof(type)); \
    const double x = static_cast<double>(v); \
    return l->color_map != nullptr ? hv2_lookup_color(x, out, l) : hv2_lookup_gray(x, out, l); \
  }
HV2_LOOKUP_BAND(hv2_lookup_band_int8, int8_t)
HV2_LOOKUP_BAND(hv2_lookup_band_uint8, uint8_t)
HV2_LOOKUP_BAND(hv2_lookup_band_int16, int16_t)
HV2_LOOKUP_BAND(hv2_lookup_band_uint16, uint16_t)
HV2_LOOKUP_BAND(hv2_lookup_band_int32, int32_t)
HV2_LOOKUP_BAND(hv2_lookup_band_uint32, uint32_t)
HV2_LOOKUP_BAND(hv2_lookup_band_float, float)
HV2_LOOKUP_BAND(hv2_lookup_band_double, double)
#undef HV2_LOOKUP_BAND

int hv2_get_band_lookup(const hv2_band_lookup *l, unsigned char *method, double *minimum, double *maximum, double *step,
                        const unsigned char **table, int *has_color_map) {
  // Each output may be null when it is not wanted. The table pointer refers into the lookup and is
  // valid only as long as the lookup lives.
  if (l == nullptr) return -1;
  if (method) *method = l->method;
  if (minimum) *minimum = l->minimum;
  if (maximum) *maximum = l->maximum;
  if (step) *step = l->step;
  if (table) *table = l->table;
  if (has_color_map) *has_color_map = l->color_map != nullptr;
  return 0;
}

}  // extern "C"
