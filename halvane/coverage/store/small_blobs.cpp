// The palette, statistics and pixel blobs of the coverage tables.
#include "halvane/coverage/store/coverage_internal.h"

using namespace hv2cov;

namespace {

// Appends the CRC-32 of everything before at and the closing byte.
void close_blob(unsigned char *blob, size_t at, unsigned char closing) {
  // The CRC is written little-endian to agree with the byte-order flag of 1 that the writers below
  // put at offset 2. It covers what has been written so far, so closing must be the last step: a
  // byte changed afterwards makes crc_matches fail. The caller reserves five bytes from at, four
  // for the CRC and one for the closing mark.
  put<uint32_t>(blob + at, crc32_of(blob, at), 1);
  blob[at + 4] = closing;
}

// Reads the stored CRC in the byte order that the blob itself declares, so blobs of either order
// can be checked. The caller must first have shown that the four bytes from at lie inside the
// blob.
bool crc_matches(const unsigned char *blob, uint64_t at, int le) {
  return get<uint32_t>(blob + at, le) == crc32_of(blob, static_cast<size_t>(at));
}

// The sub-byte types get one bin for each value they can hold, 16 for 4-bit samples, and the other
// types share a fixed 256. hv2_statistics_from_blob refuses histograms of another length.
int bins_for(unsigned char sample_type) {
  switch (sample_type) {
    case HV2_SAMPLE_1_BIT: return 2;
    case HV2_SAMPLE_2_BIT: return 4;
    case HV2_SAMPLE_4_BIT: return 16;
    default: return 256;
  }
}

bool valid_pixel_combination(unsigned char s, unsigned char p, unsigned char b) {
  switch (s) {
    case HV2_SAMPLE_1_BIT: return (p == HV2_PIXEL_PALETTE || p == HV2_PIXEL_MONOCHROME) && b == 1;
    case HV2_SAMPLE_2_BIT:
    case HV2_SAMPLE_4_BIT: return (p == HV2_PIXEL_PALETTE || p == HV2_PIXEL_GRAYSCALE) && b == 1;
    case HV2_SAMPLE_UINT8:
      if (p == HV2_PIXEL_PALETTE || p == HV2_PIXEL_GRAYSCALE || p == HV2_PIXEL_DATAGRID) return b == 1;
      if (p == HV2_PIXEL_RGB) return b == 3;
      // Multiband starts at two bands, so a three-band UINT8 blob may be either RGB or multiband,
      // and the stored pixel type tells which.
      return p == HV2_PIXEL_MULTIBAND && b >= 2;
    case HV2_SAMPLE_UINT16:
      if (p == HV2_PIXEL_GRAYSCALE || p == HV2_PIXEL_DATAGRID) return b == 1;
      if (p == HV2_PIXEL_RGB) return b == 3;
      return p == HV2_PIXEL_MULTIBAND && b >= 2;
    // The signed, 32-bit and floating-point samples are accepted just as single-band data grids.
    case HV2_SAMPLE_INT8:
    case HV2_SAMPLE_INT16:
    case HV2_SAMPLE_INT32:
    case HV2_SAMPLE_UINT32:
    case HV2_SAMPLE_FLOAT:
    case HV2_SAMPLE_DOUBLE: return p == HV2_PIXEL_DATAGRID && b == 1;
    default: return false;
  }
}

}  // namespace

