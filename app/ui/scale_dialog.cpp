#include "app/ui/scale_dialog.h"
#include "app/ui/control_sizes.h"

#include <wx/spinctrl.h>
#include <wx/statbox.h>

#include "app/core/scale_dialog_rules.h"
#include "app/ui/dialog_keys.h"
#include "app/ui/dialog_layout.h"

using namespace scale_dialog_ids;

bool UserScaleDialog::Create(wxWindow *parent, int scale) {
  Scale = scale;
  return BuildDialog(this, parent, "WMS Map User Scale selection", [this](wxBoxSizer *top) { CreateControls(top); });
}

void UserScaleDialog::CreateControls(wxBoxSizer *top) {
  auto *box = new wxStaticBoxSizer(new wxStaticBox(this, wxID_STATIC, "User Selected Scale"), wxHORIZONTAL);
  top->Add(box, 0, wxALL | wxALIGN_CENTRE_HORIZONTAL, 5);
  box->Add(new wxStaticText(this, wxID_STATIC, "&1 :", wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT), 0,
           wxALL | wxALIGN_CENTRE_VERTICAL, 5);
  // The range reaches the map's own scale: the box starts at the scale the map shows.
  const int upper = orvanta::UserScaleUpper(Scale);
  const int initial = orvanta::ClampUserScale(Scale, upper);
  auto *spin = new wxSpinCtrl(this, ID_USER_SCALE_SPIN, wxString::Format("%d", initial), wxDefaultPosition,
                              wxDefaultSize, wxSP_ARROW_KEYS, orvanta::kUserScaleMin, upper, initial, "wxSpinCtrl");
  FitSpinControl(spin, "8888888888");
  box->Add(spin, 0, wxALL | wxALIGN_CENTRE_VERTICAL, 5);
  AddOkCancelBar(this, top)->SetDefault();  // Enter in the scale field confirms it
  Connect(wxID_OK, wxEVT_BUTTON, wxCommandEventHandler(UserScaleDialog::OnOk));
  BindDialogKeys(this, wxID_OK);
}

void UserScaleDialog::OnOk(wxCommandEvent &) {
  auto *spin = dynamic_cast<wxSpinCtrl *>(FindWindow(ID_USER_SCALE_SPIN));
  if (spin != nullptr) {
    // A number typed but not yet taken by the control counts as what the user sees.
    const int upper = spin->GetMax();
    const auto typed = orvanta::ParseUserScale(spin->GetTextValue().ToStdString(wxConvUTF8), upper);
    Scale = typed ? *typed : orvanta::ClampUserScale(spin->GetValue(), upper);
  }
  EndModal(wxID_OK);
}
