// The in-memory image of a TIFF export: request images are composited into one white RGB
// image (a pixel is copied when its alpha is at least 192, never blended) while colour
// statistics are gathered, so that the writer can choose monochrome, grayscale or palette
// output; then the image is written row by row or tile by tile through the TIFF writer.
#ifndef ORVANTA_APP_CORE_TIFF_EXPORT_H
#define ORVANTA_APP_CORE_TIFF_EXPORT_H

#include <cstddef>

struct sqlite3;

namespace orvanta {

class TiffComposite {
 public:
  // Allocates width x height x 3 bytes set to white; IsValid is false when that failed or
  // the size is not positive.
  TiffComposite(int width, int height);
  ~TiffComposite();
  TiffComposite(const TiffComposite &) = delete;
  TiffComposite &operator=(const TiffComposite &) = delete;

  bool IsValid() const { return rgb_ != nullptr; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  const unsigned char *GetRgb() const { return rgb_; }

  // Copies the opaque pixels of a w x h RGBA image placed at (x, y); parts outside are cut.
  void Composite(const unsigned char *rgba, int x, int y, int w, int h);

  bool IsMonochrome() const { return mono_count_ == pixel_count_; }
  bool IsGrayscale() const { return gray_count_ == pixel_count_; }
  bool IsPalette() const { return color_count_ <= 256; }
  int GetColorCount() const { return color_count_; }
  int GetPixelCount() const { return pixel_count_; }
  // Index of the first collected colour equal to (r, g, b); 0 when none is.
  int FindPaletteIndex(unsigned char r, unsigned char g, unsigned char b) const;
  const unsigned char *GetRed() const { return red_; }
  const unsigned char *GetGreen() const { return green_; }
  const unsigned char *GetBlue() const { return blue_; }

 private:
  int width_, height_;
  unsigned char *rgb_ = nullptr;
  int pixel_count_ = 0, mono_count_ = 0, gray_count_ = 0;
  unsigned char red_[256] = {}, green_[256] = {}, blue_[256] = {};
  int color_count_ = 0;  // 257: more than 256 distinct colours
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
