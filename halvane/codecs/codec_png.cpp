// PNG decoding and encoding over memory buffers (libpng). libpng reports errors by jumping
// back to the setjmp point, so the functions that set one hold only plain pointers, released
// on both paths.
#include <png.h>
#include <zlib.h>

#include <bit>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "halvane/codecs/codec_png_argb.h"
#include "halvane/codecs/codec_internal.h"
#include "halvane/raster/raster_internal.h"

namespace {

struct PngSource {
  const unsigned char *data;
  size_t size;
  size_t pos;
  // Rows that still need image data; at 0 the image is whole, and libpng asking for more input
  // (the rest of the deflate stream, trailing IDAT chunks, the chunks after them) is answered
  // by a jump back to `whole` instead: whatever follows the last row costs nothing to skip.
  uint64_t rows_left;
  std::jmp_buf *whole;
};

void png_read_memory(png_structp png, png_bytep out, png_size_t count) {
  auto *src = static_cast<PngSource *>(png_get_io_ptr(png));
  if (src->rows_left == 0 && src->whole != nullptr) std::longjmp(*src->whole, 1);
  if (hv2_codec_aborted()) png_error(png, "aborted");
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

// What the header and the ancillary chunks say about the image, before any transform is set.
struct PngHeader {
  png_uint_32 width, height;
  int depth, colour, interlace, channels;
  unsigned char sample_type, pixel_type, num_bands;
  uint64_t area;
  bool has_mask;             // alpha channel, or a palette with a transparency chunk
  int palette_count;         // PLTE entries, at most 256
  png_colorp plte;           // owned by libpng's info structure
  unsigned char alpha[256];  // palette alpha from the transparency chunk, 255 elsewhere
};

// Buffers a decode allocates after the jump point; whatever is still here when the reader
// ends (by error or not) is released.
struct PngBuffers {
  unsigned char *block[3];
  png_bytep *rows;
  hv2_palette *palette;
};

void release(PngBuffers *b) {
  for (unsigned char *p : b->block) std::free(p);
  std::free(b->rows);
  hv2_destroy_palette(b->palette);
}

// libpng's own handlers print to standard error; a codec only reports failure to its caller.
[[noreturn]] void png_quiet_error(png_structp png, png_const_charp text) {
  hv2_call_message(text);
  png_longjmp(png, 1);
}
void png_quiet_warning(png_structp, png_const_charp text) { hv2_call_message(text); }

// The chunks no decoder reads (colour space, text, time, physical size, suggested palettes...);
// PLTE and tRNS are kept. Five bytes each: the name and its terminator.
constexpr png_byte kIgnoredChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0"
    "sCAL\0sPLT\0sRGB\0sTER\0tEXt\0tIME\0zTXt";
constexpr int kIgnoredChunkCount = static_cast<int>(sizeof kIgnoredChunks / 5);
// The bytes of image data libpng reads at once.
constexpr size_t kImageDataBlock = 1024;
// What any chunk still read may take in memory.
constexpr png_alloc_size_t kChunkBytesMax = 1u << 20;

// Counts the rows libpng has inflated and unfiltered (a user transform runs on each before it
// is copied out).
void count_row(png_structp png, png_row_infop, png_bytep) {
  auto *src = static_cast<PngSource *>(png_get_io_ptr(png));
  if (src->rows_left > 0) src->rows_left--;
}

// The rows that carry image data: the height, or for Adam7 the rows of every pass that has
// columns (libpng reads nothing for the others).
uint64_t data_rows(png_uint_32 width, png_uint_32 height, int interlace) {
  if (interlace == PNG_INTERLACE_NONE) return height;
  uint64_t rows = 0;
  for (int pass = 0; pass < 7; pass++)
    if (PNG_PASS_COLS(width, pass) != 0) rows += PNG_PASS_ROWS(height, pass);
  return rows;
}

// Runs read (png_read_image or png_read_row), which returns early once the last row is out:
// libpng then only wants the end of the stream, which the image does not need.
template <typename Read>
void read_rows(png_structp png, Read &&read) {
  auto *src = static_cast<PngSource *>(png_get_io_ptr(png));
  std::jmp_buf whole;
  src->whole = &whole;
  if (setjmp(whole) == 0) read();
  src->whole = nullptr;
}

// Creates the read structures over the data, reads up to the image data and hands over to
// body(png, info, buffers), which may raise libpng errors. libpng jumps back here on error;
// body keeps only plain data in its frame, so nothing is skipped that needed a destructor.
template <typename Body>
int with_png_reader(const unsigned char *data, int size, Body &&body) {
  if (data == nullptr || size <= 0) return -1;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning);
  if (png == nullptr) return -1;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return -1;
  }
  PngSource src{data, static_cast<size_t>(size), 0, UINT64_MAX, nullptr};
  PngBuffers buffers{};
  PngBuffers *volatile held = &buffers;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    release(held);
    return -1;
  }
  png_set_read_fn(png, &src, png_read_memory);
  png_set_user_limits(png, 65535, 65535);
  // No ancillary chunk is allocated at the length it declares (a 55-byte file could ask for
  // 2 GiB): what the decoders do not use is skipped as it is read, and the rest is bounded.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, kIgnoredChunkCount);
  png_set_chunk_malloc_max(png, kChunkBytesMax);
  png_set_read_user_transform_fn(png, count_row);
  // Image data is read in small blocks: once the last row is out, what libpng still holds of
  // the stream (and inflates looking for its end) is at most one block.
  png_set_compression_buffer_size(png, kImageDataBlock);
  png_read_info(png, info);
  src.rows_left =
      data_rows(png_get_image_width(png, info), png_get_image_height(png, info), png_get_interlace_type(png, info));
  const int rc = body(png, info, held);
  png_destroy_read_struct(&png, &info, nullptr);
  release(held);
  return rc;
}

