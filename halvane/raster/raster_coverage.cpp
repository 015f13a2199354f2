// Coverage and section definitions: a raster type with its compression and tile size.
#include <cstdlib>
#include <cstring>

#include "halvane/compression/codec_table.h"
#include "halvane/raster/raster_internal.h"
#include "halvane/raster/text_copy.h"

namespace {

// Builds and releases two kinds of heap objects, coverages and sections, and answers queries about
// their stored settings. Both constructors test every argument before allocating, so a refused
// call returns null with nothing to undo. On success the new object takes over the pixel or raster
// passed in, and the matching destroy function frees it along with the copied name. The
// int-returning functions give -1 only for a null object and skip null output pointers. Tile sides
// must lie in 256 to 1024 and be multiples of 16, so 512 passes while 520 fails.
bool valid_tile_side(unsigned int side) { return side >= 256 && side <= 1024 && side % 16 == 0; }

}  // namespace

extern "C" {

// Ownership of no_data moves to the coverage only when a non-null pointer comes back. After a null
// return the caller still holds the pixel and has to release it. The name is copied, so the
// caller's string may go away afterwards.
hv2_coverage *hv2_create_coverage(const char *name, unsigned char sample_type, unsigned char pixel_type,
                                  unsigned char num_bands, unsigned char compression, int quality,
                                  unsigned int tile_width, unsigned int tile_height, hv2_pixel *no_data) {
  if (name == nullptr || !hv2_is_valid_sample_type(sample_type) || !hv2_is_valid_pixel_type(pixel_type) ||
      !hv2_is_valid_compression(compression) ||
      !hv2_is_valid_encoding(sample_type, pixel_type, num_bands, compression) || !valid_tile_side(tile_width) ||
      !valid_tile_side(tile_height) || !hv2_is_pixel_compatible(no_data, sample_type, pixel_type, num_bands))
    return nullptr;
  auto *coverage = static_cast<hv2_coverage *>(std::malloc(sizeof(hv2_coverage)));
  if (coverage == nullptr) return nullptr;
  coverage->name = halvane::copyText(name);
  // Only the struct itself is freed here. The no_data pixel has not been taken over yet and must
  // stay valid for the caller.
  if (coverage->name == nullptr) {
    std::free(coverage);
    return nullptr;
  }
  coverage->sample_type = sample_type;
  coverage->pixel_type = pixel_type;
  coverage->num_bands = num_bands;
  coverage->compression = compression;
  // Out-of-range quality is clamped rather than refused: -5 is stored as 0 and 150 as 100.
  coverage->quality = quality < 0 ? 0 : (quality > 100 ? 100 : quality);
  coverage->tile_width = tile_width;
  coverage->tile_height = tile_height;
  // A srid of -1 with unit resolutions is the state until hv2_set_coverage_georeference replaces
  // all three values.
  coverage->srid = -1;
  coverage->horz_res = 1.0;
  coverage->vert_res = 1.0;
  coverage->no_data = no_data;
  return coverage;
}

// Also destroys the no-data pixel, so pointers obtained earlier from hv2_get_coverage_no_data or
// hv2_get_coverage_name dangle after this call.
void hv2_destroy_coverage(hv2_coverage *coverage) {
  if (coverage == nullptr) return;
  std::free(coverage->name);
  hv2_destroy_pixel(coverage->no_data);
  std::free(coverage);
}

int hv2_set_coverage_georeference(hv2_coverage *coverage, int srid, double horz_res, double vert_res) {
  if (coverage == nullptr) return -1;
  coverage->srid = srid;
  coverage->horz_res = horz_res;
  coverage->vert_res = vert_res;
  return 0;
}

const char *hv2_get_coverage_name(const hv2_coverage *coverage) { return coverage ? coverage->name : nullptr; }

// Callers may pass null for the values they don't need. On a null coverage the outputs are left
// unwritten, so check the result before reading them.
int hv2_get_coverage_type(const hv2_coverage *coverage, unsigned char *sample_type, unsigned char *pixel_type,
                          unsigned char *num_bands) {
  if (coverage == nullptr) return -1;
  if (sample_type) *sample_type = coverage->sample_type;
  if (pixel_type) *pixel_type = coverage->pixel_type;
  if (num_bands) *num_bands = coverage->num_bands;
  return 0;
}

int hv2_get_coverage_compression(const hv2_coverage *coverage, unsigned char *compression, int *quality) {
  if (coverage == nullptr) return -1;
  if (compression) *compression = coverage->compression;
  if (quality) *quality = coverage->quality;
  return 0;
}

int hv2_get_coverage_tile_size(const hv2_coverage *coverage, unsigned int *tile_width, unsigned int *tile_height) {
  if (coverage == nullptr) return -1;
  if (tile_width) *tile_width = coverage->tile_width;
  if (tile_height) *tile_height = coverage->tile_height;
  return 0;
}

// The pixel is lent, not copied: the coverage still owns it and the caller must not destroy it.
hv2_pixel *hv2_get_coverage_no_data(const hv2_coverage *coverage) { return coverage ? coverage->no_data : nullptr; }

// The return code and the srid are separate: a coverage without a georeference gives 0 and writes
// -1 to srid, while a returned -1 means the coverage was null.
int hv2_get_coverage_srid(const hv2_coverage *coverage, int *srid) {
  if (coverage == nullptr) return -1;
  if (srid) *srid = coverage->srid;
  return 0;
}

int hv2_get_coverage_resolution(const hv2_coverage *coverage, double *horz_res, double *vert_res) {
  if (coverage == nullptr) return -1;
  if (horz_res) *horz_res = coverage->horz_res;
  if (vert_res) *vert_res = coverage->vert_res;
  return 0;
}

int hv2_is_coverage_uncompressed(const hv2_coverage *coverage, int *flag) {
  if (coverage == nullptr) return -1;
  if (flag) *flag = coverage->compression == HV2_COMPRESSION_NONE;
  return 0;
}

int hv2_is_coverage_compression_lossless(const hv2_coverage *coverage, int *flag) {
  if (coverage == nullptr) return -1;
  const unsigned char c = coverage->compression;
  // Tests the coverage-specific flag kLosslessCoverage, whereas the section counterpart tests
  // kLossless. Keep the two apart when editing either one.
  if (flag) *flag = hv2codec::codec_has(c, hv2codec::kLosslessCoverage);
  return 0;
}

int hv2_is_coverage_compression_lossy(const hv2_coverage *coverage, int *flag) {
  if (coverage == nullptr) return -1;
  if (flag) *flag = hv2codec::codec_has(coverage->compression, hv2codec::kLossy);
  return 0;
}

// Returns a new pixel matching the coverage's sample type, pixel type and band count. Unlike the
// one from hv2_get_coverage_no_data, it is not attached to the coverage, so the caller has to
// destroy it.
hv2_pixel *hv2_create_coverage_pixel(const hv2_coverage *coverage) {
  if (coverage == nullptr) return nullptr;
  return hv2_create_pixel(coverage->sample_type, coverage->pixel_type, coverage->num_bands);
}

// Takes ownership of raster on success only; after a null return the raster still belongs to the
// caller.
hv2_section *hv2_create_section(const char *name, unsigned char compression, unsigned int tile_width,
                                unsigned int tile_height, hv2_raster *raster) {
  if (name == nullptr || raster == nullptr) return nullptr;
  // The compression is checked against the raster's own sample type, pixel type and band count, so
  // a section cannot be created with a pairing that hv2_is_valid_encoding refuses.
  if (!hv2_is_valid_encoding(raster->sample_type, raster->pixel_type, raster->num_bands, compression)) return nullptr;
  // Zero for both sides means no tiling. A single zero does not count: 0 by 256 is not untiled,
  // and then fails because 0 is below the minimum side.
  const bool untiled = tile_width == 0 && tile_height == 0;
  if (!untiled && !(valid_tile_side(tile_width) && valid_tile_side(tile_height))) return nullptr;
  auto *section = static_cast<hv2_section *>(std::malloc(sizeof(hv2_section)));
  if (section == nullptr) return nullptr;
  section->name = halvane::copyText(name);
  if (section->name == nullptr) {
    std::free(section);
    return nullptr;
  }
  section->compression = compression;
  section->tile_width = tile_width;
  section->tile_height = tile_height;
  section->raster = raster;
  return section;
}

// Destroys the raster too, together with the buffers, palette and no-data pixel it owns.
void hv2_destroy_section(hv2_section *section) {
  if (section == nullptr) return;
  std::free(section->name);
  hv2_destroy_raster(section->raster);
  std::free(section);
}

const char *hv2_get_section_name(const hv2_section *section) { return section ? section->name : nullptr; }

int hv2_get_section_compression(const hv2_section *section, unsigned char *compression) {
  if (section == nullptr) return -1;
  if (compression) *compression = section->compression;
  return 0;
}

// An untiled section reports 0 for both sides, so test for zero before dividing by them.
int hv2_get_section_tile_size(const hv2_section *section, unsigned int *tile_width, unsigned int *tile_height) {
  if (section == nullptr) return -1;
  if (tile_width) *tile_width = section->tile_width;
  if (tile_height) *tile_height = section->tile_height;
  return 0;
}

// The raster remains the section's property and is valid only until hv2_destroy_section.
hv2_raster *hv2_get_section_raster(const hv2_section *section) { return section ? section->raster : nullptr; }

int hv2_is_section_uncompressed(const hv2_section *section, int *flag) {
  if (section == nullptr) return -1;
  if (flag) *flag = section->compression == HV2_COMPRESSION_NONE;
  return 0;
}

int hv2_is_section_compression_lossless(const hv2_section *section, int *flag) {
  if (section == nullptr) return -1;
  const unsigned char c = section->compression;
  if (flag) *flag = hv2codec::codec_has(c, hv2codec::kLossless);
  return 0;
}

int hv2_is_section_compression_lossy(const hv2_section *section, int *flag) {
  if (section == nullptr) return -1;
  if (flag) *flag = hv2codec::codec_has(section->compression, hv2codec::kLossy);
  return 0;
}

}  // extern "C"
