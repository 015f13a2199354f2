// Single pixel values: no-data and background values, and single-pixel raster access.
#include <cstdlib>
#include <cstring>

#include "halvane/raster/raster_internal.h"

namespace {

// Holds single pixel values apart from any raster, and moves them into and out of raster buffers.
// Each band has one 64-bit slot, and the sample's own bytes sit at the start of that slot whatever
// its type. The typed getters and setters all go through get_sample and set_sample, which refuse a
// pixel of another sample type or a band out of range. For raster access, a pixel from
// hv2_create_raster_pixel already has the matching layout, which hv2_get_raster_pixel and
// hv2_set_raster_pixel insist on. Pixels are heap objects released with hv2_destroy_pixel.
hv2_pixel *alloc_pixel(unsigned char sample_type, unsigned char pixel_type, unsigned char num_bands) {
  auto *pixel = static_cast<hv2_pixel *>(std::malloc(sizeof(hv2_pixel)));
  if (pixel == nullptr) return nullptr;
  pixel->samples = static_cast<uint64_t *>(std::calloc(num_bands, sizeof(uint64_t)));
  if (pixel->samples == nullptr) {
    std::free(pixel);
    return nullptr;
  }
  pixel->sample_type = sample_type;
  pixel->pixel_type = pixel_type;
  pixel->num_bands = num_bands;
  pixel->is_transparent = 0;
  return pixel;
}

// memcpy reads the slot as another type without breaking the aliasing rules that a pointer cast
// would violate. T has to be the C type belonging to the pixel's sample type, which get_sample
// checks through its tag.
template <typename T>
T read_slot(const hv2_pixel *pixel, unsigned band) {
  T value;
  std::memcpy(&value, &pixel->samples[band], sizeof(T));
  return value;
}

// Overwrites only the first sizeof(T) bytes of the slot; the rest keep what they held, which is
// zero in a fresh pixel.
template <typename T>
void write_slot(hv2_pixel *pixel, unsigned band, T value) {
  std::memcpy(&pixel->samples[band], &value, sizeof(T));
}

// There is no conversion between types: asking a UINT8 pixel for an INT8 sample returns -1. A null
// value pointer makes this a pure check of type and band.
template <typename T>
int get_sample(const hv2_pixel *pixel, unsigned char sample_type, unsigned band, T *value) {
  if (pixel == nullptr || pixel->sample_type != sample_type || band >= pixel->num_bands) return -1;
  if (value) *value = read_slot<T>(pixel, band);
  return 0;
}

template <typename T>
int set_sample(hv2_pixel *pixel, unsigned char sample_type, unsigned band, T value) {
  if (pixel == nullptr || pixel->sample_type != sample_type || band >= pixel->num_bands) return -1;
  write_slot<T>(pixel, band, value);
  return 0;
}

// Accepts null and answers false, so callers can test it first and then read num_bands in the same
// condition.
bool is_band_source(const hv2_pixel *pixel) {
  return pixel != nullptr && (pixel->sample_type == HV2_SAMPLE_UINT8 || pixel->sample_type == HV2_SAMPLE_UINT16) &&
         (pixel->pixel_type == HV2_PIXEL_RGB || pixel->pixel_type == HV2_PIXEL_MULTIBAND);
}

// Dereferences both arguments, so callers check them for null beforehand.
bool same_pixel_type(const hv2_raster *raster, const hv2_pixel *pixel) {
  return pixel->sample_type == raster->sample_type && pixel->pixel_type == raster->pixel_type &&
         pixel->num_bands == raster->num_bands;
}

}  // namespace

