// Conversion of rasters to true-colour arrays in the five channel orders, and typed copies of
// raw samples and bands.
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "halvane/raster/raster_internal.h"

namespace {

enum class Order { RGB, BGR, RGBA, ARGB, BGRA };

struct Colour {
  unsigned char r, g, b;
  // Used to find no-data pixels, which are recognised by their final colour and not by their
  // stored value.
  bool operator==(const Colour &o) const { return r == o.r && g == o.g && b == o.b; }
};

// Turns a stored grey into 0 to 255. Small samples occupy a whole byte, so a value beyond the ramp
// is possible; it becomes 0 instead of an index out of bounds. UINT8 greys pass unchanged.
unsigned char gray_level(unsigned char sample_type, unsigned char value) {
  if (sample_type == HV2_SAMPLE_2_BIT) return value < 4 ? hv2_gray_ramp_2bit[value] : 0;
  if (sample_type == HV2_SAMPLE_4_BIT) return value < 16 ? hv2_gray_ramp_4bit[value] : 0;
  return value;
}

// Owns the three arrays that hv2_get_palette_colors fills in, so every return from convert()
// releases them. For other pixel types it stays empty, and freeing the null pointers does nothing.
struct PaletteColours {
  unsigned short count = 0;
  unsigned char *r = nullptr, *g = nullptr, *b = nullptr;
  ~PaletteColours() {
    std::free(r);
    std::free(g);
    std::free(b);
  }
  Colour at(unsigned index) const {
    // Covers indexes beyond a short palette: with 16 entries, the sample 20 comes out black. The
    // lookup table of convert_pixels depends on this, as it asks for all 256 values.
    if (index >= count) return {0, 0, 0};
    return {r[index], g[index], b[index]};
  }
};

// Colour of one pixel by the rules shared by every true-colour conversion.
Colour colour_of(const hv2_raster *raster, const PaletteColours &palette, const unsigned char *px) {
  switch (raster->pixel_type) {
    case HV2_PIXEL_MONOCHROME: return px[0] == 0 ? Colour{255, 255, 255} : Colour{0, 0, 0};
    case HV2_PIXEL_PALETTE: return palette.at(px[0]);
    case HV2_PIXEL_GRAYSCALE: {
      const unsigned char g = gray_level(raster->sample_type, px[0]);
      return {g, g, g};
    }
    // Reads three bytes, so this branch is right only for 8-bit RGB; convert() lets no other type
    // get here.
    default: return {px[0], px[1], px[2]};
  }
}

// Where each channel goes in an output pixel of the order; alpha -1 for the 3-byte orders.
struct Layout {
  // Bytes per output pixel, then the offset of each channel within the pixel. For ARGB red is at
  // offset 1 and alpha at 0.
  int bpp, r, g, b, a;
};

Layout layout_of(Order order) {
  switch (order) {
    case Order::RGB: return {3, 0, 1, 2, -1};
    case Order::BGR: return {3, 2, 1, 0, -1};
    case Order::RGBA: return {4, 0, 1, 2, 3};
    case Order::ARGB: return {4, 1, 2, 3, 0};
    default: return {4, 2, 1, 0, 3};  // BGRA
  }
}

void put(unsigned char *o, const Layout &l, Colour c, unsigned char a) {
  o[l.r] = c.r;
  o[l.g] = c.g;
  o[l.b] = c.b;
  // In the 3-byte orders the offset is -1, and writing there would overwrite the last byte of the
  // pixel before.
  if (l.a >= 0) o[l.a] = a;
}

// The pixel loop of every conversion but the plain RGB copies. Rasters of one byte a pixel
// (monochrome, palette, grey) go through a table of the 256 values, each with its output
// bytes and whether its colour is the no-data colour; RGB pixels are compared one by one.
// Alpha is 255 for visible pixels and 0 where the mask is 0 or the colour is the no-data one.
template <int Bpp>
void convert_pixels(const hv2_raster *raster, const PaletteColours &palette, const Layout &l, bool transparency,
                    bool has_no_data, Colour no_data, unsigned char *out) {
  // Widened before the multiplication, which would otherwise wrap in 32 bits.
  const size_t area = static_cast<size_t>(raster->width) * raster->height;
  const unsigned char *px = raster->pixels;
  // Dropping the mask here makes the loops below treat every pixel as unmasked when transparency
  // is off.
  const unsigned char *mask = transparency ? raster->mask : nullptr;
  if (raster->pixel_type != HV2_PIXEL_RGB) {
    unsigned char entry[256][4];
    bool hidden[256];
    // Covers all byte values, including ones the sample type does not allow, so the pixel loop can
    // index the table without a check.
    for (unsigned v = 0; v < 256; v++) {
      // The value repeated in three bytes: colour_of reads one for these pixel types.
      const unsigned char value[3] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v),
                                      static_cast<unsigned char>(v)};
      const Colour c = colour_of(raster, palette, value);
      put(entry[v], l, c, 255);
      // Colours are compared, so two palette entries of the same colour are both hidden when
      // either of them is the no-data value.
      hidden[v] = transparency && has_no_data && c == no_data;
    }
    for (size_t i = 0; i < area; i++) {
      unsigned char *o = out + i * Bpp;
      // The size is a template constant, which lets the compiler turn the copy into a plain move
      // of 3 or 4 bytes.
      std::memcpy(o, entry[px[i]], Bpp);
      // Only alpha is cleared and the colour bytes stay. The test of Bpp comes first because l.a
      // is -1 in the 3-byte orders.
      if (Bpp == 4 && ((mask != nullptr && mask[i] == 0) || hidden[px[i]])) o[l.a] = 0;
    }
    return;
  }
  for (size_t i = 0; i < area; i++, px += 3) {
    const Colour c{px[0], px[1], px[2]};
    // The no-data test does not look at `transparency`, but convert() sets has_no_data only when
    // transparency is in use.
    const bool visible = (mask == nullptr || mask[i] != 0) && !(has_no_data && c == no_data);
    put(out + i * Bpp, l, c, visible ? 255 : 0);
  }
}

