#include "app/ui/layer_info_dialog.h"

#include "app/core/layer_info.h"
#include "app/ui/frame.h"

bool WmsInfoDialog::Create(MyFrame *parent, orvanta::MapLayer *layer) {
  MainFrame = parent;
  Layer = layer;
  if (!wxDialog::Create(parent, wxID_ANY, "WMS Layer Infos", wxDefaultPosition, wxDefaultSize,
                        wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxRESIZE_BORDER, "dialog"))
    return false;
  CreateControls();
  GetSizer()->Fit(this);
  GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void WmsInfoDialog::CreateControls() {
  auto *top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  HtmlWindow = new wxHtmlWindow(this, wxID_ANY, wxDefaultPosition, wxSize(680, 400), wxHW_SCROLLBAR_AUTO, "htmlWindow");
  top->Add(HtmlWindow, 0, wxALL | wxEXPAND, 3);
  if (Layer != nullptr) HtmlWindow->SetPage(wxString::FromUTF8(orvanta::BuildLayerInfoPage(*Layer)));
  auto *row = new wxBoxSizer(wxHORIZONTAL);
  top->Add(row, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 0);
  row->Add(new wxButton(this, wxID_CANCEL, "&Quit"), 0, wxALL, 3);
  Connect(wxEVT_SIZE, wxSizeEventHandler(WmsInfoDialog::OnSize));
}

void WmsInfoDialog::OnSize(wxSizeEvent &) {
  const wxSize client = GetClientSize();
  wxWindow *quit = FindWindow(wxID_CANCEL);
  if (quit == nullptr || HtmlWindow == nullptr) return;
  const wxSize button = quit->GetSize();
  HtmlWindow->SetSize(client.GetWidth() - 6, client.GetHeight() - 20 - button.GetHeight());
  quit->SetSize((client.GetWidth() - button.GetWidth()) / 2, client.GetHeight() - 6 - button.GetHeight(),
                wxDefaultCoord, wxDefaultCoord, wxSIZE_AUTO);
}
