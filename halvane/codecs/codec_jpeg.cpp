// JPEG decoding and encoding over memory buffers (libjpeg interface). The library's fatal
// errors jump back to the calling function through the codec's own error manager instead of
// ending the process; the functions that set the jump point hold only plain pointers.
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "halvane/codecs/codec_internal.h"
#include "halvane/raster/raster_internal.h"

namespace {

struct ErrorManager {
  // Must stay the first member: libjpeg knows only the address of pub, and the handlers cast that
  // address back to ErrorManager.
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// libjpeg's default prints to standard error; its texts go to the codec messages instead.
void output_message(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  hv2_call_message(text);
}

// libjpeg requires that this does not return. The jump lands at the setjmp of the function that
// owns the ErrorManager, so that function must still be running and must have set the jump point
// before any library call that can fail.
void error_exit(j_common_ptr cinfo) {
  output_message(cinfo);
  auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
  std::longjmp(err->jump, 1);
}

// Data that ends before the image does is a failure with libjpeg's words ("Premature end of
// JPEG file"), not a warning over rows made up of nothing: baseline or progressive, and also a
// file whose scans are whole but whose end-of-image marker is missing (libjpeg reads on to
// that marker, and says the same). Other warnings stay warnings, told once, as libjpeg does.
void emit_message(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) error_exit(cinfo);
  if (level < 0) {
    if (cinfo->err->num_warnings == 0) output_message(cinfo);
    // Counted even when not told, so that the test above lets just the first warning through.
    cinfo->err->num_warnings++;
  } else if (cinfo->err->trace_level >= level) {
    // Levels of 0 and above are trace messages. jpeg_std_error sets trace_level to 0, which lets
    // level 0 through and drops the more detailed ones.
    output_message(cinfo);
  }
}

// The codec's error manager over libjpeg's standard one: messages to the codec messages, fatal
// errors back to the jump point.
jpeg_error_mgr *use_error_manager(ErrorManager *err) {
  // Fills in the whole standard table first; the three handlers must be set after it or they would
  // be overwritten.
  jpeg_std_error(&err->pub);
  err->pub.error_exit = error_exit;
  err->pub.output_message = output_message;
  err->pub.emit_message = emit_message;
  return &err->pub;
}

// Each progressive scan costs a pass over the whole image; real images have a dozen, so a
// stream with thousands is refused instead of keeping a worker busy for minutes.
constexpr int kMaxScans = 1000;

// libjpeg calls the progress monitor before each row of iMCUs it reads (every scan of a
// progressive image) and each call that gives scanlines: the decode ends there once the
// thread's abort flag is set.
void check_progress(j_common_ptr cinfo) {
  // The abort has its own message, so this jumps directly instead of going through error_exit,
  // which would report libjpeg's last message code.
  if (hv2_codec_aborted()) {
    hv2_call_message("the decode was aborted");
    std::longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1);
  }
  // input_scan_number exists only in the decompressor struct, so the cast has to wait for this
  // test. Scan 1000 still passes, and scan 1001 ends the decode as a fatal error.
  if (cinfo->is_decompressor) {
    auto *dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > kMaxScans) ERREXIT(cinfo, JERR_NOT_COMPILED);
  }
}

// ---- memory source ----

// The end-of-image marker supplied when the data runs out; shared read-only by all decoders.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

struct MemorySource {
  jpeg_source_mgr pub;
  const JOCTET *data;
  size_t size;
};

// Nothing to set up or tear down, as attach_source supplies the whole input at once. libjpeg calls
// both through its function pointers, so they have to exist.
void source_init(j_decompress_ptr) {}
void source_term(j_decompress_ptr) {}

// The buffer held the complete input from the start, so a call here means that the data has run
// out. WARNMS reports that as JWRN_JPEG_EOF, which emit_message turns into a failed decode.
boolean source_fill(j_decompress_ptr cinfo) {
  WARNMS(cinfo, JWRN_JPEG_EOF);
  cinfo->src->next_input_byte = kEndOfImage;
  cinfo->src->bytes_in_buffer = 2;
  return TRUE;
}

