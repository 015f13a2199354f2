// Map-image payloads: raw coverage pixels encoded in memory as JPEG, PNG, TIFF/GeoTIFF or a
// one-page PDF through the library's own encoders, and the histogram image of one band.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "halvane/codecs/codecs.h"
#include "halvane/coverage/coverage.h"
#include "halvane/coverage/map_image.h"
#include "halvane/coverage/read/map_image_internal.h"
#include "halvane/graphics/graphics.h"
#include "halvane/tiff/tiff.h"
#include "halvane/tiff/tiff_internal.h"

namespace {

using hv2map::Owned;
using hv2map::palette_color;
using hv2map::pixel_count;

// The encoders build the whole image in memory and hand it out with a 32-bit size.
constexpr uint64_t kMaxPayloadImageBytes = 0x7FFFFFFF;

// Turns raw pixel buffers into encoded images held in memory. The opaque builders pass through
// own_buffer_payload or converted_payload, which check format and size and bring the pixels to one
// gray byte or three RGB bytes, and end in encode_opaque. The transparent builders make a mask of
// 0 and 1 beside the pixels and end in encode_alpha_png. These builders own the pixel and alpha
// buffers they are given and release them even when they refuse the request, while hv2_split_rgba
// only reads its input. They return 1 or 0, but hv2_histogram_to_png returns 0 or -1.
enum class Kind { Gray, Rgb };

// Must run before max_side and format_name, whose default branches accept any other code: an
// unknown format would be measured against the general limit and named PDF in the message.
bool valid_format(unsigned char format) {
  return format == HV2_OUTPUT_FORMAT_JPEG || format == HV2_OUTPUT_FORMAT_PNG || format == HV2_OUTPUT_FORMAT_TIFF ||
         format == HV2_OUTPUT_FORMAT_PDF;
}

// Bytes per pixel of what the encoder is given: the PDF page takes RGBA.
unsigned int encoder_bytes_per_pixel(Kind kind, unsigned char format) {
  // The count follows the buffer new_rgba makes, not the source. A gray image of 20000 x 30000
  // counts 600,000,000 bytes as PNG and passes, but 2,400,000,000 as PDF and is refused.
  if (format == HV2_OUTPUT_FORMAT_PDF) return 4;
  return kind == Kind::Gray ? 1 : 3;
}

// The product is taken in 64 bits, because 32 would wrap for sizes the side limits let through:
// 65535 x 65535 RGB pixels come to 12,884,508,675 bytes, which must be refused rather than appear
// small.
bool fits_payload(const char *who, unsigned int width, unsigned int height, unsigned int bytes_per_pixel) {
  const uint64_t bytes = pixel_count(width, height) * bytes_per_pixel;
  if (bytes <= kMaxPayloadImageBytes) return true;
  hv2msg::error("%s: a %u x %u image takes %llu bytes uncompressed, more than the %llu bytes of a payload\n", who,
                width, height, static_cast<unsigned long long>(bytes),
                static_cast<unsigned long long>(kMaxPayloadImageBytes));
  return false;
}

// The largest side each format's encoder takes: libjpeg's 65500, cairo's 32767 for the image of
// a PDF page, the interface's 65535 for PNG and TIFF.
unsigned int max_side(unsigned char format) {
  switch (format) {
    case HV2_OUTPUT_FORMAT_JPEG: return HV2_PAYLOAD_MAX_JPEG_SIDE;
    case HV2_OUTPUT_FORMAT_PDF: return HV2_PAYLOAD_MAX_PDF_SIDE;
    default: return HV2_PAYLOAD_MAX_SIDE;
  }
}

const char *format_name(unsigned char format) {
  switch (format) {
    case HV2_OUTPUT_FORMAT_JPEG: return "JPEG";
    case HV2_OUTPUT_FORMAT_PNG: return "PNG";
    case HV2_OUTPUT_FORMAT_TIFF: return "TIFF";
    default: return "PDF";
  }
}

// The checks every builder makes before it touches a pixel: the size against the format's
// limits, each refusal with a message that names the limit.
bool acceptable(const char *who, unsigned int width, unsigned int height, const unsigned char *pixels,
                unsigned char **out, int *out_size, unsigned int bytes_per_pixel, unsigned char format) {
  // Null arguments are refused without a message; only the size refusals below are reported.
  if (pixels == nullptr || out == nullptr || out_size == nullptr) return false;
  const unsigned int most = max_side(format);
  // The sides are bounded before the byte count is taken, so the count works on sides of 65535 at
  // most.
  if (width < 1 || height < 1 || width > most || height > most) {
    hv2msg::error("%s: a %s payload is 1 to %u pixels a side, not %u x %u\n", who, format_name(format), most, width,
                  height);
    return false;
  }
  return fits_payload(who, width, height, bytes_per_pixel);
}

// Returns a malloc'd copy in RGBA order, or null when there is no memory. The caller has to pass
// it on or free it; the source is only read.
unsigned char *new_rgba(unsigned int width, unsigned int height, const unsigned char *src, Kind kind) {
  const uint64_t n = pixel_count(width, height);
  auto *rgba = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(n * 4)));
  if (rgba == nullptr) return nullptr;
  unsigned char *d = rgba;
  if (kind == Kind::Gray) {
    // The gray level goes into all three colour bytes and alpha is fixed at 255, so a level of 90
    // becomes 90, 90, 90, 255.
    for (uint64_t i = 0; i < n; i++, d += 4) d[0] = d[1] = d[2] = src[i], d[3] = 255;
  } else {
    for (uint64_t i = 0; i < n; i++, d += 4, src += 3) d[0] = src[0], d[1] = src[1], d[2] = src[2], d[3] = 255;
  }
  return rgba;
}

