// The raster object: creation checks, accessors and georeferencing.
#include <cstdlib>

#include "halvane/raster/raster_internal.h"

extern "C" {

// Creates, checks, georeferences and releases raster objects that own their pixel buffer, mask,
// palette and no-data pixel. Creation validates types, dimensions, buffer sizes and sample values
// before it allocates, and the accessors rely on those checks afterwards. A srid of -1 marks a
// raster without a georeference, which changes what the extent and resolution getters answer. The
// georeference setters differ only in their anchor point and all store through one helper. Buffers
// handed over must come from malloc, since they are released with free.
void hv2_free(void *buffer) { std::free(buffer); }

// Works in 64 bits so that the product cannot overflow. Only the low 16 bits of each dimension
// count, so callers must keep both at 65535 or less. For example, 300 by 200 with three 2-byte
// bands gives 360000. An invalid sample type gives 0.
uint64_t hv2_raster_buffer_size(unsigned int width, unsigned int height, unsigned char sample_type,
                                unsigned char num_bands) {
  return static_cast<uint64_t>(width & 0xFFFFu) * static_cast<uint64_t>(height & 0xFFFFu) *
         static_cast<uint64_t>(hv2_sample_bytes(sample_type)) * static_cast<uint64_t>(num_bands);
}

// The limit is exclusive, so a limit of 4 admits the values 0 to 3. An empty range passes.
static bool values_below(const unsigned char *pixels, uint64_t size, unsigned int limit) {
  for (uint64_t i = 0; i < size; i++)
    if (pixels[i] >= limit) return false;
  return true;
}

hv2_raster *hv2_adopt_raster(unsigned int width, unsigned int height, unsigned char sample_type,
                             unsigned char pixel_type, unsigned char num_bands, unsigned char *pixels, int pixels_size,
                             hv2_palette *palette, unsigned char *mask, int mask_size, hv2_pixel *no_data) {
  hv2_raster *raster = hv2_create_raster(width, height, sample_type, pixel_type, num_bands, pixels, pixels_size,
                                         palette, mask, mask_size, no_data);
  // hv2_create_raster frees nothing when it refuses, so releasing the arguments here happens
  // exactly once. Either way the caller must not use or free them after this call.
  if (raster == nullptr) {
    std::free(pixels);
    std::free(mask);
    hv2_destroy_palette(palette);
    hv2_destroy_pixel(no_data);
  }
  return raster;
}

// Takes the pointers over without copying, and only on success. When null is returned, the pixels,
// mask, palette and no-data pixel all stay with the caller; use hv2_adopt_raster to have them
// released instead.
hv2_raster *hv2_create_raster(unsigned int width, unsigned int height, unsigned char sample_type,
                              unsigned char pixel_type, unsigned char num_bands, unsigned char *pixels, int pixels_size,
                              hv2_palette *palette, unsigned char *mask, int mask_size, hv2_pixel *no_data) {
  if (!hv2_is_valid_sample_type(sample_type) || !hv2_is_valid_pixel_type(pixel_type) ||
      !hv2_is_valid_raster_type(sample_type, pixel_type, num_bands))
    return nullptr;
  // Must come before the size computation, which keeps 16 bits per dimension: a width of 65536
  // would count as 0 there.
  if (width == 0 || height == 0 || width > 65535 || height > 65535) return nullptr;
  const uint64_t size = hv2_raster_buffer_size(width, height, sample_type, num_bands);
  // The negative test precedes the cast, which would turn -1 into a huge unsigned number.
  // Requiring an exact match also guarantees that the buffer size fits in an int.
  if (pixels == nullptr || pixels_size < 0 || static_cast<uint64_t>(pixels_size) != size) return nullptr;
  // A palette is required for palette rasters and refused for every other pixel type.
  if ((pixel_type == HV2_PIXEL_PALETTE) != (palette != nullptr)) return nullptr;
  if (!hv2_is_pixel_compatible(no_data, sample_type, pixel_type, num_bands)) return nullptr;
  const uint64_t area = static_cast<uint64_t>(width) * height;
  if (mask != nullptr) {
    if (mask_size < 0 || static_cast<uint64_t>(mask_size) != area) return nullptr;
    // Mask bytes may only be 0 or 1, one byte per pixel whatever the band count.
    if (!values_below(mask, area, 2)) return nullptr;
  }
  // Palette, 1-, 2- and 4-bit rasters have one byte per pixel, so each byte is one value.
  if (palette != nullptr && !values_below(pixels, size, palette->num_entries)) return nullptr;
  if (sample_type == HV2_SAMPLE_1_BIT && !values_below(pixels, size, 2)) return nullptr;
  if (sample_type == HV2_SAMPLE_2_BIT && !values_below(pixels, size, 4)) return nullptr;
  if (sample_type == HV2_SAMPLE_4_BIT && !values_below(pixels, size, 16)) return nullptr;

  auto *raster = static_cast<hv2_raster *>(std::malloc(sizeof(hv2_raster)));
  if (raster == nullptr) return nullptr;
  raster->sample_type = sample_type;
  raster->pixel_type = pixel_type;
  raster->num_bands = num_bands;
  raster->width = width;
  raster->height = height;
  raster->minx = 0.0;
  raster->miny = 0.0;
  // Until a georeference is set, the extent is in pixels: a 640 by 480 raster spans 0 to 640 and 0
  // to 480.
  raster->maxx = width;
  raster->maxy = height;
  raster->srid = -1;
  raster->horz_res = 1.0;
  raster->vert_res = 1.0;
  raster->pixels = pixels;
  raster->mask = mask;
  raster->palette = palette;
  raster->no_data = no_data;
  return raster;
}

void hv2_destroy_raster(hv2_raster *raster) {
  if (raster == nullptr) return;
  std::free(raster->pixels);
  std::free(raster->mask);
  hv2_destroy_palette(raster->palette);
  hv2_destroy_pixel(raster->no_data);
  std::free(raster);
}

// Ownership of the new pixel passes to the raster only when 0 is returned. An incompatible pixel
// leaves the raster's current one in place and stays with the caller.
int hv2_set_raster_no_data(hv2_raster *raster, hv2_pixel *no_data) {
  if (raster == nullptr) return -1;
  if (!hv2_is_pixel_compatible(no_data, raster->sample_type, raster->pixel_type, raster->num_bands)) return -1;
  // Setting the pixel the raster already holds must do nothing; otherwise it would be destroyed
  // and then stored again as a dangling pointer.
  if (raster->no_data != no_data) {
    hv2_destroy_pixel(raster->no_data);
    raster->no_data = no_data;
  }
  return 0;
}

hv2_pixel *hv2_get_raster_no_data(const hv2_raster *raster) { return raster ? raster->no_data : nullptr; }

hv2_palette *hv2_get_raster_palette(const hv2_raster *raster) { return raster ? raster->palette : nullptr; }

int hv2_get_raster_type(const hv2_raster *raster, unsigned char *sample_type, unsigned char *pixel_type,
                        unsigned char *num_bands) {
  if (raster == nullptr) return -1;
  if (sample_type) *sample_type = raster->sample_type;
  if (pixel_type) *pixel_type = raster->pixel_type;
  if (num_bands) *num_bands = raster->num_bands;
  return 0;
}

int hv2_get_raster_size(const hv2_raster *raster, unsigned int *width, unsigned int *height) {
  if (raster == nullptr) return -1;
  if (width) *width = raster->width;
  if (height) *height = raster->height;
  return 0;
}

int hv2_get_raster_srid(const hv2_raster *raster, int *srid) {
  if (raster == nullptr) return -1;
  if (srid) *srid = raster->srid;
  return 0;
}

int hv2_get_raster_extent(const hv2_raster *raster, double *minx, double *miny, double *maxx, double *maxy) {
  if (raster == nullptr) return -1;
  // Without a georeference the stored bounds are ignored and the pixel extent is returned, so this
  // getter succeeds in both states.
  const bool georef = raster->srid != -1;
  if (minx) *minx = georef ? raster->minx : 0.0;
  if (miny) *miny = georef ? raster->miny : 0.0;
  if (maxx) *maxx = georef ? raster->maxx : raster->width;
  if (maxy) *maxy = georef ? raster->maxy : raster->height;
  return 0;
}

int hv2_get_raster_resolution(const hv2_raster *raster, double *horz_res, double *vert_res) {
  // Unlike the extent getter, this one fails for a raster without a georeference and leaves the
  // outputs unwritten.
  if (raster == nullptr || raster->srid == -1) return -1;
  if (horz_res) *horz_res = raster->horz_res;
  if (vert_res) *vert_res = raster->vert_res;
  return 0;
}

// The buffer is still the raster's and must not be freed by the caller. The size is recomputed
// from the type and dimensions, and matches the length checked at creation.
const unsigned char *hv2_get_raster_pixels(const hv2_raster *raster, int *pixels_size) {
  if (raster == nullptr) return nullptr;
  if (pixels_size)
    *pixels_size =
        static_cast<int>(hv2_raster_buffer_size(raster->width, raster->height, raster->sample_type, raster->num_bands));
  return raster->pixels;
}

const unsigned char *hv2_get_raster_mask(const hv2_raster *raster, int *mask_size) {
  if (raster == nullptr) return nullptr;
  // A raster without a mask gives a null pointer and size 0.
  if (mask_size) *mask_size = raster->mask ? static_cast<int>(raster->width * raster->height) : 0;
  return raster->mask;
}

// Writes all the georeference fields together so that the bounds and resolutions stay in step. It
// returns 0 so that the setters can pass its result straight on.
static int store_georeference(hv2_raster *raster, int srid, double hr, double vr, double minx, double miny, double maxx,
                              double maxy) {
  raster->srid = srid;
  raster->horz_res = hr;
  raster->vert_res = vr;
  raster->minx = minx;
  raster->miny = miny;
  raster->maxx = maxx;
  raster->maxy = maxy;
  return 0;
}

int hv2_set_raster_georeference_center(hv2_raster *raster, int srid, double horz_res, double vert_res, double x,
                                       double y) {
  if (raster == nullptr) return -1;
  // Half the ground size goes to each side of the centre: 100 pixels at 0.5 make 50 units, so x =
  // 10 gives bounds of -15 and 35.
  const double hw = raster->width * horz_res / 2.0;
  const double hh = raster->height * vert_res / 2.0;
  return store_georeference(raster, srid, horz_res, vert_res, x - hw, y - hh, x + hw, y + hh);
}

int hv2_set_raster_georeference_upper_left(hv2_raster *raster, int srid, double horz_res, double vert_res, double x,
                                           double y) {
  if (raster == nullptr) return -1;
  // The y axis grows upwards, so the given y becomes maxy and the height is subtracted: y = 1000
  // with 200 rows at 2.0 gives miny 600.
  return store_georeference(raster, srid, horz_res, vert_res, x, y - raster->height * vert_res,
                            x + raster->width * horz_res, y);
}

int hv2_set_raster_georeference_upper_right(hv2_raster *raster, int srid, double horz_res, double vert_res, double x,
                                            double y) {
  if (raster == nullptr) return -1;
  return store_georeference(raster, srid, horz_res, vert_res, x - raster->width * horz_res,
                            y - raster->height * vert_res, x, y);
}

int hv2_set_raster_georeference_lower_left(hv2_raster *raster, int srid, double horz_res, double vert_res, double x,
                                           double y) {
  if (raster == nullptr) return -1;
  return store_georeference(raster, srid, horz_res, vert_res, x, y, x + raster->width * horz_res,
                            y + raster->height * vert_res);
}

int hv2_set_raster_georeference_lower_right(hv2_raster *raster, int srid, double horz_res, double vert_res, double x,
                                            double y) {
  if (raster == nullptr) return -1;
  // The given corner supplies maxx and miny; the opposite edges follow by going left by the ground
  // width and up by the ground height.
  return store_georeference(raster, srid, horz_res, vert_res, x - raster->width * horz_res, y, x,
                            y + raster->height * vert_res);
}

int hv2_set_raster_georeference_frame(hv2_raster *raster, int srid, double minx, double miny, double maxx,
                                      double maxy) {
  if (raster == nullptr) return -1;
  // Written as negated comparisons so that NaN bounds are refused along with empty or reversed
  // ones.
  if (!(minx < maxx) || !(miny < maxy)) return -1;
  // Here the resolution is derived from the bounds: a frame 1000 units wide over 500 pixels gives
  // 2.0. The divisors cannot be zero, because creation refuses zero dimensions.
  return store_georeference(raster, srid, (maxx - minx) / raster->width, (maxy - miny) / raster->height, minx, miny,
                            maxx, maxy);
}

}  // extern "C"
