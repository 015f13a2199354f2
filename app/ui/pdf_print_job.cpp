#include "app/ui/pdf_print_job.h"

#include <cstdio>

#include "app/core/private_file.h"

#include <cstdio>
#include <cstdlib>

#include "app/core/export_settings.h"
#include "halvane/graphics/graphics.h"

using orvanta::MapLayer;

ExportRequestJob::ExportRequestJob(MyMapView *view, const char *path, double canvas_width, double canvas_height,
                                   bool preserve_scale, bool preserve_width, bool preserve_height, bool fixed_canvas)
    : view_(view), services_(view->GetServices()), path_(path != nullptr ? path : "") {
  orvanta::ExportViewState state{view_->GetCenterX(), view_->GetCenterY(),
                                 view_->GetRatio(),   view_->GetMinX(),
                                 view_->GetMinY(),    view_->GetMaxX(),
                                 view_->GetMaxY(),    &view_->GetAllowedResolutions()};
  // The screen's map, but nothing beyond where its reference system may be used.
  state.has_area = orvanta::CrsAreaBox(*services_, view_->GetMapCrs(), &state.area_minx, &state.area_miny,
                                       &state.area_maxx, &state.area_maxy);
  const orvanta::ExportFrame frame = orvanta::FrameExport(state, canvas_width, canvas_height, preserve_scale,
                                                          preserve_width, preserve_height, fixed_canvas,
                                                          orvanta::kTiffSideMax);
  extent_ = frame.extent;
  image_width_ = frame.width;
  image_height_ = frame.height;
}

ExportRequestJob::~ExportRequestJob() {
  requests_.clear();
  gauge_.Destroy();
}

int ExportRequestJob::CountDrawn() const {
  int drawn = 0;
  for (const auto &r : requests_) drawn += r->IsDrawn() ? 1 : 0;
  return drawn;
}

void ExportRequestJob::ReleaseAllRequests() {
  for (const auto &r : requests_) r->Release();
}

bool ExportRequestJob::StartJob(std::unique_ptr<ExportRequestJob> job, int done_id) {
  ExportRequestJob &j = *job;
  const int w = j.image_width_, h = j.image_height_;
  const orvanta::ExportExtent &e = j.extent_;
  MyMapView *view = j.view_;
  // A page is far larger than a window: layers drawn in one piece are cut into cells.
  orvanta::AddVisibleLayerRequests(j.requests_, view->GetOldestLayer(), j.services_->GetWmsCache(), view->GetProxy(),
                                   e.minx, e.miny, e.maxx, e.maxy, e.ratio, w, h, [&](const orvanta::MapLayer &layer) {
                                     return orvanta::AreaRequestOptions(orvanta::ExportRequestOptions(layer),
                                                                        *j.services_, view->GetMapCrs(), layer);
                                   });
  j.gauge_.Start(view->GetMainFrame(), j.CountRequests());
  // The view's export worker reads the layer model and this job's list; the view joins it
  // before either goes.
  const orvanta::RequestList *requests = &j.requests_;
  orvanta::FrameServices *services = j.services_;
  if (!view->StartExportJob(std::move(job))) return false;
  services->EnableAbortRefresh(true);
  view->StartExportWorker(requests, done_id);
  return true;
}

void ExportRequestJob::DrawReadyImages() {
  int drawn = 0;
  for (const MapLayer *l = view_->GetOldestLayer(); l != nullptr; l = l->GetPrev()) {
    const orvanta::LayerKey key = l->GetTiledGroup() != nullptr ? orvanta::LayerKey{l->GetTiledGroup()->GetName(), true}
                                                                : orvanta::LayerKey{l->GetName(), false};
    for (const auto &r : requests_) {
      if (r->IsWaiting() || !orvanta::RequestMatches(*r, key)) continue;
      if (r->IsReady() && !r->IsDrawn() && r->GetRgba() != nullptr) {
        const int x = r->GetPixelX(), y = r->GetPixelY(), rw = r->GetWidth(), rh = r->GetHeight();
        DrawImage(r->SetDrawn(), x, y, rw, rh);
      }
      if (r->IsDrawn()) ++drawn;
    }
  }
  gauge_.Advance(drawn);
}

PdfPrintJob::PdfPrintJob(MyMapView *view, const char *path, int dpi, double page_width, double page_height,
                         double horz_margin, double vert_margin, bool preserve_scale, bool preserve_width,
                         bool preserve_height)
    : ExportRequestJob(view, path, orvanta::PdfImageSide(dpi, page_width, horz_margin),
                       orvanta::PdfImageSide(dpi, page_height, vert_margin), preserve_scale, preserve_width,
                       preserve_height, true) {
  // The page is written to a new file beside the one asked for and renamed over it once it is
  // complete: until then nothing at the path looks like a finished document.
  part_path_ = orvanta::ReserveSiblingFile(path_);
  if (part_path_.empty()) return;
  context_ =
      hv2_create_pdf_graphics_context(part_path_.c_str(), dpi, page_width, page_height, horz_margin, vert_margin);
  if (context_ == nullptr) std::remove(part_path_.c_str());
}

PdfPrintJob::~PdfPrintJob() { Discard(); }

void PdfPrintJob::Complete() { Finish(); }

void PdfPrintJob::Discard() {
  if (context_ == nullptr) return;
  hv2_close_graphics_context(context_);
  context_ = nullptr;
  std::remove(part_path_.c_str());
}

void PdfPrintJob::Finish() {
  if (context_ == nullptr) return;
  // A page that could not be written completely is reported and removed rather than left as if
  // done; a complete one takes the place of the file asked for.
  const bool written = hv2_close_graphics_context(context_) == 0;
  context_ = nullptr;
  if (!written || std::rename(part_path_.c_str(), path_.c_str()) != 0) {
    std::remove(part_path_.c_str());
    std::fprintf(stderr, "Unable to write the PDF document: \"%s\"\n", path_.c_str());
  }
}

void PdfPrintJob::DrawImage(orvanta::RgbaPixels rgba, int x, int y, int w, int h) {
  if (rgba == nullptr || context_ == nullptr) return;
  hv2_graphics_bitmap *bitmap = hv2_create_bitmap(rgba.get(), w, h);
  if (bitmap == nullptr) return;
  rgba.release();  // the bitmap owns the pixels now
  hv2_draw_bitmap(context_, bitmap, x, y);
  hv2_destroy_bitmap(bitmap);
}
