// The code tables of rasters and the rules that say which combinations are valid.
#include "halvane/raster/raster_internal.h"

using hv2codec::Codec;
using hv2codec::codec_has;

extern "C" {

// Even steps of about 85 from black to white, indexed by the sample itself. A reader must check
// the range first, as a stored byte can exceed 3.
const unsigned char hv2_gray_ramp_2bit[4] = {0, 86, 170, 255};
// The ninth level is 137, not 136: every writer and reader of 4-bit greys uses this table.
const unsigned char hv2_gray_ramp_4bit[16] = {0, 17, 34, 51, 68, 85, 102, 119, 137, 154, 171, 188, 205, 222, 239, 255};

// Gives 0 for an unknown code, so a buffer size multiplied from it becomes 0 as well; callers have
// to treat 0 as a refusal and not as a width.
int hv2_sample_bytes(unsigned char sample_type) {
  switch (sample_type) {
    case HV2_SAMPLE_1_BIT:
    case HV2_SAMPLE_2_BIT:
    case HV2_SAMPLE_4_BIT:
    case HV2_SAMPLE_INT8:
    case HV2_SAMPLE_UINT8: return 1;
    case HV2_SAMPLE_INT16:
    case HV2_SAMPLE_UINT16: return 2;
    case HV2_SAMPLE_INT32:
    case HV2_SAMPLE_UINT32:
    case HV2_SAMPLE_FLOAT: return 4;
    case HV2_SAMPLE_DOUBLE: return 8;
    default: return 0;
  }
}

int hv2_is_valid_sample_type(unsigned char sample_type) {
  return sample_type >= HV2_SAMPLE_1_BIT && sample_type <= HV2_SAMPLE_DOUBLE;
}

int hv2_is_valid_pixel_type(unsigned char pixel_type) {
  return pixel_type >= HV2_PIXEL_MONOCHROME && pixel_type <= HV2_PIXEL_DATAGRID;
}

int hv2_is_valid_compression(unsigned char compression) { return codec_has(compression, hv2codec::kValid); }

// Each pixel type fixes both its sample types and its band count. kind_of below makes nearly the
// same distinctions for the codecs, so a change here has to be compared with it.
int hv2_is_valid_raster_type(unsigned char sample_type, unsigned char pixel_type, unsigned char num_bands) {
  switch (pixel_type) {
    case HV2_PIXEL_MONOCHROME: return sample_type == HV2_SAMPLE_1_BIT && num_bands == 1;
    case HV2_PIXEL_PALETTE:
      return (sample_type == HV2_SAMPLE_1_BIT || sample_type == HV2_SAMPLE_2_BIT || sample_type == HV2_SAMPLE_4_BIT ||
              sample_type == HV2_SAMPLE_UINT8) &&
             num_bands == 1;
    // 1-bit grey is left out here, although kind_of has a kind for it. hv2_is_valid_encoding
    // therefore refuses it before any codec is asked.
    case HV2_PIXEL_GRAYSCALE:
      return (sample_type == HV2_SAMPLE_2_BIT || sample_type == HV2_SAMPLE_4_BIT || sample_type == HV2_SAMPLE_UINT8 ||
              sample_type == HV2_SAMPLE_UINT16) &&
             num_bands == 1;
    case HV2_PIXEL_RGB: return (sample_type == HV2_SAMPLE_UINT8 || sample_type == HV2_SAMPLE_UINT16) && num_bands == 3;
    case HV2_PIXEL_MULTIBAND:
      // No upper limit is tested; the unsigned char argument itself stops at 255 bands.
      return (sample_type == HV2_SAMPLE_UINT8 || sample_type == HV2_SAMPLE_UINT16) && num_bands >= 2;
    case HV2_PIXEL_DATAGRID:
      return sample_type >= HV2_SAMPLE_INT8 && sample_type <= HV2_SAMPLE_DOUBLE && num_bands == 1;
    default: return 0;
  }
}

int hv2_is_valid_encoding(unsigned char sample_type, unsigned char pixel_type, unsigned char num_bands,
                          unsigned char compression) {
  // Must come first: kind_of alone would let 1-bit grey through to the codec test.
  if (!hv2_is_valid_raster_type(sample_type, pixel_type, num_bands)) return 0;
  return hv2raster::codec_accepts(compression, &Codec::raster_kinds, sample_type, pixel_type, num_bands);
}

int hv2_is_pixel_compatible(const hv2_pixel *pixel, unsigned char sample_type, unsigned char pixel_type,
                            unsigned char num_bands) {
  // No pixel means there is nothing to conflict with the type.
  if (pixel == nullptr) return 1;
  return pixel->sample_type == sample_type && pixel->pixel_type == pixel_type && pixel->num_bands == num_bands;
}

const char *hv2_sample_type_name(unsigned char sample_type) {
  static const char *const names[] = {"1-BIT",  "2-BIT", "4-BIT",  "INT8",  "UINT8", "INT16",
                                      "UINT16", "INT32", "UINT32", "FLOAT", "DOUBLE"};
  if (!hv2_is_valid_sample_type(sample_type)) return "UNKNOWN";
  // The range check above keeps the index within 0 to 10; HV2_SAMPLE_DOUBLE, 0xAB - 0xA1, is 10,
  // the last name.
  return names[sample_type - HV2_SAMPLE_1_BIT];
}

const char *hv2_pixel_type_name(unsigned char pixel_type) {
  static const char *const names[] = {"MONOCHROME", "PALETTE", "GRAYSCALE", "RGB", "MULTIBAND", "DATAGRID"};
  if (!hv2_is_valid_pixel_type(pixel_type)) return "UNKNOWN";
  return names[pixel_type - HV2_PIXEL_MONOCHROME];
}

const char *hv2_compression_name(unsigned char compression) {
  // GIF, CCITT Group 3 and LZW have no stored name of their own.
  const Codec *c = hv2codec::find_codec(compression);
  // An unknown code has no table entry, so the pointer is tested before the flags are read.
  return c != nullptr && (c->use & hv2codec::kStoredName) ? c->name : "UNKNOWN";
}

}  // extern "C"

