// The TIFF export job: request images composited into one RGB image, then, after offering a
// smaller colour space when the image allows one, written through the TIFF writer.
#ifndef ORVANTA_APP_UI_TIFF_EXPORT_JOB_H
#define ORVANTA_APP_UI_TIFF_EXPORT_JOB_H

#include "app/core/tiff_export.h"
#include "app/ui/pdf_print_job.h"

class TiffColorSpaceDialog;

class TiffExportJob : public ExportRequestJob {
 public:
  TiffExportJob(MyMapView *view, const char *path, int width, int height, bool geotiff, bool world_file,
                unsigned char compression, int tiled, int tile_size, bool preserve_scale, bool preserve_width,
                bool preserve_height);
  bool IsValid() const { return image_.IsValid(); }
  static bool Start(std::unique_ptr<TiffExportJob> job) { return StartJob(std::move(job), ID_TIFF_JOB_DONE); }
  // Offers the colour space, then writes (or not, when the user aborts).
  void Complete() override;

  bool IsMonochrome() const { return image_.IsMonochrome(); }
  bool IsGrayscale() const { return image_.IsGrayscale(); }
  bool IsPalette() const { return image_.IsPalette(); }
  void SetPixelType(unsigned char type) { pixel_type_ = type; }
  unsigned char GetCompression() const { return compression_; }
  void SetCompression(unsigned char compression) { compression_ = compression; }
  int GetSrid() const;
  bool Write();

 private:
  // Asks whether the smaller colour space `pixel_type` is written, and with which compression;
  // false when the user aborts the export.
  bool OfferColorSpace(TiffColorSpaceDialog &dialog, unsigned char pixel_type);
  void DrawImage(orvanta::RgbaPixels rgba, int x, int y, int w, int h) override;

  orvanta::TiffComposite image_;
  bool geotiff_, world_file_;
  unsigned char compression_;
  int tiled_, tile_size_;
  unsigned char pixel_type_ = 0x14;
};

#endif