extern "C" {

/* ---- palette ---- */

int hv2_palette_to_blob(const hv2_palette *palette, unsigned char **blob, int *blob_size) {
  // The outputs are cleared before the arguments are judged, so a failed call leaves null and 0 in
  // whichever outputs were given. On success the caller owns the returned block.
  if (blob) *blob = nullptr;
  if (blob_size) *blob_size = 0;
  if (palette == nullptr || blob == nullptr || blob_size == nullptr || palette->num_entries > 256) return -1;
  const size_t n = palette->num_entries;
  // Twelve bytes surround the colours: six before, one mark after, then four of CRC and the
  // closing byte. With n = 2 the size is 18: colours at 6 to 11, mark at 12, CRC at 13 to 16,
  // closing byte at 17.
  const size_t size = 12 + 3 * n;
  unsigned char *b = alloc_bytes(size);
  if (b == nullptr) return -1;
  b[0] = 0x00;
  b[1] = 0xC8;
  b[2] = 1;
  put<uint16_t>(b + 3, static_cast<uint16_t>(n), 1);
  b[5] = 0xA4;
  // The entries are copied as one block, which relies on an entry being exactly three packed bytes
  // in the order hv2_palette_from_blob hands them to hv2_set_palette_color. An empty palette's
  // entries pointer is not touched.
  if (n) std::memcpy(b + 6, palette->entries, 3 * n);
  b[6 + 3 * n] = 0xA5;
  close_blob(b, 7 + 3 * n, 0xC9);
  *blob = b;
  *blob_size = static_cast<int>(size);
  return 0;
}

int hv2_is_palette_blob(const unsigned char *blob, int blob_size) {
  // Twelve is the size of a palette without colours, so the fixed fields up to offset 5 can be
  // read before the count is known.
  if (blob == nullptr || blob_size < 12) return 0;
  if (blob[0] != 0x00 || blob[1] != 0xC8 || blob[2] > 1) return 0;
  const int le = blob[2];
  const uint64_t n = get<uint16_t>(blob + 3, le);
  // The length must match the count exactly. This is also what keeps the offsets computed from n
  // below inside the blob, so it has to come before them.
  if (static_cast<uint64_t>(blob_size) != 12 + 3 * n) return 0;
  if (blob[5] != 0xA4 || blob[6 + 3 * n] != 0xA5) return 0;
  if (!crc_matches(blob, 7 + 3 * n, le)) return 0;
  return blob[11 + 3 * n] == 0xC9 ? 1 : 0;
}

int hv2_check_palette_blob(const unsigned char *blob, int blob_size, unsigned char sample_type) {
  if (!hv2_is_palette_blob(blob, blob_size)) return -1;
  const unsigned n = get<uint16_t>(blob + 3, blob[2]);
  // The limit is the number of distinct sample values, since samples index the palette. A shorter
  // palette passes: 10 colours are fine for 4-bit samples but too many for 2-bit ones.
  unsigned most;
  switch (sample_type) {
    case HV2_SAMPLE_1_BIT: most = 2; break;
    case HV2_SAMPLE_2_BIT: most = 4; break;
    case HV2_SAMPLE_4_BIT: most = 16; break;
    case HV2_SAMPLE_UINT8: most = 256; break;
    default: return -1;
  }
  return n <= most ? 0 : -1;
}

hv2_palette *hv2_palette_from_blob(const unsigned char *blob, int blob_size) {
  if (!hv2_is_palette_blob(blob, blob_size)) return nullptr;
  const int n = get<uint16_t>(blob + 3, blob[2]);
  hv2_palette *palette = hv2_create_palette(n);
  if (palette == nullptr) return nullptr;
  for (int i = 0; i < n; i++) {
    const unsigned char *c = blob + 6 + 3 * i;
    // A refused colour abandons the whole palette, and the partly filled object is released here
    // because the caller gets only null.
    if (hv2_set_palette_color(palette, i, c[0], c[1], c[2]) != 0) {
      hv2_destroy_palette(palette);
      return nullptr;
    }
  }
  return palette;
}

/* ---- statistics ---- */

int hv2_statistics_to_blob(const hv2_raster_statistics *stats, unsigned char **blob, int *blob_size) {
  if (blob) *blob = nullptr;
  if (blob_size) *blob_size = 0;
  if (stats == nullptr || blob == nullptr || blob_size == nullptr) return -1;
  // The fixed part is 21 bytes of header and 5 of closing. A band adds 36 bytes up to its
  // histogram, 8 for each bin and 2 end marks, so one band with 256 bins gives 26 + 38 + 2048 =
  // 2112 bytes. The sum is kept in 64 bits.
  uint64_t size = 26;
  for (unsigned i = 0; i < stats->num_bands; i++) size += 38 + 8ull * stats->bands[i].num_histogram_bins;
  unsigned char *b = alloc_bytes(size);
  if (b == nullptr) return -1;
  b[0] = 0x00;
  b[1] = 0x27;
  b[2] = 1;
  b[3] = stats->sample_type;
  b[4] = stats->num_bands;
  put<double>(b + 5, stats->no_data, 1);
  put<double>(b + 13, stats->count, 1);
  size_t at = 21;
  for (unsigned i = 0; i < stats->num_bands; i++) {
    const hv2_band_statistics &band = stats->bands[i];
    b[at] = 0x37;
    put<double>(b + at + 1, band.min, 1);
    put<double>(b + at + 9, band.max, 1);
    put<double>(b + at + 17, band.mean, 1);
    put<double>(b + at + 25, band.sum_sq_diff, 1);
    put<uint16_t>(b + at + 33, band.num_histogram_bins, 1);
    b[at + 35] = 0x47;
    for (unsigned k = 0; k < band.num_histogram_bins; k++) put<double>(b + at + 36 + 8 * k, band.histogram[k], 1);
    at += 36 + 8ull * band.num_histogram_bins;
    b[at] = 0x4A;
    b[at + 1] = 0x3A;
    at += 2;
  }
  close_blob(b, at, 0x2A);
  *blob = b;
  *blob_size = static_cast<int>(size);
  return 0;
}

int hv2_is_statistics_blob(const unsigned char *blob, int blob_size) {
  // A blob without bands would be exactly 26 bytes long, so the comparison refuses it.
  if (blob == nullptr || blob_size <= 26) return 0;
  if (blob[0] != 0x00 || blob[1] != 0x27 || blob[2] > 1) return 0;
  if (blob[3] < HV2_SAMPLE_1_BIT || blob[3] > HV2_SAMPLE_DOUBLE) return 0;
  const int le = blob[2];
  const uint64_t len = static_cast<uint64_t>(blob_size);
  uint64_t at = 21;
  for (unsigned i = 0; i < blob[4]; i++) {
    // The bin count at offset 33 of the band and the mark at 35 are read next, so the smallest
    // possible band must fit first. Equality also fails because the closing bytes still have to
    // follow.
    if (at + 38 >= len) return 0;
    if (blob[at] != 0x37) return 0;
    const uint64_t k = get<uint16_t>(blob + at + 33, le);
    if (blob[at + 35] != 0x47) return 0;
    // Repeats the bound now that the bin count is known. For a first band with 256 bins, 21 + 38 +
    // 2048 = 2107 must be below the length, and a complete one-band blob has 2112.
    if (at + 38 + 8 * k >= len) return 0;
    if (blob[at + 36 + 8 * k] != 0x4A || blob[at + 37 + 8 * k] != 0x3A) return 0;
    at += 38 + 8 * k;
  }
  // After the last band at is where the CRC starts, and the CRC and closing byte need five more
  // bytes.
  if (at + 5 > len) return 0;
  if (!crc_matches(blob, at, le)) return 0;
  return blob[at + 4] == 0x2A ? 1 : 0;
}

int hv2_check_statistics_blob(const unsigned char *blob, int blob_size, unsigned char sample_type,
                              unsigned char num_bands) {
  if (!hv2_is_statistics_blob(blob, blob_size)) return -1;
  return blob[3] == sample_type && blob[4] == num_bands ? 0 : -1;
}

hv2_raster_statistics *hv2_statistics_from_blob(const unsigned char *blob, int blob_size) {
  if (!hv2_is_statistics_blob(blob, blob_size)) return nullptr;
  const int le = blob[2];
  hv2_raster_statistics *stats = hv2_create_raster_statistics(blob[3], blob[4]);
  if (stats == nullptr) return nullptr;
  stats->no_data = get<double>(blob + 5, le);
  stats->count = get<double>(blob + 13, le);
  size_t at = 21;
  for (unsigned i = 0; i < stats->num_bands; i++) {
    hv2_band_statistics &band = stats->bands[i];
    const unsigned k = get<uint16_t>(blob + at + 33, le);
    // The count must equal the one the new object was created with, because the loop below writes
    // that many bins into its histogram. It must also be the count that the sample type
    // prescribes.
    if (k != band.num_histogram_bins || static_cast<int>(k) != bins_for(blob[3])) {
      hv2_destroy_raster_statistics(stats);
      return nullptr;
    }
    band.min = get<double>(blob + at + 1, le);
    band.max = get<double>(blob + at + 9, le);
    band.mean = get<double>(blob + at + 17, le);
    band.sum_sq_diff = get<double>(blob + at + 25, le);
    for (unsigned j = 0; j < k; j++) band.histogram[j] = get<double>(blob + at + 36 + 8 * j, le);
    at += 38 + 8ull * k;
  }
  return stats;
}

/* ---- pixel ---- */

int hv2_pixel_to_blob(const hv2_pixel *pixel, unsigned char **blob, int *blob_size) {
  if (blob) *blob = nullptr;
  if (blob_size) *blob_size = 0;
  if (pixel == nullptr || blob == nullptr || blob_size == nullptr) return -1;
  // A width of 0 means the sample type has no known size, and no blob can be laid out for it.
  const int w = tile_sample_bytes(pixel->sample_type);
  if (w == 0) return -1;
  // A band takes its sample bytes plus a mark on both sides. Three bands of one-byte samples give
  // 12 + 3 * 3 = 21 bytes.
  const size_t size = 12 + static_cast<size_t>(pixel->num_bands) * (w + 2);
  unsigned char *b = alloc_bytes(size);
  if (b == nullptr) return -1;
  b[0] = 0x00;
  b[1] = 0x03;
  b[2] = 1;
  b[3] = pixel->sample_type;
  b[4] = pixel->pixel_type;
  b[5] = pixel->num_bands;
  b[6] = pixel->is_transparent;
  size_t at = 7;
  for (unsigned i = 0; i < pixel->num_bands; i++) {
    b[at++] = 0x06;
    // The sample is taken as raw bytes from the start of its slot. Float and double values
    // therefore travel as 4- or 8-byte patterns and are put in order by the same integer code as
    // whole numbers.
    const unsigned char *slot = reinterpret_cast<const unsigned char *>(&pixel->samples[i]);
    switch (w) {
      case 1: b[at] = slot[0]; break;
      case 2: {
        uint16_t v;
        std::memcpy(&v, slot, 2);
        put<uint16_t>(b + at, v, 1);
        break;
      }
      case 4: {
        uint32_t v;
        std::memcpy(&v, slot, 4);
        put<uint32_t>(b + at, v, 1);
        break;
      }
      default: {
        uint64_t v;
        std::memcpy(&v, slot, 8);
        put<uint64_t>(b + at, v, 1);
      }
    }
    at += static_cast<size_t>(w);
    b[at++] = 0x26;
  }
  close_blob(b, at, 0x23);
  *blob = b;
  *blob_size = static_cast<int>(size);
  return 0;
}

int hv2_is_pixel_blob(const unsigned char *blob, int blob_size) {
  if (blob == nullptr || blob_size <= 12) return 0;
  if (blob[0] != 0x00 || blob[1] != 0x03 || blob[2] > 1) return 0;
  if (blob[3] < HV2_SAMPLE_1_BIT || blob[3] > HV2_SAMPLE_DOUBLE) return 0;
  if (blob[4] < HV2_PIXEL_MONOCHROME || blob[4] > HV2_PIXEL_DATAGRID) return 0;
  // Besides pairing the types, this rejects a band count of 0, so the loop below runs at least
  // once.
  if (!valid_pixel_combination(blob[3], blob[4], blob[5])) return 0;
  const int le = blob[2];
  const uint64_t len = static_cast<uint64_t>(blob_size);
  const uint64_t w = static_cast<uint64_t>(tile_sample_bytes(blob[3]));
  uint64_t at = 7;
  for (unsigned i = 0; i < blob[5]; i++) {
    if (at >= len || blob[at] != 0x06) return 0;
    at += 1 + w;
    // Six bytes must remain here: the mark after the sample, the four of the CRC and the closing
    // byte.
    if (at + 6 > len) return 0;
    if (blob[at] != 0x26) return 0;
    at++;
  }
  if (at + 5 > len) return 0;
  if (!crc_matches(blob, at, le)) return 0;
  return blob[at + 4] == 0x23 ? 1 : 0;
}

int hv2_check_pixel_blob(const unsigned char *blob, int blob_size, unsigned char sample_type, unsigned char num_bands) {
  if (!hv2_is_pixel_blob(blob, blob_size)) return -1;
  return blob[3] == sample_type && blob[5] == num_bands ? 0 : -1;
}

hv2_pixel *hv2_pixel_from_blob(const unsigned char *blob, int blob_size) {
  if (!hv2_is_pixel_blob(blob, blob_size)) return nullptr;
  const int le = blob[2];
  hv2_pixel *pixel = hv2_create_pixel(blob[3], blob[4], blob[5]);
  if (pixel == nullptr) return nullptr;
  pixel->is_transparent = blob[6];
  const int w = tile_sample_bytes(blob[3]);
  size_t at = 7;
  for (unsigned i = 0; i < pixel->num_bands; i++) {
    at++;
    unsigned char *slot = reinterpret_cast<unsigned char *>(&pixel->samples[i]);
    // The whole eight-byte slot is cleared first, so a narrower sample leaves no stale bytes
    // behind it.
    std::memset(slot, 0, 8);
    switch (w) {
      case 1: slot[0] = blob[at]; break;
      case 2: {
        const uint16_t v = get<uint16_t>(blob + at, le);
        std::memcpy(slot, &v, 2);
        break;
      }
      case 4: {
        const uint32_t v = get<uint32_t>(blob + at, le);
        std::memcpy(slot, &v, 4);
        break;
      }
      default: {
        const uint64_t v = get<uint64_t>(blob + at, le);
        std::memcpy(slot, &v, 8);
      }
    }
    // Steps over the sample and the mark behind it; the at++ at the top of the loop steps over the
    // mark in front.
    at += static_cast<size_t>(w) + 1;
  }
  return pixel;
}

}  // extern "C"
