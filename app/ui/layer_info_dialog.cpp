/*
 * Shows one layer's metadata as an HTML page that is resized with the window. Create stores the
 * layer before it builds the controls, since the page is made from it there, and a clicked link
 * must pass IsBrowserLink before BrowserOpener gets it.
 */
#include "app/ui/layer_info_dialog.h"
#include "app/ui/control_sizes.h"

#include "app/core/layer_info.h"
#include "app/ui/dialog_keys.h"
#include "app/ui/dialog_layout.h"
#include "app/ui/safe_html.h"

bool WmsInfoDialog::Create(wxWindow *parent, orvanta::MapLayer *layer) {
  Layer = layer;
  return BuildDialog(this, parent, "WMS Layer Infos", [this](wxBoxSizer *top) { CreateControls(top); },
                     {.style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxRESIZE_BORDER});
}

void WmsInfoDialog::CreateControls(wxBoxSizer *top) {
  HtmlWindow =
      new SafeHtmlWindow(this, wxID_ANY, wxDefaultPosition, wxSize(680, 400), wxHW_SCROLLBAR_AUTO, "htmlWindow");
  top->Add(HtmlWindow, 0, wxALL | wxEXPAND, 3);
  if (Layer != nullptr) HtmlWindow->SetPage(wxString::FromUTF8(orvanta::BuildLayerInfoPage(*Layer)));
  AddButtonBar(this, top, {{wxID_CANCEL, "&Close"}}, {.button_flags = wxALL, .button_border = 3});
  Connect(wxEVT_SIZE, wxSizeEventHandler(WmsInfoDialog::OnSize));
  BindDialogKeys(this, wxID_CANCEL);
  HtmlWindow->Bind(wxEVT_HTML_LINK_CLICKED, &WmsInfoDialog::OnLinkClicked, this);
}

bool WmsInfoDialog::IsBrowserLink(const wxString &href) {
  wxString rest;
  const wxString lower = href.Lower();
  if (!lower.StartsWith("http://", &rest) && !lower.StartsWith("https://", &rest)) return false;
  // a host must follow, and no blank or control character may hide another address
  if (rest.empty() || rest[0] == '/') return false;
  for (const wxUniChar c : href)
    if (c.GetValue() <= ' ' || c.GetValue() == 0x7f) return false;
  return true;
}

// One function object serves the whole process: assigning to the returned reference changes the
// opener for every dialog.
std::function<bool(const wxString &)> &WmsInfoDialog::BrowserOpener() {
  static std::function<bool(const wxString &)> opener = [](const wxString &href) {
    return wxLaunchDefaultBrowser(href);
  };
  return opener;
}

void WmsInfoDialog::OnLinkClicked(wxHtmlLinkEvent &event) {
  // Handled in every case (no Skip): the window itself would load the target in place.
  const wxString href = event.GetLinkInfo().GetHref();
  if (IsBrowserLink(href)) BrowserOpener()(href);
}

void WmsInfoDialog::OnSize(wxSizeEvent &) {
  const wxSize client = GetClientSize();
  wxWindow *quit = FindWindow(wxID_CANCEL);
  if (quit == nullptr || HtmlWindow == nullptr) return;
  const wxSize button = quit->GetSize();
  // For a client area of 700 by 480 and a button of 100 by 24, the page gets 694 by 436 and the
  // button goes to (300, 450).
  HtmlWindow->SetSize(client.GetWidth() - 6, client.GetHeight() - 20 - button.GetHeight());
  quit->SetSize((client.GetWidth() - button.GetWidth()) / 2, client.GetHeight() - 6 - button.GetHeight(),
                wxDefaultCoord, wxDefaultCoord, wxSIZE_AUTO);
}