// RGB to opaque RGBA, the form every decoded map image takes: on little-endian machines four
// pixels at a time from three 32-bit words (the alpha byte is the high byte of each word).
void rgb_to_rgba(const unsigned char *__restrict in, unsigned char *__restrict o, size_t area) {
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Each round reads exactly 12 bytes and writes 16, so requiring four whole pixels keeps both
    // within their buffers.
    for (; i + 4 <= area; i += 4, in += 12, o += 16) {
      uint32_t w0, w1, w2;
      std::memcpy(&w0, in, 4);
      std::memcpy(&w1, in + 4, 4);
      std::memcpy(&w2, in + 8, 4);
      // On little-endian, w0 holds R0 G0 B0 R1 from its low byte up and w1 holds G1 B1 R2 G2. The
      // second pixel is R1 from w0 >> 24 with G1 and B1 from w1 << 8; R2, left in the high byte,
      // is covered by the 255 of alpha.
      const uint32_t p[4] = {w0 | 0xFF000000u, (w0 >> 24) | (w1 << 8) | 0xFF000000u,
                             (w1 >> 16) | (w2 << 16) | 0xFF000000u, (w2 >> 8) | 0xFF000000u};
      std::memcpy(o, p, 16);
    }
  }
  // Finishes the up to three pixels left over, or does all of them on a big-endian machine.
  for (; i < area; i++, in += 3, o += 4) o[0] = in[0], o[1] = in[1], o[2] = in[2], o[3] = 255;
}

// Takes the size in 64 bits and narrows it only once it is known to fit. 30000 x 30000 pixels at 3
// bytes are 2700000000 bytes and are refused.
bool out_size(uint64_t bytes, int *size) {
  if (bytes > static_cast<uint64_t>(INT_MAX)) return false;
  *size = static_cast<int>(bytes);
  return true;
}

