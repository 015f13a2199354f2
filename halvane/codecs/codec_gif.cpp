// GIF decoding and encoding over memory buffers (giflib 5). Black-and-white and grey colour
// maps become MONOCHROME and GRAYSCALE rasters and are written back as such.
#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "halvane/codecs/codec_internal.h"
#include "halvane/raster/raster_internal.h"

namespace {

void print_gif_error(int code) {
  const char *text = GifErrorString(code);
  char line[160];
  // GifErrorString returns null for a code it doesn't know, so the bare number is reported then.
  if (text != nullptr)
    std::snprintf(line, sizeof line, "GIF error: %d \"%s\"", code, text);
  else
    std::snprintf(line, sizeof line, "GIF error: %d", code);
  hv2_call_message(line);
}

// The read position over the caller's bytes, which are borrowed and not freed here.
// gif_read_memory keeps pos at or below size, so size - pos can't wrap.
struct GifSource {
  const unsigned char *data;
  size_t size;
  size_t pos;
};

// Gives giflib what is left when less than count remains: with size 100 and pos 98, a request for
// 6 bytes copies 2 and returns 2. giflib takes a short count as a read error, which is how
// truncated data makes a decode fail.
int gif_read_memory(GifFileType *gif, GifByteType *out, int count) {
  auto *src = static_cast<GifSource *>(gif->UserData);
  if (count <= 0) return 0;
  size_t n = static_cast<size_t>(count);
  if (n > src->size - src->pos) n = src->size - src->pos;
  std::memcpy(out, src->data + src->pos, n);
  src->pos += n;
  return static_cast<int>(n);
}

// giflib compares the returned count with the one it asked for, so 0 tells it that the append
// failed.
int gif_write_memory(GifFileType *gif, const GifByteType *bytes, int count) {
  auto *out = static_cast<hv2_codec_output *>(gif->UserData);
  if (count < 0 || hv2_codec_output_append(out, bytes, static_cast<size_t>(count)) != 0) return 0;
  return count;
}

// Result of decode, with one byte per pixel whatever sample_type says. It has no destructor: the
// holder must either pass the three buffers on or call release.
struct GifImage {
  unsigned int width = 0, height = 0;
  unsigned char sample_type = HV2_SAMPLE_UNKNOWN, pixel_type = HV2_PIXEL_UNKNOWN;
  unsigned char *pixels = nullptr;
  hv2_palette *palette = nullptr;
  unsigned char *mask = nullptr;  // from the transparent colour index, when the image has one
};

// The reset at the end leaves null pointers behind, so a released image holds nothing that could
// be freed twice.
void release(GifImage *img) {
  std::free(img->pixels);
  std::free(img->mask);
  hv2_destroy_palette(img->palette);
  *img = GifImage{};
}

// Rounds a colour map's depth up to a sample type the raster knows: a depth of 3 bits (8 colours)
// becomes 4-bit, and 5 to 8 bits become UINT8.
unsigned char sample_from_bits(int bits) {
  if (bits <= 1) return HV2_SAMPLE_1_BIT;
  if (bits == 2) return HV2_SAMPLE_2_BIT;
  if (bits <= 4) return HV2_SAMPLE_4_BIT;
  return HV2_SAMPLE_UINT8;
}

// Row order of an interlaced image: the rows of each pass, in the order the file holds them.
unsigned int interlaced_row(unsigned int n, unsigned int height) {
  // First row and row distance of the four passes. For height 10 the passes hold rows 0 8, then 4,
  // then 2 6, then 1 3 5 7 9; n = 3 skips the 2 rows of the first pass and the 1 of the second and
  // lands on row 2.
  static const unsigned int start[4] = {0, 4, 2, 1};
  static const unsigned int step[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; pass++) {
    // The division rounds up so that a last partial step still counts. The height test comes first
    // because the unsigned subtraction would wrap for an image too low to have rows in this pass.
    const unsigned int rows = height > start[pass] ? (height - start[pass] + step[pass] - 1) / step[pass] : 0;
    if (n < rows) return start[pass] + n * step[pass];
    n -= rows;
  }
  // Reached when n is not below height; decode passes line numbers below it.
  return 0;
}

// Reads the first image; a failure of giflib is printed with its code.
int decode(const unsigned char *data, int size, uint64_t max_pixels, GifImage *img) {
  *img = GifImage{};
  // The image was emptied before this check, so a refused call leaves nothing for the caller to
  // free.
  if (data == nullptr || size <= 0) return -1;
  GifSource src{data, static_cast<size_t>(size), 0};
  int error = 0;
  // DGifOpen already reads the file header. There is no gif object to ask when it fails, so the
  // code comes back through error.
  GifFileType *gif = DGifOpen(&src, gif_read_memory, &error);
  if (gif == nullptr) {
    print_gif_error(error);
    return -1;
  }
  bool have_image = false, failed = false;
  int transparent = -1;  // the transparent colour index that applies to the first image
  GifRecordType type = UNDEFINED_RECORD_TYPE;
  // The thread's abort flag ends the decode before each record (every frame) and each line.
  const auto aborted = [&failed] {
    if (!hv2_codec_aborted()) return false;
    hv2_call_message("the decode was aborted");
    failed = true;
    return true;
  };
  // The breaks in the nested loops leave just the inner loop; it is failed that ends this one.
  // Each failing path therefore sets failed before it breaks.
  while (!failed) {
    if (aborted()) break;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
      print_gif_error(gif->Error);
      failed = true;
      break;
    }
    // This is the one way out of the loop that counts as success. Data that stops before the
    // terminator makes DGifGetRecordType fail, and the image is dropped even if its lines were all
    // decoded.
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) {
        print_gif_error(gif->Error);
        failed = true;
        break;
      }
      if (have_image) {
        // A later frame: skip its data so that the records behind it can be read.
        int code_size = 0;
        GifByteType *block = nullptr;
        // DGifGetCode and DGifGetCodeNext hand over the compressed blocks as they stand, without
        // decoding them; a null block marks the end of the frame's data.
        if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) {
          print_gif_error(gif->Error);
          failed = true;
          break;
        }
        while (block != nullptr) {
          if (aborted()) break;
          if (DGifGetCodeNext(gif, &block) == GIF_ERROR) {
            print_gif_error(gif->Error);
            failed = true;
            break;
          }
        }
        continue;
      }
      const int w = gif->Image.Width, h = gif->Image.Height;
      const ColorMapObject *map = gif->SColorMap;  // a local colour map is not used
      if (map == nullptr || w <= 0 || h <= 0) {
        failed = true;
        break;
      }
      // Multiplied in 64 bits, since 65535 x 65535 does not fit an int. By the second limit below,
      // a 1000-byte input may describe at most 1000 * 16384 + 65536 = 16,449,536 pixels.
      const uint64_t area = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
      // Each code of 2 bits or more yields at most 4096 indexes: data that can't hold the image
      // is refused before the buffer is made.
      if (area > max_pixels || area > static_cast<uint64_t>(size) * 16384 + 65536) {
        failed = true;
        break;
      }
      img->width = static_cast<unsigned int>(w);
      img->height = static_cast<unsigned int>(h);
      img->sample_type = sample_from_bits(map->BitsPerPixel);
      // Pixels are single bytes, so entries past 256 could not be addressed.
      img->palette = hv2_create_palette(map->ColorCount > 256 ? 256 : map->ColorCount);
      img->pixels = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(area)));
      if (img->palette == nullptr || img->pixels == nullptr) {
        failed = true;
        break;
      }
      for (int i = 0; i < img->palette->num_entries; i++)
        hv2_set_palette_color(img->palette, i, map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
      const bool interlaced = gif->Image.Interlace;
      // n counts lines in file order, row is where the line belongs in the picture. The lines must
      // be read in file order because each continues the compressed stream of the one before.
      for (int n = 0; n < h; n++) {
        if (aborted()) break;
        const unsigned int row = interlaced ? interlaced_row(static_cast<unsigned>(n), img->height)
                                            : static_cast<unsigned>(n);
        if (DGifGetLine(gif, img->pixels + static_cast<size_t>(row) * w, w) == GIF_ERROR) {
          print_gif_error(gif->Error);
          char line[96];
          std::snprintf(line, sizeof line, "GIF line %d of %d (width %d) does not decode", n, h, w);
          hv2_call_message(line);
          failed = true;
          break;
        }
      }
      // Also set when the loop above broke off; failed decides first once the records are done.
      have_image = true;
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType *ext = nullptr;
      // giflib gives an extension block with its length in ext[0] and the data from ext[1] on. In
      // a graphic control block, bit 0 of ext[1] says whether the index in ext[4] applies, so the
      // test below asks for 4 data bytes before reading it.
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) {
        print_gif_error(gif->Error);
        failed = true;
        break;
      }
      // The graphic control block before the first image carries its transparent index.
      if (!have_image && code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4)
        transparent = (ext[1] & 0x01) ? ext[4] : -1;
      // The remaining sub-blocks have to be read through, or the next record type would be looked
      // for in the middle of the extension.
      while (ext != nullptr) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
          print_gif_error(gif->Error);
          failed = true;
          break;
        }
      }
    }
  }
  // Closing frees the gif object and its colour maps. The image stays usable because its size,
  // palette and pixels were copied out.
  DGifCloseFile(gif, &error);
  if (failed || !have_image) {
    release(img);
    return -1;
  }
  // The mask has one byte per pixel, 0 for transparent and 1 for visible: with transparent index
  // 5, each pixel of value 5 gets 0.
  if (transparent >= 0) {
    const size_t area = static_cast<size_t>(img->width) * img->height;
    img->mask = static_cast<unsigned char *>(std::malloc(area));
    if (img->mask == nullptr) {
      release(img);
      return -1;
    }
    for (size_t i = 0; i < area; i++) img->mask[i] = img->pixels[i] == transparent ? 0 : 1;
  }
  unsigned char class_sample = 0, class_pixel = 0;
  hv2_classify_palette(img->palette, &class_sample, &class_pixel);
  // The class found for the colours is taken only if its sample type equals the one from the map's
  // depth, because the pixel bytes are kept as they are. Otherwise the image stays a palette image
  // and keeps its palette.
  img->pixel_type = class_sample == img->sample_type ? class_pixel : HV2_PIXEL_PALETTE;
  if (img->pixel_type != HV2_PIXEL_PALETTE) {
    hv2_destroy_palette(img->palette);
    img->palette = nullptr;
  }
  // The work after the last record (the mask of a large image) runs on after a Cancel that
  // came during it: the image is not handed out then either.
  if (aborted()) {
    release(img);
    return -1;
  }
  return 0;
}

