// Asks for the map's scale denominator.
#ifndef ORVANTA_APP_UI_SCALE_DIALOG_H
#define ORVANTA_APP_UI_SCALE_DIALOG_H

#include <wx/wx.h>

class UserScaleDialog : public wxDialog {
 public:
  UserScaleDialog() = default;
  bool Create(wxWindow *parent, int scale);
  int GetScale() const { return Scale; }

 private:
  void CreateControls();
  void OnOk(wxCommandEvent &event);

  int Scale = 0;
};

#endif