int convert(const hv2_raster *raster, Order order, unsigned char **buffer, int *size) {
  // Cleared before any check, so after a failure the caller holds a null buffer and size 0 and can
  // release the buffer without knowing the outcome.
  if (buffer) *buffer = nullptr;
  if (size) *size = 0;
  if (raster == nullptr || buffer == nullptr || size == nullptr) return -1;
  const unsigned char pt = raster->pixel_type;
  if (pt != HV2_PIXEL_MONOCHROME && pt != HV2_PIXEL_PALETTE && pt != HV2_PIXEL_GRAYSCALE && pt != HV2_PIXEL_RGB)
    return -1;
  // 16-bit greys and RGB would be read a byte per sample and come out wrong: refuse them.
  if (raster->sample_type == HV2_SAMPLE_UINT16) return -1;

  PaletteColours palette;
  // Done before the output is allocated, so a failure here has nothing to release but the palette
  // arrays, which their destructor handles.
  if (pt == HV2_PIXEL_PALETTE &&
      hv2_get_palette_colors(raster->palette, &palette.count, &palette.r, &palette.g, &palette.b) != 0)
    return -1;

  const bool alpha = order == Order::RGBA || order == Order::ARGB || order == Order::BGRA;
  const size_t bpp = alpha ? 4 : 3;
  const size_t area = static_cast<size_t>(raster->width) * raster->height;
  int bytes = 0;
  if (!out_size(static_cast<uint64_t>(area) * bpp, &bytes)) return -1;
  auto *out = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(bytes)));
  if (out == nullptr) return -1;

  // Palette rasters are always opaque in the ARGB and BGRA forms.
  const bool use_transparency = alpha && !(pt == HV2_PIXEL_PALETTE && order != Order::RGBA);
  bool has_no_data = false;
  Colour no_data{0, 0, 0};
  // Outside the transparent cases the no-data pixel is ignored and its pixels keep their ordinary
  // colour.
  if (use_transparency && raster->no_data != nullptr) {
    has_no_data = true;
    const hv2_pixel *nd = raster->no_data;
    unsigned char v[3] = {0, 0, 0};
    const bool uint8_samples = nd->sample_type == HV2_SAMPLE_UINT8 || pt != HV2_PIXEL_RGB;
    // A one-band pixel fills v[0] alone, which is all colour_of reads for monochrome, palette and
    // grey.
    for (unsigned b = 0; b < 3 && b < nd->num_bands; b++)
      if (uint8_samples) std::memcpy(&v[b], &nd->samples[b], 1);
    // Passes through the same rules as the image, so both sides of the later comparison are final
    // colours. A 2-bit no-data value of 1 is compared as grey 86.
    no_data = colour_of(raster, palette, v);
  }

  // The common case of decoded map images: RGB without mask or no-data, taken straight.
  if (pt == HV2_PIXEL_RGB && !(use_transparency && (raster->mask != nullptr || has_no_data))) {
    const unsigned char *in = raster->pixels;
    unsigned char *o = out;
    switch (order) {
      // Same layout on both sides, so the whole image is a single copy.
      case Order::RGB: std::memcpy(out, in, area * 3); break;
      case Order::BGR:
        for (size_t i = 0; i < area; i++, in += 3, o += 3) o[0] = in[2], o[1] = in[1], o[2] = in[0];
        break;
      case Order::RGBA: rgb_to_rgba(in, o, area); break;
      case Order::ARGB:
        for (size_t i = 0; i < area; i++, in += 3, o += 4) o[0] = 255, o[1] = in[0], o[2] = in[1], o[3] = in[2];
        break;
      case Order::BGRA:
        for (size_t i = 0; i < area; i++, in += 3, o += 4) o[0] = in[2], o[1] = in[1], o[2] = in[0], o[3] = 255;
        break;
    }
    *buffer = out;
    *size = bytes;
    return 0;
  }

  // Reached by monochrome, palette and grey rasters in every order, and by RGB only when a mask or
  // no-data pixel matters. The 3-byte branch below thus runs for the one-byte types alone.
  const Layout layout = layout_of(order);
  switch (layout.bpp) {
    case 3: convert_pixels<3>(raster, palette, layout, use_transparency, has_no_data, no_data, out); break;
    default: convert_pixels<4>(raster, palette, layout, use_transparency, has_no_data, no_data, out); break;
  }
  *buffer = out;
  *size = bytes;
  // From here the caller owns the block; each failure above returns before the allocation or
  // because of it, so none has to free it.
  return 0;
}