// Builds the colour table that gives the raster's pixel values their colours, or null for a
// missing or empty palette. GifMakeMapObject copies the local array; the caller frees the map.
ColorMapObject *make_colour_map(const hv2_raster *raster) {
  GifColorType colours[256];
  int count = 0;
  switch (raster->pixel_type) {
    case HV2_PIXEL_MONOCHROME:
      count = 2;
      colours[0] = {255, 255, 255};
      colours[1] = {0, 0, 0};
      break;
    case HV2_PIXEL_PALETTE: {
      const hv2_palette *p = raster->palette;
      if (p == nullptr || p->num_entries == 0) return nullptr;
      // A GIF colour table has a power of two entries, so 5 colours are written as 8 and a single
      // colour as 2.
      count = 2;
      while (count < p->num_entries) count *= 2;
      const unsigned char *last = p->entries + (p->num_entries - 1) * 3;
      // The spare entries repeat the last colour, so that nothing undefined gets into the file;
      // the next loop then writes the real entries over the front.
      for (int i = 0; i < count; i++) colours[i] = {last[0], last[1], last[2]};
      for (int i = 0; i < p->num_entries; i++)
        colours[i] = {p->entries[i * 3], p->entries[i * 3 + 1], p->entries[i * 3 + 2]};
      break;
    }
    default:
      if (raster->sample_type == HV2_SAMPLE_2_BIT) {
        count = 4;
        for (int i = 0; i < 4; i++) colours[i] = {hv2_gray_ramp_2bit[i], hv2_gray_ramp_2bit[i], hv2_gray_ramp_2bit[i]};
      } else if (raster->sample_type == HV2_SAMPLE_4_BIT) {
        count = 16;
        for (int i = 0; i < 16; i++) colours[i] = {hv2_gray_ramp_4bit[i], hv2_gray_ramp_4bit[i], hv2_gray_ramp_4bit[i]};
      } else {
        count = 256;
        for (int i = 0; i < 256; i++) {
          const auto v = static_cast<GifByteType>(i);
          colours[i] = {v, v, v};
        }
      }
      break;
  }
  return GifMakeMapObject(count, colours);
}

}  // namespace

