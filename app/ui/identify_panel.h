// Identify in the map view: the GetFeatureInfo requests for a click, the panel that shows the
// answers as HTML tables over a quarter of the view, and the blinking highlight of the
// geometry a "GEOMETRY" link names.
#ifndef ORVANTA_APP_UI_IDENTIFY_PANEL_H
#define ORVANTA_APP_UI_IDENTIFY_PANEL_H

#include <wx/wx.h>

#include <vector>

#include "app/core/identify.h"

class MyMapView;
class wxHtmlWindow;
class wxHtmlLinkEvent;

class WmsIdentifyPanel : public wxWindow {
 public:
  WmsIdentifyPanel(MyMapView *view, const wxString &page, std::vector<hv2_wms_feature_list *> lists,
                   orvanta::IdentifyList items, int x, int y);
  ~WmsIdentifyPanel() override;

  // Takes the lists and items; places the panel in the half of the view without the click.
  void SetContent(const wxString &page, std::vector<hv2_wms_feature_list *> lists, orvanta::IdentifyList items,
                  int x, int y);
  void ReleaseContent();
  const wxString &GetPage() const { return page_; }
  const orvanta::IdentifyList &GetItems() const { return items_; }

  // The highlight: two images drawn once, shown in turn every 250 ms for 15 seconds.
  void StartHighlight(const veskGeomColl *geometry);
  void StopHighlight();
  bool IsHighlightOn() const { return image_a_.IsOk() || image_b_.IsOk(); }
  bool GetBlinkPhase() const { return blink_phase_; }
  int GetBlinkCount() const { return blink_count_; }
  // The two colourings (A: red over cyan, B: blue over yellow); invalid when no highlight.
  const wxImage &GetHighlightImage(bool a) const { return a ? image_a_ : image_b_; }
  // Follows a link target as a click on it would.
  void FollowLink(const wxString &href);

 private:
  void OnPanelSize(wxSizeEvent &event);
  void OnLinkClicked(wxHtmlLinkEvent &event);
  void OnHide(wxCommandEvent &event);
  void OnBlinkTimer(wxTimerEvent &event);
  void OnViewSize(wxSizeEvent &event);
  void ShowHighlight();
  bool DrawHighlight(wxImage &image, int variant, const veskGeomColl *geometry);

  MyMapView *view_;
  std::vector<hv2_wms_feature_list *> lists_;
  orvanta::IdentifyList items_;
  wxString page_;
  wxHtmlWindow *html_ = nullptr;
  wxButton *button_ = nullptr;
  wxImage image_a_, image_b_;
  bool blink_phase_ = false;
  int blink_count_ = 0;
  wxTimer *blink_timer_ = nullptr;
};

// The identify panel of a view, or null before the first identify that found features.
WmsIdentifyPanel *FindIdentifyPanel(MyMapView *view);

// A click at (x, y) in the identify tool: the current layer, or its child layers when it has
// some. Returns true when features were found and the panel is shown.
bool Identify(MyMapView *view, int x, int y);
bool IdentifyChildren(MyMapView *view, int x, int y);
// The identify tool's press: nothing without a current layer, its children when it has some.
bool IdentifyClick(MyMapView *view, int x, int y);

#endif
