#include "app/ui/identify_panel.h"

#include <wx/html/htmlwin.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/core/map_model.h"
#include "app/ui/frame.h"
#include "app/ui/map_view.h"

using namespace orvanta;

namespace {

constexpr int kHideButtonId = 5101;
constexpr int kBlinkMs = 250;
constexpr int kBlinkTicks = 60;

// The GML format of the layer's service, else its XML one.
const char *InfoFormat(const MapService *service) {
  if (service == nullptr) return nullptr;
  return service->GetGmlMimeType() != nullptr ? service->GetGmlMimeType() : service->GetXmlMimeType();
}

hv2_wms_feature_list *Query(MyMapView *view, const MapLayer *layer, const char *name, const std::string &proxy,
                            int x, int y) {
  const MapService *service = layer->GetService();
  const wxSize size = view->GetClientSize();
  char *error = nullptr;
  hv2_wms_feature_list *list = hv2_get_wms_feature_info(
      service->GetURLFeatureInfoGet(), proxy.empty() ? nullptr : proxy.c_str(), layer->GetVersion(),
      InfoFormat(service), name, layer->GetCrs(), layer->IsSwapXY() ? 1 : 0, view->GetMinX(), view->GetMinY(),
      view->GetMaxX(), view->GetMaxY(), size.GetWidth(), size.GetHeight(), x, y, &error);
  std::free(error);
  if (list == nullptr) return nullptr;
  double map_x = 0, map_y = 0;
  IdentifyMapPoint(view->GetMinX(), view->GetMaxY(), view->GetRatio(), x, y, &map_x, &map_y);
  hv2_build_wms_feature_geometries(list, MyMapView::GetSridFromCrs(layer->GetCrs()), map_x, map_y,
                                   view->GetFrame()->GetSqlite());
  return list;
}

bool Queryable(MyMapView *view, MapLayer *&layer) {
  layer = view->GetCurrentLayer();
  return view->IsValidMap() && layer != nullptr && layer->GetService() != nullptr &&
         layer->GetService()->GetURLFeatureInfoGet() != nullptr && InfoFormat(layer->GetService()) != nullptr;
}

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

bool Identify(MyMapView *view, int x, int y) {
  MapLayer *layer = nullptr;
  if (!Queryable(view, layer)) return false;
  const std::string proxy = view->GetFrame()->GetHttpProxy().ToStdString(wxConvUTF8);
  wxBeginBusyCursor(wxHOURGLASS_CURSOR);
  hv2_wms_feature_list *list = Query(view, layer, layer->GetName(), proxy, x, y);
  wxEndBusyCursor();
  if (list == nullptr) return false;
  std::string page = "<html><body>";
  page += BuildIdentifyTable(list, 0, EscapeHtml(layer->GetTitle()));
  page += "</body></html>";
  IdentifyList items;
  CollectIdentifyItems(items, 0, list);
  Show(view, page, {list}, std::move(items), x, y);
  return true;
}

bool IdentifyChildren(MyMapView *view, int x, int y) {
  MapLayer *layer = nullptr;
  if (!Queryable(view, layer)) return false;
  const std::string proxy = view->GetFrame()->GetHttpProxy().ToStdString(wxConvUTF8);
  IdentifyList items;
  std::vector<hv2_wms_feature_list *> lists;
  std::string page = "<html><body>";
  wxBeginBusyCursor(wxHOURGLASS_CURSOR);
  int i = 0;
  for (MapChildLayer *child = layer->GetFirstChildLayer(); child != nullptr; child = child->GetNext(), ++i) {
    hv2_wms_feature_list *list = Query(view, layer, child->GetName(), proxy, x, y);
    if (list == nullptr) continue;
    page += BuildIdentifyTable(list, i, EscapeHtml(child->GetTitle()));
    page += "<br>";
    CollectIdentifyItems(items, i, list);
    lists.push_back(list);
  }
  wxEndBusyCursor();
  page += "</body></html>";
  if (lists.empty()) return false;
  Show(view, page, std::move(lists), std::move(items), x, y);
  return true;
}

bool IdentifyClick(MyMapView *view, int x, int y) {
  const MapLayer *layer = view->GetCurrentLayer();
  if (layer == nullptr) return false;
  return layer->HasChildLayers() ? IdentifyChildren(view, x, y) : Identify(view, x, y);
}

WmsIdentifyPanel::WmsIdentifyPanel(MyMapView *view, const wxString &page, std::vector<hv2_wms_feature_list *> lists,
                                   IdentifyList items, int x, int y)
    : wxWindow(view, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN | wxBORDER_THEME, "panel"),
      view_(view) {
  auto *sizer = new wxBoxSizer(wxVERTICAL);
  SetSizer(sizer);
  html_ = new wxHtmlWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHW_SCROLLBAR_AUTO, "htmlWindow");
  html_->SetPage(page_);
  sizer->Add(html_, 0, wxALL | wxALIGN_RIGHT, 0);
  button_ = new wxButton(this, kHideButtonId, "&Hide", wxDefaultPosition, wxSize(100, 20), 0, wxDefaultValidator,
                         "button");
  // Centred across the panel (a vertical sizer aligns horizontally only).
  sizer->Add(button_, 0, wxALL | wxALIGN_CENTRE_HORIZONTAL, 0);
  Bind(wxEVT_SIZE, &WmsIdentifyPanel::OnPanelSize, this);
  Bind(wxEVT_HTML_LINK_CLICKED, &WmsIdentifyPanel::OnLinkClicked, this);
  Bind(wxEVT_BUTTON, &WmsIdentifyPanel::OnHide, this, kHideButtonId);
  Bind(wxEVT_BUTTON, &WmsIdentifyPanel::OnHide, this, wxID_CANCEL);
  Bind(wxEVT_TIMER, &WmsIdentifyPanel::OnBlinkTimer, this, ID_BLINK_TIMER);
  // A resize of the view ends the highlight and the content; the view's own handler runs too.
  view_->Bind(wxEVT_SIZE, &WmsIdentifyPanel::OnViewSize, this);
  sizer->Fit(this);
  sizer->SetSizeHints(this);
  SetContent(page, std::move(lists), std::move(items), x, y);
}