unsigned char *allocate(png_structp png, size_t bytes) {
  auto *p = static_cast<unsigned char *>(std::malloc(bytes ? bytes : 1));
  if (p == nullptr) png_error(png, "out of memory");
  return p;
}

// Reads and checks the header; refusals raise libpng errors.
void read_header(png_structp png, png_infop info, int size, uint64_t max_pixels, PngHeader *h) {
  std::memset(h, 0, sizeof *h);
  png_get_IHDR(png, info, &h->width, &h->height, &h->depth, &h->colour, &h->interlace, nullptr, nullptr);
  h->sample_type = sample_from_depth(h->depth);
  // 16-bit images are not decoded: refuse them before any pixel buffer is made.
  if (h->sample_type == HV2_SAMPLE_UNKNOWN) png_error(png, "unsupported bit depth");
  h->area = static_cast<uint64_t>(h->width) * h->height;
  if (h->area == 0 || h->area > max_pixels) png_error(png, "image too large");
  h->channels = 1;
  h->pixel_type = HV2_PIXEL_GRAYSCALE;
  h->num_bands = 1;
  switch (h->colour) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      h->channels = h->colour == PNG_COLOR_TYPE_GRAY ? 1 : 2;
      h->pixel_type = h->sample_type == HV2_SAMPLE_1_BIT ? HV2_PIXEL_MONOCHROME : HV2_PIXEL_GRAYSCALE;
      break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      h->channels = h->colour == PNG_COLOR_TYPE_RGB ? 3 : 4;
      h->pixel_type = HV2_PIXEL_RGB;
      h->num_bands = 3;
      break;
    case PNG_COLOR_TYPE_PALETTE: h->pixel_type = HV2_PIXEL_PALETTE; break;
    default: png_error(png, "unsupported colour type");
  }
  // Deflate expands at most 1032 times: data that can't hold the filtered rows is refused
  // before the row buffers are made.
  const uint64_t filtered = (static_cast<uint64_t>(h->width) * h->channels * h->depth + 7) / 8 + 1;
  if (filtered * h->height > static_cast<uint64_t>(size) * 1040 + 65536) png_error(png, "Read Error: truncated data");

  std::memset(h->alpha, 255, sizeof h->alpha);
  h->has_mask = h->colour == PNG_COLOR_TYPE_GRAY_ALPHA || h->colour == PNG_COLOR_TYPE_RGB_ALPHA;
  if (h->colour == PNG_COLOR_TYPE_PALETTE) {
    if (png_get_PLTE(png, info, &h->plte, &h->palette_count) == 0) h->palette_count = 0;
    if (h->palette_count > 256) h->palette_count = 256;
    png_bytep trans = nullptr;
    int num_trans = 0;
    if (png_get_tRNS(png, info, &trans, &num_trans, nullptr) != 0 && trans != nullptr) {
      h->has_mask = true;
      for (int i = 0; i < num_trans && i < 256; i++) h->alpha[i] = trans[i];
    }
  }
}

