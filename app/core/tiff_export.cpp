/*
 * Collects map images in one RGB buffer and writes that buffer as a TIFF. Images are composited
 * first; the colours are then counted on demand and kept until the next composite, and the writer
 * converts each pixel to the target's pixel type. A palette export relies on that count twice, for
 * the palette's entries and for each pixel's index, so the image must not change while it is
 * written. The file goes out one tile or one scanline at a time.
 */
#include "app/core/tiff_export.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "halvane/raster/raster.h"
#include "halvane/tiff/tiff.h"

namespace orvanta {

TiffComposite::TiffComposite(int width, int height, RgbColour background) : width_(width), height_(height) {
  if (width <= 0 || height <= 0) return;
  // The product is taken in size_t: 50000 x 50000 is 2500000000, beyond a 32-bit int.
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  rgb_ = static_cast<unsigned char *>(std::malloc(pixels * 3u));
  if (rgb_ == nullptr) return;
  for (std::size_t i = 0; i < pixels; ++i) {
    rgb_[i * 3] = background.r;
    rgb_[i * 3 + 1] = background.g;
    rgb_[i * 3 + 2] = background.b;
  }
}

TiffComposite::~TiffComposite() { std::free(rgb_); }

// Paints a w x h RGBA block with its top left corner at (x, y), which may lie outside the image:
// the block is clipped on all sides. With x = -10 and w = 256, source columns 10 to 255 land on
// columns 0 to 245.
void TiffComposite::Composite(const unsigned char *rgba, int x, int y, int w, int h) {
  if (rgb_ == nullptr || rgba == nullptr || w <= 0 || h <= 0) return;
  for (int i = 0; i < h; i++) {
    const int ty = y + i;
    if (ty < 0 || ty >= height_) continue;
    const unsigned char *in = rgba + static_cast<std::size_t>(i) * static_cast<std::size_t>(w) * 4u;
    // The source pointer advances in the loop header, so skipped pixels move it too.
    for (int j = 0; j < w; j++, in += 4) {
      const int tx = x + j;
      // There is no blending: alpha 192 or more replaces the pixel, and alpha 191 leaves what was
      // there.
      if (in[3] < 192 || tx < 0 || tx >= width_) continue;
      unsigned char *out = rgb_ + (static_cast<std::size_t>(ty) * static_cast<std::size_t>(width_) + tx) * 3u;
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      // Counts writes, not distinct pixels: where two blocks overlap, a pixel counts twice.
      pixel_count_++;
    }
  }
  colours_stale_ = true;
}

// Rescans the image only after a change. Although const, it rewrites the cached summary, so a
// reference from an earlier call shows the new values after a rescan.
const TiffComposite::ColourSummary &TiffComposite::Colours() const {
  if (!colours_stale_) return colours_;
  colours_stale_ = false;
  ColourSummary &c = colours_;
  c = ColourSummary{};
  if (rgb_ == nullptr) return c;
  const std::size_t pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  int last = -1;  // the entry of the previous pixel: maps are mostly runs of one colour
  for (std::size_t i = 0; i < pixels; ++i) {
    const unsigned char r = rgb_[i * 3], g = rgb_[i * 3 + 1], b = rgb_[i * 3 + 2];
    // The flags are only ever lowered, so one coloured pixel settles `gray`, and one that is
    // neither pure black nor pure white settles `mono`.
    if (r != g || g != b) c.gray = false;
    if (!((r == 0 && g == 0 && b == 0) || (r == 255 && g == 255 && b == 255))) c.mono = false;
    if (c.count > 256) {
      if (!c.gray && !c.mono) break;  // nothing left to learn
      continue;
    }
    // A pixel equal to the one before skips the search through as many as 256 entries.
    if (last >= 0 && c.red[last] == r && c.green[last] == g && c.blue[last] == b) continue;
    last = -1;
    for (int k = 0; k < c.count && last < 0; k++)
      if (c.red[k] == r && c.green[k] == g && c.blue[k] == b) last = k;
    if (last >= 0) continue;
    // 257 stands for "more than a palette can hold"; the colour that caused it is not stored.
    if (c.count == 256) {
      c.count = 257;
      continue;
    }
    c.red[c.count] = r;
    c.green[c.count] = g;
    c.blue[c.count] = b;
    // Entries keep the order of first appearance, and an entry's position is its palette index:
    // the first pixel's colour gets 0.
    last = c.count++;
  }
  return c;
}

int TiffComposite::FindPaletteIndex(unsigned char r, unsigned char g, unsigned char b) const {
  const ColourSummary &s = Colours();
  // A count of 257 still has only 256 stored entries, hence the cap. A colour that is not found
  // gives index 0.
  const int count = s.count <= 256 ? s.count : 256;
  for (int c = 0; c < count; c++)
    if (s.red[c] == r && s.green[c] == g && s.blue[c] == b) return c;
  return 0;
}

namespace {

constexpr int kOk = 0;  // Halvane status: 0 success, -1 failure

struct Output {
  unsigned char pixel_type;
  int bands;
  unsigned char sample_type;
};

// Converts one pixel of the RGB image into `out` (bands bytes).
void ConvertPixel(const TiffComposite &image, const Output &o, const unsigned char *rgb, unsigned char *out) {
  // Monochrome and grayscale read the red byte alone, which is enough when the three are equal, as
  // in a gray image. In monochrome, 1 is dark: black (0) gives 1 and white (255) gives 0.
  switch (o.pixel_type) {
    case HV2_PIXEL_MONOCHROME: out[0] = rgb[0] < 128 ? 1 : 0; break;
    case HV2_PIXEL_GRAYSCALE: out[0] = rgb[0]; break;
    case HV2_PIXEL_PALETTE: out[0] = static_cast<unsigned char>(image.FindPaletteIndex(rgb[0], rgb[1], rgb[2])); break;
    default:
      out[0] = rgb[0];
      out[1] = rgb[1];
      out[2] = rgb[2];
      break;
  }
}

hv2_palette *BuildPalette(const TiffComposite &image) {
  int count = image.GetColorCount();
  if (count < 1) count = 1;  // an image no request covered is all white
  // Indexes are single bytes, so an image with more colours gets no palette and the export fails
  // before a destination is created.
  if (count > 256) return nullptr;
  hv2_palette *palette = hv2_create_palette(count);
  if (palette == nullptr) return nullptr;
  if (image.GetColorCount() == 0) {
    hv2_set_palette_color(palette, 0, 255, 255, 255);
    return palette;
  }
  for (int i = 0; i < count; i++)
    if (hv2_set_palette_color(palette, i, image.GetRed()[i], image.GetGreen()[i], image.GetBlue()[i]) != kOk) {
      hv2_destroy_palette(palette);
      return nullptr;
    }
  return palette;
}

// Wraps `buffer` (taken on success, freed here on failure) in a w x h raster.
hv2_raster *WrapBuffer(unsigned char *buffer, std::size_t size, unsigned int w, unsigned int h, const Output &o,
                       const hv2_palette *palette) {
  // Each raster gets its own clone, because a successful raster keeps it together with the buffer,
  // while the caller's palette is needed again for the next tile or scanline.
  hv2_palette *fresh = nullptr;
  if (palette != nullptr) {
    fresh = hv2_clone_palette(palette);
    if (fresh == nullptr) {
      std::free(buffer);
      return nullptr;
    }
  }
  hv2_raster *raster = hv2_create_raster(w, h, o.sample_type, o.pixel_type, static_cast<unsigned char>(o.bands), buffer,
                                         static_cast<int>(size), fresh, nullptr, 0, nullptr);
  if (raster == nullptr) {
    std::free(buffer);
    if (fresh != nullptr) hv2_destroy_palette(fresh);
  }
  return raster;
}

// Stops at the first failure and leaves `dest` for the caller to destroy. Each raster is destroyed
// before its write status is tested, so a failed write does not leak it.
bool WriteBody(const TiffComposite &image, const TiffExportTarget &t, const Output &o, hv2_tiff_destination *dest,
               const hv2_palette *palette) {
  const int width = image.GetWidth(), height = image.GetHeight();
  const unsigned char *rgb = image.GetRgb();
  if (t.tiled == 1) {
    const int ts = t.tile_size;
    if (ts <= 0) return false;
    const std::size_t size = static_cast<std::size_t>(ts) * ts * o.bands;
    for (int row = 0; row < height; row += ts) {
      for (int col = 0; col < width; col += ts) {
        // Tiles at the right and bottom edges keep their full size, and calloc fills the part
        // beyond the image with zeros. At width 600 with tiles of 256, the third tile starts at
        // column 512, holds 88 image columns and pads 168.
        unsigned char *buffer = static_cast<unsigned char *>(std::calloc(size, 1));
        if (buffer == nullptr) return false;
        for (int r = 0; r < ts && row + r < height; r++) {
          for (int c = 0; c < ts && col + c < width; c++) {
            const unsigned char *in = rgb + (static_cast<std::size_t>(row + r) * width + (col + c)) * 3u;
            ConvertPixel(image, o, in, buffer + (static_cast<std::size_t>(r) * ts + c) * o.bands);
          }
        }
        hv2_raster *raster = WrapBuffer(buffer, size, static_cast<unsigned>(ts), static_cast<unsigned>(ts), o, palette);
        if (raster == nullptr) return false;
        const int rc = hv2_write_tiff_tile(dest, raster, static_cast<unsigned>(row), static_cast<unsigned>(col));
        hv2_destroy_raster(raster);
        if (rc != kOk) return false;
      }
    }
    return true;
  }
  // One byte per sample, even for 1-bit monochrome. Each byte is written below, so malloc is
  // enough here.
  const std::size_t size = static_cast<std::size_t>(width) * o.bands;
  for (int row = 0; row < height; row++) {
    unsigned char *buffer = static_cast<unsigned char *>(std::malloc(size));
    if (buffer == nullptr) return false;
    const unsigned char *in = rgb + static_cast<std::size_t>(row) * width * 3u;
    for (int c = 0; c < width; c++) ConvertPixel(image, o, in + c * 3u, buffer + static_cast<std::size_t>(c) * o.bands);
    hv2_raster *raster = WrapBuffer(buffer, size, static_cast<unsigned>(width), 1u, o, palette);
    if (raster == nullptr) return false;
    const int rc = hv2_write_tiff_scanlines(dest, raster, static_cast<unsigned>(row));
    hv2_destroy_raster(raster);
    if (rc != kOk) return false;
  }
  return true;
}

}  // namespace

bool WriteTiffComposite(const TiffComposite &image, const TiffExportTarget &t) {
  bool ok = false;
  hv2_palette *palette = nullptr;
  hv2_tiff_destination *dest = nullptr;
  // Only RGB has three bands, and only monochrome uses 1-bit samples.
  Output o{t.pixel_type, t.pixel_type == HV2_PIXEL_RGB ? 3 : 1,
           static_cast<unsigned char>(t.pixel_type == HV2_PIXEL_MONOCHROME ? HV2_SAMPLE_1_BIT : HV2_SAMPLE_UINT8)};
  if (image.IsValid() && t.path != nullptr) {
    // Tells a palette that failed from one that is not needed, since both leave `palette` null.
    bool ready = true;
    if (o.pixel_type == HV2_PIXEL_PALETTE) {
      palette = BuildPalette(image);
      ready = palette != nullptr;
    }
    const unsigned w = static_cast<unsigned>(image.GetWidth()), h = static_cast<unsigned>(image.GetHeight());
    // Any value other than 1 means scanlines, the same test as in WriteBody, so the destination's
    // layout and the body agree.
    const int tiled = t.tiled == 1 ? 1 : 0;
    const unsigned ts = static_cast<unsigned>(t.tile_size > 0 ? t.tile_size : 0);
    const unsigned char bands = static_cast<unsigned char>(o.bands);
    if (ready) {
      // GeoTIFF takes precedence and receives the world file wish as a flag; the second form is
      // for a world file without GeoTIFF.
      if (t.geotiff) {
        dest = hv2_create_geotiff_destination(t.path, t.sqlite, w, h, o.sample_type, o.pixel_type, bands, palette,
                                              t.compression, tiled, ts, t.srid, t.minx, t.miny, t.maxx, t.maxy, t.ratio,
                                              t.ratio, t.world_file ? 1 : 0);
      } else if (t.world_file) {
        dest = hv2_create_tiff_worldfile_destination(t.path, w, h, o.sample_type, o.pixel_type, bands, palette,
                                                     t.compression, tiled, ts, t.srid, t.minx, t.miny, t.maxx, t.maxy,
                                                     t.ratio, t.ratio);
      } else {
        dest = hv2_create_tiff_destination(t.path, w, h, o.sample_type, o.pixel_type, bands, palette, t.compression,
                                           tiled, ts);
      }
    }
    if (dest != nullptr && WriteBody(image, t, o, dest, palette)) {
      // The destination is finished even when the world file fails, but that failure still makes
      // the result false. After an incomplete body it is only destroyed, never finished.
      ok = !t.world_file || hv2_write_tiff_worldfile(dest) == kOk;
      // A directory that could not be written leaves no file behind.
      if (hv2_finish_tiff_destination(dest) != kOk) ok = false;
    }
  }
  if (dest != nullptr) hv2_destroy_tiff_destination(dest);
  if (palette != nullptr) hv2_destroy_palette(palette);
  if (!ok) std::fprintf(stderr, "Unable to export an image: \"%s\"\n", t.path != nullptr ? t.path : "");
  return ok;
}

}  // namespace orvanta
