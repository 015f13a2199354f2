// The two export jobs of the printer command. Each builds image requests for its own extent
// and pixel size, fetches them on a worker thread, and takes the finished images on the GUI
// thread on every job tick of the map view: the PDF job draws them into a one-page PDF, the
// TIFF job composites them into one image that it writes when the worker has ended.
#ifndef ORVANTA_APP_UI_PDF_PRINT_JOB_H
#define ORVANTA_APP_UI_PDF_PRINT_JOB_H

#include <wx/wx.h>

#include <memory>
#include <string>
#include <utility>

#include "app/core/export_job.h"
#include "app/core/image_request.h"
#include "app/ui/map_view.h"

struct hv2_graphics_context;

// What both jobs share: the extent, the request list, the gauge and the start of the worker.
class ExportRequestJob : public MapExportJob {
 public:
  ~ExportRequestJob() override;
  ExportRequestJob(const ExportRequestJob &) = delete;
  ExportRequestJob &operator=(const ExportRequestJob &) = delete;

  void ProgressStep() override { DrawReadyImages(); }
  void ReleaseAllRequests() override;
  int CountRequests() const { return static_cast<int>(requests_.size()); }
  // How many of its images the job has drawn (GUI thread).
  int CountDrawn() const;
  MyMapView *GetMapView() const { return view_; }
  const orvanta::ExportExtent &GetExtent() const { return extent_; }
  int GetImageWidth() const { return image_width_; }
  int GetImageHeight() const { return image_height_; }
  // Takes the finished images (GUI thread).
  void DrawReadyImages();

 protected:
  // The job exports what `view` shows, cut to the area of use of its reference system, on a
  // canvas of the given pixels: a PDF page's (fixed) or the TIFF size the user chose, of which
  // the preserved side decides the ratio (orvanta::FrameExport). The view's services give the
  // cache, the database and the commands, its main frame the status bar.
  ExportRequestJob(MyMapView *view, const char *path, double canvas_width, double canvas_height, bool preserve_scale,
                   bool preserve_width, bool preserve_height, bool fixed_canvas);
  // Builds the job's requests, hands the job to its view and starts the worker; false when the
  // view refused the job (it is then dropped).
  static bool StartJob(std::unique_ptr<ExportRequestJob> job, int done_id);
  // Takes the pixels of one request (owned; free with free).
  virtual void DrawImage(orvanta::RgbaPixels rgba, int x, int y, int w, int h) = 0;

  MyMapView *view_;
  orvanta::FrameServices *services_;
  std::string path_;
  int image_width_ = 0, image_height_ = 0;  // pixels of the map
  orvanta::ExportExtent extent_;
  ProgressGauge gauge_;
  orvanta::RequestList requests_;
};

class PdfPrintJob : public ExportRequestJob {
 public:
  PdfPrintJob(MyMapView *view, const char *path, int dpi, double page_width, double page_height, double horz_margin,
              double vert_margin, bool preserve_scale, bool preserve_width, bool preserve_height);
  // A page neither completed nor discarded (a job the view refused, or one still running when
  // the view goes) is discarded: only Complete puts a file at the path asked for.
  ~PdfPrintJob() override;
  bool IsValid() const { return context_ != nullptr; }
  // Once, on the GUI thread; false when the view refused it (the job is then dropped).
  static bool Start(std::unique_ptr<PdfPrintJob> job) { return StartJob(std::move(job), ID_PDF_JOB_DONE); }
  void Complete() override;
  // Closes the page and removes the file.
  void Discard() override;

 private:
  void DrawImage(orvanta::RgbaPixels rgba, int x, int y, int w, int h) override;
  void Finish();

  hv2_graphics_context *context_ = nullptr;
  std::string part_path_;  // the file written, renamed to path_ when complete
};

#endif
