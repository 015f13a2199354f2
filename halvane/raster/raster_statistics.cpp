// Per-band statistics of rasters and coverages, with pooled variances of merged parts.
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "halvane/raster/raster_internal.h"

extern "C" {

// Keeps per-band statistics and reports them, including a variance pooled from separately measured
// parts. hv2_create_raster_statistics sets up the bands with their histograms,
// hv2_add_partial_variance appends parts to a band's linked list, and hv2_get_band_statistics
// derives variance and deviation on request. The statistics object owns the bands, histograms and
// list nodes, and hv2_destroy_raster_statistics frees them together.
hv2_raster_statistics *hv2_create_raster_statistics(unsigned char sample_type, unsigned char num_bands) {
  if (num_bands == 0) return nullptr;
  auto *stats = static_cast<hv2_raster_statistics *>(std::malloc(sizeof(hv2_raster_statistics)));
  if (stats == nullptr) return nullptr;
  stats->bands = static_cast<hv2_band_statistics *>(std::calloc(num_bands, sizeof(hv2_band_statistics)));
  if (stats->bands == nullptr) {
    std::free(stats);
    return nullptr;
  }
  stats->no_data = 0.0;
  stats->count = 0.0;
  stats->sample_type = sample_type;
  stats->num_bands = num_bands;
  // The sub-byte types get one bin per possible value; the others get 256 bins.
  unsigned short bins = 256;
  if (sample_type == HV2_SAMPLE_1_BIT)
    bins = 2;
  else if (sample_type == HV2_SAMPLE_2_BIT)
    bins = 4;
  else if (sample_type == HV2_SAMPLE_4_BIT)
    bins = 16;
  for (unsigned i = 0; i < num_bands; i++) {
    hv2_band_statistics *band = &stats->bands[i];
    // Inverted extremes, so that the first finite sample compared against them replaces both.
    band->min = DBL_MAX;
    band->max = -DBL_MAX;
    band->mean = 0.0;
    band->sum_sq_diff = 0.0;
    band->num_histogram_bins = bins;
    band->histogram = static_cast<double *>(std::calloc(bins, sizeof(double)));
    band->first = nullptr;
    band->last = nullptr;
    if (band->histogram == nullptr) {
      // Usable on a half-built object: calloc zeroed the bands, so those not reached yet have null
      // histograms and empty lists.
      hv2_destroy_raster_statistics(stats);
      return nullptr;
    }
  }
  return stats;
}

void hv2_destroy_raster_statistics(hv2_raster_statistics *stats) {
  if (stats == nullptr) return;
  for (unsigned i = 0; i < stats->num_bands; i++) {
    hv2_band_statistics *band = &stats->bands[i];
    std::free(band->histogram);
    hv2_partial_variance *node = band->first;
    while (node != nullptr) {
      // The link is read before its node is freed.
      hv2_partial_variance *next = node->next;
      std::free(node);
      node = next;
    }
  }
  std::free(stats->bands);
  std::free(stats);
}

// Appends at the tail through last, without walking the list. The count is kept with the variance
// because it becomes the weight in pooling.
int hv2_add_partial_variance(hv2_raster_statistics *stats, unsigned char band, double variance, double count) {
  if (stats == nullptr || band >= stats->num_bands) return -1;
  auto *node = static_cast<hv2_partial_variance *>(std::malloc(sizeof(hv2_partial_variance)));
  if (node == nullptr) return -1;
  node->variance = variance;
  node->count = count;
  node->next = nullptr;
  hv2_band_statistics *b = &stats->bands[band];
  // In an empty list the node becomes first as well as last.
  if (b->last == nullptr)
    b->first = node;
  else
    b->last->next = node;
  b->last = node;
  return 0;
}

int hv2_get_raster_statistics_summary(const hv2_raster_statistics *stats, double *no_data, double *count,
                                      unsigned char *sample_type, unsigned char *num_bands) {
  if (stats == nullptr) return -1;
  if (no_data) *no_data = stats->no_data;
  if (count) *count = stats->count;
  if (sample_type) *sample_type = stats->sample_type;
  if (num_bands) *num_bands = stats->num_bands;
  return 0;
}

int hv2_get_band_statistics(const hv2_raster_statistics *stats, unsigned char band, double *min, double *max,
                            double *mean, double *variance, double *standard_deviation) {
  if (stats == nullptr || band >= stats->num_bands) return -1;
  const hv2_band_statistics *b = &stats->bands[band];
  double var;
  // Once a band has parts, their pooled variance takes precedence over sum_sq_diff.
  if (b->first != nullptr) {
    double weighted = 0.0, total = 0.0, nodes = 0.0;
    for (const hv2_partial_variance *node = b->first; node != nullptr; node = node->next) {
      // Each part weighs count - 1, so a part with a single sample adds nothing to the sum.
      weighted += (node->count - 1.0) * node->variance;
      total += node->count;
      nodes += 1.0;
    }
    // Variance 4 over 3 samples and 10 over 5 give (2 * 4 + 4 * 10) / (8 - 2) = 8.
    var = weighted / (total - nodes);
  } else {
    // Sample variance, with the count shared by all bands: a sum of 10 over 6 samples gives 10 / 5
    // = 2.
    var = b->sum_sq_diff / (stats->count - 1.0);
  }
  if (min) *min = b->min;
  if (max) *max = b->max;
  if (mean) *mean = b->mean;
  if (variance) *variance = var;
  if (standard_deviation) *standard_deviation = std::sqrt(var);
  return 0;
}

}  // extern "C"
