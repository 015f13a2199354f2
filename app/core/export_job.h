// What the PDF and TIFF export jobs share: the protocol the map view runs them by, the area
// of the map an export covers, chosen by keeping the view's scale, its width or its height, and
// the SRID the GeoTIFF tags take from the oldest layer's reference system.
#ifndef ORVANTA_APP_CORE_EXPORT_JOB_H
#define ORVANTA_APP_CORE_EXPORT_JOB_H

#include <vector>

namespace orvanta {

// An export job run by the map view's job protocol: it builds its own requests, hands itself
// to the view (which keeps it, polls it every 125 ms and ends it when the job's done event
// arrives) and starts its worker with the view's export cancel flag.
class MapExportJob {
 public:
  virtual ~MapExportJob() = default;
  // GUI thread: draws the requests that became ready (SetDrawn each one it takes).
  virtual void ProgressStep() = 0;
  // GUI thread: clears the waiting flag of every request of the job.
  virtual void ReleaseAllRequests() = 0;
  // GUI thread, after the worker ended: writes the output (may ask the user first).
  virtual void Complete() = 0;
  // GUI thread, after the worker ended, in place of Complete when the window closes: removes
  // whatever output the job began, so that no partial file is left as if it were complete.
  virtual void Discard() {}
};

struct ExportExtent {
  double center_x = 0.0, center_y = 0.0;
  double width = 0.0, height = 0.0;  // map units
  double minx = 0.0, miny = 0.0, maxx = 0.0, maxy = 0.0;
  double ratio = 0.0;  // map units per pixel
};

// What the export reads of the map view.
struct ExportViewState {
  double center_x, center_y;
  double ratio;
  double minx, miny, maxx, maxy;
  const std::vector<double> *resolutions;  // allowed resolutions of a tile service, or empty
  // Where the view's reference system may be used, in map units (unknown: the whole view).
  bool has_area = false;
  double area_minx = 0.0, area_miny = 0.0, area_maxx = 0.0, area_maxy = 0.0;
};

// Extent = ratio x image size around the centre.
ExportExtent ExtentFromRatio(double center_x, double center_y, double ratio, double image_width, double image_height);

// What an export draws: the view's extent cut to the area of use, in whole pixels of `ratio`
// inside that cut (so that no corner of the file lies beyond the area), centred on it.
struct ExportFrame {
  ExportExtent extent;
  int width = 0, height = 0;  // pixels of the map
};

// The ratio keeps the view's (preserve scale), or maps the cut's width onto `canvas_width`
// pixels (preserve width) or its height onto `canvas_height` (preserve height), snapped to a
// tile service's resolutions; the flags are tried in the order scale, width, height, the last
// set one deciding. A free canvas (a TIFF) takes the cut's size at that ratio, at most
// `max_side` pixels a side (a larger ratio otherwise); a fixed canvas (a PDF page) shows what of
// the cut fits on it.
ExportFrame FrameExport(const ExportViewState &view, double canvas_width, double canvas_height, bool preserve_scale,
                        bool preserve_width, bool preserve_height, bool fixed_canvas, int max_side);

// The number after the last ':' of a reference-system text; "CRS:84" gives 4326; -1 when the
// text is missing or has no ':' or no number.
int ExportSridOfCrs(const char *crs);

// Pixel size of the printable area of a PDF page (not rounded).
double PdfImageSide(int dpi, double page_side, double margin);

}  // namespace orvanta

#endif
