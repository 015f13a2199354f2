#include "app/core/tiff_dialogs_choices.h"

#include <iterator>

#include "halvane/raster/raster.h"

namespace orvanta {
namespace {

constexpr CompressionChoice kMonochromeCompressions[] = {{"None", HV2_COMPRESSION_NONE},
                                                         {"CCITT FAX3", HV2_COMPRESSION_CCITTFAX3},
                                                         {"CCITT FAX4", HV2_COMPRESSION_CCITTFAX4}};
constexpr CompressionChoice kGrayscaleCompressions[] = {{"None", HV2_COMPRESSION_NONE},
                                                        {"LZW", HV2_COMPRESSION_LZW},
                                                        {"DEFLATE", HV2_COMPRESSION_DEFLATE},
                                                        {"LZMA", HV2_COMPRESSION_LZMA},
                                                        {"JPEG", HV2_COMPRESSION_JPEG}};
constexpr CompressionChoice kPaletteCompressions[] = {{"None", HV2_COMPRESSION_NONE},
                                                      {"LZW", HV2_COMPRESSION_LZW},
                                                      {"DEFLATE", HV2_COMPRESSION_DEFLATE},
                                                      {"LZMA", HV2_COMPRESSION_LZMA}};

const ColorSpaceQuestion kMonochrome = {"Monochrome TIFF",
                                        "Export as Monochrome",
                                        "The current image could be safely exported using a\n"
                                        "Monochrome/Bilevel color space; a Monochrome image simply\n"
                                        "requires 1-bit for each pixel, thus requiring much less space\n"
                                        "than a 24-bit RGB image\n\n"
                                        "Exporting this image as Monochrome is strongly suggested:\n"
                                        "please confirm\n",
                                        kMonochromeCompressions,
                                        std::size(kMonochromeCompressions),
                                        1};
const ColorSpaceQuestion kGrayscale = {"Grayscale TIFF",
                                       "Export as Grayscale",
                                       "The current image could be safely exported using a Grayscale \n"
                                       "color space; a Grayscale image simply requires 8-bits for each\n"
                                       "pixel, thus requiring much less space than a 24-bit RGB image\n\n"
                                       "Exporting this image as Grayscale is strongly suggested:\n"
                                       "please confirm\n",
                                       kGrayscaleCompressions,
                                       std::size(kGrayscaleCompressions),
                                       2};
const ColorSpaceQuestion kPalette = {"Palette TIFF",
                                     "Export as Palette",
                                     "The current image could be safely exported using a Palette \n"
                                     "color space; a Palette image simply requires 8-bits for each\n"
                                     "pixel, thus requiring much less space than a 24-bit RGB image\n\n"
                                     "Exporting this image as Palette is strongly suggested:\n"
                                     "please confirm\n",
                                     kPaletteCompressions,
                                     std::size(kPaletteCompressions),
                                     2};

}  // namespace

const ColorSpaceQuestion &ColorSpaceQuestionOf(ColorSpaceKind kind) {
  switch (kind) {
    case ColorSpaceKind::Monochrome: return kMonochrome;
    case ColorSpaceKind::Grayscale: return kGrayscale;
    case ColorSpaceKind::Palette: break;
  }
  return kPalette;
}

int InitialCompressionIndex(ColorSpaceKind kind, unsigned char job_compression) {
  if (kind == ColorSpaceKind::Monochrome) return 2;
  const ColorSpaceQuestion &question = ColorSpaceQuestionOf(kind);
  for (std::size_t i = 1; i < question.compression_count; ++i)
    if (question.compressions[i].code == job_compression) return static_cast<int>(i);
  return 0;
}

unsigned char CompressionOfIndex(ColorSpaceKind kind, int index) {
  const ColorSpaceQuestion &question = ColorSpaceQuestionOf(kind);
  if (index < 0 || static_cast<std::size_t>(index) >= question.compression_count) return HV2_COMPRESSION_NONE;
  return question.compressions[index].code;
}

}  // namespace orvanta
