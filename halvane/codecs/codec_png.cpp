// PNG decoding and encoding over memory buffers (libpng). libpng reports errors by jumping
// back to the setjmp point, so the functions that set one hold only plain pointers, released
// on both paths.
#include <png.h>

#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "halvane/codecs/codec_private.h"
#include "halvane/raster/raster_private.h"

namespace {

struct PngSource {
  const unsigned char *data;
  size_t size;
  size_t pos;
};

void png_read_memory(png_structp png, png_bytep out, png_size_t count) {
  auto *src = static_cast<PngSource *>(png_get_io_ptr(png));
  const size_t remain = src->size - src->pos;
  if (count > remain) {
    std::memcpy(out, src->data + src->pos, remain);
    src->pos = src->size;
    png_error(png, "Read Error: truncated data");
  }
  std::memcpy(out, src->data + src->pos, count);
  src->pos += count;
}

void png_write_memory(png_structp png, png_bytep bytes, png_size_t count) {
  auto *out = static_cast<hv2_codec_output *>(png_get_io_ptr(png));
  if (hv2_codec_output_append(out, bytes, count) != 0) png_error(png, "Write Error");
}

void png_flush_memory(png_structp) {}

unsigned char sample_from_depth(int depth) {
  switch (depth) {
    case 1: return HV2_SAMPLE_1_BIT;
    case 2: return HV2_SAMPLE_2_BIT;
    case 4: return HV2_SAMPLE_4_BIT;
    case 8: return HV2_SAMPLE_UINT8;
    default: return HV2_SAMPLE_UNKNOWN;
  }
}

int depth_from_sample(unsigned char sample_type) {
  switch (sample_type) {
    case HV2_SAMPLE_1_BIT: return 1;
    case HV2_SAMPLE_2_BIT: return 2;
    case HV2_SAMPLE_4_BIT: return 4;
    case HV2_SAMPLE_UINT8: return 8;
    default: return 0;
  }
}

struct DecodeResult {
  unsigned int width, height;
  unsigned char sample_type, pixel_type, num_bands;
  unsigned char *pixels;
  int pixels_size;
  unsigned char *mask;
  int mask_size;
  hv2_palette *palette;
};

int decode(const unsigned char *data, int size, uint64_t max_pixels, DecodeResult *res) {
  std::memset(res, 0, sizeof *res);
  if (data == nullptr || size <= 0) return -1;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return -1;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return -1;
  }
  PngSource src{data, static_cast<size_t>(size), 0};
  // Everything allocated after setjmp is reached through these, so both exits release it.
  unsigned char *volatile image = nullptr;
  png_bytep *volatile rows = nullptr;
  unsigned char *volatile pixels = nullptr;
  unsigned char *volatile mask = nullptr;
  hv2_palette *volatile palette = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(image);
    std::free(rows);
    std::free(pixels);
    std::free(mask);
    hv2_destroy_palette(palette);
    return -1;
  }
  png_set_read_fn(png, &src, png_read_memory);
  png_set_user_limits(png, 65535, 65535);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);

  const unsigned char sample_type = sample_from_depth(depth);
  // 16-bit images are not decoded: refuse them before any pixel buffer is made.
  if (sample_type == HV2_SAMPLE_UNKNOWN) png_error(png, "unsupported bit depth");
  const uint64_t area = static_cast<uint64_t>(width) * height;
  if (area == 0 || area > max_pixels) png_error(png, "image too large");
  int channels = 1;
  unsigned char pixel_type = HV2_PIXEL_GRAYSCALE, num_bands = 1;
  switch (colour) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      channels = colour == PNG_COLOR_TYPE_GRAY ? 1 : 2;
      pixel_type = sample_type == HV2_SAMPLE_1_BIT ? HV2_PIXEL_MONOCHROME : HV2_PIXEL_GRAYSCALE;
      break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      channels = colour == PNG_COLOR_TYPE_RGB ? 3 : 4;
      pixel_type = HV2_PIXEL_RGB;
      num_bands = 3;
      break;
    case PNG_COLOR_TYPE_PALETTE:
      pixel_type = HV2_PIXEL_PALETTE;
      break;
    default:
      png_error(png, "unsupported colour type");
  }
  // Deflate expands at most 1032 times: data that can't hold the filtered rows is refused
  // before the row buffers are made.
  const uint64_t filtered = (static_cast<uint64_t>(width) * channels * depth + 7) / 8 + 1;
  if (filtered * height > static_cast<uint64_t>(size) * 1040 + 65536) png_error(png, "Read Error: truncated data");

  unsigned char alpha[256];
  std::memset(alpha, 255, sizeof alpha);
  bool has_mask = colour == PNG_COLOR_TYPE_GRAY_ALPHA || colour == PNG_COLOR_TYPE_RGB_ALPHA;
  int palette_count = 0;
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    png_colorp plte = nullptr;
    if (png_get_PLTE(png, info, &plte, &palette_count) == 0) palette_count = 0;
    if (palette_count > 256) palette_count = 256;
    png_bytep trans = nullptr;
    int num_trans = 0;
    if (png_get_tRNS(png, info, &trans, &num_trans, nullptr) != 0 && trans != nullptr) {
      has_mask = true;
      for (int i = 0; i < num_trans && i < 256; i++) alpha[i] = trans[i];
    }
    if (palette_count > 0) {
      palette = hv2_create_palette(palette_count);
      if (palette == nullptr) png_error(png, "out of memory");
      for (int i = 0; i < palette_count; i++)
        hv2_set_palette_color(palette, i, plte[i].red, plte[i].green, plte[i].blue);
    }
  }
  if (depth < 8) png_set_packing(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowbytes = png_get_rowbytes(png, info);
  if (rowbytes < static_cast<size_t>(width) * channels) png_error(png, "unexpected row size");

  image = static_cast<unsigned char *>(std::malloc(rowbytes * height));
  rows = static_cast<png_bytep *>(std::malloc(sizeof(png_bytep) * height));
  const size_t pixels_size = static_cast<size_t>(area) * num_bands;
  pixels = static_cast<unsigned char *>(std::malloc(pixels_size));
  if (has_mask) mask = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(area)));
  if (image == nullptr || rows == nullptr || pixels == nullptr || (has_mask && mask == nullptr))
    png_error(png, "out of memory");
  for (png_uint_32 y = 0; y < height; y++) rows[y] = image + y * rowbytes;
  png_read_image(png, rows);
  png_read_end(png, nullptr);

  for (png_uint_32 y = 0; y < height; y++) {
    const unsigned char *in = rows[y];
    unsigned char *out = pixels + static_cast<size_t>(y) * width * num_bands;
    unsigned char *m = has_mask ? mask + static_cast<size_t>(y) * width : nullptr;
    for (png_uint_32 x = 0; x < width; x++) {
      switch (colour) {
        case PNG_COLOR_TYPE_GRAY:
          out[x] = in[x];
          break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
          out[x] = in[x * 2];
          m[x] = in[x * 2 + 1] >> 7;
          break;
        case PNG_COLOR_TYPE_RGB:
          std::memcpy(out + x * 3, in + x * 3, 3);
          break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
          std::memcpy(out + x * 3, in + x * 4, 3);
          m[x] = in[x * 4 + 3] >> 7;
          break;
        default:
          out[x] = in[x];
          if (m) m[x] = alpha[in[x]] > 127 ? 1 : 0;
          break;
      }
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::free(image);
  std::free(rows);

  res->width = width;
  res->height = height;
  res->sample_type = sample_type;
  res->pixel_type = pixel_type;
  res->num_bands = num_bands;
  res->pixels = pixels;
  res->pixels_size = static_cast<int>(pixels_size);
  res->mask = mask;
  res->mask_size = has_mask ? static_cast<int>(area) : 0;
  res->palette = palette;
  return 0;
}

// The common writer: one image of width x height of the given colour type and depth; rows
// are produced by fill_row(row index, row buffer).
template <typename FillRow>
int write_png(unsigned int width, unsigned int height, int depth, int colour, const hv2_palette *palette,
              FillRow fill_row, unsigned char **png_out, int *png_size) {
  const int channels = colour == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                       : colour == PNG_COLOR_TYPE_RGB      ? 3
                       : colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                             : 1;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return -1;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return -1;
  }
  hv2_codec_output out{nullptr, 0, 0, 0};
  hv2_codec_output *volatile outp = &out;
  png_bytep *volatile rows = nullptr;
  volatile png_uint_32 made = 0;
  png_colorp volatile plte = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (rows != nullptr)
      for (png_uint_32 y = 0; y < made; y++) std::free(rows[y]);
    std::free(rows);
    std::free(plte);
    std::free(outp->data);
    return -1;
  }
  png_set_write_fn(png, &out, png_write_memory, png_flush_memory);
  png_set_IHDR(png, info, width, height, depth, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    const int n = palette->num_entries;
    plte = static_cast<png_colorp>(std::malloc(sizeof(png_color) * (n ? n : 1)));
    if (plte == nullptr) png_error(png, "out of memory");
    for (int i = 0; i < n; i++) {
      plte[i].red = palette->entries[i * 3];
      plte[i].green = palette->entries[i * 3 + 1];
      plte[i].blue = palette->entries[i * 3 + 2];
    }
    png_set_PLTE(png, info, plte, n);
  }
  png_write_info(png, info);
  if (depth < 8) png_set_packing(png);
  rows = static_cast<png_bytep *>(std::calloc(height, sizeof(png_bytep)));
  if (rows == nullptr) png_error(png, "out of memory");
  for (png_uint_32 y = 0; y < height; y++) {
    rows[y] = static_cast<png_bytep>(std::malloc(static_cast<size_t>(width) * channels));
    if (rows[y] == nullptr) png_error(png, "out of memory");
    made = y + 1;
    fill_row(y, rows[y]);
  }
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  for (png_uint_32 y = 0; y < height; y++) std::free(rows[y]);
  std::free(rows);
  std::free(plte);
  *png_out = out.data;
  *png_size = static_cast<int>(out.size);
  return 0;
}

