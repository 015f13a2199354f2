// The TIFF export's questions whether a smaller colour space should be written, and with
// which compression.
#ifndef ORVANTA_APP_UI_TIFF_DIALOGS_H
#define ORVANTA_APP_UI_TIFF_DIALOGS_H

#include <wx/radiobox.h>
#include <wx/wx.h>

#include "app/core/tiff_dialogs_choices.h"

// The common form; the three questions differ only in their texts and compression lists.
// The ids of the dialog's controls (the window tests find the controls by them too).
namespace tiff_dialog_ids {
enum {
  ID_TIFF_COMPRESSION = 10036,
  ID_TIFF_COLOR_SPACE = 10038,
};
}  // namespace tiff_dialog_ids

class TiffColorSpaceDialog : public wxDialog {
 public:
  ~TiffColorSpaceDialog() override = default;
  bool IsChosen() const { return chosen_; }
  unsigned char GetCompression() const { return compression_; }

 protected:
  explicit TiffColorSpaceDialog(orvanta::ColorSpaceKind kind) : kind_(kind) {}
  bool CreateQuestion(wxWindow *parent, unsigned char job_compression);

 private:
  void CreateControls(wxBoxSizer *top, unsigned char job_compression);
  void OnColorSpace(wxCommandEvent &event);
  void OnOk(wxCommandEvent &event);

  orvanta::ColorSpaceKind kind_;
  bool chosen_ = false;
  unsigned char compression_ = 0x21;
};

class TiffMonochromeDialog : public TiffColorSpaceDialog {
 public:
  TiffMonochromeDialog() : TiffColorSpaceDialog(orvanta::ColorSpaceKind::Monochrome) {}
  ~TiffMonochromeDialog() override = default;
  bool Create(wxWindow *parent) { return CreateQuestion(parent, 0x21); }
  bool IsMonochrome() const { return IsChosen(); }
};

class TiffGrayscaleDialog : public TiffColorSpaceDialog {
 public:
  TiffGrayscaleDialog() : TiffColorSpaceDialog(orvanta::ColorSpaceKind::Grayscale) {}
  ~TiffGrayscaleDialog() override = default;
  bool Create(wxWindow *parent, unsigned char compression) { return CreateQuestion(parent, compression); }
  bool IsGrayscale() const { return IsChosen(); }
};

class TiffPaletteDialog : public TiffColorSpaceDialog {
 public:
  TiffPaletteDialog() : TiffColorSpaceDialog(orvanta::ColorSpaceKind::Palette) {}
  ~TiffPaletteDialog() override = default;
  bool Create(wxWindow *parent, unsigned char compression) { return CreateQuestion(parent, compression); }
  bool IsPalette() const { return IsChosen(); }
};

#endif
