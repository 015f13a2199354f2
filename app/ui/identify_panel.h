// Identify in the map view: the GetFeatureInfo query of a click, the panel that shows the
// answers as HTML tables over a quarter of the view, and its links: "GEOMETRY" links make the
// view blink the geometry; http and https links open in the system browser, never in place.
#ifndef ORVANTA_APP_UI_IDENTIFY_PANEL_H
#define ORVANTA_APP_UI_IDENTIFY_PANEL_H

#include <wx/wx.h>

#include <functional>
#include <vector>

#include "app/core/identify.h"
#include "app/ui/map_view.h"

class MyMapView;
class wxHtmlWindow;
class wxHtmlLinkEvent;

class WmsIdentifyPanel : public wxWindow {
 public:
  WmsIdentifyPanel(MyMapView *view, const wxString &page, std::vector<hv2_wms_feature_list *> lists,
                   orvanta::IdentifyList items, int x, int y);
  ~WmsIdentifyPanel() override;

  // Takes the lists and items; places the panel in the half of the view without the click.
  void SetContent(const wxString &page, std::vector<hv2_wms_feature_list *> lists, orvanta::IdentifyList items, int x,
                  int y);
  void ReleaseContent();
  const wxString &GetPage() const { return page_; }
  // What the HTML window shows (it must keep showing the page after any link click).
  wxString GetShownText() const;
  const orvanta::IdentifyList &GetItems() const { return items_; }
  // Follows a link target as a click on it would.
  void FollowLink(const wxString &href);

  // Opens an address in the system browser; replaceable so that tests see what would open.
  static std::function<void(const wxString &)> &BrowserLauncher();

 private:
  void OnPanelSize(wxSizeEvent &event);
  void OnLinkClicked(wxHtmlLinkEvent &event);
  void OnHide(wxCommandEvent &event);

  MyMapView *view_;
  std::vector<hv2_wms_feature_list *> lists_;
  orvanta::IdentifyList items_;
  wxString page_;
  wxHtmlWindow *html_ = nullptr;
  wxButton *button_ = nullptr;
};

// The identify panel of a view, or null before the first identify that found features.
WmsIdentifyPanel *FindIdentifyPanel(MyMapView *view);

// What a click at (x, y) asks: the current layer, or its child layers when it has some, over
// the extent and size of the last refresh. False when there is nothing to ask.
bool BuildIdentifyQuery(MyMapView *view, int x, int y, orvanta::IdentifyQuery *query);
// GUI thread, with the answers of a finished query (one per name, null where none came, now
// owned here): builds the geometries, the page and the items and shows the panel. False (and
// nothing shown) when no layer answered.
bool PresentIdentifyAnswers(MyMapView *view, const orvanta::IdentifyQuery &query,
                            std::vector<hv2_wms_feature_list *> answers);

// The three above for a map view (MyMapView::SetIdentifyPresenter); one for the process.
IdentifyPresenter &IdentifyPanelPresenter();

#endif