unsigned char alpha_value(double opacity) {
  if (!(opacity > 0.0)) opacity = 0.0;  // also NaN
  if (opacity > 1.0) opacity = 1.0;
  if (opacity == 1.0) return 255;
  return static_cast<unsigned char>(255.0 * opacity);
}

bool sane_size(unsigned int width, unsigned int height) {
  return width > 0 && height > 0 && width <= 65535 && height <= 65535;
}

int write_gray(const unsigned char *pixels, const unsigned char *mask, double opacity, unsigned int width,
               unsigned int height, unsigned char sample_type, unsigned char pixel_type, unsigned char **png,
               int *png_size) {
  const int depth = depth_from_sample(sample_type);
  if (depth == 0) return -1;
  const bool with_alpha = mask != nullptr && sample_type == HV2_SAMPLE_UINT8;
  const unsigned char a = alpha_value(opacity);
  const bool mono = pixel_type == HV2_PIXEL_MONOCHROME;
  auto fill = [&](png_uint_32 y, png_bytep row) {
    const unsigned char *in = pixels + static_cast<size_t>(y) * width;
    for (unsigned int x = 0; x < width; x++) {
      const unsigned char v = mono ? (in[x] ? 255 : 0) : in[x];
      if (with_alpha) {
        row[x * 2] = v;
        row[x * 2 + 1] = mask[static_cast<size_t>(y) * width + x] ? a : 0;
      } else {
        row[x] = v;
      }
    }
  };
  return write_png(width, height, depth, with_alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY, nullptr, fill,
                   png, png_size);
}