// Sets the transforms every decode shares (one byte per sample, interlace passes) and checks
// the row size that results against what the rows must hold.
size_t start_rows(png_structp png, png_infop info, const PngHeader &h, size_t least_per_pixel) {
  if (h.depth < 8) png_set_packing(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowbytes = png_get_rowbytes(png, info);
  if (rowbytes < static_cast<size_t>(h.width) * least_per_pixel) png_error(png, "unexpected row size");
  return rowbytes;
}

// Row pointers into one buffer of height rows of `stride` bytes.
png_bytep *row_pointers(png_structp png, PngBuffers *b, unsigned char *base, size_t stride, png_uint_32 height) {
  b->rows = static_cast<png_bytep *>(std::malloc(sizeof(png_bytep) * height));
  if (b->rows == nullptr) png_error(png, "out of memory");
  for (png_uint_32 y = 0; y < height; y++) b->rows[y] = base + y * stride;
  return b->rows;
}

int decode(const unsigned char *data, int size, uint64_t max_pixels, DecodeResult *res) {
  std::memset(res, 0, sizeof *res);
  return with_png_reader(data, size, [&](png_structp png, png_infop info, PngBuffers *b) {
    PngHeader h;
    read_header(png, info, size, max_pixels, &h);
    if (h.palette_count > 0) {
      b->palette = hv2_create_palette(h.palette_count);
      if (b->palette == nullptr) png_error(png, "out of memory");
      for (int i = 0; i < h.palette_count; i++)
        hv2_set_palette_color(b->palette, i, h.plte[i].red, h.plte[i].green, h.plte[i].blue);
    }
    const size_t rowbytes = start_rows(png, info, h, static_cast<size_t>(h.channels));
    const size_t area = static_cast<size_t>(h.area);
    const size_t pixels_size = area * h.num_bands;
    const size_t out_stride = static_cast<size_t>(h.width) * h.num_bands;
    unsigned char *pixels = b->block[0] = allocate(png, pixels_size);
    unsigned char *mask = h.has_mask ? (b->block[1] = allocate(png, area)) : nullptr;

    if (h.channels == 1 || h.channels == 3) {
      // Grey, palette and RGB rows are the pixels themselves: libpng writes them in place
      // (through every interlace pass), rows that are wider than the pixels excepted.
      if (rowbytes == out_stride) {
        read_rows(png, [&] { png_read_image(png, row_pointers(png, b, pixels, out_stride, h.height)); });
      } else {
        unsigned char *image = b->block[2] = allocate(png, rowbytes * h.height);
        read_rows(png, [&] { png_read_image(png, row_pointers(png, b, image, rowbytes, h.height)); });
        for (png_uint_32 y = 0; y < h.height; y++)
          std::memcpy(pixels + y * out_stride, image + y * rowbytes, out_stride);
      }
      if (mask != nullptr)  // a palette with a transparency chunk
        for (size_t i = 0; i < area; i++) mask[i] = h.alpha[pixels[i]] > 127 ? 1 : 0;
    } else {
      // Grey or RGB with alpha: the colour goes to the pixels, alpha 128 and above to mask 1.
      const bool interlaced = h.interlace != PNG_INTERLACE_NONE;
      unsigned char *image = b->block[2] = allocate(png, rowbytes * (interlaced ? h.height : 1));
      if (interlaced) read_rows(png, [&] { png_read_image(png, row_pointers(png, b, image, rowbytes, h.height)); });
      const int colours = h.channels - 1;
      for (png_uint_32 y = 0; y < h.height; y++) {
        const unsigned char *in = interlaced ? image + y * rowbytes : image;
        if (!interlaced) read_rows(png, [&] { png_read_row(png, image, nullptr); });
        unsigned char *out = pixels + y * out_stride;
        unsigned char *m = mask + static_cast<size_t>(y) * h.width;
        if (colours == 1)
          for (png_uint_32 x = 0; x < h.width; x++) out[x] = in[x * 2], m[x] = in[x * 2 + 1] >> 7;
        else
          for (png_uint_32 x = 0; x < h.width; x++) {
            out[x * 3] = in[x * 4];
            out[x * 3 + 1] = in[x * 4 + 1];
            out[x * 3 + 2] = in[x * 4 + 2];
            m[x] = in[x * 4 + 3] >> 7;
          }
      }
    }

    res->width = h.width;
    res->height = h.height;
    res->sample_type = h.sample_type;
    res->pixel_type = h.pixel_type;
    res->num_bands = h.num_bands;
    res->pixels = pixels;
    res->pixels_size = static_cast<int>(pixels_size);
    res->mask = mask;
    res->mask_size = mask ? static_cast<int>(area) : 0;
    res->palette = b->palette;
    b->block[0] = b->block[1] = nullptr;  // handed out
    b->palette = nullptr;
    return 0;
  });
}

// The RGBA value of every sample value of a grey or palette image, by the rules of the raster
// and its RGBA conversion: palette entries with their alpha 0 or 255 from the transparency
// chunk; greys through the ramp of their depth, 1-bit value 0 white and 1 black.
void rgba_table(const PngHeader &h, uint32_t table[256]) {
  auto pack = [](unsigned r, unsigned g, unsigned b, unsigned a) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                    static_cast<unsigned char>(b), static_cast<unsigned char>(a)};
    uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
  };
  for (unsigned i = 0; i < 256; i++) {
    if (h.colour == PNG_COLOR_TYPE_PALETTE) {
      const unsigned a = h.has_mask && h.alpha[i] <= 127 ? 0 : 255;
      table[i] = static_cast<int>(i) < h.palette_count ? pack(h.plte[i].red, h.plte[i].green, h.plte[i].blue, a)
                                                       : pack(0, 0, 0, a);
      continue;
    }
    unsigned g = i;
    if (h.sample_type == HV2_SAMPLE_1_BIT) g = i == 0 ? 255 : 0;
    if (h.sample_type == HV2_SAMPLE_2_BIT) g = i < 4 ? hv2_gray_ramp_2bit[i] : 0;
    if (h.sample_type == HV2_SAMPLE_4_BIT) g = i < 16 ? hv2_gray_ramp_4bit[i] : 0;
    table[i] = pack(g, g, g, 255);
  }
}

