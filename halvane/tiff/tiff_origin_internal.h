// Private layout of a TIFF origin, shared by its opening and its region readers.
#ifndef HALVANE_RASTER_TIFF_ORIGIN_INTERNAL_H
#define HALVANE_RASTER_TIFF_ORIGIN_INTERNAL_H

#include <tiffio.h>

#include <cstdint>
#include <vector>

#include "halvane/tiff/tiff.h"

struct hv2_tiff_origin_palette {
  uint16_t count = 0;
  unsigned char red[256] = {}, green[256] = {}, blue[256] = {};
};

// The last band of whole image rows read for a region narrower than the image: the following
// regions of the same rows and pixel layout are cut from it instead of reading the file again.
// Also the handle that reads scanlines in order, kept from one region to the next below it.
struct hv2_tiff_origin_band {
  bool valid = false;
  uint32_t r0 = 0, rows = 0;
  unsigned char sample = 0, pixel = 0, bands = 0, conversion = 0;
  std::vector<unsigned char> palette;  // the entries (red, green, blue) the band's indexes were found in
  bool has_palette = false;
  std::vector<unsigned char> pixels;  // rows x image width pixels of the region's layout
  TIFF *scanlines = nullptr;          // opened on the file, next row to read in next_row
  uint32_t next_row = 0;
};

struct hv2_tiff_origin {
  char *path = nullptr;
  char *worldfile_path = nullptr;
  int is_geotiff = 0;
  TIFF *tiff = nullptr;
  int is_tiled = 0;
  uint32_t width = 0, height = 0;
  uint32_t tile_width = 0, tile_height = 0;
  uint32_t rows_per_strip = 0;
  uint16_t bits_per_sample = 0, samples_per_pixel = 1, photometric = 0, compression = 0;
  uint16_t sample_format = 1, planar_config = 1, orientation = 1;
  hv2_tiff_origin_palette palette;
  hv2_tiff_origin_palette tile_palette;
  int is_georeferenced = 0;
  int srid = -1;
  double horz_res = 0, vert_res = 0;
  char *srs_name = nullptr, *proj4text = nullptr;
  double minx = 0, miny = 0, maxx = 0, maxy = 0;
  unsigned char forced_sample = HV2_SAMPLE_UNKNOWN, forced_pixel = HV2_PIXEL_UNKNOWN, forced_bands = 0;
  unsigned char conversion = 0;
  mutable hv2_tiff_origin_band band;
};

namespace halvane::tiff {

// The sample type a DATAGRID conversion code reads from and converts to; false for codes
// outside 8 ... 63.
bool sample_conversion_types(unsigned char code, unsigned char *from, unsigned char *to);
unsigned char sample_conversion_code(unsigned char from, unsigned char to);

// hv2_read_tiff_origin_region without its report: a failure leaves its reason in last_reason().
int read_origin_region(const hv2_tiff_origin *o, unsigned int cols, unsigned int rows, unsigned char sample_type,
                       unsigned char pixel_type, unsigned char num_bands, unsigned int start_row,
                       unsigned int start_col, unsigned char **buffer, int *buffer_size, const hv2_palette *palette);

}  // namespace halvane::tiff

#endif
