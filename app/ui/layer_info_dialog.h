// "WMS Layer Infos": the metadata page of one layer on the map, built once from the viewer's
// descriptors when the dialog is created.
#ifndef ORVANTA_APP_UI_LAYER_INFO_DIALOG_H
#define ORVANTA_APP_UI_LAYER_INFO_DIALOG_H

#include <wx/html/htmlwin.h>
#include <wx/wx.h>

#include <functional>

#include "app/core/map_model.h"

class WmsInfoDialog : public wxDialog {
 public:
  WmsInfoDialog() = default;
  bool Create(wxWindow *parent, orvanta::MapLayer *layer);

  // Whether a link of the page may be opened: http and https addresses only.
  static bool IsBrowserLink(const wxString &href);
  // What opens a link in the system browser (wxLaunchDefaultBrowser unless replaced).
  static std::function<bool(const wxString &)> &BrowserOpener();

 private:
  void CreateControls(wxBoxSizer *top);
  void OnSize(wxSizeEvent &event);
  // A link of the page goes to the system browser when it is an http(s) address, and is never
  // followed inside the page (a server's page must not replace the metadata or reach a file).
  void OnLinkClicked(wxHtmlLinkEvent &event);

  orvanta::MapLayer *Layer = nullptr;
  wxHtmlWindow *HtmlWindow = nullptr;
};

#endif
