/*
 * Turns a click on the map into a feature query, and the finished answers into a panel over the
 * view. BuildIdentifyQuery fills the query from the current layer and the last refresh;
 * PresentIdentifyAnswers then makes one HTML page of the answers and hands page, feature lists and
 * items to the view's single panel. The panel owns the lists, and its items lead from a clicked
 * link to a geometry, so all three are replaced together. PanelPresenter offers these steps to the
 * map view.
 */
#include "app/ui/identify_panel.h"

#include <wx/html/htmlwin.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/core/map_model.h"
#include "app/ui/map_view.h"
#include "app/ui/safe_html.h"

using namespace orvanta;

namespace {

constexpr int kHideButtonId = 5101;

// The GML format of the layer's service, else its XML one.
const char *InfoFormat(const MapService *service) {
  if (service == nullptr) return nullptr;
  return service->GetGmlMimeType() != nullptr ? service->GetGmlMimeType() : service->GetXmlMimeType();
}

// A std::string must not be built from a null pointer, so a missing text becomes an empty one.
std::string Text(const char *text) { return text != nullptr ? text : ""; }

// Reuses the view's panel, so a view has at most one; a new panel belongs to the view as its child
// window. The closing Show call is needed because SetContent leaves the panel hidden.
void Show(MyMapView *view, const std::string &page, std::vector<hv2_wms_feature_list *> lists, IdentifyList items,
          int x, int y) {
  const wxString html = wxString::FromUTF8(page.c_str());
  WmsIdentifyPanel *panel = FindIdentifyPanel(view);
  if (panel != nullptr)
    panel->SetContent(html, std::move(lists), std::move(items), x, y);
  else
    panel = new WmsIdentifyPanel(view, html, std::move(lists), std::move(items), x, y);
  panel->Show();
}

}  // namespace

WmsIdentifyPanel *FindIdentifyPanel(MyMapView *view) {
  if (view == nullptr) return nullptr;
  for (wxWindow *child : view->GetChildren()) {
    if (auto *panel = dynamic_cast<WmsIdentifyPanel *>(child)) return panel;
  }
  return nullptr;
}

// The checks all come before the first write, so a false result leaves the query as it was. Names
// and titles are appended, so the caller must pass a query whose two lists are empty.
bool BuildIdentifyQuery(MyMapView *view, int x, int y, IdentifyQuery *query) {
  const MapLayer *layer = view->GetCurrentLayer();
  if (layer == nullptr || !view->IsValidMap()) return false;
  const MapService *service = layer->GetService();
  if (service == nullptr || service->GetURLFeatureInfoGet() == nullptr || InfoFormat(service) == nullptr) return false;
  IdentifyQuery &q = *query;
  q.url = service->GetFeatureInfoRequestBase();
  q.proxy = view->GetServices()->GetHttpProxy();
  q.version = Text(layer->GetVersion());
  q.format = InfoFormat(service);
  q.crs = Text(layer->GetCrs());
  q.swap_axes = layer->IsSwapXY() ? 1 : 0;
  q.minx = view->GetMinX();
  q.miny = view->GetMinY();
  q.maxx = view->GetMaxX();
  q.maxy = view->GetMaxY();
  // The picture the user clicked on is the one the last refresh drew, at its size.
  q.width = view->GetRefreshWidth();
  q.height = view->GetRefreshHeight();
  q.x = x;
  q.y = y;
  IdentifyMapPoint(view->GetMinX(), view->GetMaxY(), view->GetRatio(), x, y, &q.map_x, &q.map_y);
  q.srid = MyMapView::GetSridFromCrs(layer->GetCrs());
  q.children = layer->HasChildLayers();
  // Names and titles grow in step: position i in both is child i, and PresentIdentifyAnswers
  // matches its answers by the same position.
  if (q.children) {
    for (const MapChildLayer *child = layer->GetFirstChildLayer(); child != nullptr; child = child->GetNext()) {
      q.names.push_back(Text(child->GetName()));
      q.titles.push_back(Text(child->GetTitle()));
    }
  } else {
    q.names.push_back(Text(layer->GetName()));
    q.titles.push_back(Text(layer->GetTitle()));
  }
  return true;
}

bool PresentIdentifyAnswers(MyMapView *view, const IdentifyQuery &query, std::vector<hv2_wms_feature_list *> answers) {
  IdentifyList items;
  std::vector<hv2_wms_feature_list *> lists;
  std::string page = "<html><body>";
  for (size_t i = 0; i < answers.size(); ++i) {
    hv2_wms_feature_list *list = answers[i];
    if (list == nullptr) continue;
    // The index is the place in the answers, not in the kept lists. With child answers {null, A,
    // B}, A gets index 1 and B index 2, while lists holds just A and B. Table and items receive
    // the same index, so that a link can lead back to its geometry.
    const int index = query.children ? static_cast<int>(i) : 0;
    // The geometries need the viewer's database, which only this thread uses.
    hv2_build_wms_feature_geometries(list, query.srid, query.map_x, query.map_y, view->GetServices()->GetSqlite());
    const char *title = i < query.titles.size() ? query.titles[i].c_str() : "";
    page += BuildIdentifyTable(list, index, EscapeHtml(title));
    if (query.children) page += "<br>";
    CollectIdentifyItems(items, index, list);
    lists.push_back(list);
  }
  page += "</body></html>";
  // Only null answers lead here, so there is nothing to free, and a panel already on view stays as
  // it is.
  if (lists.empty()) return false;
  Show(view, page, std::move(lists), std::move(items), query.x, query.y);
  return true;
}

