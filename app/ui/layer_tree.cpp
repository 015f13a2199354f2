#include "app/ui/layer_tree.h"

#include "app/ui/frame.h"
#include "app/ui/map_view.h"

using orvanta::MapLayer;

namespace {

wxString LayerLabel(const MapLayer *layer) {
  const char *title =
      layer->GetTiledGroup() != nullptr ? layer->GetTiledGroup()->GetTitle() : layer->GetTitle();
  return title != nullptr ? wxString::FromUTF8(title) : wxString();
}

}  // namespace

MyLayerTree::MyLayerTree(MyFrame *parent, wxWindowID id)
    : wxTreeCtrl(reinterpret_cast<wxWindow *>(parent), id, wxDefaultPosition, wxSize(200, 480),
                 wxTR_DEFAULT_STYLE | wxTR_HIDE_ROOT),
      frame_(parent) {
  root_ = AddRoot("WMS Layers");
  Connect(wxEVT_TREE_SEL_CHANGED, wxTreeEventHandler(MyLayerTree::OnSelChanged));
  Connect(wxEVT_TREE_ITEM_ACTIVATED, wxTreeEventHandler(MyLayerTree::OnItemActivated));
}

void MyLayerTree::DeleteLayers() {
  DeleteChildren(root_);
  current_item_ = wxTreeItemId();
}

MapLayer *MyLayerTree::LayerOf(const wxTreeItemId &item) const {
  if (!item.IsOk() || item == root_) return nullptr;
  const auto *data = dynamic_cast<LayerObject *>(GetItemData(item));
  return data != nullptr ? data->GetLayer() : nullptr;
}

void MyLayerTree::AddLayer(MapLayer *layer) {
  wxTreeItemId item = GetChildrenCount(root_, false) > 0 ? InsertItem(root_, 0, LayerLabel(layer))
                                                         : AppendItem(root_, LayerLabel(layer));
  SetItemData(item, new LayerObject(layer));
  if (!layer->IsVisible()) SetItemTextColour(item, wxColour(192, 192, 192));
  if (!HasFlag(wxTR_HIDE_ROOT)) Expand(root_);
}

void MyLayerTree::UpdateCurrentLayer() {
  MyMapView *view = frame_->GetMapView();
  MapLayer *current = nullptr;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId item = GetFirstChild(root_, cookie); item.IsOk(); item = GetNextChild(root_, cookie)) {
    const bool is_current = current_item_.IsOk() && item == current_item_;
    SetItemBold(item, is_current);
    if (is_current) {
      MapLayer *layer = LayerOf(item);
      if (layer != nullptr && layer->IsVisible()) current = layer;
    }
  }
  if (view != nullptr) view->SetCurrentLayer(current);
}

void MyLayerTree::OnSelChanged(wxTreeEvent &event) {
  const wxTreeItemId item = event.GetItem();
  current_item_ = item.IsOk() && item != root_ ? item : wxTreeItemId();
  UpdateCurrentLayer();
}

void MyLayerTree::OnItemActivated(wxTreeEvent &event) {
  MapLayer *layer = LayerOf(event.GetItem());
  if (layer == nullptr) return;
  if (layer->IsVisible()) {
    layer->Hide();
    SetItemTextColour(event.GetItem(), wxColour(192, 192, 192));
  } else {
    layer->Show();
    SetItemTextColour(event.GetItem(), wxColour(0, 0, 0));
  }
  if (MyMapView *view = frame_->GetMapView()) view->RefreshMap();
}
