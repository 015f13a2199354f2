#include "app/ui/crs_dialog.h"
#include "app/ui/control_sizes.h"
#include "app/ui/dialog_keys.h"
#include "app/ui/dialog_layout.h"

#include <wx/combobox.h>
#include <wx/statbox.h>

using namespace crs_dialog_ids;

bool WmsMapCrsDialog::Create(wxWindow *parent, const orvanta::MapCrs *first, const char *current) {
  return BuildDialog(this, parent, "WMS Map CRS selection",
                     [&](wxBoxSizer *top) { CreateControls(top, first, current); }, {.refit_when_shown = true});
}

void WmsMapCrsDialog::CreateControls(wxBoxSizer *top, const orvanta::MapCrs *first, const char *current) {
  auto *box = new wxStaticBoxSizer(new wxStaticBox(this, wxID_STATIC, "Reference System"), wxVERTICAL);
  top->Add(box, 0, wxALL | wxALIGN_CENTRE_HORIZONTAL, 5);
  auto *combo = new wxComboBox(this, ID_MAP_CRS_COMBO, "", wxDefaultPosition, LeastWidth(150), 0, nullptr,
                               wxCB_DROPDOWN | wxCB_READONLY | wxCB_SORT);
  box->Add(combo, 0, wxALL | wxALIGN_CENTRE_HORIZONTAL, 5);
  for (const orvanta::MapCrs *crs = first; crs != nullptr; crs = crs->GetNext())
    combo->Append(wxString::FromUTF8(crs->GetName()));
  const bool chosen = current != nullptr && combo->SetStringSelection(wxString::FromUTF8(current));
  if (!chosen && combo->GetCount() > 0) combo->SetSelection(0);
  KeepBestSize(combo, 150);  // as wide as the longest name needs

  AddOkCancelBar(this, top);
  Connect(wxID_OK, wxEVT_BUTTON, wxCommandEventHandler(WmsMapCrsDialog::OnOk));
  BindDialogKeys(this, wxID_OK);
}

void WmsMapCrsDialog::OnOk(wxCommandEvent &) {
  auto *combo = dynamic_cast<wxComboBox *>(FindWindow(ID_MAP_CRS_COMBO));
  const wxString value = combo != nullptr ? combo->GetValue() : wxString();
  if (value.empty()) {
    wxMessageBox("You must select some CRS !!!", "Orvanta", wxOK | wxICON_EXCLAMATION, this);
    return;
  }
  Crs = value;
  EndModal(wxID_OK);
}
