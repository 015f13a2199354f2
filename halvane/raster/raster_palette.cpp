// Colour palettes of PALETTE rasters, and the recognition of palettes that are really
// black-and-white or grey images.
#include <cstdlib>
#include <cstring>

#include "halvane/raster/raster_internal.h"

extern "C" {

// Creates, copies, compares and edits colour palettes stored as packed red, green, blue byte
// triples, and works out which sample and pixel type their colours amount to. A palette owns a
// separate entries buffer, so one made by hv2_create_palette or hv2_clone_palette is released with
// hv2_destroy_palette. Colours go in through hv2_set_palette_color, either directly or from a hex
// text that hv2_parse_hexrgb has decoded. The int functions report 0 for success and -1 for
// failure, except hv2_compare_palettes, which returns 1 for equal and 0 otherwise.
hv2_palette *hv2_create_palette(int num_entries) {
  if (num_entries < 0 || num_entries > 256) return nullptr;
  auto *palette = static_cast<hv2_palette *>(std::malloc(sizeof(hv2_palette)));
  if (palette == nullptr) return nullptr;
  // A count of 256 is legal and needs the wider field; a byte would wrap it to 0.
  palette->num_entries = static_cast<unsigned short>(num_entries);
  palette->entries = nullptr;
  if (num_entries > 0) {
    // calloc makes each entry start as black.
    palette->entries = static_cast<unsigned char *>(std::calloc(static_cast<size_t>(num_entries), 3));
    if (palette->entries == nullptr) {
      std::free(palette);
      return nullptr;
    }
  }
  return palette;
}

void hv2_destroy_palette(hv2_palette *palette) {
  if (palette == nullptr) return;
  std::free(palette->entries);
  std::free(palette);
}

hv2_palette *hv2_clone_palette(const hv2_palette *palette) {
  if (palette == nullptr) return nullptr;
  hv2_palette *copy = hv2_create_palette(palette->num_entries);
  // An empty palette has null entries, which must not reach memcpy even for zero bytes.
  if (copy != nullptr && palette->num_entries > 0)
    std::memcpy(copy->entries, palette->entries, static_cast<size_t>(palette->num_entries) * 3);
  return copy;
}

int hv2_compare_palettes(const hv2_palette *a, const hv2_palette *b) {
  if (a == nullptr || b == nullptr || a->num_entries != b->num_entries) return 0;
  // Two empty palettes are equal, and returning here keeps their null entries away from memcmp.
  if (a->num_entries == 0) return 1;
  return std::memcmp(a->entries, b->entries, static_cast<size_t>(a->num_entries) * 3) == 0;
}

int hv2_set_palette_color(hv2_palette *palette, int index, unsigned char red, unsigned char green, unsigned char blue) {
  if (palette == nullptr || index < 0 || index >= palette->num_entries) return -1;
  // Three bytes per entry: index 2 covers bytes 6 to 8.
  unsigned char *entry = palette->entries + static_cast<size_t>(index) * 3;
  entry[0] = red;
  entry[1] = green;
  entry[2] = blue;
  return 0;
}

// Linear search, so among duplicate colours the lowest index wins. With a null index it only tells
// whether the colour is present.
int hv2_get_palette_index(const hv2_palette *palette, unsigned char *index, unsigned char red, unsigned char green,
                          unsigned char blue) {
  if (palette == nullptr) return -1;
  for (int i = 0; i < palette->num_entries; i++) {
    const unsigned char *entry = palette->entries + static_cast<size_t>(i) * 3;
    if (entry[0] == red && entry[1] == green && entry[2] == blue) {
      if (index) *index = static_cast<unsigned char>(i);
      return 0;
    }
  }
  return -1;
}

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes exactly seven characters, in either letter case: "#FF8000" gives 255, 128, 0. A null text,
// a wrong length or a missing # leaves the outputs untouched, while a bad digit sets them to 0.
int hv2_parse_hexrgb(const char *text, unsigned char *red, unsigned char *green, unsigned char *blue) {
  if (text == nullptr || std::strlen(text) != 7 || text[0] != '#') return -1;
  unsigned char rgb[3];
  for (int i = 0; i < 3; i++) {
    const int hi = hex_digit(text[1 + 2 * i]);
    const int lo = hex_digit(text[2 + 2 * i]);
    if (hi < 0 || lo < 0) {
      if (red) *red = 0;
      if (green) *green = 0;
      if (blue) *blue = 0;
      return -1;
    }
    // Two digits make one byte: "8" and "0" give 8 * 16 + 0 = 128.
    rgb[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  if (red) *red = rgb[0];
  if (green) *green = rgb[1];
  if (blue) *blue = rgb[2];
  return 0;
}

int hv2_set_palette_hexrgb(hv2_palette *palette, int index, const char *text) {
  if (palette == nullptr || index < 0 || index >= palette->num_entries) return -1;
  unsigned char r, g, b;
  // Parsing goes into locals first, so a malformed text leaves the palette entry as it was.
  if (hv2_parse_hexrgb(text, &r, &g, &b) != 0) return -1;
  return hv2_set_palette_color(palette, index, r, g, b);
}

int hv2_get_palette_entries(const hv2_palette *palette, unsigned short *num_entries) {
  if (palette == nullptr) return -1;
  if (num_entries) *num_entries = palette->num_entries;
  return 0;
}

// Splits the packed triples into three separate malloc'ed arrays that the caller must free.
// num_entries is optional, the three array pointers are not.
int hv2_get_palette_colors(const hv2_palette *palette, unsigned short *num_entries, unsigned char **red,
                           unsigned char **green, unsigned char **blue) {
  // Outputs are cleared before anything can fail, so after -1 the caller finds null arrays and a
  // zero count.
  if (num_entries) *num_entries = 0;
  if (red) *red = nullptr;
  if (green) *green = nullptr;
  if (blue) *blue = nullptr;
  if (palette == nullptr || red == nullptr || green == nullptr || blue == nullptr) return -1;
  const size_t n = palette->num_entries;
  // malloc(0) may give NULL; keep at least one byte so an empty palette still succeeds.
  auto *r = static_cast<unsigned char *>(std::malloc(n ? n : 1));
  auto *g = static_cast<unsigned char *>(std::malloc(n ? n : 1));
  auto *b = static_cast<unsigned char *>(std::malloc(n ? n : 1));
  // free accepts null, so whichever of the three allocations succeeded is released.
  if (r == nullptr || g == nullptr || b == nullptr) {
    std::free(r);
    std::free(g);
    std::free(b);
    return -1;
  }
  for (size_t i = 0; i < n; i++) {
    r[i] = palette->entries[i * 3];
    g[i] = palette->entries[i * 3 + 1];
    b[i] = palette->entries[i * 3 + 2];
  }
  if (num_entries) *num_entries = palette->num_entries;
  *red = r;
  *green = g;
  *blue = b;
  return 0;
}

// Tells whether colour i is the grey of level ramp[i]; with a null ramp the level is i itself, as
// in the full 0 to 255 scale.
static bool colours_are_ramp(const unsigned char (*colours)[3], int n, const unsigned char *ramp) {
  for (int i = 0; i < n; i++) {
    const unsigned char level = ramp ? ramp[i] : static_cast<unsigned char>(i);
    if (colours[i][0] != level || colours[i][1] != level || colours[i][2] != level) return false;
  }
  return true;
}

int hv2_classify_palette(const hv2_palette *palette, unsigned char *sample_type, unsigned char *pixel_type) {
  if (palette == nullptr) return -1;
  // Distinct colours in order of first appearance. 256 slots suffice because hv2_create_palette
  // allows no more entries than that.
  unsigned char distinct[256][3];
  int n = 0;
  for (int i = 0; i < palette->num_entries; i++) {
    const unsigned char *e = palette->entries + static_cast<size_t>(i) * 3;
    bool seen = false;
    for (int j = 0; j < n && !seen; j++)
      seen = distinct[j][0] == e[0] && distinct[j][1] == e[1] && distinct[j][2] == e[2];
    if (!seen) {
      distinct[n][0] = e[0];
      distinct[n][1] = e[1];
      distinct[n][2] = e[2];
      n++;
    }
  }
  unsigned char st = HV2_SAMPLE_UINT8;
  // The smallest width that can number the distinct colours: 3 colours need 2 bits, 5 need 4 bits,
  // 17 need 8.
  if (n <= 2)
    st = HV2_SAMPLE_1_BIT;
  else if (n <= 4)
    st = HV2_SAMPLE_2_BIT;
  else if (n <= 16)
    st = HV2_SAMPLE_4_BIT;
  unsigned char pt = HV2_PIXEL_PALETTE;
  // Order matters here: white, black, white reduces to white, black and is monochrome, but black
  // followed by white stays a palette. The grey ramps are matched in order too, and only with
  // exactly 4, 16 or 256 distinct colours.
  if (n == 2 && distinct[0][0] == 255 && distinct[0][1] == 255 && distinct[0][2] == 255 && distinct[1][0] == 0 &&
      distinct[1][1] == 0 && distinct[1][2] == 0)
    pt = HV2_PIXEL_MONOCHROME;
  else if ((n == 4 && colours_are_ramp(distinct, 4, hv2_gray_ramp_2bit)) ||
           (n == 16 && colours_are_ramp(distinct, 16, hv2_gray_ramp_4bit)) ||
           (n == 256 && colours_are_ramp(distinct, 256, nullptr)))
    pt = HV2_PIXEL_GRAYSCALE;
  if (sample_type) *sample_type = st;
  if (pixel_type) *pixel_type = pt;
  return 0;
}

}  // extern "C"