void source_skip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr *src = cinfo->src;
  size_t n = static_cast<size_t>(count);
  // A skip beyond the remaining bytes uses them up and asks for more: with 100 bytes left and 300
  // to skip, 200 are still owed when the fill function is called. A segment length that points
  // past the end is thereby reported as data that ends too early.
  while (n > src->bytes_in_buffer) {
    n -= src->bytes_in_buffer;
    (void)src->fill_input_buffer(cinfo);
  }
  src->next_input_byte += n;
  src->bytes_in_buffer -= n;
}

// Raises a libjpeg error for null or empty data, so it may be called only after the jump point is
// set and the decompressor created. The bytes are not copied and must outlive the decode.
void attach_source(j_decompress_ptr cinfo, MemorySource *src, const unsigned char *data, size_t size) {
  if (data == nullptr || size == 0) ERREXIT(cinfo, JERR_INPUT_EMPTY);
  src->pub.init_source = source_init;
  src->pub.fill_input_buffer = source_fill;
  src->pub.skip_input_data = source_skip;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = source_term;
  src->pub.next_input_byte = data;
  src->pub.bytes_in_buffer = size;
  src->data = data;
  src->size = size;
  cinfo->src = &src->pub;
}

// ---- memory destination ----

// Compressed bytes pass through a fixed chunk into the codecs' growable output buffer.
struct MemoryDestination {
  jpeg_destination_mgr pub;
  hv2_codec_output out;
  JOCTET chunk[4096];
};

// libjpeg calls this at the start of compression, and dest_empty calls it again to rewind the
// chunk.
void dest_init(j_compress_ptr cinfo) {
  auto *dest = reinterpret_cast<MemoryDestination *>(cinfo->dest);
  dest->pub.next_output_byte = dest->chunk;
  dest->pub.free_in_buffer = sizeof dest->chunk;
}

// libjpeg calls this with the whole chunk full.
boolean dest_empty(j_compress_ptr cinfo) {
  // The full chunk is appended without a look at free_in_buffer, because libjpeg does not keep its
  // pointers current for this call.
  auto *dest = reinterpret_cast<MemoryDestination *>(cinfo->dest);
  if (hv2_codec_output_append(&dest->out, dest->chunk, sizeof dest->chunk) != 0)
    ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
  dest_init(cinfo);
  return TRUE;
}

// Called from jpeg_finish_compress with a partly filled chunk. An image of 10000 bytes leaves
// through dest_empty twice (8192 bytes), and the last 1808 are appended here as 4096 minus the
// free space.
void dest_term(j_compress_ptr cinfo) {
  auto *dest = reinterpret_cast<MemoryDestination *>(cinfo->dest);
  if (hv2_codec_output_append(&dest->out, dest->chunk, sizeof dest->chunk - dest->pub.free_in_buffer) != 0)
    ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
}

// Leaves dest->out alone: encode empties it beforehand, since its error path frees out.data.
void attach_destination(j_compress_ptr cinfo, MemoryDestination *dest) {
  dest->pub.init_destination = dest_init;
  dest->pub.empty_output_buffer = dest_empty;
  dest->pub.term_destination = dest_term;
  cinfo->dest = &dest->pub;
}

bool is_adobe_marker(const jpeg_saved_marker_ptr marker) {
  // The marker's payload is 12 bytes, beginning with the five letters without a terminator. The
  // length is tested first so that memcmp stays inside the saved data.
  return marker->marker == JPEG_APP0 + 14 && marker->data_length > 11 && std::memcmp(marker->data, "Adobe", 5) == 0;
}