// Decodes straight into RGBA, with the same pixels as decoding to a raster and converting it
// with hv2_convert_raster_to_rgba; fails exactly where that would (a palette index without an
// entry, a palette image without PLTE).
int decode_rgba(const unsigned char *data, int size, uint64_t max_pixels, unsigned int *width, unsigned int *height,
                unsigned char **rgba, int *rgba_size) {
  return with_png_reader(data, size, [&](png_structp png, png_infop info, PngBuffers *b) {
    PngHeader h;
    read_header(png, info, size, max_pixels, &h);
    if (h.colour == PNG_COLOR_TYPE_PALETTE && h.palette_count == 0)
      png_longjmp(png, 1);  // refused as the raster form refuses it: quietly
    if (h.area * 4 > static_cast<uint64_t>(INT_MAX)) png_longjmp(png, 1);
    const size_t area = static_cast<size_t>(h.area);
    const size_t stride = static_cast<size_t>(h.width) * 4;
    const bool interlaced = h.interlace != PNG_INTERLACE_NONE;
    auto *out = static_cast<unsigned char *>(hv2_codec_rgba_alloc(area * 4));
    if (out == nullptr) png_error(png, "out of memory");
    b->block[0] = out;

    if (h.channels == 3 || h.channels == 4) {
      // RGB gets its opaque alpha from libpng itself; RGBA rows land in place and their alpha
      // becomes 0 or 255 (128 and above is present).
      if (h.channels == 3) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
      start_rows(png, info, h, 4);
      if (png_get_rowbytes(png, info) != stride) png_error(png, "unexpected row size");
      png_bytep *rows = row_pointers(png, b, out, stride, h.height);
      if (interlaced || h.channels == 3) read_rows(png, [&] { png_read_image(png, rows); });
      for (png_uint_32 y = 0; y < h.height && h.channels == 4; y++) {
        if (!interlaced) read_rows(png, [&] { png_read_row(png, rows[y], nullptr); });
        unsigned char *p = rows[y];
        for (png_uint_32 x = 0; x < h.width; x++) p[x * 4 + 3] = static_cast<unsigned char>(-(p[x * 4 + 3] >> 7));
      }
    } else {
      // Grey and palette samples (one byte each after unpacking) through the table; grey with
      // alpha as grey with the alpha rule.
      uint32_t table[256];
      rgba_table(h, table);
      const size_t rowbytes = start_rows(png, info, h, static_cast<size_t>(h.channels));
      unsigned char *image = b->block[1] = allocate(png, rowbytes * (interlaced ? h.height : 1));
      if (interlaced) read_rows(png, [&] { png_read_image(png, row_pointers(png, b, image, rowbytes, h.height)); });
      unsigned char max_index = 0;
      for (png_uint_32 y = 0; y < h.height; y++) {
        const unsigned char *in = interlaced ? image + y * rowbytes : image;
        if (!interlaced) read_rows(png, [&] { png_read_row(png, image, nullptr); });
        unsigned char *o = out + y * stride;
        if (h.channels == 2) {
          for (png_uint_32 x = 0; x < h.width; x++) {
            std::memcpy(o + x * 4, &table[in[x * 2]], 4);
            o[x * 4 + 3] = static_cast<unsigned char>(-(in[x * 2 + 1] >> 7));
          }
        } else {
          unsigned char row_max = 0;
          for (png_uint_32 x = 0; x < h.width; x++) {
            std::memcpy(o + x * 4, &table[in[x]], 4);
            row_max = in[x] > row_max ? in[x] : row_max;
          }
          max_index = row_max > max_index ? row_max : max_index;
        }
      }
      // The raster form refuses a palette index without an entry; so does this one.
      if (h.colour == PNG_COLOR_TYPE_PALETTE && max_index >= h.palette_count) png_longjmp(png, 1);
    }
    if (width) *width = h.width;
    if (height) *height = h.height;
    *rgba = out;
    *rgba_size = static_cast<int>(area * 4);
    b->block[0] = nullptr;  // handed out
    return 0;
  });
}