namespace hv2raster {

// Reduces a sample type, pixel type and band count to one kind value that can be tested against a
// codec's set of kinds. A combination without a kind gives 0.
uint32_t kind_of(unsigned char s, unsigned char p, unsigned char bands) {
  const bool sub = s == HV2_SAMPLE_1_BIT || s == HV2_SAMPLE_2_BIT || s == HV2_SAMPLE_4_BIT;
  switch (p) {
    case HV2_PIXEL_MONOCHROME: return s == HV2_SAMPLE_1_BIT && bands == 1 ? hv2codec::kMonochrome : 0;
    case HV2_PIXEL_PALETTE:
      if (bands != 1) return 0;
      // The three small palette types share one kind, while UINT8 indexes have their own, so a
      // codec can take one and not the other.
      return sub ? hv2codec::kPaletteSub : s == HV2_SAMPLE_UINT8 ? hv2codec::kPalette8 : 0;
    case HV2_PIXEL_GRAYSCALE:
      if (bands != 1) return 0;
      // Has to precede the test of `sub`, which is also true for 1-bit samples and would report
      // them as kGraySub.
      if (s == HV2_SAMPLE_1_BIT) return hv2codec::kGray1;
      return sub                      ? hv2codec::kGraySub
             : s == HV2_SAMPLE_UINT8  ? hv2codec::kGray8
             : s == HV2_SAMPLE_UINT16 ? hv2codec::kGray16
                                      : 0;
    case HV2_PIXEL_RGB:
      if (bands != 3) return 0;
      return s == HV2_SAMPLE_UINT8 ? hv2codec::kRgb8 : s == HV2_SAMPLE_UINT16 ? hv2codec::kRgb16 : 0;
    case HV2_PIXEL_MULTIBAND:
      if (bands < 2) return 0;
      return s == HV2_SAMPLE_UINT8 ? hv2codec::kMultiband8 : s == HV2_SAMPLE_UINT16 ? hv2codec::kMultiband16 : 0;
    case HV2_PIXEL_DATAGRID:
      // Relies on the order of the sample codes: all eight from INT8 to DOUBLE give the same kind.
      return s >= HV2_SAMPLE_INT8 && s <= HV2_SAMPLE_DOUBLE && bands == 1 ? hv2codec::kDatagrid : 0;
    default: return 0;
  }
}

// `kinds` is a pointer to a member of Codec and selects which of its kind sets is consulted.
// hv2_is_valid_encoding passes raster_kinds; another caller can ask about another set with the
// same code.
bool codec_accepts(unsigned char code, uint32_t hv2codec::Codec::*kinds, unsigned char sample_type,
                   unsigned char pixel_type, unsigned char num_bands) {
  return hv2codec::codec_accepts_kind(code, kinds, kind_of(sample_type, pixel_type, num_bands));
}

}  // namespace hv2raster
