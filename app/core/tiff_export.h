// The in-memory image of a TIFF export: request images are composited into one RGB image
// filled with the map's background (a pixel is copied when its alpha is at least 192, never
// blended); the colour statistics that let the writer choose monochrome, grayscale or palette
// output are taken over the finished image, background included, so that a transparent pixel
// keeps the background's colour whatever the output; then the image is written row by row or
// tile by tile through the TIFF writer.
#ifndef ORVANTA_APP_CORE_TIFF_EXPORT_H
#define ORVANTA_APP_CORE_TIFF_EXPORT_H

#include <cstddef>

#include "app/core/map_background.h"

struct sqlite3;

namespace orvanta {

class TiffComposite {
 public:
  // Allocates width x height x 3 bytes set to the background; IsValid is false when that
  // failed or the size is not positive.
  TiffComposite(int width, int height, RgbColour background = kMapBackground);
  ~TiffComposite();
  TiffComposite(const TiffComposite &) = delete;
  TiffComposite &operator=(const TiffComposite &) = delete;

  bool IsValid() const { return rgb_ != nullptr; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  const unsigned char *GetRgb() const { return rgb_; }

  // Copies the opaque pixels of a w x h RGBA image placed at (x, y); parts outside are cut.
  void Composite(const unsigned char *rgba, int x, int y, int w, int h);

  // Over every pixel of the image as it stands (taken again after each Composite).
  bool IsMonochrome() const { return Colours().mono; }
  bool IsGrayscale() const { return Colours().gray; }
  bool IsPalette() const { return Colours().count <= 256; }
  int GetColorCount() const { return Colours().count; }
  // The pixels copied from request images (a pixel covered twice counts twice).
  int GetPixelCount() const { return pixel_count_; }
  // Index of the first collected colour equal to (r, g, b); 0 when none is.
  int FindPaletteIndex(unsigned char r, unsigned char g, unsigned char b) const;
  const unsigned char *GetRed() const { return Colours().red; }
  const unsigned char *GetGreen() const { return Colours().green; }
  const unsigned char *GetBlue() const { return Colours().blue; }

 private:
  struct ColourSummary {
    bool mono = true, gray = true;
    unsigned char red[256] = {}, green[256] = {}, blue[256] = {};
    int count = 0;  // 257: more than 256 distinct colours
  };
  const ColourSummary &Colours() const;

  int width_, height_;
  unsigned char *rgb_ = nullptr;
  int pixel_count_ = 0;
  mutable ColourSummary colours_;
  mutable bool colours_stale_ = true;
};

struct TiffExportTarget {
  const char *path = nullptr;
  sqlite3 *sqlite = nullptr;  // for the GeoTIFF keys
  bool geotiff = false;
  bool world_file = false;
  unsigned char compression = 0x21;
  int tiled = 0;
  int tile_size = 0;
  unsigned char pixel_type = 0x14;  // RGB, monochrome 0x11, grayscale 0x13 or palette 0x12
  int srid = -1;
  double minx = 0.0, miny = 0.0, maxx = 0.0, maxy = 0.0;
  double ratio = 0.0;
};

// Writes the file; false (after printing "Unable to export an image" with the path to stderr)
// when the destination cannot be made, a raster cannot be made or a write fails.
bool WriteTiffComposite(const TiffComposite &image, const TiffExportTarget &target);

}  // namespace orvanta

#endif
