// Hostile ASCII grids: the first byte picks the sample type (bits 0-2) and whether the coverage
// has a no-data value (bit 3), the rest is the file. Every grid that opens serves its tiles (and
// the edge tiles past it) without reading past the binary copy, and no cell conversion is
// undefined (NaN, infinities, numbers beyond any sample type's range). Standard error stays
// open: the reader's refusal lines go there, and so do libFuzzer's and the sanitizers' reports.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "halvane/coverage/coverage.h"
#include "halvane/coverage/store/coverage_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static const unsigned char samples[8] = {HV2_SAMPLE_INT8,  HV2_SAMPLE_UINT8,  HV2_SAMPLE_INT16, HV2_SAMPLE_UINT16,
                                           HV2_SAMPLE_INT32, HV2_SAMPLE_UINT32, HV2_SAMPLE_FLOAT, HV2_SAMPLE_DOUBLE};
  const unsigned char sample = samples[data[0] % 8];
  static const std::string path = "/tmp/fuzz_ascii_grid_" + std::to_string(getpid()) + ".asc";
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  hv2_pixel *nd = nullptr;
  if (data[0] & 8) nd = hv2_create_pixel(sample, HV2_PIXEL_DATAGRID, 1);  // its sample is 0
  hv2_ascii_grid_origin *o = nd != nullptr ? hv2cov::create_ascii_grid_origin(path.c_str(), 4326, sample, nd)
                                           : hv2_create_ascii_grid_origin(path.c_str(), 4326, sample);
  hv2_destroy_pixel(nd);
  if (o != nullptr) {
    double res = 1;
    hv2_get_ascii_grid_origin_resolution(o, &res, nullptr);
    hv2_coverage *cov =
        hv2_create_coverage("f", sample, HV2_PIXEL_DATAGRID, 1, HV2_COMPRESSION_NONE, 100, 256, 256, nullptr);
    if (cov != nullptr && hv2_set_coverage_georeference(cov, 4326, res, res) == 0) {
      unsigned w = 0, h = 0;
      hv2_get_ascii_grid_origin_size(o, &w, &h);
      for (unsigned r = 0; r <= h && r < 1024; r += 256)
        for (unsigned c = 0; c <= w && c < 1024; c += 256)
          hv2_destroy_raster(hv2_get_tile_from_ascii_grid_origin(cov, o, r, c));
    }
    hv2_destroy_coverage(cov);
    hv2_destroy_ascii_grid_origin(o);
  }
  unlink(path.c_str());
  return 0;
}