extern "C" {

// Checks the band count against the pixel type: RGB needs exactly 3, MULTIBAND at least 2, and the
// remaining types exactly 1. The new pixel has zero samples and is opaque.
hv2_pixel *hv2_create_pixel(unsigned char sample_type, unsigned char pixel_type, unsigned char num_bands) {
  if (!hv2_is_valid_sample_type(sample_type) || !hv2_is_valid_pixel_type(pixel_type)) return nullptr;
  if (pixel_type == HV2_PIXEL_RGB) {
    if (num_bands != 3) return nullptr;
  } else if (pixel_type == HV2_PIXEL_MULTIBAND) {
    if (num_bands < 2) return nullptr;
  } else if (num_bands != 1) {
    return nullptr;
  }
  return alloc_pixel(sample_type, pixel_type, num_bands);
}

hv2_pixel *hv2_clone_pixel(const hv2_pixel *pixel) {
  if (pixel == nullptr) return nullptr;
  hv2_pixel *copy = alloc_pixel(pixel->sample_type, pixel->pixel_type, pixel->num_bands);
  // Whole slots are copied, so the sample type does not matter here.
  if (copy != nullptr) std::memcpy(copy->samples, pixel->samples, sizeof(uint64_t) * pixel->num_bands);
  return copy;
}

// Builds an RGB pixel from three chosen bands of an RGB or MULTIBAND pixel with 8 or 16 bit
// unsigned samples. The same band may be named more than once; bands 2, 1, 0 reverse the order of
// an RGB pixel.
hv2_pixel *hv2_create_triple_band_pixel(const hv2_pixel *pixel, unsigned char red_band, unsigned char green_band,
                                        unsigned char blue_band) {
  if (!is_band_source(pixel) || red_band >= pixel->num_bands || green_band >= pixel->num_bands ||
      blue_band >= pixel->num_bands)
    return nullptr;
  hv2_pixel *out = alloc_pixel(pixel->sample_type, HV2_PIXEL_RGB, 3);
  if (out == nullptr) return nullptr;
  out->samples[0] = pixel->samples[red_band];
  out->samples[1] = pixel->samples[green_band];
  out->samples[2] = pixel->samples[blue_band];
  return out;
}

hv2_pixel *hv2_create_mono_band_pixel(const hv2_pixel *pixel, unsigned char band) {
  if (!is_band_source(pixel) || band >= pixel->num_bands) return nullptr;
  // is_band_source has left only UINT16 and UINT8, so a 16 bit band becomes a DATAGRID pixel and
  // an 8 bit one GRAYSCALE.
  const unsigned char type = pixel->sample_type == HV2_SAMPLE_UINT16 ? HV2_PIXEL_DATAGRID : HV2_PIXEL_GRAYSCALE;
  hv2_pixel *out = alloc_pixel(pixel->sample_type, type, 1);
  if (out == nullptr) return nullptr;
  out->samples[0] = pixel->samples[band];
  return out;
}

void hv2_destroy_pixel(hv2_pixel *pixel) {
  if (pixel == nullptr) return;
  std::free(pixel->samples);
  std::free(pixel);
}

int hv2_get_pixel_type(const hv2_pixel *pixel, unsigned char *sample_type, unsigned char *pixel_type,
                       unsigned char *num_bands) {
  if (pixel == nullptr) return -1;
  if (sample_type) *sample_type = pixel->sample_type;
  if (pixel_type) *pixel_type = pixel->pixel_type;
  if (num_bands) *num_bands = pixel->num_bands;
  return 0;
}

// Has three results: 1 for equal, 0 for different, -1 when a pixel is null or the layouts differ.
// Callers must test for 1, since -1 also counts as true.
int hv2_compare_pixels(const hv2_pixel *a, const hv2_pixel *b) {
  if (a == nullptr || b == nullptr || a->sample_type != b->sample_type || a->pixel_type != b->pixel_type ||
      a->num_bands != b->num_bands)
    return -1;
  const int width = hv2_sample_bytes(a->sample_type);
  for (unsigned band = 0; band < a->num_bands; band++) {
    bool equal;
    // Floating samples are compared as numbers, not bytes: 0.0 equals -0.0 although their bits
    // differ, and a NaN equals nothing, itself included.
    if (a->sample_type == HV2_SAMPLE_FLOAT)
      equal = read_slot<float>(a, band) == read_slot<float>(b, band);
    else if (a->sample_type == HV2_SAMPLE_DOUBLE)
      equal = read_slot<double>(a, band) == read_slot<double>(b, band);
    else
      equal = std::memcmp(&a->samples[band], &b->samples[band], static_cast<size_t>(width)) == 0;
    if (!equal) return 0;
  }
  // Pixels with equal samples still differ if just one of them is transparent.
  return a->is_transparent == b->is_transparent ? 1 : 0;
}

int hv2_get_pixel_sample_1bit(const hv2_pixel *pixel, unsigned char *value) {
  return get_sample(pixel, HV2_SAMPLE_1_BIT, 0, value);
}
int hv2_set_pixel_sample_1bit(hv2_pixel *pixel, unsigned char value) {
  // The sub-byte types travel in an unsigned char, so their range needs a check of its own: 0 to 1
  // here, 0 to 3 for 2 bits and 0 to 15 for 4 bits. A value out of range leaves the pixel
  // unchanged.
  if (value > 1) return -1;
  return set_sample(pixel, HV2_SAMPLE_1_BIT, 0, value);
}
int hv2_get_pixel_sample_2bit(const hv2_pixel *pixel, unsigned char *value) {
  return get_sample(pixel, HV2_SAMPLE_2_BIT, 0, value);
}
int hv2_set_pixel_sample_2bit(hv2_pixel *pixel, unsigned char value) {
  if (value > 3) return -1;
  return set_sample(pixel, HV2_SAMPLE_2_BIT, 0, value);
}
int hv2_get_pixel_sample_4bit(const hv2_pixel *pixel, unsigned char *value) {
  return get_sample(pixel, HV2_SAMPLE_4_BIT, 0, value);
}
int hv2_set_pixel_sample_4bit(hv2_pixel *pixel, unsigned char value) {
  if (value > 15) return -1;
  return set_sample(pixel, HV2_SAMPLE_4_BIT, 0, value);
}
int hv2_get_pixel_sample_int8(const hv2_pixel *pixel, signed char *value) {
  return get_sample(pixel, HV2_SAMPLE_INT8, 0, value);
}
int hv2_set_pixel_sample_int8(hv2_pixel *pixel, signed char value) {
  return set_sample(pixel, HV2_SAMPLE_INT8, 0, value);
}
// Only the UINT8 and UINT16 accessors take a band; those for the other sample types work on band
// 0.
int hv2_get_pixel_sample_uint8(const hv2_pixel *pixel, unsigned char band, unsigned char *value) {
  return get_sample(pixel, HV2_SAMPLE_UINT8, band, value);
}
int hv2_set_pixel_sample_uint8(hv2_pixel *pixel, unsigned char band, unsigned char value) {
  return set_sample(pixel, HV2_SAMPLE_UINT8, band, value);
}
int hv2_get_pixel_sample_int16(const hv2_pixel *pixel, short *value) {
  return get_sample(pixel, HV2_SAMPLE_INT16, 0, value);
}
int hv2_set_pixel_sample_int16(hv2_pixel *pixel, short value) { return set_sample(pixel, HV2_SAMPLE_INT16, 0, value); }
int hv2_get_pixel_sample_uint16(const hv2_pixel *pixel, unsigned char band, unsigned short *value) {
  return get_sample(pixel, HV2_SAMPLE_UINT16, band, value);
}
int hv2_set_pixel_sample_uint16(hv2_pixel *pixel, unsigned char band, unsigned short value) {
  return set_sample(pixel, HV2_SAMPLE_UINT16, band, value);
}
int hv2_get_pixel_sample_int32(const hv2_pixel *pixel, int *value) {
  return get_sample(pixel, HV2_SAMPLE_INT32, 0, value);
}
int hv2_set_pixel_sample_int32(hv2_pixel *pixel, int value) { return set_sample(pixel, HV2_SAMPLE_INT32, 0, value); }
int hv2_get_pixel_sample_uint32(const hv2_pixel *pixel, unsigned int *value) {
  return get_sample(pixel, HV2_SAMPLE_UINT32, 0, value);
}
int hv2_set_pixel_sample_uint32(hv2_pixel *pixel, unsigned int value) {
  return set_sample(pixel, HV2_SAMPLE_UINT32, 0, value);
}
int hv2_get_pixel_sample_float(const hv2_pixel *pixel, float *value) {
  return get_sample(pixel, HV2_SAMPLE_FLOAT, 0, value);
}
int hv2_set_pixel_sample_float(hv2_pixel *pixel, float value) { return set_sample(pixel, HV2_SAMPLE_FLOAT, 0, value); }
int hv2_get_pixel_sample_double(const hv2_pixel *pixel, double *value) {
  return get_sample(pixel, HV2_SAMPLE_DOUBLE, 0, value);
}
// A double fills the whole 64-bit slot, the widest sample a slot can hold.
int hv2_set_pixel_sample_double(hv2_pixel *pixel, double value) {
  return set_sample(pixel, HV2_SAMPLE_DOUBLE, 0, value);
}

int hv2_is_pixel_transparent(const hv2_pixel *pixel, int *is_transparent) {
  if (pixel == nullptr) return -1;
  // Reduces the stored flag to exactly 0 or 1.
  if (is_transparent) *is_transparent = pixel->is_transparent ? 1 : 0;
  return 0;
}

int hv2_is_pixel_opaque(const hv2_pixel *pixel, int *is_opaque) {
  if (pixel == nullptr) return -1;
  if (is_opaque) *is_opaque = pixel->is_transparent ? 0 : 1;
  return 0;
}

int hv2_set_pixel_transparent(hv2_pixel *pixel) {
  if (pixel == nullptr) return -1;
  pixel->is_transparent = 1;
  return 0;
}

int hv2_set_pixel_opaque(hv2_pixel *pixel) {
  if (pixel == nullptr) return -1;
  pixel->is_transparent = 0;
  return 0;
}

// Copies the layout from the raster, so the result passes same_pixel_type for that raster. The
// caller owns the pixel.
hv2_pixel *hv2_create_raster_pixel(const hv2_raster *raster) {
  if (raster == nullptr) return nullptr;
  return alloc_pixel(raster->sample_type, raster->pixel_type, raster->num_bands);
}

// Fills an existing pixel, so one pixel can serve a loop over many cells. The null checks come
// first in the condition because same_pixel_type and the size tests dereference both pointers.
int hv2_get_raster_pixel(const hv2_raster *raster, hv2_pixel *pixel, unsigned int row, unsigned int col) {
  if (raster == nullptr || pixel == nullptr || !same_pixel_type(raster, pixel) || row >= raster->height ||
      col >= raster->width)
    return -1;
  const size_t width = static_cast<size_t>(hv2_sample_bytes(raster->sample_type));
  // Widening row before the multiplication keeps it in size_t instead of unsigned int. In a raster
  // 10 wide, row 2 and column 3 give index 23.
  const size_t index = static_cast<size_t>(row) * raster->width + col;
  // Bands are interleaved by pixel: with 3 bands of 2 bytes, index 23 starts at byte 23 * 3 * 2 =
  // 138.
  const unsigned char *src = raster->pixels + index * raster->num_bands * width;
  for (unsigned band = 0; band < raster->num_bands; band++) {
    // Only width bytes are copied below, so the slot is cleared first to drop what an earlier use
    // left behind.
    pixel->samples[band] = 0;
    std::memcpy(&pixel->samples[band], src + band * width, width);
  }
  // The flag is worked out afresh: it starts opaque, then a zero in the mask or a match with the
  // no-data pixel makes it transparent.
  pixel->is_transparent = 0;
  if (raster->mask != nullptr && raster->mask[index] == 0) pixel->is_transparent = 1;
  // The test is for exactly 1, so a no-data pixel of another layout, which compares as -1, has no
  // effect.
  if (raster->no_data != nullptr && hv2_compare_pixels(pixel, raster->no_data) == 1) pixel->is_transparent = 1;
  return 0;
}

int hv2_set_raster_pixel(hv2_raster *raster, const hv2_pixel *pixel, unsigned int row, unsigned int col) {
  if (raster == nullptr || pixel == nullptr || !same_pixel_type(raster, pixel) || row >= raster->height ||
      col >= raster->width)
    return -1;
  // A palette raster accepts only indexes its palette has: with 4 entries, 3 is stored and 4 is
  // refused. The check precedes the write, so a refused pixel leaves the raster unchanged.
  if (raster->pixel_type == HV2_PIXEL_PALETTE) {
    const uint64_t value = pixel->samples[0] & 0xFFu;
    if (raster->palette == nullptr || value >= raster->palette->num_entries) return -1;
  }
  const size_t width = static_cast<size_t>(hv2_sample_bytes(raster->sample_type));
  const size_t index = static_cast<size_t>(row) * raster->width + col;
  unsigned char *dst = raster->pixels + index * raster->num_bands * width;
  // Mirrors the read in hv2_get_raster_pixel: the first width bytes of each slot go to that band's
  // place.
  for (unsigned band = 0; band < raster->num_bands; band++)
    std::memcpy(dst + band * width, &pixel->samples[band], width);
  // The mask has the opposite sense to the flag: 0 marks a transparent cell, 1 an opaque one. Only
  // a raster with a mask records the flag.
  if (raster->mask != nullptr) raster->mask[index] = pixel->is_transparent ? 0 : 1;
  return 0;
}

}  // extern "C"
