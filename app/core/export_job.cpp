/*
 * Computes which part of the map an export covers and at how many pixels. FrameExport cuts the
 * view to the usable area, settles the ratio, rounds to whole pixels and then has ExtentFromRatio
 * rebuild the extent from those pixels, so size and extent agree. The other functions are
 * independent helpers for the SRID and the PDF image size.
 */
#include "app/core/export_job.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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

ExportFrame FrameExport(const ExportViewState &view, double canvas_width, double canvas_height, bool preserve_scale,
                        bool preserve_width, bool preserve_height, bool fixed_canvas, int max_side) {
  double x0 = view.minx, y0 = view.miny, x1 = view.maxx, y1 = view.maxy;
  // The area is used only if it truly overlaps the view; one that misses it or merely touches an
  // edge is ignored, and the whole view is exported.
  if (view.has_area && view.area_minx < x1 && view.area_maxx > x0 && view.area_miny < y1 && view.area_maxy > y0) {
    x0 = std::max(x0, view.area_minx);
    y0 = std::max(y0, view.area_miny);
    x1 = std::min(x1, view.area_maxx);
    y1 = std::min(y1, view.area_maxy);
  }
  const double cut_w = x1 - x0, cut_h = y1 - y0;
  double ratio = view.ratio;
  if (preserve_scale) ratio = view.ratio;
  if (preserve_width && canvas_width > 0.0) ratio = Snapped(view, cut_w / canvas_width);
  if (preserve_height && canvas_height > 0.0) ratio = Snapped(view, cut_h / canvas_height);
  ExportFrame frame;
  // A zero, negative, NaN or infinite ratio returns the default frame, whose width and height of 0
  // tell the caller there is nothing to draw.
  if (!(ratio > 0.0) || !std::isfinite(ratio)) return frame;
  // Whole pixels: a side within a millionth of a pixel of the next whole number is that number.
  const auto pixels = [](double side) { return std::floor(side + 1e-6); };
  double w = pixels(cut_w / ratio), h = pixels(cut_h / ratio);
  if (fixed_canvas) {
    w = std::min(w, std::floor(canvas_width));
    h = std::min(h, std::floor(canvas_height));
  } else if (max_side > 0 && std::max(w, h) > max_side) {
    // The longer side sets the new ratio: a cut of 4000 by 2000 units with max_side 1000 gives
    // ratio 4 and 1000 by 500 pixels. This ratio is not snapped again.
    ratio = std::max(cut_w, cut_h) / max_side;
    w = pixels(cut_w / ratio);
    h = pixels(cut_h / ratio);
  }
  frame.width = static_cast<int>(std::max(w, 1.0));
  frame.height = static_cast<int>(std::max(h, 1.0));
  // The extent comes from the rounded size, not the cut: 1003 units at ratio 10 give 100 pixels
  // and a width of 1000, centred in the cut.
  frame.extent = ExtentFromRatio((x0 + x1) / 2.0, (y0 + y1) / 2.0, ratio, frame.width, frame.height);
  return frame;
}

int ExportSridOfCrs(const char *crs) {
  if (crs == nullptr) return -1;
  const char *colon = std::strrchr(crs, ':');
  if (colon == nullptr) return -1;
  const char *begin = colon + 1;
  const char *end = crs + std::strlen(crs);
  int srid = -1;
  const auto result = std::from_chars(begin, end, srid);
  // Requiring the number to reach the end rejects "EPSG:3857x", and an empty code after the colon
  // fails in from_chars.
  if (result.ec != std::errc() || result.ptr != end) return -1;
  return srid == 84 ? 4326 : srid;
}

double PdfImageSide(int dpi, double page_side, double margin) {
  return static_cast<double>(dpi) * (page_side - 2.0 * margin);
}

}  // namespace orvanta