// Encodes the working buffer in the asked format; the buffer stays owned by `work`, except for
// TIFF, which takes it over.
int encode_opaque(Kind kind, Owned &work, unsigned int width, unsigned int height, sqlite3 *db, double minx,
                  double miny, double maxx, double maxy, int srid, unsigned char format, int quality,
                  unsigned char **out, int *out_size) {
  const bool gray = kind == Kind::Gray;
  // A borrowed pointer into `work`. The TIFF branch releases the buffer to its encoder, so nothing
  // after the switch may read through it.
  const unsigned char *px = work.get();
  unsigned char *bytes = nullptr;
  int size = 0;
  // Starting from failure covers the two ways of reaching the end without an encoder call: a
  // format with no case, and an RGBA buffer that could not be allocated.
  int rc = -1;
  switch (format) {
    case HV2_OUTPUT_FORMAT_JPEG:
      rc = gray ? hv2_encode_gray_jpeg(width, height, px, quality, &bytes, &size)
                : hv2_encode_rgb_jpeg(width, height, px, quality, &bytes, &size);
      break;
    case HV2_OUTPUT_FORMAT_PNG:
      rc = gray ? hv2_encode_gray_png(width, height, px, &bytes, &size)
                : hv2_encode_rgb_png(width, height, px, &bytes, &size);
      break;
    case HV2_OUTPUT_FORMAT_TIFF:
      // The uncompressed file is little more than the rows: it is built in the working buffer.
      rc = halvane::tiff::encode_tiff_in_place(!gray, width, height, work.release(), db, minx, miny, maxx, maxy, srid,
                                               &bytes, &size);
      break;
    case HV2_OUTPUT_FORMAT_PDF: {
      // The page image exists beside the working buffer: 1000 x 1000 gray pixels need 4,000,000
      // bytes here on top of the 1,000,000 still held by `work`.
      unsigned char *rgba = new_rgba(width, height, px, kind);
      if (rgba != nullptr) rc = hv2_rgba_to_pdf(width, height, rgba, &bytes, &size);  // takes rgba over
      break;
    }
    default: break;
  }
  // The encoder wrote to local variables, so a failed call leaves the caller's out and out_size as
  // they were.
  if (rc != 0) return 0;
  *out = bytes;
  *out_size = size;
  return 1;
}

