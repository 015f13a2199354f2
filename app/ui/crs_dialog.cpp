#include "app/ui/crs_dialog.h"
#include "app/ui/control_sizes.h"
#include "app/ui/dialog_keys.h"
#include "app/ui/dialog_layout.h"

#include <wx/statbox.h>

#include <string>
#include <vector>

#include "app/core/crs.h"
#include "app/ui/crs_choice.h"

using namespace crs_dialog_ids;

bool WmsMapCrsDialog::Create(wxWindow *parent, const orvanta::MapCrs *first, const char *current) {
  return BuildDialog(this, parent, "WMS Map CRS selection",
                     [&](wxBoxSizer *top) { CreateControls(top, first, current); }, {.refit_when_shown = true});
}

WmsMapCrsDialog::~WmsMapCrsDialog() { CloseList(); }

void WmsMapCrsDialog::CloseList() {
  if (auto *combo = dynamic_cast<CrsChoice *>(FindWindow(ID_MAP_CRS_COMBO))) combo->CloseList();
}

void WmsMapCrsDialog::EndModal(int code) {
  CloseList();
  wxDialog::EndModal(code);
}

void WmsMapCrsDialog::CreateControls(wxBoxSizer *top, const orvanta::MapCrs *first, const char *current) {
  auto *box = new wxStaticBoxSizer(new wxStaticBox(this, wxID_STATIC, "Reference System"), wxVERTICAL);
  top->Add(box, 0, wxALL | wxALIGN_CENTRE_HORIZONTAL, 5);
  // Thousands of codes when a server lists every one it knows: a virtual list, in which a code
  // can also be typed.
  auto *combo = new CrsChoice(this, ID_MAP_CRS_COMBO, true);
  box->Add(combo, 0, wxALL | wxALIGN_CENTRE_HORIZONTAL, 5);
  std::vector<const char *> names;
  for (const orvanta::MapCrs *crs = first; crs != nullptr; crs = crs->GetNext()) names.push_back(crs->GetName());
  combo->SetNames(names);
  const bool chosen = current != nullptr && combo->SetStringSelection(wxString::FromUTF8(current));
  if (!chosen && combo->GetCount() > 0) combo->SetSelection(0);

  AddOkCancelBar(this, top);
  Connect(wxID_OK, wxEVT_BUTTON, wxCommandEventHandler(WmsMapCrsDialog::OnOk));
  BindDialogKeys(this, wxID_OK);
  combo->SetFocus();
}

void WmsMapCrsDialog::OnOk(wxCommandEvent &) {
  auto *combo = dynamic_cast<CrsChoice *>(FindWindow(ID_MAP_CRS_COMBO));
  const wxString value = combo != nullptr ? combo->GetChosenName() : wxString();
  if (value.empty()) {
    wxMessageBox("You must select some CRS !!!", "Orvanta", wxOK | wxICON_EXCLAMATION, this);
    return;
  }
  // A typed code that is none of the list's entries: the layers do not all offer it.
  if (combo->FindName(value) == wxNOT_FOUND) {
    wxMessageBox(wxString::FromUTF8(orvanta::UnofferedCrsReason(value.ToUTF8().data()).c_str()), "Orvanta",
                 wxOK | wxICON_EXCLAMATION, this);
    return;
  }
  // A system the map cannot be drawn in would leave it blank: the user chooses another.
  if (Sqlite != nullptr) {
    const std::string refused = orvanta::UndrawableCrsReason(Sqlite, value.ToUTF8().data());
    if (!refused.empty()) {
      wxMessageBox(wxString::FromUTF8(refused.c_str()), "Orvanta", wxOK | wxICON_EXCLAMATION, this);
      return;
    }
  }
  Crs = value;
  EndModal(wxID_OK);
}
