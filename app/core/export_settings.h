// What the export settings dialog hands to the export command: the choices of its radio
// boxes and spin controls turned into page sizes, resolutions, TIFF layout and codes.
#ifndef ORVANTA_APP_CORE_EXPORT_SETTINGS_H
#define ORVANTA_APP_CORE_EXPORT_SETTINGS_H

#include <string>

namespace orvanta {

inline constexpr int kTiffSideMin = 512;
inline constexpr int kTiffSideMax = 21600;
inline constexpr int kTiffSideDefault = 2048;

// Selections, by index, as the dialog's controls hold them.
struct ExportChoices {
  int format = 1;       // 0 PDF, 1 TIFF
  int scale_mode = 2;   // 0 preserve scale, 1 width, 2 height
  int page_size = 0;    // 0 A4 .. 4 A0
  int resolution = 2;   // 0 72, 1 150, 2 300, 3 600 dpi
  int orientation = 0;  // 0 landscape, 1 portrait
  int tiff_width = kTiffSideDefault;
  int tiff_height = kTiffSideDefault;
  int georeferencing = 2;  // 0 GeoTIFF, 1 world file, 2 both, 3 none
  int tile_size = 2;       // 0 64 .. 5 2048, 6 by strip
  int compression = 0;     // 0 none, 1 LZW, 2 DEFLATE, 3 LZMA, 4 JPEG
};

// The results; the defaults are the values before the dialog is confirmed.
struct ExportSettings {
  int dpi = 0;
  double page_width = 0.0;   // inches
  double page_height = 0.0;  // inches
  double horz_margin = 0.0;  // inches
  double vert_margin = 0.0;  // inches
  int tiff_width = kTiffSideDefault;
  int tiff_height = kTiffSideDefault;
  bool preserve_scale = false;
  bool preserve_width = false;
  bool preserve_height = false;
  bool pdf = false;
  bool tiff = true;
  bool geotiff = false;
  bool world_file = false;
  unsigned char compression = 0x21;  // none
  int tile_size = 0;                 // 0: untiled
  int by_strip = 0;
  bool IsTiled() const { return tile_size > 0; }
};

// Applies the confirmed choices to the settings, as the dialog's OK does. An index outside
// its list takes the control's first entry; TIFF sides are kept to 512..21600.
void ApplyExportChoices(const ExportChoices &choices, ExportSettings &settings);

// The TIFF compression code of an index of the "Compression" box (0x21 for an unknown one).
unsigned char TiffCompressionOfChoice(int index);

// Pixel size of the printable area of a PDF page at a resolution (not rounded).
double PrintableWidthPixels(const ExportSettings &settings);
double PrintableHeightPixels(const ExportSettings &settings);

// The file dialog's texts for the chosen format.
struct ExportFileTexts {
  const char *message;
  const char *default_file;
  const char *wildcard;
};
ExportFileTexts ExportFileTextsFor(bool pdf);

// The file an export writes and the folder the next export starts in: `chosen` is what the file
// dialog answered (a full path, or a name typed relative to the folder it showed, `shown`);
// the folder is the one the file goes to, whatever folder the dialog showed.
struct ExportTarget {
  std::string path;
  std::string folder;
};
ExportTarget ResolveExportTarget(const std::string &chosen, const std::string &shown);

}  // namespace orvanta

#endif
