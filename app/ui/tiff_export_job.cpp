/*
 * Collects the drawn request images in one composite and, once the job completes, writes it with
 * the options given at construction. Complete may first replace the pixel type and compression
 * with the user's answer; Write then gathers these, the extent and the reference system into one
 * target for the TIFF writer.
 */
#include "app/ui/tiff_export_job.h"

#include <cstdlib>

#include "app/ui/tiff_dialogs.h"

// image_ can take its size from image_width_ and image_height_ because the base class is
// constructed before the members.
TiffExportJob::TiffExportJob(MyMapView *view, const char *path, int width, int height, bool geotiff, bool world_file,
                             unsigned char compression, int tiled, int tile_size, bool preserve_scale,
                             bool preserve_width, bool preserve_height)
    : ExportRequestJob(view, path, width, height, preserve_scale, preserve_width, preserve_height, false),
      image_(image_width_, image_height_),
      geotiff_(geotiff),
      world_file_(world_file),
      compression_(compression),
      tiled_(tiled),
      tile_size_(tile_size) {}

void TiffExportJob::DrawImage(orvanta::RgbaPixels rgba, int x, int y, int w, int h) {
  // A request without pixels is skipped, which leaves its area of the composite untouched.
  if (rgba != nullptr) image_.Composite(rgba.get(), x, y, w, h);
}

int TiffExportJob::GetSrid() const {
  const orvanta::MapLayer *oldest = view_->GetOldestLayer();
  // Without a layer there is no reference system to name, and -1 says so.
  if (oldest == nullptr) return -1;
  // A tiled layer answers with its group's reference system.
  return orvanta::ExportSridOfCrs(oldest->GetCrs());
}

bool TiffExportJob::Write() {
  orvanta::TiffExportTarget t;
  t.path = path_.c_str();
  t.sqlite = services_->GetSqlite();
  t.geotiff = geotiff_;
  t.world_file = world_file_;
  t.compression = compression_;
  t.tiled = tiled_;
  t.tile_size = tile_size_;
  t.pixel_type = pixel_type_;
  t.srid = GetSrid();
  t.minx = extent_.minx;
  t.miny = extent_.miny;
  t.maxx = extent_.maxx;
  t.maxy = extent_.maxy;
  t.ratio = extent_.ratio;
  return orvanta::WriteTiffComposite(image_, t);
}

// Keeping RGB also returns true: the pixel type and compression then stay as the job had them.
// Only leaving the dialog without OK stops the export.
bool TiffExportJob::OfferColorSpace(TiffColorSpaceDialog &dialog, unsigned char pixel_type) {
  if (dialog.ShowModal() != wxID_OK) return false;
  if (dialog.IsChosen()) {
    SetPixelType(pixel_type);
    SetCompression(dialog.GetCompression());
  }
  return true;
}

void TiffExportJob::Complete() {
  bool write = true;
  // The first test that holds decides, so at most one question is asked. An image that passes none
  // is written directly.
  if (IsMonochrome()) {
    TiffMonochromeDialog dialog;
    dialog.Create(view_);
    write = OfferColorSpace(dialog, 0x11);
  } else if (IsGrayscale()) {
    TiffGrayscaleDialog dialog;
    dialog.Create(view_, compression_);
    write = OfferColorSpace(dialog, 0x13);
  } else if (IsPalette()) {
    TiffPaletteDialog dialog;
    dialog.Create(view_, compression_);
    write = OfferColorSpace(dialog, 0x12);
  }
  if (write) Write();
}
