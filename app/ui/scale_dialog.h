// Asks for the map's scale denominator.
#ifndef ORVANTA_APP_UI_SCALE_DIALOG_H
#define ORVANTA_APP_UI_SCALE_DIALOG_H

#include <wx/wx.h>

class MyFrame;

class UserScaleDialog : public wxDialog {
 public:
  UserScaleDialog() = default;
  bool Create(MyFrame *parent, int scale);
  int GetScale() const { return Scale; }

 private:
  void CreateControls();
  void OnOk(wxCommandEvent &event);

  MyFrame *MainFrame = nullptr;
  int Scale = 0;
};

#endif