// Copies the samples unchanged when the raster's sample type and pixel type are both in the given
// lists. The size has no factor for bands, so the lists may name only single-band pixel types; RGB
// in a list would copy just a third of the data.
template <typename T>
int copy_samples(const hv2_raster *raster, std::initializer_list<unsigned char> samples,
                 std::initializer_list<unsigned char> pixels, T **buffer, int *size) {
  if (buffer) *buffer = nullptr;
  if (size) *size = 0;
  if (raster == nullptr || buffer == nullptr || size == nullptr) return -1;
  bool sample_ok = false, pixel_ok = false;
  for (unsigned char s : samples) sample_ok |= raster->sample_type == s;
  for (unsigned char p : pixels) pixel_ok |= raster->pixel_type == p;
  if (!sample_ok || !pixel_ok) return -1;
  int bytes = 0;
  // The cast makes the product 64 bits wide. A 100 x 50 raster of shorts gives 10000 bytes.
  if (!out_size(static_cast<uint64_t>(raster->width) * raster->height * sizeof(T), &bytes)) return -1;
  auto *out = static_cast<T *>(std::malloc(static_cast<size_t>(bytes)));
  if (out == nullptr) return -1;
  std::memcpy(out, raster->pixels, static_cast<size_t>(bytes));
  *buffer = out;
  *size = bytes;
  return 0;
}

// Picks num_out bands out of interleaved pixels and writes them interleaved in the order of
// `bands`. T must have the size of one sample of `sample_type`, since the input is stepped through
// as an array of T.
template <typename T>
int extract_bands(const hv2_raster *raster, unsigned char sample_type, const int *bands, int num_out, T **buffer,
                  int *size) {
  if (buffer) *buffer = nullptr;
  if (size) *size = 0;
  if (raster == nullptr || buffer == nullptr || size == nullptr) return -1;
  if ((raster->pixel_type != HV2_PIXEL_RGB && raster->pixel_type != HV2_PIXEL_MULTIBAND) ||
      raster->sample_type != sample_type)
    return -1;
  // Checked before the allocation and the loop, which uses the numbers as offsets: a band equal to
  // num_bands would read the first sample of the next pixel.
  for (int i = 0; i < num_out; i++)
    if (bands[i] < 0 || bands[i] >= raster->num_bands) return -1;
  const size_t area = static_cast<size_t>(raster->width) * raster->height;
  int bytes = 0;
  if (!out_size(static_cast<uint64_t>(area) * num_out * sizeof(T), &bytes)) return -1;
  auto *out = static_cast<T *>(std::malloc(static_cast<size_t>(bytes)));
  if (out == nullptr) return -1;
  const T *in = reinterpret_cast<const T *>(raster->pixels);
  // Sample b of pixel i lies at i * num_bands + b: with 4 bands, band 2 of pixel 10 is input
  // sample 42. With three output bands that pixel starts at output sample 30.
  for (size_t i = 0; i < area; i++)
    for (int k = 0; k < num_out; k++)
      std::memcpy(&out[i * num_out + k], &in[i * raster->num_bands + bands[k]], sizeof(T));
  *buffer = out;
  *size = bytes;
  return 0;
}

}  // namespace