// Decodes to RGB or grey pixels, or with `rgba` straight to RGBA (alpha 255): libjpeg-turbo
// writes grey and colour rows in the 4-byte form itself, with the same colour values, and
// CMYK rows are converted by the same rule into 4 bytes.
int decode_scaled(int scale, const unsigned char *data, int size, unsigned int *out_width, unsigned int *out_height,
                  unsigned char *out_pixel_type, unsigned char **out_pixels, int *out_pixels_size, uint64_t max_pixels,
                  bool rgba = false) {
  // The buffer outputs are cleared before any check can fail. Width, height and pixel type are
  // written only on success.
  if (out_pixels) *out_pixels = nullptr;
  if (out_pixels_size) *out_pixels_size = 0;
  if (scale != 1 && scale != 2 && scale != 4 && scale != 8) return -1;
  if (out_pixels == nullptr || size < 0) return -1;

  jpeg_decompress_struct cinfo;
  ErrorManager err;
  MemorySource src;
  // Assigned after setjmp and read after a longjmp, which needs volatile: a plain local would have
  // an indeterminate value there.
  unsigned char *volatile pixels = nullptr;
  // Must be in place before jpeg_create_decompress, which can already fail through it and keeps
  // this one pointer when it clears the struct.
  cinfo.err = use_error_manager(&err);
  // setjmp returns 0 on the direct pass and 1 when a handler jumps back. pixels is null until it
  // is allocated, which free accepts, and blocks from the RGBA pool are malloc'ed, so free suits
  // both kinds.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(pixels);
    return -1;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_progress_mgr progress;
  progress.progress_monitor = check_progress;
  // Set after jpeg_create_decompress, which would have cleared it.
  cinfo.progress = &progress;
  attach_source(&cinfo, &src, data, static_cast<size_t>(size));
  // libjpeg discards application markers unless told to keep them, so this has to come before the
  // header is read; the CMYK branch looks through the saved list later.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 14, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  // Expresses the scale in eighths: scale 4 gives 2/8. libjpeg rounds the size up, so a width of
  // 1001 becomes 251.
  cinfo.scale_num = 8 / scale;
  cinfo.scale_denom = 8;
  // libjpeg turns YCCK into CMYK but has no conversion from CMYK to RGB, so both kinds are taken
  // as CMYK and converted row by row below.
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) cinfo.out_color_space = JCS_CMYK;
  // Works out the scaled size without starting the decode, so the limits can be tested before the
  // large buffers are made.
  jpeg_calc_output_dimensions(&cinfo);
  const uint64_t area = static_cast<uint64_t>(cinfo.output_width) * cinfo.output_height;
  // The public ceiling is 536,870,911 pixels, which at 4 bytes each gives 2,147,483,644 and still
  // fits the int that returns the size.
  if (area == 0 || area > max_pixels || cinfo.output_width > 65535 || cinfo.output_height > 65535) {
    hv2_call_message("the JPEG image's size is beyond what the decoder takes");
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  unsigned char pixel_type;
  int bands;
  // Recorded now because it picks the row conversion later; an RGBA request leaves the output
  // colour space of CMYK images as it is.
  const bool cmyk = cinfo.out_color_space == JCS_CMYK && cinfo.output_components == 4;
  if (cinfo.out_color_space == JCS_RGB && cinfo.output_components == 3) {
    pixel_type = HV2_PIXEL_RGB;
    bands = 3;
  } else if (cinfo.out_color_space == JCS_GRAYSCALE && cinfo.output_components == 1) {
    pixel_type = HV2_PIXEL_GRAYSCALE;
    bands = 1;
  } else if (cmyk) {
    pixel_type = HV2_PIXEL_RGB;
    bands = 3;
  } else {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  if (rgba) {
    bands = 4;
    // Has to be changed before jpeg_start_decompress, which computes output_components anew from
    // it. pixel_type keeps telling what the source was.
    if (!cmyk) cinfo.out_color_space = JCS_EXT_RGBA;
  }
  jpeg_start_decompress(&cinfo);
  bool inverted = false;
  if (cmyk) {
    // Adobe files store CMYK inverted, with 255 for no ink. A saved Adobe marker is taken as the
    // sign of that.
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next)
      if (is_adobe_marker(m)) {
        inverted = true;
        break;
      }
  }
  const unsigned int width = cinfo.output_width, height = cinfo.output_height;
  const int components = cinfo.output_components;
  // One row from libjpeg's own image pool, used by the CMYK path. Destroying the decompressor
  // frees it, on the error path too.
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                              width * static_cast<JDIMENSION>(components), 1);
  const size_t pixels_size = static_cast<size_t>(area) * bands;
  pixels = static_cast<unsigned char *>(rgba ? hv2_codec_rgba_alloc(pixels_size) : std::malloc(pixels_size));
  if (pixels == nullptr) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    // Taken before the read, which advances output_scanline.
    const JDIMENSION y = cinfo.output_scanline;
    unsigned char *out = pixels + static_cast<size_t>(y) * width * bands;
    if (!cmyk) {
      // RGB and grey rows have the pixel buffer's layout: read them in place.
      JSAMPROW target[1] = {out};
      if (jpeg_read_scanlines(&cinfo, target, 1) != 1) break;  // cannot happen with the filler source
      continue;
    }
    if (jpeg_read_scanlines(&cinfo, row, 1) != 1) break;
    const JSAMPLE *in = row[0];
    for (unsigned int x = 0; x < width; x++) {
      int c = in[x * 4], m = in[x * 4 + 1], yl = in[x * 4 + 2], k = in[x * 4 + 3];
      if (inverted) {
        c = 255 - c;
        m = 255 - m;
        yl = 255 - yl;
        k = 255 - k;
      }
      unsigned char *o = out + static_cast<size_t>(x) * bands;
      // Each colour is what its ink and the black ink leave over: c = 55 and k = 155 give 200 *
      // 100 / 255 = 78. No ink at all gives 255, and full black gives 0.
      o[0] = static_cast<unsigned char>((255 - c) * (255 - k) / 255);
      o[1] = static_cast<unsigned char>((255 - m) * (255 - k) / 255);
      o[2] = static_cast<unsigned char>((255 - yl) * (255 - k) / 255);
      if (rgba) o[3] = 255;
    }
  }
  // Needed even though all rows are in: it reads on to the end of the image, and an error there
  // still jumps back and frees the pixels.
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // A Cancel that came after the last look of the progress monitor (the last rows, the finish)
  // gives no image either.
  if (hv2_codec_aborted()) {
    hv2_call_message("the decode was aborted");
    std::free(pixels);
    return -1;
  }
  if (out_width) *out_width = width;
  if (out_height) *out_height = height;
  if (out_pixel_type) *out_pixel_type = pixel_type;
  *out_pixels = pixels;
  if (out_pixels_size) *out_pixels_size = static_cast<int>(pixels_size);
  return 0;
}

