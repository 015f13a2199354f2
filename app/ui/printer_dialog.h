// The export settings: PDF page or TIFF image, how the view's extent is kept, and the
// TIFF layout; then the output file. The export jobs take the results from here.
#ifndef ORVANTA_APP_UI_PRINTER_DIALOG_H
#define ORVANTA_APP_UI_PRINTER_DIALOG_H

#include <wx/wx.h>

#include <string>

#include "app/core/export_settings.h"
#include "app/core/frame_services.h"


// The ids of the dialog's controls (the window tests find the controls by them too).
namespace printer_dialog_ids {
enum {
  ID_PRINT_TIFF_WIDTH = 10033,
  ID_PRINT_TIFF_HEIGHT = 10034,
  ID_PRINT_GEOREFERENCING = 10035,
  ID_PRINT_COMPRESSION = 10036,
  ID_PRINT_TILE_SIZE = 10037,
  ID_PRINT_PAGE_SIZE = 10039,
  ID_PRINT_RESOLUTION = 10040,
  ID_PRINT_ORIENTATION = 10041,
  ID_PRINT_FORMAT = 10042,
  ID_PRINT_SCALE_MODE = 10043,
};
}  // namespace printer_dialog_ids

class PrinterDialog : public wxDialog {
 public:
  PrinterDialog() = default;
  ~PrinterDialog() override = default;
  bool Create(wxWindow *parent);

  int GetDpi() const { return settings_.dpi; }
  double GetPageWidth() const { return settings_.page_width; }
  double GetPageHeight() const { return settings_.page_height; }
  double GetHorzMargin() const { return settings_.horz_margin; }
  double GetVertMargin() const { return settings_.vert_margin; }
  int GetTiffWidth() const { return settings_.tiff_width; }
  int GetTiffHeight() const { return settings_.tiff_height; }
  bool IsPreserveScale() const { return settings_.preserve_scale; }
  bool IsPreserveWidth() const { return settings_.preserve_width; }
  bool IsPreserveHeight() const { return settings_.preserve_height; }
  bool IsPdf() const { return settings_.pdf; }
  bool IsGeoTiff() const { return settings_.geotiff; }
  bool IsWorldFile() const { return settings_.world_file; }
  unsigned char GetCompression() const { return settings_.compression; }
  int GetTileSize() const { return settings_.tile_size; }
  int GetByStrip() const { return settings_.by_strip; }
  bool IsTiled() const { return settings_.IsTiled(); }
  const orvanta::ExportSettings &GetSettings() const { return settings_; }

 private:
  void CreateControls(wxBoxSizer *top);
  void EnableFormatControls(bool tiff);
  void OnFormat(wxCommandEvent &event);
  void OnOk(wxCommandEvent &event);

  wxWindow *parent_ = nullptr;
  orvanta::ExportSettings settings_;
};

// The export command's questions: the settings dialog, then the output file (starting in
// the session's last directory when there are services, which then remember the folder
// chosen). True with both answered; the path is UTF-8.
bool AskExportSettings(wxWindow *parent, orvanta::FrameServices *services, orvanta::ExportSettings *settings,
                       std::string *path);

#endif