extern "C" {

int hv2_convert_raster_to_rgb(const hv2_raster *raster, unsigned char **buffer, int *size) {
  return convert(raster, Order::RGB, buffer, size);
}
int hv2_convert_raster_to_bgr(const hv2_raster *raster, unsigned char **buffer, int *size) {
  return convert(raster, Order::BGR, buffer, size);
}
int hv2_convert_raster_to_rgba(const hv2_raster *raster, unsigned char **buffer, int *size) {
  return convert(raster, Order::RGBA, buffer, size);
}
// One of the two orders, with BGRA, in which convert() makes palette rasters fully opaque.
int hv2_convert_raster_to_argb(const hv2_raster *raster, unsigned char **buffer, int *size) {
  return convert(raster, Order::ARGB, buffer, size);
}
int hv2_convert_raster_to_bgra(const hv2_raster *raster, unsigned char **buffer, int *size) {
  return convert(raster, Order::BGRA, buffer, size);
}

// Grey is not in the list, in keeping with the rule that a 1-bit raster is monochrome or palette.
int hv2_raster_data_to_1bit(const hv2_raster *raster, unsigned char **buffer, int *size) {
  return copy_samples(raster, {HV2_SAMPLE_1_BIT}, {HV2_PIXEL_MONOCHROME, HV2_PIXEL_PALETTE}, buffer, size);
}
int hv2_raster_data_to_2bit(const hv2_raster *raster, unsigned char **buffer, int *size) {
  return copy_samples(raster, {HV2_SAMPLE_2_BIT}, {HV2_PIXEL_PALETTE, HV2_PIXEL_GRAYSCALE}, buffer, size);
}
int hv2_raster_data_to_4bit(const hv2_raster *raster, unsigned char **buffer, int *size) {
  return copy_samples(raster, {HV2_SAMPLE_4_BIT}, {HV2_PIXEL_PALETTE, HV2_PIXEL_GRAYSCALE}, buffer, size);
}
int hv2_raster_data_to_int8(const hv2_raster *raster, signed char **buffer, int *size) {
  return copy_samples(raster, {HV2_SAMPLE_INT8}, {HV2_PIXEL_DATAGRID}, buffer, size);
}
int hv2_raster_data_to_uint8(const hv2_raster *raster, unsigned char **buffer, int *size) {
  return copy_samples(raster, {HV2_SAMPLE_UINT8}, {HV2_PIXEL_DATAGRID, HV2_PIXEL_GRAYSCALE, HV2_PIXEL_PALETTE}, buffer,
                      size);
}
int hv2_raster_data_to_int16(const hv2_raster *raster, short **buffer, int *size) {
  return copy_samples(raster, {HV2_SAMPLE_INT16}, {HV2_PIXEL_DATAGRID}, buffer, size);
}
int hv2_raster_data_to_uint16(const hv2_raster *raster, unsigned short **buffer, int *size) {
  return copy_samples(raster, {HV2_SAMPLE_UINT16}, {HV2_PIXEL_DATAGRID}, buffer, size);
}
int hv2_raster_data_to_int32(const hv2_raster *raster, int **buffer, int *size) {
  return copy_samples(raster, {HV2_SAMPLE_INT32}, {HV2_PIXEL_DATAGRID}, buffer, size);
}
int hv2_raster_data_to_uint32(const hv2_raster *raster, unsigned int **buffer, int *size) {
  return copy_samples(raster, {HV2_SAMPLE_UINT32}, {HV2_PIXEL_DATAGRID}, buffer, size);
}
int hv2_raster_data_to_float(const hv2_raster *raster, float **buffer, int *size) {
  return copy_samples(raster, {HV2_SAMPLE_FLOAT}, {HV2_PIXEL_DATAGRID}, buffer, size);
}
int hv2_raster_data_to_double(const hv2_raster *raster, double **buffer, int *size) {
  return copy_samples(raster, {HV2_SAMPLE_DOUBLE}, {HV2_PIXEL_DATAGRID}, buffer, size);
}

int hv2_raster_band_to_uint8(const hv2_raster *raster, int band, unsigned char **buffer, int *size) {
  // The address of the single argument serves as an array of one band, so the range check covers
  // it too.
  return extract_bands(raster, HV2_SAMPLE_UINT8, &band, 1, buffer, size);
}
int hv2_raster_band_to_uint16(const hv2_raster *raster, int band, unsigned short **buffer, int *size) {
  return extract_bands(raster, HV2_SAMPLE_UINT16, &band, 1, buffer, size);
}
int hv2_raster_bands_to_rgb(const hv2_raster *raster, int red_band, int green_band, int blue_band,
                            unsigned char **buffer, int *size) {
  const int bands[3] = {red_band, green_band, blue_band};
  // Fixed to UINT8, so a 16-bit raster is refused here instead of being scaled down to bytes.
  return extract_bands(raster, HV2_SAMPLE_UINT8, bands, 3, buffer, size);
}

}  // extern "C"
