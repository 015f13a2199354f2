/*
 * Maps the dialog's list indexes to concrete export values through fixed tables, and works out
 * where the output file goes. ApplyExportChoices fills either the TIFF or the PDF part of the
 * settings, leaving fields that belong to the other format as they were. The printable sizes are
 * then derived from the page, margin and dpi fields that the PDF branch sets. ResolveExportTarget
 * is independent of these and works on text alone, without looking at the disk.
 */
#include "app/core/export_settings.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "halvane/raster/raster.h"

namespace orvanta {
namespace {

template <typename T, std::size_t N>
T Pick(const T (&table)[N], int index) {
  // The sign is tested before the cast, since a negative index would turn into a huge unsigned
  // one. An index out of range takes entry 0.
  return index >= 0 && static_cast<std::size_t>(index) < N ? table[index] : table[0];
}

struct Sheet {
  double long_side;
  double short_side;
};
// The order of these tables is the order of the dialog's entries, so a new entry must go in at the
// matching index in both places.
constexpr Sheet kSheets[] = {{11.7, 8.3}, {16.5, 11.7}, {23.4, 16.5}, {33.1, 23.4}, {46.8, 33.1}};
constexpr int kResolutions[] = {72, 150, 300, 600};
constexpr int kTileSizes[] = {64, 128, 256, 512, 1024, 2048};
constexpr unsigned char kCompressions[] = {HV2_COMPRESSION_NONE, HV2_COMPRESSION_LZW, HV2_COMPRESSION_DEFLATE,
                                           HV2_COMPRESSION_LZMA, HV2_COMPRESSION_JPEG};

}  // namespace

unsigned char TiffCompressionOfChoice(int index) { return Pick(kCompressions, index); }

void ApplyExportChoices(const ExportChoices &choices, ExportSettings &settings) {
  const int mode = choices.scale_mode >= 0 && choices.scale_mode <= 2 ? choices.scale_mode : 0;
  settings.preserve_scale = mode == 0;
  settings.preserve_width = mode == 1;
  settings.preserve_height = mode == 2;
  if (choices.format != 0) {
    settings.pdf = false;
    settings.tiff = true;
    const int geo = choices.georeferencing >= 0 && choices.georeferencing <= 3 ? choices.georeferencing : 0;
    // Choice 2 sets both this flag and the next one, and choice 3 sets neither.
    settings.geotiff = geo == 0 || geo == 2;
    settings.world_file = geo == 1 || geo == 2;
    settings.compression = TiffCompressionOfChoice(choices.compression);
    if (choices.tile_size == 6) {
      settings.by_strip = 1;  // the tile size keeps its value (0 from creation)
    } else {
      settings.tile_size = Pick(kTileSizes, choices.tile_size);
    }
    // A width of 100 becomes 512 and one of 30000 becomes 21600.
    settings.tiff_width = std::clamp(choices.tiff_width, kTiffSideMin, kTiffSideMax);
    settings.tiff_height = std::clamp(choices.tiff_height, kTiffSideMin, kTiffSideMax);
    return;
  }
  settings.pdf = true;
  settings.tiff = false;
  settings.geotiff = false;
  settings.compression = HV2_COMPRESSION_NONE;
  settings.dpi = Pick(kResolutions, choices.resolution);
  const Sheet sheet = Pick(kSheets, choices.page_size);
  const bool portrait = choices.orientation == 1;
  settings.page_width = portrait ? sheet.short_side : sheet.long_side;
  settings.page_height = portrait ? sheet.long_side : sheet.short_side;
  settings.horz_margin = 1.0;
  settings.vert_margin = 1.0;
}

double PrintableWidthPixels(const ExportSettings &settings) {
  // The margin is taken off both sides: landscape A4 at 300 dpi gives 300 * (11.7 - 2.0) = 2910
  // pixels.
  return settings.dpi * (settings.page_width - 2.0 * settings.horz_margin);
}

double PrintableHeightPixels(const ExportSettings &settings) {
  return settings.dpi * (settings.page_height - 2.0 * settings.vert_margin);
}

ExportFileTexts ExportFileTextsFor(bool pdf) {
  if (pdf) return {"PDF output file", "map.pdf", "PDF document (*.pdf)|*.pdf"};
  return {"TIFF output file", "map.tif", "TIFF image (*.tif)|*.tif"};
}


ExportTarget ResolveExportTarget(const std::string &chosen, const std::string &shown) {
  ExportTarget target;
  target.path = chosen;
  // A name without a leading slash is taken as relative to the shown folder; with "/maps" shown,
  // "a.tif" becomes "/maps/a.tif".
  if (target.path.empty() || target.path[0] != '/') {
    std::string base = shown;
    if (!base.empty() && base.back() != '/') base += '/';
    target.path = base + target.path;
  }
  // Single-dot steps and doubled separators say nothing about the folder; drop them.
  std::string clean;
  std::size_t start = 0;
  // The comparison includes the size itself so that the end of the path is handled like a
  // separator; start then moves past the size and the loop ends.
  while (start <= target.path.size()) {
    std::size_t end = target.path.find('/', start);
    if (end == std::string::npos) end = target.path.size();
    const std::string step = target.path.substr(start, end - start);
    // "/home/./maps//a.tif" becomes "/home/maps/a.tif". A slash goes before the first step only if
    // the path began with one, so a relative path stays relative. Double-dot steps are kept as
    // they are.
    if (!step.empty() && step != ".") clean += (target.path[0] == '/' || !clean.empty() ? "/" : "") + step;
    start = end + 1;
  }
  target.path = clean;
  // "/maps/a.tif" gives the folder "/maps", "/a.tif" gives "/" because cutting at position 0 would
  // leave nothing, and a bare "a.tif" gives an empty folder.
  const std::size_t slash = target.path.rfind('/');
  if (slash == std::string::npos)
    target.folder.clear();
  else if (slash == 0)
    target.folder = "/";
  else
    target.folder = target.path.substr(0, slash);
  return target;
}

}  // namespace orvanta
