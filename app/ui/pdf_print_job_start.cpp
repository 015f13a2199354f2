// The last step of the printer command: create the chosen job and start it.
#include <wx/wx.h>

#include <memory>
#include <string>
#include <utility>

#include "app/core/export_settings.h"
#include "app/ui/pdf_print_job.h"
#include "app/ui/tiff_export_job.h"

// A job the view refused (another export runs) is already dropped; its cursor ends here.
static bool Started(bool started) {
  if (!started) wxEndBusyCursor();
  return started;
}

// Called by the frame's printer command with the map view, the confirmed settings and the
// UTF-8 output path.
bool StartPrinterExport(MyMapView *view, const orvanta::ExportSettings &s, const std::string &path) {
  wxWindow *frame = view->GetMainFrame();
  wxBeginBusyCursor();
  if (s.tiff) {
    const int tiled = s.IsTiled() ? 1 : 0;
    auto job = std::make_unique<TiffExportJob>(view, path.c_str(), s.tiff_width, s.tiff_height, s.geotiff, s.world_file,
                                               s.compression, tiled, tiled ? s.tile_size : s.by_strip, s.preserve_scale,
                                               s.preserve_width, s.preserve_height);
    if (job->IsValid()) return Started(TiffExportJob::Start(std::move(job)));
    job.reset();
    wxEndBusyCursor();
    wxMessageBox("Invalid TIFF Writer - Insufficient Memory !!!", "Orvanta", wxOK | wxICON_ERROR, frame);
    return false;
  }
  auto job = std::make_unique<PdfPrintJob>(view, path.c_str(), s.dpi, s.page_width, s.page_height, s.horz_margin,
                                           s.vert_margin, s.preserve_scale, s.preserve_width, s.preserve_height);
  if (job->IsValid()) return Started(PdfPrintJob::Start(std::move(job)));
  job.reset();
  wxEndBusyCursor();
  wxMessageBox("Invalid PDF Printer !!!", "Orvanta", wxOK | wxICON_ERROR, frame);
  return false;
}
