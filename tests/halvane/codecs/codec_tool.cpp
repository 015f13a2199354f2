// Command-line bridge between the codecs and the Python checks against PIL. A raw raster file
// is a text header "width height sample pixel bands has_mask palette_entries\n" followed by the
// pixel bytes, the mask bytes (when present) and the palette entries (3 bytes each).
//
//   codec_tool decode png|jpeg|gif|webp IN OUT.raw
//   codec_tool encode png|jpeg|gif|webp-lossy|webp-lossless IN.raw OUT [quality]
//   codec_tool rgba png|jpeg|webp IN OUT   (one-pass decoding: "W H\n" then the RGBA bytes)
//   codec_tool scaled jpeg|webp SCALE IN [gray]      prints "width height pixel_type"
//   codec_tool scaled-dump jpeg SCALE IN OUT.ppm      writes the scaled decode as a PPM/PGM
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "halvane/codecs/codecs.h"

namespace {

// Accepts the text only if all of it is a number: "80x" and "+5" give the fallback. So do an empty
// string and a number too large for an int, because from_chars then leaves value as it was
// initialised.
int to_int(const char *text, int fallback) {
  int value = fallback;
  const char *end = text + std::strlen(text);
  if (std::from_chars(text, end, value).ptr != end) return fallback;
  return value;
}

// Reads n whitespace-separated integers from text.
bool parse_ints(const std::string &text, long long *out, int n) {
  const char *p = text.data(), *end = text.data() + text.size();
  for (int i = 0; i < n; i++) {
    while (p < end && *p == ' ') p++;
    // from_chars does not skip leading blanks, hence the loop before it. It fails on a missing
    // number and on one that overflows, in which case the earlier elements of out are already
    // filled.
    const auto res = std::from_chars(p, end, out[i]);
    if (res.ec != std::errc()) return false;
    p = res.ptr;
  }
  // Whatever follows the nth number is not looked at.
  return true;
}

// Moves the loaded file into a vector and releases the library's buffer at once, so callers have
// nothing to free. When loading fails, out is left unchanged.
bool read_file(const char *path, std::vector<unsigned char> &out) {
  unsigned char *data = nullptr;
  int size = 0;
  if (hv2_load_file(path, &data, &size) != 0) return false;
  out.assign(data, data + size);
  hv2_free(data);
  return true;
}

// Writes the layout read_raw expects: header, pixels, mask, palette. The order matters because the
// file holds no offsets; the reader works out each part's position from the header's sizes.
int write_raw(const hv2_raster *r, const char *path) {
  unsigned int w, h;
  unsigned char st, pt, nb;
  hv2_get_raster_size(r, &w, &h);
  hv2_get_raster_type(r, &st, &pt, &nb);
  int pixels_size = 0, mask_size = 0;
  const unsigned char *pixels = hv2_get_raster_pixels(r, &pixels_size);
  const unsigned char *mask = hv2_get_raster_mask(r, &mask_size);
  const hv2_palette *palette = hv2_get_raster_palette(r);
  // Stays 0 without a palette, which makes the header say 0 entries and the loop below write
  // nothing.
  unsigned short n = 0;
  unsigned char *red = nullptr, *green = nullptr, *blue = nullptr;
  if (palette) hv2_get_palette_colors(palette, &n, &red, &green, &blue);
  FILE *f = std::fopen(path, "wb");
  if (!f) return 1;
  std::fprintf(f, "%u %u %d %d %d %d %d\n", w, h, st, pt, nb, mask ? 1 : 0, static_cast<int>(n));
  std::fwrite(pixels, 1, static_cast<size_t>(pixels_size), f);
  if (mask) std::fwrite(mask, 1, static_cast<size_t>(mask_size), f);
  for (unsigned i = 0; i < n; i++) {
    // The palette arrives as three separate arrays and is stored interleaved, as red, green, blue
    // for each entry.
    const unsigned char rgb[3] = {red[i], green[i], blue[i]};
    std::fwrite(rgb, 1, 3, f);
  }
  std::fclose(f);
  // The colour arrays were filled in for this call and are released here; the pixel and mask
  // pointers belong to the raster and are not.
  hv2_free(red);
  hv2_free(green);
  hv2_free(blue);
  return 0;
}

// Rebuilds a raster from the raw layout, or returns null when the file cannot be loaded, has no
// header line, lacks one of the seven numbers or is too short.
hv2_raster *read_raw(const char *path) {
  std::vector<unsigned char> data;
  if (!read_file(path, data)) return nullptr;
  // Only the first newline ends the header; later bytes with the same value are ordinary pixel
  // data.
  const auto eol = std::find(data.begin(), data.end(), '\n');
  if (eol == data.end()) return nullptr;
  const std::string header(data.begin(), eol);
  long long v[7];
  if (!parse_ints(header, v, 7)) return nullptr;
  const unsigned w = static_cast<unsigned>(v[0]), h = static_cast<unsigned>(v[1]);
  const int st = static_cast<int>(v[2]), pt = static_cast<int>(v[3]), nb = static_cast<int>(v[4]);
  const int has_mask = static_cast<int>(v[5]), n = static_cast<int>(v[6]);
  size_t pos = static_cast<size_t>(eol - data.begin()) + 1;
  const size_t pixels_size =
      static_cast<size_t>(hv2_raster_buffer_size(w, h, static_cast<unsigned char>(st), static_cast<unsigned char>(nb)));
  const size_t mask_size = has_mask ? static_cast<size_t>(w) * h : 0;
  // The mask takes one byte per pixel and the palette three per entry: a 4 by 2 raster with a mask
  // and 2 entries needs 8 + 6 bytes on top of its pixels. Bytes beyond the sum are ignored.
  if (data.size() < pos + pixels_size + mask_size + static_cast<size_t>(n) * 3) return nullptr;
  // Allocated on the heap rather than kept in a vector, because the raster takes the buffer over
  // when it is created.
  auto *pixels = static_cast<unsigned char *>(std::malloc(pixels_size));
  std::memcpy(pixels, data.data() + pos, pixels_size);
  pos += pixels_size;
  unsigned char *mask = nullptr;
  if (has_mask) {
    mask = static_cast<unsigned char *>(std::malloc(mask_size));
    std::memcpy(mask, data.data() + pos, mask_size);
    pos += mask_size;
  }
  hv2_palette *palette = nullptr;
  if (n > 0) {
    palette = hv2_create_palette(n);
    for (int i = 0; i < n; i++, pos += 3) hv2_set_palette_color(palette, i, data[pos], data[pos + 1], data[pos + 2]);
  }
  hv2_raster *r = hv2_create_raster(w, h, static_cast<unsigned char>(st), static_cast<unsigned char>(pt),
                                    static_cast<unsigned char>(nb), pixels, static_cast<int>(pixels_size), palette,
                                    mask, static_cast<int>(mask_size), nullptr);
  if (r == nullptr) {
    // With no raster to take them over, the buffers and the palette are still this function's to
    // release.
    std::free(pixels);
    std::free(mask);
    hv2_destroy_palette(palette);
  }
  return r;
}

// Returns the exit status for a wrong command line, so callers can return its result directly.
int usage() {
  std::fprintf(stderr, "usage: codec_tool decode|encode|scaled|scaled-dump ...\n");
  return 2;
}

}  // namespace