std::function<void(const wxString &)> &WmsIdentifyPanel::BrowserLauncher() {
  static std::function<void(const wxString &)> launcher = [](const wxString &url) { wxLaunchDefaultBrowser(url); };
  return launcher;
}

WmsIdentifyPanel::WmsIdentifyPanel(MyMapView *view, const wxString &page, std::vector<hv2_wms_feature_list *> lists,
                                   IdentifyList items, int x, int y)
    : wxWindow(view, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN | wxBORDER_THEME, "panel"),
      view_(view) {
  auto *sizer = new wxBoxSizer(wxVERTICAL);
  SetSizer(sizer);
  html_ = new SafeHtmlWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHW_SCROLLBAR_AUTO, "htmlWindow");
  html_->SetPage(page_);
  sizer->Add(html_, 0, wxALL | wxALIGN_RIGHT, 0);
  button_ =
      new wxButton(this, kHideButtonId, "&Hide", wxDefaultPosition, wxSize(100, 20), 0, wxDefaultValidator, "button");
  // Centred across the panel (a vertical sizer aligns horizontally only).
  sizer->Add(button_, 0, wxALL | wxALIGN_CENTRE_HORIZONTAL, 0);
  // Both children must exist by now, since OnPanelSize uses them and the sizer calls below can
  // already resize the panel.
  Bind(wxEVT_SIZE, &WmsIdentifyPanel::OnPanelSize, this);
  Bind(wxEVT_HTML_LINK_CLICKED, &WmsIdentifyPanel::OnLinkClicked, this);
  Bind(wxEVT_BUTTON, &WmsIdentifyPanel::OnHide, this, kHideButtonId);
  Bind(wxEVT_BUTTON, &WmsIdentifyPanel::OnHide, this, wxID_CANCEL);
  sizer->Fit(this);
  sizer->SetSizeHints(this);
  SetContent(page, std::move(lists), std::move(items), x, y);
}

WmsIdentifyPanel::~WmsIdentifyPanel() { ReleaseContent(); }

// The old lists must be released before the members take the new ones, or nothing would free them.
// That step also hides the panel, so the caller has to show it again. Only y takes part in the
// placement.
void WmsIdentifyPanel::SetContent(const wxString &page, std::vector<hv2_wms_feature_list *> lists, IdentifyList items,
                                  int x, int y) {
  (void)x;
  page_ = page;
  html_->SetPage(page_);
  ReleaseContent();
  lists_ = std::move(lists);
  items_ = std::move(items);
  const wxSize view_size = view_->GetClientSize();
  const PanelRect r = PlaceIdentifyPanel(view_size.GetWidth(), view_size.GetHeight(), y);
  SetSize(r.x, r.y, r.width, r.height, wxSIZE_AUTO);
}

// The items go before the lists they were collected from. The window itself remains for the next
// answers, and a second call finds nothing left to free, as when the destructor follows OnHide.
void WmsIdentifyPanel::ReleaseContent() {
  items_.Clear();
  for (hv2_wms_feature_list *list : lists_) hv2_destroy_wms_feature_list(list);
  lists_.clear();
  Hide();
}

wxString WmsIdentifyPanel::GetShownText() const { return html_->ToText(); }

void WmsIdentifyPanel::OnPanelSize(wxSizeEvent &) {
  // With a client area of 300 by 200 and a button of 100 by 20, the HTML window gets 294 by 176
  // and the button goes to (100, 178).
  const wxSize size = GetClientSize();
  const wxSize bs = button_->GetSize();
  // A panel smaller than the button still gives the HTML window a valid size.
  html_->SetSize(std::max(0, size.GetWidth() - 6), std::max(0, size.GetHeight() - bs.GetHeight() - 4));
  button_->Move((size.GetWidth() - bs.GetWidth()) / 2, size.GetHeight() - bs.GetHeight() - 2);
}

void WmsIdentifyPanel::FollowLink(const wxString &href) {
  const std::string target = href.ToStdString(wxConvUTF8);
  int n = -1, i = -1, j = -1;
  ParseIdentifyLink(target.c_str(), &n, &i, &j);
  if (const veskGeomColl *geometry = items_.FindGeometry(n, i, j)) {
    view_->StartHighlight(geometry);
    return;
  }
  // Any other target is never loaded here: an http or https address goes to the system
  // browser, everything else (file:, javascript:, relative names) is ignored.
  if (IsBrowsableLink(target)) BrowserLauncher()(href);
}

void WmsIdentifyPanel::OnLinkClicked(wxHtmlLinkEvent &event) {
  // Handled here and not skipped: the HTML window would otherwise load the target in place.
  FollowLink(event.GetLinkInfo().GetHref());
}

void WmsIdentifyPanel::OnHide(wxCommandEvent &) {
  // The view stops blinking before the items that supplied the geometry are cleared.
  view_->StopHighlight();
  ReleaseContent();
}

namespace {

class PanelPresenter : public IdentifyPresenter {
 public:
  bool BuildQuery(MyMapView *view, int x, int y, orvanta::IdentifyQuery *query) override {
    return BuildIdentifyQuery(view, x, y, query);
  }
  bool Present(MyMapView *view, const orvanta::IdentifyQuery &query,
               std::vector<hv2_wms_feature_list *> answers) override {
    return PresentIdentifyAnswers(view, query, std::move(answers));
  }
  // Frees the answers but keeps the window, which the next identify fills again; a view without a
  // panel is left alone.
  void Dismiss(MyMapView *view) override {
    if (WmsIdentifyPanel *panel = FindIdentifyPanel(view)) {
      panel->ReleaseContent();
      panel->Hide();
    }
  }
};

}  // namespace

IdentifyPresenter &IdentifyPanelPresenter() {
  static PanelPresenter presenter;
  return presenter;
}