int write_palette(const unsigned char *pixels, const hv2_palette *palette, unsigned int width, unsigned int height,
                  unsigned char sample_type, unsigned char **png, int *png_size) {
  const int depth = depth_from_sample(sample_type);
  if (depth == 0 || palette == nullptr || palette->num_entries == 0) return -1;
  auto fill = [&](png_uint_32 y, png_bytep row) {
    std::memcpy(row, pixels + static_cast<size_t>(y) * width, width);
  };
  return write_png(width, height, depth, PNG_COLOR_TYPE_PALETTE, palette, fill, png, png_size);
}

int write_rgb(const unsigned char *pixels, const unsigned char *mask, double opacity, unsigned int width,
              unsigned int height, unsigned char **png, int *png_size) {
  const unsigned char a = alpha_value(opacity);
  const bool with_alpha = mask != nullptr;
  auto fill = [&](png_uint_32 y, png_bytep row) {
    const unsigned char *in = pixels + static_cast<size_t>(y) * width * 3;
    if (!with_alpha) {
      std::memcpy(row, in, static_cast<size_t>(width) * 3);
      return;
    }
    for (unsigned int x = 0; x < width; x++) {
      std::memcpy(row + x * 4, in + x * 3, 3);
      row[x * 4 + 3] = mask[static_cast<size_t>(y) * width + x] ? a : 0;
    }
  };
  return write_png(width, height, 8, with_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, nullptr, fill, png,
                   png_size);
}

void clear_output(unsigned char **png, int *png_size) {
  if (png) *png = nullptr;
  if (png_size) *png_size = 0;
}

}  // namespace

