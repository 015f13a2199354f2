#include "app/ui/safe_html.h"

wxHtmlOpeningStatus SafeHtmlWindow::OnOpeningURL(wxHtmlURLType, const wxString &, wxString *) const {
  // A page is only ever set whole (SetPage): whatever it asks to open comes from its text.
  return wxHTML_BLOCK;
}

void SafeHtmlWindow::OnLinkClicked(const wxHtmlLinkInfo &link) {
  // The toolkit's own answer to an unhandled click is to load the target here.
  wxHtmlLinkEvent event(GetId(), link);
  event.SetEventObject(this);
  GetEventHandler()->ProcessEvent(event);
}
