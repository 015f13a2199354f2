// Asks for the map's scale denominator.
#ifndef ORVANTA_APP_UI_SCALE_DIALOG_H
#define ORVANTA_APP_UI_SCALE_DIALOG_H

#include <wx/wx.h>

// The ids of the dialog's controls (the window tests find the controls by them too).
namespace scale_dialog_ids {
enum { ID_USER_SCALE_SPIN = 10032 };
}  // namespace scale_dialog_ids

class UserScaleDialog : public wxDialog {
 public:
  UserScaleDialog() = default;
  bool Create(wxWindow *parent, int scale);
  int GetScale() const { return Scale; }

 private:
  void CreateControls(wxBoxSizer *top);
  void OnOk(wxCommandEvent &event);

  int Scale = 0;
};

#endif