extern "C" {

int hv2_decode_png_data(const unsigned char *data, int size, unsigned int *width, unsigned int *height,
                        unsigned char *sample_type, unsigned char *pixel_type, unsigned char *num_bands,
                        unsigned char **pixels, int *pixels_size, unsigned char **mask, int *mask_size,
                        hv2_palette **palette) {
  DecodeResult r;
  if (pixels == nullptr || decode(data, size, HV2_DEFAULT_MAX_PIXELS, &r) != 0) return -1;
  if (width) *width = r.width;
  if (height) *height = r.height;
  if (sample_type) *sample_type = r.sample_type;
  if (pixel_type) *pixel_type = r.pixel_type;
  if (num_bands) *num_bands = r.num_bands;
  *pixels = r.pixels;
  if (pixels_size) *pixels_size = r.pixels_size;
  if (mask) *mask = r.mask; else std::free(r.mask);
  if (mask_size) *mask_size = mask ? r.mask_size : 0;
  if (palette) *palette = r.palette; else hv2_destroy_palette(r.palette);
  return 0;
}

hv2_raster *hv2_decode_png_limited(const unsigned char *data, int size, uint64_t max_pixels) {
  DecodeResult r;
  if (decode(data, size, max_pixels, &r) != 0) return nullptr;
  return hv2_adopt_raster(r.width, r.height, r.sample_type, r.pixel_type, r.num_bands, r.pixels, r.pixels_size,
                          r.palette, r.mask, r.mask_size, nullptr);
}

hv2_raster *hv2_decode_png(const unsigned char *data, int size) {
  return hv2_decode_png_limited(data, size, HV2_DEFAULT_MAX_PIXELS);
}

int hv2_encode_png(const unsigned char *pixels, const unsigned char *mask, double opacity,
                   const hv2_palette *palette, unsigned int width, unsigned int height, unsigned char sample_type,
                   unsigned char pixel_type, unsigned char **png, int *png_size) {
  clear_output(png, png_size);
  if (pixels == nullptr || png == nullptr || png_size == nullptr || !sane_size(width, height)) return -1;
  switch (pixel_type) {
    case HV2_PIXEL_MONOCHROME:
    case HV2_PIXEL_GRAYSCALE:
      return write_gray(pixels, mask, opacity, width, height, sample_type, pixel_type, png, png_size);
    case HV2_PIXEL_PALETTE:
      return write_palette(pixels, palette, width, height, sample_type, png, png_size);
    case HV2_PIXEL_RGB:
      if (sample_type != HV2_SAMPLE_UINT8) return -1;
      return write_rgb(pixels, mask, opacity, width, height, png, png_size);
    default:
      return -1;
  }
}

int hv2_encode_raster_png(const hv2_raster *raster, unsigned char **png, int *png_size) {
  clear_output(png, png_size);
  if (raster == nullptr || !hv2_codec_encodable(raster, 1)) return -1;
  return hv2_encode_png(raster->pixels, raster->mask, 1.0, raster->palette, raster->width, raster->height,
                        raster->sample_type, raster->pixel_type, png, png_size);
}

int hv2_encode_rgb_png(unsigned int width, unsigned int height, const unsigned char *rgb, unsigned char **png,
                       int *png_size) {
  clear_output(png, png_size);
  if (rgb == nullptr || png == nullptr || png_size == nullptr || !sane_size(width, height)) return -1;
  return write_rgb(rgb, nullptr, 1.0, width, height, png, png_size);
}

int hv2_encode_rgb_alpha_png(unsigned int width, unsigned int height, const unsigned char *rgb,
                             const unsigned char *mask, unsigned char **png, int *png_size, double opacity) {
  clear_output(png, png_size);
  if (rgb == nullptr || mask == nullptr || png == nullptr || png_size == nullptr || !sane_size(width, height))
    return -1;
  return write_rgb(rgb, mask, opacity, width, height, png, png_size);
}

int hv2_encode_gray_png(unsigned int width, unsigned int height, const unsigned char *gray, unsigned char **png,
                        int *png_size) {
  clear_output(png, png_size);
  if (gray == nullptr || png == nullptr || png_size == nullptr || !sane_size(width, height)) return -1;
  return write_gray(gray, nullptr, 1.0, width, height, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, png, png_size);
}

int hv2_encode_gray_alpha_png(unsigned int width, unsigned int height, const unsigned char *gray,
                              const unsigned char *mask, unsigned char **png, int *png_size, double opacity) {
  clear_output(png, png_size);
  if (gray == nullptr || png == nullptr || png_size == nullptr || !sane_size(width, height)) return -1;
  return write_gray(gray, mask, opacity, width, height, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, png, png_size);
}

int hv2_write_section_png(const hv2_section *section, const char *path) {
  return hv2_codec_write_section(section, path, hv2_encode_raster_png);
}

hv2_section *hv2_create_section_from_png(const char *path) {
  return hv2_codec_load_section(path, hv2_decode_png, HV2_COMPRESSION_PNG);
}

}  // extern "C"
