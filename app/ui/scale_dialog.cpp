#include "app/ui/scale_dialog.h"
#include "app/ui/control_sizes.h"

#include <wx/spinctrl.h>
#include <wx/statbox.h>

#include "app/core/scale_dialog_rules.h"
#include "app/ui/dialog_keys.h"

using namespace scale_dialog_ids;

bool UserScaleDialog::Create(wxWindow *parent, int scale) {
  if (!wxDialog::Create(parent, wxID_ANY, "WMS Map User Scale selection", wxDefaultPosition, wxDefaultSize,
                        wxDEFAULT_DIALOG_STYLE, "dialog"))
    return false;
  Scale = scale;
  CreateControls();
  FitTitle(this);
  GetSizer()->Fit(this);
  GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void UserScaleDialog::CreateControls() {
  auto *top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  auto *box = new wxStaticBoxSizer(new wxStaticBox(this, wxID_STATIC, "User Selected Scale"), wxHORIZONTAL);
  top->Add(box, 0, wxALL | wxALIGN_CENTRE_HORIZONTAL, 5);
  box->Add(new wxStaticText(this, wxID_STATIC, "&1 :", wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT), 0,
           wxALL | wxALIGN_CENTRE_VERTICAL, 5);
  // The spin control would show a value outside its range at the nearest end anyway; say so.
  const int initial = orvanta::ClampUserScale(Scale);
  auto *spin = new wxSpinCtrl(this, ID_USER_SCALE_SPIN, wxString::Format("%d", initial), wxDefaultPosition,
                              wxDefaultSize, wxSP_ARROW_KEYS, orvanta::kUserScaleMin, orvanta::kUserScaleMax, initial,
                              "wxSpinCtrl");
  FitSpinControl(spin, "888888888");
  box->Add(spin, 0, wxALL | wxALIGN_CENTRE_VERTICAL, 5);
  auto *buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALL | wxALIGN_CENTRE_HORIZONTAL, 0);
  auto *ok = new wxButton(this, wxID_OK, "&OK");
  buttons->Add(ok, 0, wxALL | wxALIGN_CENTRE_VERTICAL, 5);
  ok->SetDefault();  // Enter in the scale field confirms it
  buttons->Add(new wxButton(this, wxID_CANCEL, "&Cancel"), 0, wxALL | wxALIGN_CENTRE_VERTICAL, 5);
  Connect(wxID_OK, wxEVT_BUTTON, wxCommandEventHandler(UserScaleDialog::OnOk));
  BindDialogKeys(this, wxID_OK);
}

void UserScaleDialog::OnOk(wxCommandEvent &) {
  auto *spin = dynamic_cast<wxSpinCtrl *>(FindWindow(ID_USER_SCALE_SPIN));
  if (spin != nullptr) {
    // A number typed but not yet taken by the control counts as what the user sees.
    const auto typed = orvanta::ParseUserScale(spin->GetTextValue().ToStdString(wxConvUTF8));
    Scale = typed ? *typed : orvanta::ClampUserScale(spin->GetValue());
  }
  EndModal(wxID_OK);
}
