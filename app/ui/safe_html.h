// The HTML window of every page the viewer shows (titles, abstracts, layer infos, identify
// answers). Its pages hold a server's text, so the window loads nothing: no image, background
// or page of any address, local or remote, and a link clicked is only reported to the
// handlers of wxEVT_HTML_LINK_CLICKED (the window and its parents), never followed in place.
#ifndef ORVANTA_APP_UI_SAFE_HTML_H
#define ORVANTA_APP_UI_SAFE_HTML_H

#include <wx/html/htmlwin.h>

class SafeHtmlWindow : public wxHtmlWindow {
 public:
  SafeHtmlWindow(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style,
                 const wxString &name)
      : wxHtmlWindow(parent, id, pos, size, style, name) {}

  wxHtmlOpeningStatus OnOpeningURL(wxHtmlURLType type, const wxString &url, wxString *redirect) const override;
  void OnLinkClicked(const wxHtmlLinkInfo &link) override;
};

#endif