// The exit status tells the calling script what happened: 0 for success, 1 for a file that could
// not be read or written, 2 for wrong usage, 3 when the codec refused the input or the format name
// is unknown for the command.
int main(int argc, char **argv) {
  // Every command needs a format and two more arguments, so argv[1] to argv[4] can be read below
  // without further checks; argv[5] is tested where it is used.
  if (argc < 5) return usage();
  const std::string cmd = argv[1], fmt = argv[2];
  if (cmd == "decode") {
    std::vector<unsigned char> data;
    if (!read_file(argv[3], data)) return 1;
    const int size = static_cast<int>(data.size());
    // Stays null when no format name matches, so an unknown format ends in the same status as a
    // refused image.
    hv2_raster *r = nullptr;
    if (fmt == "png")
      r = hv2_decode_png(data.data(), size);
    else if (fmt == "jpeg")
      r = hv2_decode_jpeg(data.data(), size);
    else if (fmt == "gif")
      r = hv2_decode_gif(data.data(), size);
    else if (fmt == "webp")
      r = hv2_decode_webp(data.data(), size);
    if (r == nullptr) return 3;  // refused
    const int ret = write_raw(r, argv[4]);
    hv2_destroy_raster(r);
    return ret;
  }
  if (cmd == "rgba") {
    std::vector<unsigned char> data;
    if (!read_file(argv[3], data)) return 1;
    const int size = static_cast<int>(data.size());
    unsigned int w = 0, h = 0;
    unsigned char *rgba = nullptr;
    // The initial -1 plays the part of the null raster in decode: an unmatched format counts as a
    // refusal.
    int n = 0, ret = -1;
    if (fmt == "png")
      ret = hv2_decode_png_rgba(data.data(), size, &w, &h, &rgba, &n);
    else if (fmt == "jpeg")
      ret = hv2_decode_jpeg_rgba(data.data(), size, &w, &h, &rgba, &n);
    else if (fmt == "webp")
      ret = hv2_decode_webp_rgba(data.data(), size, &w, &h, &rgba, &n);
    if (ret != 0) return 3;
    FILE *f = std::fopen(argv[4], "wb");
    bool ok = f != nullptr && std::fprintf(f, "%u %u\n", w, h) > 0 &&
              std::fwrite(rgba, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
    // Buffered bytes may reach the disk only at fclose, so a failure there also makes the command
    // fail.
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    hv2_free(rgba);
    return ok ? 0 : 1;
  }
  if (cmd == "encode") {
    hv2_raster *r = read_raw(argv[3]);
    if (r == nullptr) return 1;
    // A missing or malformed quality becomes 80. Only the JPEG and lossy WebP encoders receive it.
    const int quality = argc > 5 ? to_int(argv[5], 80) : 80;
    unsigned char *out = nullptr;
    int size = 0, ret = -1;
    if (fmt == "png")
      ret = hv2_encode_raster_png(r, &out, &size);
    else if (fmt == "jpeg")
      ret = hv2_encode_raster_jpeg(r, &out, &size, quality);
    else if (fmt == "gif")
      ret = hv2_encode_raster_gif(r, &out, &size);
    else if (fmt == "webp-lossy")
      ret = hv2_encode_raster_lossy_webp(r, &out, &size, quality);
    else if (fmt == "webp-lossless")
      ret = hv2_encode_raster_lossless_webp(r, &out, &size);
    // The encoded bytes are in a buffer of their own, so the raster can go before the result is
    // examined, which covers success and refusal alike.
    hv2_destroy_raster(r);
    if (ret != 0) return 3;
    ret = hv2_save_file(argv[4], out, size);
    hv2_free(out);
    return ret == 0 ? 0 : 1;
  }
  if (cmd == "scaled" || cmd == "scaled-dump") {
    // A scale that is not a number becomes 0 and is passed on for the decoder to judge.
    const int scale = to_int(argv[3], 0);
    std::vector<unsigned char> data;
    if (!read_file(argv[4], data)) return 1;
    unsigned int w = 0, h = 0;
    // An output for JPEG, whose decoder reports the pixel type it produced, but an input for WebP,
    // where the caller chooses it through the optional "gray" argument.
    unsigned char pt = 0;
    unsigned char *pixels = nullptr, *mask = nullptr;
    int size = 0, mask_size = 0, ret = -1;
    if (fmt == "jpeg") {
      ret = hv2_decode_jpeg_scaled(scale, data.data(), static_cast<int>(data.size()), &w, &h, &pt, &pixels, &size);
    } else if (fmt == "webp") {
      pt = (argc > 5 && std::string(argv[5]) == "gray") ? HV2_PIXEL_GRAYSCALE : HV2_PIXEL_RGB;
      ret = hv2_decode_webp_scaled(scale, data.data(), static_cast<int>(data.size()), &w, &h, pt, &pixels, &size, &mask,
                                   &mask_size);
    }
    if (ret != 0) return 3;
    if (cmd == "scaled") {
      std::printf("%u %u %d\n", w, h, pt);
    } else if (argc > 5) {
      FILE *f = std::fopen(argv[5], "wb");
      if (f) {
        // P5 is the binary grayscale form and P6 the RGB one; 255 is the largest sample value,
        // matching one byte per sample.
        std::fprintf(f, "P%d\n%u %u\n255\n", pt == HV2_PIXEL_GRAYSCALE ? 5 : 6, w, h);
        std::fwrite(pixels, 1, static_cast<size_t>(size), f);
        std::fclose(f);
      }
    }
    hv2_free(pixels);
    hv2_free(mask);
    return 0;
  }
  // Reached only when the command name matched none of the branches above.
  return usage();
}