// The reason of a failed decode when the library gave none.
constexpr const char *kNoGif = "the data is no GIF image, or a damaged one";

extern "C" {

hv2_raster *hv2_decode_gif_limited(const unsigned char *data, int size, uint64_t max_pixels) {
  // After a successful decode, pixels, palette and mask go to hv2_adopt_raster and are not freed
  // here.
  GifImage img;
  if (decode(data, size, max_pixels, &img) != 0) return nullptr;
  const int area = static_cast<int>(img.width * img.height);
  hv2_raster *raster = hv2_adopt_raster(img.width, img.height, img.sample_type, img.pixel_type, 1, img.pixels, area,
                                        img.palette, img.mask, img.mask ? area : 0, nullptr);
  // The raster's checks read every pixel of a large image: a Cancel during them still gives none.
  if (raster != nullptr && hv2_codec_aborted()) {
    hv2_call_message("the decode was aborted");
    hv2_destroy_raster(raster);
    return nullptr;
  }
  return raster;
}

hv2_raster *hv2_decode_gif(const unsigned char *data, int size) {
  return hv2_call_reported("hv2_decode_gif", kNoGif, [&]() -> hv2_raster * {
    return hv2_decode_gif_limited(data, size, HV2_DEFAULT_MAX_PIXELS);
  });
}

int hv2_decode_gif_data(const unsigned char *data, int size, unsigned int *width, unsigned int *height,
                        unsigned char *sample_type, unsigned char *pixel_type, unsigned char **pixels, int *pixels_size,
                        hv2_palette **palette) {
  return hv2_call_reported("hv2_decode_gif_data", kNoGif, [&]() -> int {
    GifImage img;
    // pixels is tested before decoding, as the decoded buffer would have nowhere to go. On failure
    // the output parameters are left untouched.
    if (pixels == nullptr || decode(data, size, HV2_DEFAULT_MAX_PIXELS, &img) != 0) return -1;
    // There is no output for the mask, so it is dropped. The pixels, and the palette if it was
    // asked for, belong to the caller afterwards.
    std::free(img.mask);
    if (width) *width = img.width;
    if (height) *height = img.height;
    if (sample_type) *sample_type = img.sample_type;
    if (pixel_type) *pixel_type = img.pixel_type;
    *pixels = img.pixels;
    if (pixels_size) *pixels_size = static_cast<int>(img.width * img.height);
    if (palette)
      *palette = img.palette;
    else
      hv2_destroy_palette(img.palette);
    return 0;
  });
}

int hv2_encode_raster_gif(const hv2_raster *raster, unsigned char **gif_out, int *gif_size) {
  // Cleared before the checks, so a failing call leaves null and 0 in whichever outputs were
  // given.
  if (gif_out) *gif_out = nullptr;
  if (gif_size) *gif_size = 0;
  if (raster == nullptr || gif_out == nullptr || gif_size == nullptr || !hv2_codec_encodable(raster, 0)) return -1;
  const int width = static_cast<int>(raster->width), height = static_cast<int>(raster->height);
  auto *scanline = static_cast<GifPixelType *>(std::malloc(static_cast<size_t>(width)));
  if (scanline == nullptr) {
    hv2_call_message("Failed to allocate GIF scan line, aborted.");
    return -1;
  }
  hv2_codec_output out{nullptr, 0, 0, 0};
  int error = 0;
  GifFileType *gif = EGifOpen(&out, gif_write_memory, &error);
  if (gif == nullptr) {
    print_gif_error(error);
    std::free(scanline);
    return -1;
  }
  ColorMapObject *map = make_colour_map(raster);
  bool ok = map != nullptr;
  // The map is written once as the global colour table, and the image descriptor below names no
  // local one.
  if (ok && EGifPutScreenDesc(gif, width, height, map->BitsPerPixel, 0, map) == GIF_ERROR) ok = false;
  if (ok && EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_ERROR) ok = false;
  for (int y = 0; ok && y < height; y++) {
    // EGifPutLine takes a writable line while the raster is const, so each row goes through the
    // copy.
    std::memcpy(scanline, raster->pixels + static_cast<size_t>(y) * width, static_cast<size_t>(width));
    if (EGifPutLine(gif, scanline, width) == GIF_ERROR) ok = false;
  }
  // Without a map the giflib calls were skipped, so there is no giflib error to tell.
  if (!ok && map != nullptr) print_gif_error(gif->Error);
  // Closing writes the trailer, so the output is complete only after it. It runs after an earlier
  // failure too, to free the gif object, but its error is told only when it is the first.
  if (EGifCloseFile(gif, &error) == GIF_ERROR && ok) {
    print_gif_error(error);
    ok = false;
  }
  GifFreeMapObject(map);
  std::free(scanline);
  if (!ok || out.failed) {
    std::free(out.data);
    return -1;
  }
  *gif_out = out.data;
  *gif_size = static_cast<int>(out.size);
  return 0;
}

int hv2_write_section_gif(const hv2_section *section, const char *path) {
  return hv2_codec_write_section(section, path, hv2_encode_raster_gif);
}

hv2_section *hv2_create_section_from_gif(const char *path) {
  return hv2_codec_load_section(path, hv2_decode_gif, HV2_COMPRESSION_GIF);
}

}  // extern "C"
