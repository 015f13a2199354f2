#include "app/core/export_job.h"

#include <charconv>
#include <cstring>

#include "app/core/map_stack.h"

namespace orvanta {

ExportExtent ExtentFromRatio(double center_x, double center_y, double ratio, double image_width, double image_height) {
  ExportExtent e;
  e.center_x = center_x;
  e.center_y = center_y;
  e.ratio = ratio;
  e.width = ratio * image_width;
  e.height = ratio * image_height;
  e.minx = center_x - e.width / 2.0;
  e.maxx = center_x + e.width / 2.0;
  e.miny = center_y - e.height / 2.0;
  e.maxy = center_y + e.height / 2.0;
  return e;
}

static double Snapped(const ExportViewState &view, double ratio) {
  if (view.resolutions == nullptr || view.resolutions->empty()) return ratio;
  return SnapResolution(*view.resolutions, ratio);
}

ExportExtent ChooseExportExtent(const ExportViewState &view, double image_width, double image_height,
                                bool preserve_scale, bool preserve_width, bool preserve_height) {
  ExportExtent e = ExtentFromRatio(view.center_x, view.center_y, view.ratio, image_width, image_height);
  if (preserve_scale) e = ExtentFromRatio(view.center_x, view.center_y, view.ratio, image_width, image_height);
  if (preserve_width && image_width > 0.0) {
    const double ratio = Snapped(view, (view.maxx - view.minx) / image_width);
    e = ExtentFromRatio(view.center_x, view.center_y, ratio, image_width, image_height);
  }
  if (preserve_height && image_height > 0.0) {
    const double ratio = Snapped(view, (view.maxy - view.miny) / image_height);
    e = ExtentFromRatio(view.center_x, view.center_y, ratio, image_width, image_height);
  }
  return e;
}

int ExportSridOfCrs(const char *crs) {
  if (crs == nullptr) return -1;
  const char *colon = std::strrchr(crs, ':');
  if (colon == nullptr) return -1;
  const char *begin = colon + 1;
  const char *end = crs + std::strlen(crs);
  int srid = -1;
  const auto result = std::from_chars(begin, end, srid);
  if (result.ec != std::errc() || result.ptr != end) return -1;
  return srid == 84 ? 4326 : srid;
}

double PdfImageSide(int dpi, double page_side, double margin) {
  return static_cast<double>(dpi) * (page_side - 2.0 * margin);
}

}  // namespace orvanta