// Gray levels (1 byte) or colours (3 bytes) of palette indexes.
void fill_from_palette(unsigned char *work, uint64_t n, const unsigned char *pixels, const hv2_palette *palette,
                       Kind kind) {
  // Reading only the first component is enough for gray, since palette_kind picks Gray only when
  // the three components of each entry are equal. An index past the palette's count comes out
  // black through palette_color: with 4 entries, index 7 gives 0.
  if (kind == Kind::Gray) {
    for (uint64_t i = 0; i < n; i++) work[i] = palette_color(palette, pixels[i])[0];
  } else {
    for (uint64_t i = 0; i < n; i++, work += 3) std::memcpy(work, palette_color(palette, pixels[i]), 3);
  }
}

// The palette decides, not the pixels: a single coloured entry makes the whole image RGB even if
// no pixel uses it.
Kind palette_kind(const hv2_palette *palette) {
  return hv2_palette_output_pixel_type(palette) == HV2_PIXEL_GRAYSCALE ? Kind::Gray : Kind::Rgb;
}

// The opaque builders of a source that is its own working buffer.
int own_buffer_payload(const char *who, Kind kind, unsigned int width, unsigned int height, sqlite3 *db, double minx,
                       double miny, double maxx, double maxy, int srid, unsigned char *pixels, unsigned char format,
                       int quality, unsigned char **out, int *out_size) {
  // Ownership is taken before the first check, so a refused call still frees the caller's pixels.
  Owned work(pixels);
  if (!valid_format(format) ||
      !acceptable(who, width, height, pixels, out, out_size, encoder_bytes_per_pixel(kind, format), format))
    return 0;
  return encode_opaque(kind, work, width, height, db, minx, miny, maxx, maxy, srid, format, quality, out, out_size);
}

// The opaque builders of a source converted into a new working buffer of `kind`: fill(work, n)
// writes its n pixels from the source, which is released as soon as the copy is made.
template <typename Fill>
int converted_payload(const char *who, Kind kind, unsigned int width, unsigned int height, sqlite3 *db, double minx,
                      double miny, double maxx, double maxy, int srid, unsigned char *pixels, unsigned char format,
                      int quality, unsigned char **out, int *out_size, Fill fill) {
  Owned source(pixels);
  if (!valid_format(format) ||
      !acceptable(who, width, height, pixels, out, out_size, encoder_bytes_per_pixel(kind, format), format))
    return 0;
  const uint64_t n = pixel_count(width, height);
  // Sized for the working pixels, not for the encoder: a gray PDF was checked at 4 bytes per pixel
  // but needs 1 here, as encode_opaque makes the RGBA copy itself.
  Owned work(std::malloc(static_cast<size_t>(n * (kind == Kind::Gray ? 1 : 3))));
  if (work.get() == nullptr) return 0;
  // The fill functions read the caller's raw pointer, the same memory `source` owns, so this has
  // to finish before the reset below. Releasing the source then keeps it from taking up memory
  // while the encoder runs.
  fill(work.get(), n);
  source.reset();
  return encode_opaque(kind, work, width, height, db, minx, miny, maxx, maxy, srid, format, quality, out, out_size);
}

// The transparent PNG of a working buffer and its mask.
int encode_alpha_png(Kind kind, const Owned &work, const Owned &mask, unsigned int width, unsigned int height,
                     unsigned char **out, int *out_size, double opacity) {
  unsigned char *bytes = nullptr;
  int size = 0;
  // Both buffers are only lent to the encoder; the Owned objects of the calling builder free them
  // afterwards, whether it succeeds or not.
  const int rc = kind == Kind::Gray
                     ? hv2_encode_gray_alpha_png(width, height, work.get(), mask.get(), &bytes, &size, opacity)
                     : hv2_encode_rgb_alpha_png(width, height, work.get(), mask.get(), &bytes, &size, opacity);
  if (rc != 0) return 0;
  *out = bytes;
  *out_size = size;
  return 1;
}