// Maps a 2-bit or 4-bit sample to its 8-bit grey through the ramp tables. Values outside a table
// become 0 instead of indexing past it; other sample types pass through unchanged.
unsigned char gray_level(unsigned char sample_type, unsigned char v) {
  if (sample_type == HV2_SAMPLE_2_BIT) return v < 4 ? hv2_gray_ramp_2bit[v] : 0;
  if (sample_type == HV2_SAMPLE_4_BIT) return v < 16 ? hv2_gray_ramp_4bit[v] : 0;
  return v;
}

const char kComment[] = "CREATOR: Halvane2\n";

int encode(const unsigned char *pixels, const unsigned char *mask, const hv2_palette *palette, unsigned int width,
           unsigned int height, unsigned char sample_type, unsigned char pixel_type, unsigned char **jpeg,
           int *jpeg_size, int quality) {
  if (jpeg) *jpeg = nullptr;
  // Both outputs are cleared first, so a refused or failed encode leaves null and 0.
  if (jpeg_size) *jpeg_size = 0;
  if (pixels == nullptr || jpeg == nullptr || jpeg_size == nullptr) return -1;
  if (width == 0 || height == 0 || width > 65535 || height > 65535) return -1;
  if (pixel_type != HV2_PIXEL_MONOCHROME && pixel_type != HV2_PIXEL_GRAYSCALE && pixel_type != HV2_PIXEL_PALETTE &&
      pixel_type != HV2_PIXEL_RGB)
    return -1;
  // Palette colours are read before the jump point so that they are owned by plain RAII-free code.
  unsigned short num_colours = 0;
  // Filled by hv2_get_palette_colors for palette images and null otherwise; both ends of this
  // function free all three.
  unsigned char *reds = nullptr, *greens = nullptr, *blues = nullptr;
  if (pixel_type == HV2_PIXEL_PALETTE && hv2_get_palette_colors(palette, &num_colours, &reds, &greens, &blues) != 0)
    return -1;

  jpeg_compress_struct cinfo;
  ErrorManager err;
  MemoryDestination dest;
  MemoryDestination *volatile destp = &dest;
  // Volatile because it is assigned after setjmp and freed on the error path.
  JSAMPLE *volatile scanline = nullptr;
  // Emptied before the jump point, so an error that comes before the first appended chunk frees a
  // null pointer.
  dest.out = hv2_codec_output{nullptr, 0, 0, 0};
  cinfo.err = use_error_manager(&err);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(destp->out.data);
    std::free(scanline);
    std::free(reds);
    std::free(greens);
    std::free(blues);
    return -1;
  }
  jpeg_create_compress(&cinfo);
  attach_destination(&cinfo, &dest);
  // Set only after the jump point, so that nothing the error path could see is left in registers.
  const bool gray = pixel_type == HV2_PIXEL_MONOCHROME || pixel_type == HV2_PIXEL_GRAYSCALE;
  const int components = gray ? 1 : 3;
  // A negative quality selects 75 and values above 100 are cut to 100. Zero is passed on, and
  // libjpeg treats it as 1.
  const int q = quality > 100 ? 100 : (quality < 0 ? 75 : quality);
  cinfo.image_width = static_cast<JDIMENSION>(width & 0xFFFF);
  cinfo.image_height = static_cast<JDIMENSION>(height & 0xFFFF);
  cinfo.input_components = components;
  cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  // jpeg_set_defaults derives the file's colour space from in_color_space, so that must be set
  // before it. The quality comes after, as the defaults would reset it; TRUE keeps the
  // quantisation tables within baseline limits.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, q, TRUE);
  scanline = static_cast<JSAMPLE *>(std::malloc(static_cast<size_t>(width) * components));
  if (scanline == nullptr) ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 11);
  jpeg_start_compress(&cinfo, TRUE);
  // A comment marker may be written only between jpeg_start_compress and the first scanline. The
  // length leaves out the string's terminator.
  jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET *>(kComment), sizeof kComment - 1);
  for (unsigned int y = 0; y < height; y++) {
    JSAMPLE *o = scanline;
    for (unsigned int x = 0; x < width; x++) {
      const size_t i = static_cast<size_t>(y) * width + x;
      // JPEG has no transparency, so pixels whose mask byte is 0 are written as white in each
      // pixel type.
      const bool transparent = mask != nullptr && mask[i] == 0;
      switch (pixel_type) {
        case HV2_PIXEL_PALETTE: {
          const unsigned char index = pixels[i];
          if (transparent) {
            o[0] = o[1] = o[2] = 255;
          } else if (index < num_colours) {
            o[0] = reds[index];
            o[1] = greens[index];
            o[2] = blues[index];
          } else {
            // An index beyond the palette becomes black; the colour arrays end at num_colours.
            o[0] = o[1] = o[2] = 0;
          }
          o += 3;
          break;
        }
        case HV2_PIXEL_GRAYSCALE: *o++ = transparent ? 255 : gray_level(sample_type, pixels[i]); break;
        // In a monochrome raster 0 is white and any other value is black.
        case HV2_PIXEL_MONOCHROME: *o++ = (transparent || pixels[i] == 0) ? 255 : 0; break;
        // Just RGB arrives here, as other pixel types were refused on entry.
        default:
          if (transparent) {
            o[0] = o[1] = o[2] = 255;
          } else {
            std::memcpy(o, pixels + i * 3, 3);
          }
          o += 3;
          break;
      }
    }
    JSAMPROW rows[1] = {scanline};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // Flushes the last partial chunk through dest_term, so dest.out is complete only after this
  // call.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::free(scanline);
  std::free(reds);
  std::free(greens);
  std::free(blues);
  *jpeg = dest.out.data;
  *jpeg_size = static_cast<int>(dest.out.size);
  return 0;
}

}  // namespace