WmsIdentifyPanel::~WmsIdentifyPanel() {
  view_->Unbind(wxEVT_SIZE, &WmsIdentifyPanel::OnViewSize, this);
  if (blink_timer_ != nullptr) {
    blink_timer_->Stop();
    delete blink_timer_;
    blink_timer_ = nullptr;
  }
  ReleaseContent();
}

void WmsIdentifyPanel::SetContent(const wxString &page, std::vector<hv2_wms_feature_list *> lists,
                                  IdentifyList items, int x, int y) {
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

void WmsIdentifyPanel::ReleaseContent() {
  items_.Clear();
  for (hv2_wms_feature_list *list : lists_) hv2_destroy_wms_feature_list(list);
  lists_.clear();
  Hide();
}

void WmsIdentifyPanel::OnPanelSize(wxSizeEvent &) {
  const wxSize size = GetClientSize();
  const wxSize bs = button_->GetSize();
  // A panel smaller than the button still gives the HTML window a valid size.
  html_->SetSize(std::max(0, size.GetWidth() - 6), std::max(0, size.GetHeight() - bs.GetHeight() - 4));
  button_->Move((size.GetWidth() - bs.GetWidth()) / 2, size.GetHeight() - bs.GetHeight() - 2);
}

void WmsIdentifyPanel::FollowLink(const wxString &href) {
  int n = -1, i = -1, j = -1;
  const std::string target = href.ToStdString(wxConvUTF8);
  ParseIdentifyLink(target.c_str(), &n, &i, &j);
  const veskGeomColl *geometry = items_.FindGeometry(n, i, j);
  if (geometry != nullptr) StartHighlight(geometry);
}

void WmsIdentifyPanel::OnLinkClicked(wxHtmlLinkEvent &event) {
  // Links name geometries; they are never followed as addresses.
  FollowLink(event.GetLinkInfo().GetHref());
}

void WmsIdentifyPanel::OnHide(wxCommandEvent &) {
  StopHighlight();
  ReleaseContent();
}

void WmsIdentifyPanel::OnViewSize(wxSizeEvent &event) {
  event.Skip();
  if (IsHighlightOn()) StopHighlight();
  ReleaseContent();
}

bool WmsIdentifyPanel::DrawHighlight(wxImage &image, int variant, const veskGeomColl *geometry) {
  const wxSize size = view_->GetClientSize();
  HighlightImage drawn;
  if (!orvanta::DrawHighlight(geometry, variant, size.GetWidth(), size.GetHeight(), view_->GetMinX(),
                              view_->GetMinY(), view_->GetRatio(), &drawn))
    return false;
  // The image takes both malloc'd arrays over.
  image = wxImage(drawn.width, drawn.height, drawn.rgb, drawn.alpha, false);
  return image.IsOk();
}

void WmsIdentifyPanel::StartHighlight(const veskGeomColl *geometry) {
  StopHighlight();
  DrawHighlight(image_a_, kHighlightVariantA, geometry);
  DrawHighlight(image_b_, kHighlightVariantB, geometry);
  blink_phase_ = true;
  blink_count_ = 0;
  blink_timer_ = new wxTimer(this, ID_BLINK_TIMER);
  blink_timer_->StartOnce(kBlinkMs);
  ShowHighlight();
}

void WmsIdentifyPanel::StopHighlight() {
  if (blink_timer_ != nullptr) {
    blink_timer_->Stop();
    delete blink_timer_;
    blink_timer_ = nullptr;
  }
  image_a_.Destroy();
  image_b_.Destroy();
  view_->UpdateScreen();
}

// The view composes the map; the visible image of the pair goes over it.
void WmsIdentifyPanel::ShowHighlight() {
  view_->UpdateScreen();
  const wxImage &image = blink_phase_ ? image_a_ : image_b_;
  if (!image.IsOk()) return;
  wxClientDC dc(view_);
  dc.DrawBitmap(wxBitmap(image), 0, 0, true);
}

void WmsIdentifyPanel::OnBlinkTimer(wxTimerEvent &) {
  const int before = blink_count_;
  blink_count_ += 1;
  blink_phase_ = (before % 2) == 1;
  ShowHighlight();
  if (blink_count_ > kBlinkTicks - 1) {
    image_a_.Destroy();
    image_b_.Destroy();
    view_->UpdateScreen();
    return;
  }
  if (blink_timer_ == nullptr) blink_timer_ = new wxTimer(this, ID_BLINK_TIMER);
  blink_timer_->StartOnce(kBlinkMs);
}