// The native premultiplied word of an RGBA table entry: the colour, opaque, or zero.
uint32_t argb_of_rgba(uint32_t rgba) {
  unsigned char b[4];
  std::memcpy(b, &rgba, 4);
  if (b[3] == 0) return 0;
  return 0xFF000000u | (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
}

// decode_rgba's pixels, premultiplied, written as native ARGB words by libpng itself where it
// can (RGB with a filler, RGBA with its channels reordered) and through the table otherwise.
int decode_argb(const unsigned char *data, int size, uint64_t max_pixels, unsigned int *width, unsigned int *height,
                uint32_t **argb, int *opaque) {
  return with_png_reader(data, size, [&](png_structp png, png_infop info, PngBuffers *b) {
    constexpr bool little = std::endian::native == std::endian::little;
    PngHeader h;
    read_header(png, info, size, max_pixels, &h);
    if (h.colour == PNG_COLOR_TYPE_PALETTE && h.palette_count == 0) png_longjmp(png, 1);
    if (h.area * 4 > static_cast<uint64_t>(INT_MAX)) png_longjmp(png, 1);
    const size_t area = static_cast<size_t>(h.area);
    const size_t stride = static_cast<size_t>(h.width) * 4;
    const bool interlaced = h.interlace != PNG_INTERLACE_NONE;
    auto *out = static_cast<unsigned char *>(hv2_codec_rgba_alloc(area * 4));
    if (out == nullptr) png_error(png, "out of memory");
    b->block[0] = out;
    uint32_t alpha_and = 0xFF000000u;

    if (h.channels == 3 || h.channels == 4) {
      // Bytes B, G, R, A on a little-endian machine, A, R, G, B on a big-endian one: the word.
      if (little) png_set_bgr(png);
      if (h.channels == 3) png_set_filler(png, 0xFF, little ? PNG_FILLER_AFTER : PNG_FILLER_BEFORE);
      if (h.channels == 4 && !little) png_set_swap_alpha(png);
      start_rows(png, info, h, 4);
      if (png_get_rowbytes(png, info) != stride) png_error(png, "unexpected row size");
      png_bytep *rows = row_pointers(png, b, out, stride, h.height);
      if (interlaced || h.channels == 3) read_rows(png, [&] { png_read_image(png, rows); });
      for (png_uint_32 y = 0; y < h.height && h.channels == 4; y++) {
        if (!interlaced) read_rows(png, [&] { png_read_row(png, rows[y], nullptr); });
        // Alpha 128 and above is present (opaque), below it the pixel is nothing.
        unsigned char *p = rows[y];
        for (png_uint_32 x = 0; x < h.width; x++) {
          uint32_t v;
          std::memcpy(&v, p + x * 4, 4);
          v = (v & 0x80000000u) != 0 ? (v | 0xFF000000u) : 0;
          alpha_and &= v;
          std::memcpy(p + x * 4, &v, 4);
        }
      }
    } else {
      uint32_t table[256];
      rgba_table(h, table);
      for (uint32_t &entry : table) entry = argb_of_rgba(entry);
      const size_t rowbytes = start_rows(png, info, h, static_cast<size_t>(h.channels));
      unsigned char *image = b->block[1] = allocate(png, rowbytes * (interlaced ? h.height : 1));
      if (interlaced) read_rows(png, [&] { png_read_image(png, row_pointers(png, b, image, rowbytes, h.height)); });
      unsigned char max_index = 0;
      for (png_uint_32 y = 0; y < h.height; y++) {
        const unsigned char *in = interlaced ? image + y * rowbytes : image;
        if (!interlaced) read_rows(png, [&] { png_read_row(png, image, nullptr); });
        unsigned char *o = out + y * stride;
        if (h.channels == 2) {
          for (png_uint_32 x = 0; x < h.width; x++) {
            const uint32_t v = (in[x * 2 + 1] & 0x80) != 0 ? table[in[x * 2]] : 0;
            alpha_and &= v;
            std::memcpy(o + x * 4, &v, 4);
          }
        } else {
          unsigned char row_max = 0;
          for (png_uint_32 x = 0; x < h.width; x++) {
            const uint32_t v = table[in[x]];
            alpha_and &= v;
            std::memcpy(o + x * 4, &v, 4);
            row_max = in[x] > row_max ? in[x] : row_max;
          }
          max_index = row_max > max_index ? row_max : max_index;
        }
      }
      if (h.colour == PNG_COLOR_TYPE_PALETTE && max_index >= h.palette_count) png_longjmp(png, 1);
    }
    if (width) *width = h.width;
    if (height) *height = h.height;
    *argb = reinterpret_cast<uint32_t *>(out);  // malloc'ed: aligned for any word
    *opaque = alpha_and == 0xFF000000u ? 1 : 0;
    b->block[0] = nullptr;  // handed out
    return 0;
  });
}

// How the rows are compressed: zlib's default level with the strategy for filtered data and
// its largest hash table (memory level 9), the image data in chunks of 64 KiB, and each row of
// 8-bit samples filtered by whichever of None, Sub, Up and Paeth leaves its bytes closest to
// zero. Average is not tried: on relief and photographs it wins the byte count yet leaves data
// that deflate searches far longer for little gain. Palette and sub-byte rows stay unfiltered
// with the default strategy, as libpng leaves them.
void set_compression(png_structp png, int colour, int depth) {
  const bool filtered = colour != PNG_COLOR_TYPE_PALETTE && depth >= 8;
  png_set_compression_level(png, Z_DEFAULT_COMPRESSION);
  png_set_compression_strategy(png, filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY);
  png_set_compression_mem_level(png, 9);
  png_set_compression_buffer_size(png, 65536);
  if (filtered)
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE | PNG_FILTER_SUB | PNG_FILTER_UP | PNG_FILTER_PAETH);
}

