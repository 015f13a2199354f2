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
};

// Extent = ratio x image size around the centre.
ExportExtent ExtentFromRatio(double center_x, double center_y, double ratio, double image_width, double image_height);

// The flags are tried in the order scale, width, height; each set one recomputes the extent.
ExportExtent ChooseExportExtent(const ExportViewState &view, double image_width, double image_height,
                                bool preserve_scale, bool preserve_width, bool preserve_height);

// The number after the last ':' of a reference-system text; "CRS:84" gives 4326; -1 when the
// text is missing or has no ':' or no number.
int ExportSridOfCrs(const char *crs);

// Pixel size of the printable area of a PDF page (not rounded).
double PdfImageSide(int dpi, double page_side, double margin);

}  // namespace orvanta

#endif
