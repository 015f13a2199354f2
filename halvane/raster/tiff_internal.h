// Pieces the TIFF reader, writer and memory codecs share.
#ifndef HALVANE_RASTER_TIFF_INTERNAL_H
#define HALVANE_RASTER_TIFF_INTERNAL_H

#include <tiffio.h>

#include <cstdint>
#include <string>

#include "halvane/raster/tiff.h"

namespace halvane::tiff {

// libtiff's error and warning handlers are process-wide: silence both, exactly once, before
// the first TIFF call of any thread (libgeotiff's tag extender is registered there too).
void install_quiet_handlers();

// TIFF over a memory stream; the write callback refuses for a decoding stream.
TIFF *open_memory(hv2_memory_tiff *stream, const char *mode, bool geotiff);

struct TagTypes {
    unsigned char sample_type, pixel_type, alias_pixel_type, num_bands;
};
// Sample and pixel type named by a file's SampleFormat, SamplesPerPixel, Photometric and
// BitsPerSample; false when no row matches.
bool types_from_tags(uint16_t sample_format, uint16_t samples, uint16_t photometric, uint16_t bits,
                     TagTypes *out);
unsigned char compression_code(uint16_t tiff_compression);

// ModelPixelScale, ModelTiepoint, citation and the keys libgeotiff derives from the PROJ.4
// text; false when a step fails.
bool write_geotiff_keys(TIFF *tif, void *gtif, double horz_res, double vert_res, double minx, double maxy,
                        int srid, const char *srs_name, const char *proj4text);

// Text of a double as "%1.16f" writes it, whatever the locale.
std::string fixed16(double value);

}  // namespace halvane::tiff

#endif