// The common writer: one image of width x height of the given colour type and depth; rows
// are produced by fill_row(row index, row buffer).
template <typename FillRow>
int write_png(unsigned int width, unsigned int height, int depth, int colour, const hv2_palette *palette,
              FillRow fill_row, unsigned char **png_out, int *png_size) {
  const int channels = colour == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                       : colour == PNG_COLOR_TYPE_RGB        ? 3
                       : colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                             : 1;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning);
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
  set_compression(png, colour, depth);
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
  auto fill = [&](png_uint_32 y, png_bytep row) { std::memcpy(row, pixels + static_cast<size_t>(y) * width, width); };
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

// The reason of a failed decode when the library gave none.
constexpr const char *kNoPng = "the data is no PNG image, or a damaged one";

extern "C" {

int hv2_decode_png_data(const unsigned char *data, int size, unsigned int *width, unsigned int *height,
                        unsigned char *sample_type, unsigned char *pixel_type, unsigned char *num_bands,
                        unsigned char **pixels, int *pixels_size, unsigned char **mask, int *mask_size,
                        hv2_palette **palette) {
  return hv2_call_reported("hv2_decode_png_data", kNoPng, [&]() -> int {
    DecodeResult r;
    if (pixels == nullptr || decode(data, size, HV2_DEFAULT_MAX_PIXELS, &r) != 0) return -1;
    if (width) *width = r.width;
    if (height) *height = r.height;
    if (sample_type) *sample_type = r.sample_type;
    if (pixel_type) *pixel_type = r.pixel_type;
    if (num_bands) *num_bands = r.num_bands;
    *pixels = r.pixels;
    if (pixels_size) *pixels_size = r.pixels_size;
    if (mask)
      *mask = r.mask;
    else
      std::free(r.mask);
    if (mask_size) *mask_size = mask ? r.mask_size : 0;
    if (palette)
      *palette = r.palette;
    else
      hv2_destroy_palette(r.palette);
    return 0;
  });
}

hv2_raster *hv2_decode_png_limited(const unsigned char *data, int size, uint64_t max_pixels) {
  DecodeResult r;
  if (decode(data, size, max_pixels, &r) != 0) return nullptr;
  return hv2_adopt_raster(r.width, r.height, r.sample_type, r.pixel_type, r.num_bands, r.pixels, r.pixels_size,
                          r.palette, r.mask, r.mask_size, nullptr);
}

hv2_raster *hv2_decode_png(const unsigned char *data, int size) {
  return hv2_call_reported("hv2_decode_png", kNoPng, [&]() -> hv2_raster * {
    return hv2_decode_png_limited(data, size, HV2_DEFAULT_MAX_PIXELS);
  });
}

int hv2_decode_png_rgba_limited(const unsigned char *data, int size, uint64_t max_pixels, unsigned int *width,
                                unsigned int *height, unsigned char **rgba, int *rgba_size) {
  if (rgba) *rgba = nullptr;
  if (rgba_size) *rgba_size = 0;
  if (rgba == nullptr || rgba_size == nullptr) return -1;
  return decode_rgba(data, size, max_pixels, width, height, rgba, rgba_size);
}

int hv2_decode_png_argb_limited(const unsigned char *data, int size, uint64_t max_pixels, unsigned int *width,
                                unsigned int *height, uint32_t **argb, int *opaque) {
  if (argb) *argb = nullptr;
  if (opaque) *opaque = 0;
  if (argb == nullptr || opaque == nullptr) return -1;
  return decode_argb(data, size, max_pixels, width, height, argb, opaque);
}

int hv2_decode_png_rgba(const unsigned char *data, int size, unsigned int *width, unsigned int *height,
                        unsigned char **rgba, int *rgba_size) {
  return hv2_call_reported("hv2_decode_png_rgba", kNoPng, [&]() -> int {
    return hv2_decode_png_rgba_limited(data, size, HV2_DEFAULT_MAX_PIXELS, width, height, rgba, rgba_size);
  });
}

int hv2_encode_png(const unsigned char *pixels, const unsigned char *mask, double opacity, const hv2_palette *palette,
                   unsigned int width, unsigned int height, unsigned char sample_type, unsigned char pixel_type,
                   unsigned char **png, int *png_size) {
  clear_output(png, png_size);
  if (pixels == nullptr || png == nullptr || png_size == nullptr || !sane_size(width, height)) return -1;
  switch (pixel_type) {
    case HV2_PIXEL_MONOCHROME:
    case HV2_PIXEL_GRAYSCALE:
      return write_gray(pixels, mask, opacity, width, height, sample_type, pixel_type, png, png_size);
    case HV2_PIXEL_PALETTE: return write_palette(pixels, palette, width, height, sample_type, png, png_size);
    case HV2_PIXEL_RGB:
      if (sample_type != HV2_SAMPLE_UINT8) return -1;
      return write_rgb(pixels, mask, opacity, width, height, png, png_size);
    default: return -1;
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
