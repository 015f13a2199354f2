// The three colour-space questions of the TIFF export: their titles, messages, compression
// lists and which compression each preselects.
#ifndef ORVANTA_APP_CORE_TIFF_DIALOGS_CHOICES_H
#define ORVANTA_APP_CORE_TIFF_DIALOGS_CHOICES_H

#include <cstddef>

namespace orvanta {

enum class ColorSpaceKind { Monochrome, Grayscale, Palette };

struct CompressionChoice {
  const char *label;
  unsigned char code;
};

struct ColorSpaceQuestion {
  const char *title;
  const char *proposed;  // the first choice; the second is always "Export as RGB"
  const char *message;
  const CompressionChoice *compressions;
  std::size_t compression_count;
  int compression_rows;
};

inline constexpr const char *kExportAsRgb = "Export as RGB";

const ColorSpaceQuestion &ColorSpaceQuestionOf(ColorSpaceKind kind);

// The index of the compression the dialog starts with, given the job's compression: the
// monochrome question always starts on CCITT FAX4; the others on the job's code when their
// list holds it (other than "None"), else on "None".
int InitialCompressionIndex(ColorSpaceKind kind, unsigned char job_compression);

// The code of an index of the question's list; "None" for an index outside it.
unsigned char CompressionOfIndex(ColorSpaceKind kind, int index);

}  // namespace orvanta

#endif