// Transparent output exists for PNG only, and another format is refused without a message. The
// size check counts the alpha channel as one more byte per pixel, 2 for gray and 4 for RGB,
// although the mask is kept in a separate buffer.
bool alpha_acceptable(const char *who, Kind kind, unsigned int width, unsigned int height, const unsigned char *pixels,
                      unsigned char format, unsigned char **out, int *out_size) {
  return format == HV2_OUTPUT_FORMAT_PNG &&
         acceptable(who, width, height, pixels, out, out_size, kind == Kind::Gray ? 2 : 4, format);
}

// Allocates with malloc because Owned releases with std::free. The result may be null, so callers
// test it before use.
unsigned char *new_buffer(uint64_t bytes) {
  return static_cast<unsigned char *>(std::malloc(static_cast<size_t>(bytes)));
}

}  // namespace

extern "C" {

// Grayscale means that no entry has unequal components, so a null or empty palette also counts as
// grayscale. One entry such as 40, 40, 41 is enough for RGB, and the search stops there.
unsigned char hv2_palette_output_pixel_type(const hv2_palette *palette) {
  if (palette != nullptr)
    for (unsigned int i = 0; i < palette->num_entries; i++) {
      const unsigned char *c = palette->entries + 3 * i;
      if (c[0] != c[1] || c[0] != c[2]) return HV2_PIXEL_RGB;
    }
  return HV2_PIXEL_GRAYSCALE;
}

int hv2_monochrome_to_payload(unsigned int width, unsigned int height, sqlite3 *db, double minx, double miny,
                              double maxx, double maxy, int srid, unsigned char *pixels, unsigned char format,
                              int quality, unsigned char **out, int *out_size) {
  return converted_payload("hv2_monochrome_to_payload", Kind::Gray, width, height, db, minx, miny, maxx, maxy, srid,
                           pixels, format, quality, out, out_size, [&](unsigned char *work, uint64_t n) {
                             // Only the value 1 is ink and becomes black; any other value, not
                             // just 0, becomes white.
                             for (uint64_t i = 0; i < n; i++) work[i] = pixels[i] == 1 ? 0 : 255;
                           });
}

int hv2_palette_to_payload(unsigned int width, unsigned int height, sqlite3 *db, double minx, double miny, double maxx,
                           double maxy, int srid, unsigned char *pixels, const hv2_palette *palette,
                           unsigned char format, int quality, unsigned char **out, int *out_size) {
  // The palette is tested before anything owns the pixels, so they are freed by hand here. The
  // test cannot be left to palette_kind, which takes a null palette as grayscale, after which
  // fill_from_palette would read through the null pointer.
  if (palette == nullptr) {
    std::free(pixels);
    return 0;
  }
  const Kind kind = palette_kind(palette);
  return converted_payload("hv2_palette_to_payload", kind, width, height, db, minx, miny, maxx, maxy, srid, pixels,
                           format, quality, out, out_size,
                           [&](unsigned char *work, uint64_t n) { fill_from_palette(work, n, pixels, palette, kind); });
}

// The pixels are already in the encoder's layout, so the caller's buffer serves as the working
// buffer and no copy is made.
int hv2_gray_to_payload(unsigned int width, unsigned int height, sqlite3 *db, double minx, double miny, double maxx,
                        double maxy, int srid, unsigned char *pixels, unsigned char format, int quality,
                        unsigned char **out, int *out_size) {
  return own_buffer_payload("hv2_gray_to_payload", Kind::Gray, width, height, db, minx, miny, maxx, maxy, srid, pixels,
                            format, quality, out, out_size);
}

int hv2_rgb_to_payload(unsigned int width, unsigned int height, sqlite3 *db, double minx, double miny, double maxx,
                       double maxy, int srid, unsigned char *pixels, unsigned char format, int quality,
                       unsigned char **out, int *out_size) {
  return own_buffer_payload("hv2_rgb_to_payload", Kind::Rgb, width, height, db, minx, miny, maxx, maxy, srid, pixels,
                            format, quality, out, out_size);
}

// Takes the same path as hv2_rgb_to_payload; only the name shown in the size messages differs.
int hv2_canvas_rgb_to_payload(unsigned int width, unsigned int height, sqlite3 *db, double minx, double miny,
                              double maxx, double maxy, int srid, unsigned char *pixels, unsigned char format,
                              int quality, unsigned char **out, int *out_size) {
  return own_buffer_payload("hv2_canvas_rgb_to_payload", Kind::Rgb, width, height, db, minx, miny, maxx, maxy, srid,
                            pixels, format, quality, out, out_size);
}

int hv2_gray_rgb_to_payload(unsigned int width, unsigned int height, sqlite3 *db, double minx, double miny, double maxx,
                            double maxy, int srid, unsigned char *pixels, unsigned char format, int quality,
                            unsigned char **out, int *out_size) {
  return converted_payload("hv2_gray_rgb_to_payload", Kind::Gray, width, height, db, minx, miny, maxx, maxy, srid,
                           pixels, format, quality, out, out_size, [&](unsigned char *work, uint64_t n) {
                             // Keeps the first byte of each triple, which is exact when the three
                             // are equal. A pixel of 10, 200, 30 would come out as gray 10.
                             for (uint64_t i = 0; i < n; i++) work[i] = pixels[3 * i];
                           });
}

int hv2_monochrome_to_alpha_png(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char format,
                                int /*quality*/, unsigned char **out, int *out_size, double opacity) {
  Owned source(pixels);
  if (!alpha_acceptable("hv2_monochrome_to_alpha_png", Kind::Gray, width, height, pixels, format, out, out_size))
    return 0;
  const uint64_t n = pixel_count(width, height);
  // The two allocations are tested together, because the Owned objects free whichever of them
  // succeeded.
  Owned work(new_buffer(n)), mask(new_buffer(n));
  if (work.get() == nullptr || mask.get() == nullptr) return 0;
  for (uint64_t i = 0; i < n; i++) {
    // Ink becomes gray 0 with mask 1. The other pixels get mask 0, the value that marks a
    // transparent pixel in all of these builders.
    const bool ink = pixels[i] == 1;
    work.get()[i] = ink ? 0 : 1;
    mask.get()[i] = ink ? 1 : 0;
  }
  source.reset();
  return encode_alpha_png(Kind::Gray, work, mask, width, height, out, out_size, opacity);
}

int hv2_palette_to_alpha_png(unsigned int width, unsigned int height, unsigned char *pixels, const hv2_palette *palette,
                             unsigned char format, int /*quality*/, unsigned char **out, int *out_size,
                             unsigned char red, unsigned char green, unsigned char blue, double opacity) {
  Owned source(pixels);
  // No free is needed here, unlike in hv2_palette_to_payload, because `source` already owns the
  // pixels.
  if (palette == nullptr) return 0;
  const Kind kind = palette_kind(palette);
  if (!alpha_acceptable("hv2_palette_to_alpha_png", kind, width, height, pixels, format, out, out_size)) return 0;
  const uint64_t n = pixel_count(width, height);
  Owned work(new_buffer(n * (kind == Kind::Gray ? 1 : 3))), mask(new_buffer(n));
  if (work.get() == nullptr || mask.get() == nullptr) return 0;
  fill_from_palette(work.get(), n, pixels, palette, kind);
  const unsigned char *w = work.get();
  for (uint64_t i = 0; i < n; i++) {
    // The key is compared with the resolved colour, not the index, so two indexes of the same
    // colour both turn transparent and an index past the palette matches a black key. For a gray
    // palette only `red` counts: a key of 200, 0, 0 makes level 200 transparent.
    const bool transparent = kind == Kind::Gray ? w[i] == red
                                                : w[3 * i] == red && w[3 * i + 1] == green && w[3 * i + 2] == blue;
    mask.get()[i] = transparent ? 0 : 1;
  }
  source.reset();
  return encode_alpha_png(kind, work, mask, width, height, out, out_size, opacity);
}

int hv2_gray_to_alpha_png(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char format,
                          int /*quality*/, unsigned char **out, int *out_size, unsigned char value, double opacity) {
  Owned work(pixels);
  if (!alpha_acceptable("hv2_gray_to_alpha_png", Kind::Gray, width, height, pixels, format, out, out_size)) return 0;
  const uint64_t n = pixel_count(width, height);
  Owned mask(new_buffer(n));
  if (mask.get() == nullptr) return 0;
  // The match is exact: with a value of 0, level 0 gets mask 0 and level 1 already gets mask 1.
  // The pixels themselves are not altered.
  for (uint64_t i = 0; i < n; i++) mask.get()[i] = pixels[i] == value ? 0 : 1;
  return encode_alpha_png(Kind::Gray, work, mask, width, height, out, out_size, opacity);
}

int hv2_rgb_to_alpha_png(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char format,
                         int /*quality*/, unsigned char **out, int *out_size, unsigned char red, unsigned char green,
                         unsigned char blue, double opacity) {
  Owned work(pixels);
  if (!alpha_acceptable("hv2_rgb_to_alpha_png", Kind::Rgb, width, height, pixels, format, out, out_size)) return 0;
  const uint64_t n = pixel_count(width, height);
  Owned mask(new_buffer(n));
  if (mask.get() == nullptr) return 0;
  for (uint64_t i = 0; i < n; i++) {
    const unsigned char *p = pixels + 3 * i;
    // All three components must match for a pixel to become transparent; a difference of one in
    // any of them keeps it visible.
    mask.get()[i] = p[0] == red && p[1] == green && p[2] == blue ? 0 : 1;
  }
  return encode_alpha_png(Kind::Rgb, work, mask, width, height, out, out_size, opacity);
}

int hv2_gray_rgb_alpha_to_png(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char *alpha,
                              unsigned char format, int /*quality*/, unsigned char **out, int *out_size,
                              double opacity) {
  // Both buffers are owned before either is tested, so a null alpha still frees the pixels and a
  // refused size frees both.
  Owned source(pixels), alpha_owned(alpha);
  if (alpha == nullptr ||
      !alpha_acceptable("hv2_gray_rgb_alpha_to_png", Kind::Gray, width, height, pixels, format, out, out_size))
    return 0;
  const uint64_t n = pixel_count(width, height);
  Owned work(new_buffer(n)), mask(new_buffer(n));
  if (work.get() == nullptr || mask.get() == nullptr) return 0;
  for (uint64_t i = 0; i < n; i++) {
    work.get()[i] = pixels[3 * i];
    // The mask has two levels, so partial transparency is cut at the middle: alpha 127 becomes 0
    // and 128 becomes 1. `opacity` is a separate value that goes to the encoder for the whole
    // image.
    mask.get()[i] = alpha[i] >= 128 ? 1 : 0;
  }
  source.reset();
  alpha_owned.reset();
  return encode_alpha_png(Kind::Gray, work, mask, width, height, out, out_size, opacity);
}

int hv2_rgb_alpha_to_png(unsigned int width, unsigned int height, unsigned char *pixels, unsigned char *alpha,
                         unsigned char format, int /*quality*/, unsigned char **out, int *out_size, double opacity) {
  Owned work(pixels), alpha_owned(alpha);
  if (alpha == nullptr ||
      !alpha_acceptable("hv2_rgb_alpha_to_png", Kind::Rgb, width, height, pixels, format, out, out_size))
    return 0;
  const uint64_t n = pixel_count(width, height);
  Owned mask(new_buffer(n));
  if (mask.get() == nullptr) return 0;
  // Same cut at 128 as in hv2_gray_rgb_alpha_to_png. The RGB pixels need no conversion, so only
  // the mask is new and `work` stays alive until the encoder is done.
  for (uint64_t i = 0; i < n; i++) mask.get()[i] = alpha[i] >= 128 ? 1 : 0;
  alpha_owned.reset();
  return encode_alpha_png(Kind::Rgb, work, mask, width, height, out, out_size, opacity);
}

int hv2_split_rgba(unsigned int width, unsigned int height, const unsigned char *rgba, unsigned char **out_rgb,
                   unsigned char **out_alpha, unsigned char red, unsigned char green, unsigned char blue) {
  // Cleared before any check, so after a failure the caller finds null in each output it supplied
  // and has nothing to free.
  if (out_rgb != nullptr) *out_rgb = nullptr;
  if (out_alpha != nullptr) *out_alpha = nullptr;
  if (rgba == nullptr || out_rgb == nullptr || out_alpha == nullptr || !hv2map::valid_size(width, height)) return 0;
  const uint64_t n = pixel_count(width, height);
  Owned rgb(new_buffer(n * 3)), alpha(new_buffer(n));
  if (rgb.get() == nullptr || alpha.get() == nullptr) return 0;
  unsigned char *d = rgb.get();
  for (uint64_t i = 0; i < n; i++, d += 3, rgba += 4) {
    d[0] = rgba[0], d[1] = rgba[1], d[2] = rgba[2];
    // A pixel of the key colour gets alpha 0 whatever its own alpha was. Other pixels keep the
    // full range of 0 to 255, not the 0 or 1 of the PNG masks; hv2_rgb_alpha_to_png does that
    // reduction for buffers of this shape.
    alpha.get()[i] = rgba[0] == red && rgba[1] == green && rgba[2] == blue ? 0 : rgba[3];
  }
  // Hand both out only now that neither can fail.
  *out_rgb = rgb.release();
  *out_alpha = alpha.release();
  return 1;
}

int hv2_histogram_to_png(const hv2_raster_statistics *stats, unsigned char band, unsigned char **out, int *out_size) {
  unsigned short bins = 0;
  const double *h = nullptr;
  if (out == nullptr || out_size == nullptr || hv2_get_band_histogram(stats, band, &bins, &h) != 0 || h == nullptr)
    return -1;
  if (bins != 256) {
    // Bins 1 to 255 are drawn: a sub-byte band has no such bins.
    hv2msg::error("hv2_histogram_to_png: band %u has %u histogram bins; only a band of 256 bins can be drawn\n",
                  static_cast<unsigned>(band), static_cast<unsigned>(bins));
    return -1;
  }
  constexpr unsigned kWidth = 512, kHeight = 160;
  Owned image(new_buffer(kWidth * kHeight));
  if (image.get() == nullptr) return -1;
  unsigned char *img = image.get();
  std::memset(img, 255, kWidth * kHeight);
  double most = 0, sum = 0;
  // Bin 0 is left out of both the maximum and the sum, so a large count there does not flatten the
  // other bars.
  for (int i = 1; i < 256; i++) {
    if (h[i] > most) most = h[i];
    sum += h[i];
  }
  // This equals sum / most, so the limit below works out as 128 * h[i] / most. With most = 200,
  // sum = 1000 and h[i] = 50, r is 5 and the bar is 32 rows high.
  const double r = 1.0 / (most / sum);
  for (int i = 1; i < 256; i++) {
    // Each bin is two pixels wide: bin 1 takes columns 0 and 1, bin 255 columns 508 and 509, and
    // the last two columns stay white.
    const unsigned col = 2 * static_cast<unsigned>(i - 1);
    const double limit = ((160 - 32) * r * h[i]) / sum;  // NaN (all bins empty) draws nothing
    // Bars grow upwards from row 128. The tallest has a limit of about 128 and ends near row 1;
    // the second condition keeps the row inside the image if rounding lifts the limit slightly.
    for (int j = 0; j < limit && 128 - j >= 0; j++) {
      unsigned char *row = img + static_cast<size_t>(128 - j) * kWidth;
      row[col] = row[col + 1] = 128;
    }
    // Rows 135 to 159 hold a ramp with the gray level of each bin under its bar, set off by the
    // white rows 129 to 134.
    for (unsigned y = 135; y < kHeight; y++) {
      unsigned char *row = img + static_cast<size_t>(y) * kWidth;
      row[col] = row[col + 1] = static_cast<unsigned char>(i);
    }
  }
  unsigned char *bytes = nullptr;
  int size = 0;
  if (hv2_encode_png(img, nullptr, 1.0, nullptr, kWidth, kHeight, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, &bytes,
                     &size) != 0)
    return -1;
  *out = bytes;
  *out_size = size;
  return 0;
}

}  // extern "C"
