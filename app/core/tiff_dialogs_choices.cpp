/*
 * Supplies the fixed content of the three colour-space questions and translates between positions
 * in a compression list and compression codes. Each list is a master table filtered by what the
 * TIFF writer accepts for the proposed image, so a position has meaning only together with its
 * question. Lists and questions are built on first use and then kept, which lets a question point
 * into its list.
 */
#include "app/core/tiff_dialogs_choices.h"

#include <array>
#include <iterator>

#include "halvane/raster/raster.h"
#include "halvane/tiff/tiff.h"

namespace orvanta {
namespace {

// Every compression the questions may offer, in the order they list them. Which of them a
// question shows is the TIFF writer's answer for the image kind it proposes.
constexpr CompressionChoice kLabels[] = {
    {"None", HV2_COMPRESSION_NONE},
    {"CCITT FAX3", HV2_COMPRESSION_CCITTFAX3},
    {"CCITT FAX4", HV2_COMPRESSION_CCITTFAX4},
    {"LZW", HV2_COMPRESSION_LZW},
    {"DEFLATE", HV2_COMPRESSION_DEFLATE},
    {"LZMA", HV2_COMPRESSION_LZMA},
    {"JPEG", HV2_COMPRESSION_JPEG},
};

// The image a question proposes: its sample type and pixel type, one band.
struct ProposedImage {
  unsigned char sample_type;
  unsigned char pixel_type;
};

// The array has room for every label, so filtering cannot overflow it; only the first `count`
// entries are meaningful.
struct Choices {
  std::array<CompressionChoice, std::size(kLabels)> list{};
  std::size_t count = 0;
};

// Asks the writer about each label for a one-band image and packs the accepted ones without gaps,
// in table order. If the writer refused both CCITT codes, LZW would move from position 3 to
// position 1.
Choices ChoicesFor(ProposedImage image) {
  Choices out;
  for (const CompressionChoice &c : kLabels)
    if (hv2_is_valid_tiff_compression(image.sample_type, image.pixel_type, 1, c.code)) out.list[out.count++] = c;
  return out;
}

// The static local is built by the first call and lives until the program ends. It is returned by
// reference because the question keeps a pointer into its array, which a copy would not keep
// alive.
const Choices &MonochromeChoices() {
  static const Choices choices = ChoicesFor({HV2_SAMPLE_1_BIT, HV2_PIXEL_MONOCHROME});
  return choices;
}
const Choices &GrayscaleChoices() {
  static const Choices choices = ChoicesFor({HV2_SAMPLE_UINT8, HV2_PIXEL_GRAYSCALE});
  return choices;
}
const Choices &PaletteChoices() {
  static const Choices choices = ChoicesFor({HV2_SAMPLE_UINT8, HV2_PIXEL_PALETTE});
  return choices;
}

// Stores the address of the list in `choices` and copies no entry, so `choices` must outlive the
// returned question. Passing a temporary would leave `compressions` dangling.
ColorSpaceQuestion Question(const char *title, const char *proposed, const char *message, const Choices &choices,
                            int rows) {
  return {.title = title,
          .proposed = proposed,
          .message = message,
          .compressions = choices.list.data(),
          .compression_count = choices.count,
          .compression_rows = rows};
}

// Naming MonochromeChoices() in the initialiser makes sure that the list exists before the
// question that points to it, whatever is called first.
const ColorSpaceQuestion &MonochromeQuestion() {
  static const ColorSpaceQuestion question = Question("Monochrome TIFF", "Export as Monochrome",
                                                      "The current image could be safely exported using a\n"
                                                      "Monochrome/Bilevel color space; a Monochrome image simply\n"
                                                      "requires 1-bit for each pixel, thus requiring much less space\n"
                                                      "than a 24-bit RGB image\n\n"
                                                      "Exporting this image as Monochrome is strongly suggested:\n"
                                                      "please confirm\n",
                                                      MonochromeChoices(), 1);
  return question;
}
const ColorSpaceQuestion &GrayscaleQuestion() {
  static const ColorSpaceQuestion question =
      Question("Grayscale TIFF", "Export as Grayscale",
               "The current image could be safely exported using a Grayscale \n"
               "color space; a Grayscale image simply requires 8-bits for each\n"
               "pixel, thus requiring much less space than a 24-bit RGB image\n\n"
               "Exporting this image as Grayscale is strongly suggested:\n"
               "please confirm\n",
               GrayscaleChoices(), 2);
  return question;
}
const ColorSpaceQuestion &PaletteQuestion() {
  static const ColorSpaceQuestion question =
      Question("Palette TIFF", "Export as Palette",
               "The current image could be safely exported using a Palette \n"
               "color space; a Palette image simply requires 8-bits for each\n"
               "pixel, thus requiring much less space than a 24-bit RGB image\n\n"
               "Exporting this image as Palette is strongly suggested:\n"
               "please confirm\n",
               PaletteChoices(), 2);
  return question;
}

}  // namespace

const ColorSpaceQuestion &ColorSpaceQuestionOf(ColorSpaceKind kind) {
  switch (kind) {
    case ColorSpaceKind::Monochrome: return MonochromeQuestion();
    case ColorSpaceKind::Grayscale: return GrayscaleQuestion();
    // Palette leaves the switch for the return below, so the function returns a question on every
    // path.
    case ColorSpaceKind::Palette: break;
  }
  return PaletteQuestion();
}

int InitialCompressionIndex(ColorSpaceKind kind, unsigned char job_compression) {
  const ColorSpaceQuestion &question = ColorSpaceQuestionOf(kind);
  if (kind == ColorSpaceKind::Monochrome) {
    // The position is searched for by code because it depends on which entries the writer
    // accepted.
    for (std::size_t i = 0; i < question.compression_count; ++i)
      if (question.compressions[i].code == HV2_COMPRESSION_CCITTFAX4) return static_cast<int>(i);
    return 0;
  }
  // Entry 0 is skipped because 0 is also the answer when nothing matches. In a list of None, LZW
  // and DEFLATE, a job with DEFLATE starts at 2, and one with JPEG, which that list lacks, starts
  // at 0.
  for (std::size_t i = 1; i < question.compression_count; ++i)
    if (question.compressions[i].code == job_compression) return static_cast<int>(i);
  return 0;
}

unsigned char CompressionOfIndex(ColorSpaceKind kind, int index) {
  const ColorSpaceQuestion &question = ColorSpaceQuestionOf(kind);
  // The negative test comes first, so the cast sees only values that size_t represents unchanged.
  // The index must come from the list of the same kind, since the same position can mean another
  // code in another list.
  if (index < 0 || static_cast<std::size_t>(index) >= question.compression_count) return HV2_COMPRESSION_NONE;
  return question.compressions[index].code;
}

}  // namespace orvanta