// The reason of a failed decode when the library gave none.
constexpr const char *kNoJpeg = "the data is no JPEG image, or a damaged one";

extern "C" {

int hv2_decode_jpeg_scaled_limited(int scale, const unsigned char *data, int size, unsigned int *width,
                                   unsigned int *height, unsigned char *pixel_type, unsigned char **pixels,
                                   int *pixels_size, uint64_t max_pixels) {
  return decode_scaled(scale, data, size, width, height, pixel_type, pixels, pixels_size, max_pixels);
}

int hv2_decode_jpeg_scaled(int scale, const unsigned char *data, int size, unsigned int *width, unsigned int *height,
                           unsigned char *pixel_type, unsigned char **pixels, int *pixels_size) {
  // Public form with the fixed pixel ceiling; kNoJpeg is the fallback reason handed to
  // hv2_call_reported.
  return hv2_call_reported("hv2_decode_jpeg_scaled", kNoJpeg, [&]() -> int {
    return decode_scaled(scale, data, size, width, height, pixel_type, pixels, pixels_size, HV2_DEFAULT_MAX_PIXELS);
  });
}

hv2_raster *hv2_decode_jpeg_limited(const unsigned char *data, int size, uint64_t max_pixels) {
  unsigned int width = 0, height = 0;
  unsigned char pixel_type = 0;
  unsigned char *pixels = nullptr;
  int pixels_size = 0;
  if (decode_scaled(1, data, size, &width, &height, &pixel_type, &pixels, &pixels_size, max_pixels) != 0)
    return nullptr;
  // decode_scaled reports RGB or greyscale and nothing else, CMYK sources being RGB by then. The
  // buffer passes to hv2_adopt_raster and is not freed here.
  const unsigned char bands = pixel_type == HV2_PIXEL_RGB ? 3 : 1;
  return hv2_adopt_raster(width, height, HV2_SAMPLE_UINT8, pixel_type, bands, pixels, pixels_size, nullptr, nullptr, 0,
                          nullptr);
}

hv2_raster *hv2_decode_jpeg(const unsigned char *data, int size) {
  return hv2_call_reported("hv2_decode_jpeg", kNoJpeg, [&]() -> hv2_raster * {
    return hv2_decode_jpeg_limited(data, size, HV2_DEFAULT_MAX_PIXELS);
  });
}

int hv2_decode_jpeg_rgba_limited(const unsigned char *data, int size, uint64_t max_pixels, unsigned int *width,
                                 unsigned int *height, unsigned char **rgba, int *rgba_size) {
  if (rgba) *rgba = nullptr;
  if (rgba_size) *rgba_size = 0;
  if (rgba == nullptr || rgba_size == nullptr) return -1;
  // Beyond this ceiling the RGBA size would not fit its int, as for the raster's conversion.
  if (max_pixels > HV2_DEFAULT_MAX_PIXELS) max_pixels = HV2_DEFAULT_MAX_PIXELS;
  // Needed for the call but not returned, since the output has four bytes a pixel whether the
  // source was grey or coloured.
  unsigned char pixel_type = 0;
  return decode_scaled(1, data, size, width, height, &pixel_type, rgba, rgba_size, max_pixels, true);
}

int hv2_decode_jpeg_rgba(const unsigned char *data, int size, unsigned int *width, unsigned int *height,
                         unsigned char **rgba, int *rgba_size) {
  return hv2_call_reported("hv2_decode_jpeg_rgba", kNoJpeg, [&]() -> int {
    return hv2_decode_jpeg_rgba_limited(data, size, HV2_DEFAULT_MAX_PIXELS, width, height, rgba, rgba_size);
  });
}

hv2_section *hv2_create_section_from_jpeg(const char *path) {
  return hv2_codec_load_section(path, hv2_decode_jpeg, HV2_COMPRESSION_JPEG);
}

// Estimates from the header alone how much coefficient memory a decode takes; no pixels are
// decoded. An image read in a single scan gives 0 bytes and still succeeds.
int hv2_jpeg_decode_memory(const unsigned char *data, int size, unsigned int *width, unsigned int *height,
                           uint64_t *bytes) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (bytes) *bytes = 0;
  if (size < 0) return -1;
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  MemorySource src;
  cinfo.err = use_error_manager(&err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  jpeg_create_decompress(&cinfo);
  attach_source(&cinfo, &src, data, static_cast<size_t>(size));
  jpeg_read_header(&cinfo, TRUE);
  // The decoder keeps a coefficient array for each component of an image read in more than one
  // scan: its blocks rounded up to whole groups of the component's sampling factors.
  uint64_t total = 0;
  if (jpeg_has_multiple_scans(&cinfo)) {
    for (int c = 0; c < cinfo.num_components; c++) {
      const jpeg_component_info &comp = cinfo.comp_info[c];
      const auto round_up = [](uint64_t n, uint64_t m) { return (n + m - 1) / m * m; };
      // A progressive 1000 x 1000 image with halved chroma has 125 x 125 luma blocks, rounded up
      // to 126 x 126, and twice 63 x 63 chroma blocks. That makes 23,814 blocks of 128 bytes, or
      // 3,048,192 bytes.
      total += round_up(comp.width_in_blocks, static_cast<uint64_t>(comp.h_samp_factor)) *
               round_up(comp.height_in_blocks, static_cast<uint64_t>(comp.v_samp_factor)) * sizeof(JBLOCK);
    }
  }
  if (width) *width = cinfo.image_width;
  if (height) *height = cinfo.image_height;
  if (bytes) *bytes = total;
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

int hv2_encode_jpeg(const unsigned char *pixels, const unsigned char *mask, const hv2_palette *palette,
                    unsigned int width, unsigned int height, unsigned char sample_type, unsigned char pixel_type,
                    unsigned char **jpeg, int *jpeg_size, int quality) {
  return encode(pixels, mask, palette, width, height, sample_type, pixel_type, jpeg, jpeg_size, quality);
}

int hv2_encode_raster_jpeg(const hv2_raster *raster, unsigned char **jpeg, int *jpeg_size, int quality) {
  if (jpeg) *jpeg = nullptr;
  if (jpeg_size) *jpeg_size = 0;
  // The 1 admits RGB rasters as well, which the GIF encoder's same check does not.
  if (raster == nullptr || !hv2_codec_encodable(raster, 1)) return -1;
  return encode(raster->pixels, raster->mask, raster->palette, raster->width, raster->height, raster->sample_type,
                raster->pixel_type, jpeg, jpeg_size, quality);
}

int hv2_encode_rgb_jpeg(unsigned int width, unsigned int height, const unsigned char *rgb, int quality,
                        unsigned char **jpeg, int *jpeg_size) {
  // Rows must be packed without padding: encode finds pixel i at byte i * 3.
  return encode(rgb, nullptr, nullptr, width, height, HV2_SAMPLE_UINT8, HV2_PIXEL_RGB, jpeg, jpeg_size, quality);
}

int hv2_encode_gray_jpeg(unsigned int width, unsigned int height, const unsigned char *gray, int quality,
                         unsigned char **jpeg, int *jpeg_size) {
  return encode(gray, nullptr, nullptr, width, height, HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE, jpeg, jpeg_size, quality);
}

int hv2_write_section_jpeg(const hv2_section *section, const char *path, int quality) {
  // hv2_codec_write_section calls its encoder with three arguments, so the lambda carries the
  // quality along.
  return hv2_codec_write_section(section, path, [quality](const hv2_raster *raster, unsigned char **jpeg, int *size) {
    return hv2_encode_raster_jpeg(raster, jpeg, size, quality);
  });
}

int hv2_eval_jpeg_origin_compatibility(const hv2_coverage *coverage, const hv2_raster *raster,
                                       unsigned char conversion) {
  if (coverage == nullptr || raster == nullptr || coverage->sample_type != HV2_SAMPLE_UINT8 ||
      raster->sample_type != HV2_SAMPLE_UINT8)
    return 0;
  // Both descriptions must agree, since a pixel type with an unexpected band count matches
  // neither. The result is 1 only when the conversion is exactly the one that leads from the
  // raster's form to the coverage's: a grey raster for a grey coverage with an RGB conversion
  // gives 0.
  const bool raster_gray = raster->pixel_type == HV2_PIXEL_GRAYSCALE && raster->num_bands == 1;
  const bool raster_rgb = raster->pixel_type == HV2_PIXEL_RGB && raster->num_bands == 3;
  if (coverage->pixel_type == HV2_PIXEL_GRAYSCALE && coverage->num_bands == 1)
    return (raster_gray && conversion == HV2_CONVERT_NONE) ||
           (raster_rgb && conversion == HV2_CONVERT_RGB_TO_GRAYSCALE);
  if (coverage->pixel_type == HV2_PIXEL_RGB && coverage->num_bands == 3)
    return (raster_rgb && conversion == HV2_CONVERT_NONE) ||
           (raster_gray && conversion == HV2_CONVERT_GRAYSCALE_TO_RGB);
  return 0;
}

hv2_raster *hv2_get_tile_from_jpeg_origin(const hv2_coverage *coverage, const hv2_raster *raster,
                                          unsigned int start_row, unsigned int start_col, unsigned char conversion) {
  if (hv2_eval_jpeg_origin_compatibility(coverage, raster, conversion) != 1) return nullptr;
  // The start must lie on the tile grid, and a zero tile size is refused before the remainders
  // divide by it.
  const unsigned int tw = coverage->tile_width, th = coverage->tile_height;
  if (tw == 0 || th == 0 || start_col > raster->width || start_row > raster->height || start_col % tw != 0 ||
      start_row % th != 0)
    return nullptr;
  const unsigned char bands = coverage->num_bands;
  const size_t size = static_cast<size_t>(tw) * th * bands;
  auto *buffer = static_cast<unsigned char *>(std::malloc(size));
  if (buffer == nullptr) return nullptr;
  // Cuts the tile at the raster's edge: width 1000 with 256-wide tiles leaves 232 columns for the
  // tile that starts at 768.
  const unsigned int cols = raster->width - start_col < tw ? raster->width - start_col : tw;
  const unsigned int rows = raster->height - start_row < th ? raster->height - start_row : th;
  const bool partial = cols < tw || rows < th;
  unsigned char *mask = nullptr;
  // A full tile is overwritten completely and needs neither background nor mask. A partial one
  // starts out white with a zeroed mask, and the copy loop marks the pixels that really come from
  // the raster.
  if (partial) {
    hv2_pixel *white = hv2_create_pixel(HV2_SAMPLE_UINT8, coverage->pixel_type, bands);
    mask = static_cast<unsigned char *>(std::calloc(static_cast<size_t>(tw) * th, 1));
    if (white == nullptr || mask == nullptr) {
      hv2_destroy_pixel(white);
      std::free(mask);
      std::free(buffer);
      return nullptr;
    }
    for (unsigned char b = 0; b < bands; b++) hv2_set_pixel_sample_uint8(white, b, 255);
    hv2_fill_no_data_buffer(buffer, tw, th, HV2_SAMPLE_UINT8, bands, white);
    hv2_destroy_pixel(white);
  }
  const unsigned char in_bands = raster->num_bands;
  for (unsigned int y = 0; y < rows; y++) {
    // Input rows are as wide as the raster and output rows as wide as the tile, each with its own
    // band count, so the two offsets are computed apart.
    const unsigned char *in = raster->pixels +
                              (static_cast<size_t>(start_row + y) * raster->width + start_col) * in_bands;
    unsigned char *out = buffer + static_cast<size_t>(y) * tw * bands;
    for (unsigned int x = 0; x < cols; x++) {
      const unsigned char *p = in + static_cast<size_t>(x) * in_bands;
      unsigned char *o = out + static_cast<size_t>(x) * bands;
      if (in_bands == bands) {
        std::memcpy(o, p, bands);
      } else if (bands == 1) {
        // Weighted sum of red, green and blue, cut down to a whole number: pure red gives 0.2126 *
        // 255 = 54.2, stored as 54.
        o[0] = static_cast<unsigned char>(0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]);
      } else {
        // After the compatibility check, the one case left is grey to RGB, which repeats the grey
        // value in all three bands.
        o[0] = o[1] = o[2] = p[0];
      }
      if (mask) mask[static_cast<size_t>(y) * tw + x] = 1;
    }
  }
  // Buffer and mask are handed over here; a full tile passes a null mask with size 0.
  return hv2_adopt_raster(tw, th, HV2_SAMPLE_UINT8, coverage->pixel_type, bands, buffer, static_cast<int>(size),
                          nullptr, mask, mask ? static_cast<int>(tw * th) : 0, nullptr);
}

}  // extern "C"
