/*
 * Shows the map's layers as items under one root of a tree control and turns clicks, drags and
 * menu entries into changes of those layers. Each layer item carries a LayerObject with a pointer
 * to its layer; LayerOf leads back from item to layer, and its null for the root is the guard the
 * commands rely on. The menu commands for a single layer act on current_item_, which
 * UpdateCurrentLayer also passes on to the map view. Removing, reordering and configuring layers
 * and choosing the map CRS ask LayersUnlocked first, because a worker may be reading them. A
 * change of the layers ends in a map refresh, and failures found by a refresh come back through
 * ShowLayerFailures.
 */
#include "app/ui/layer_tree.h"

#include <string>
#include <vector>

#include "app/core/map_stack.h"
#include "app/ui/crs_dialog.h"
#include "app/ui/icons.h"
#include "app/ui/layer_dialog.h"
#include "app/ui/layer_info_dialog.h"
#include "app/ui/map_view.h"

using orvanta::MapLayer;

namespace {

// A tiled group's title takes the place of the layer's own. A layer with a null title gets an
// empty label.
wxString LayerLabel(const MapLayer *layer) {
  const char *title = layer->GetTiledGroup() != nullptr ? layer->GetTiledGroup()->GetTitle() : layer->GetTitle();
  return title != nullptr ? wxString::FromUTF8(title) : wxString();
}

// The tree's pictures: 0 the root (a stack of sheets), 1 a visible layer (an open eye), 2 a
// hidden layer (a greyed sheet), 3 a visible layer whose last GetMap failed (a warning sign).
constexpr int kFailedPicture = 3;

wxBitmap TreePicture(int which) {
  wxBitmap bitmap(16, 16, 24);
  {
    // The inner block ends the drawing context before the mask is made: a bitmap still selected
    // into a memory DC must not be used elsewhere.
    wxMemoryDC dc(bitmap);
    // Magenta is the key colour for transparency, so no picture may draw with it.
    dc.SetBackground(wxBrush(wxColour(255, 0, 255)));
    dc.Clear();
    if (which == 0) {
      // Three overlapping sheets, each lighter, further right and higher than the one before:
      // their corners are at (1, 7), (3, 4) and (5, 1).
      for (int i = 0; i < 3; ++i) {
        dc.SetPen(wxPen(wxColour(40, 40, 120)));
        dc.SetBrush(wxBrush(wxColour(120 + 40 * i, 160 + 30 * i, 230)));
        dc.DrawRectangle(1 + 2 * i, 7 - 3 * i, 12, 7);
      }
    } else if (which == 1) {
      dc.SetPen(wxPen(wxColour(0, 80, 0)));
      dc.SetBrush(wxBrush(wxColour(90, 200, 90)));
      dc.DrawEllipse(1, 4, 14, 8);
      dc.SetBrush(wxBrush(wxColour(0, 60, 0)));
      dc.DrawCircle(8, 8, 2);
    } else if (which == kFailedPicture) {
      const wxPoint sign[] = {wxPoint(8, 1), wxPoint(15, 14), wxPoint(1, 14)};
      dc.SetPen(wxPen(wxColour(120, 0, 0)));
      dc.SetBrush(wxBrush(wxColour(220, 40, 30)));
      dc.DrawPolygon(3, sign);
      dc.SetPen(wxPen(wxColour(255, 255, 255), 2));
      dc.DrawLine(8, 5, 8, 10);
      dc.DrawPoint(8, 12);
    } else {
      dc.SetPen(wxPen(wxColour(128, 128, 128)));
      dc.SetBrush(wxBrush(wxColour(210, 210, 210)));
      dc.DrawRectangle(2, 3, 12, 10);
      dc.DrawLine(2, 3, 14, 13);
    }
  }
  // Pixels left in the key colour become transparent. The bitmap owns the mask from here on.
  bitmap.SetMask(new wxMask(bitmap, wxColour(255, 0, 255)));
  return bitmap;
}

constexpr const char *kCaption = "Orvanta";

}  // namespace

MyLayerTree::MyLayerTree(wxWindow *frame, orvanta::FrameServices *services, wxWindowID id)
    : wxTreeCtrl(frame, id, wxDefaultPosition, wxSize(200, 480), wxTR_DEFAULT_STYLE, wxDefaultValidator, "treeCtrl"),
      frame_(frame),
      services_(services) {
  images_ = new wxImageList(16, 16, true);
  // An image's position in the list is the number the items refer to, so the pictures must be
  // added in order from 0 to kFailedPicture.
  for (int i = 0; i <= kFailedPicture; ++i) images_->Add(TreePicture(i));
  // SetImageList, unlike AssignImageList, leaves the list with the caller, so the destructor has
  // to delete it.
  SetImageList(images_);
  root_ = AddRoot("WMS Layers", 0);
  Connect(wxEVT_TREE_SEL_CHANGED, wxTreeEventHandler(MyLayerTree::OnSelChanged));
  Connect(wxEVT_TREE_ITEM_ACTIVATED, wxTreeEventHandler(MyLayerTree::OnItemActivated));
  Connect(wxEVT_TREE_ITEM_RIGHT_CLICK, wxTreeEventHandler(MyLayerTree::OnRightClick));
  Connect(ID_TREE_MAP_CRS, wxEVT_MENU, wxCommandEventHandler(MyLayerTree::OnMapCrs));
  Connect(ID_TREE_REMOVE_ALL, wxEVT_MENU, wxCommandEventHandler(MyLayerTree::OnRemoveAll));
  Connect(ID_TREE_SHOW_ALL, wxEVT_MENU, wxCommandEventHandler(MyLayerTree::OnShowAll));
  Connect(ID_TREE_HIDE_ALL, wxEVT_MENU, wxCommandEventHandler(MyLayerTree::OnHideAll));
  Connect(ID_TREE_SHOW_HIDE, wxEVT_MENU, wxCommandEventHandler(MyLayerTree::OnShowHide));
  Connect(ID_TREE_REMOVE, wxEVT_MENU, wxCommandEventHandler(MyLayerTree::OnRemove));
  Connect(ID_TREE_CONFIGURE, wxEVT_MENU, wxCommandEventHandler(MyLayerTree::OnConfigure));
  Connect(ID_TREE_METADATA, wxEVT_MENU, wxCommandEventHandler(MyLayerTree::OnMetadata));
  Connect(wxEVT_TREE_BEGIN_DRAG, wxTreeEventHandler(MyLayerTree::OnBeginDrag));
  Connect(wxEVT_TREE_BEGIN_RDRAG, wxTreeEventHandler(MyLayerTree::OnBeginDrag));
  Connect(wxEVT_TREE_END_DRAG, wxTreeEventHandler(MyLayerTree::OnEndDrag));
  Connect(wxEVT_TREE_ITEM_GETTOOLTIP, wxTreeEventHandler(MyLayerTree::OnToolTip));
  // The toolkit's tree gives no tip of its own under GTK: the item under the pointer says it.
  Bind(wxEVT_MOTION, &MyLayerTree::OnPointerMotion, this);
}

MyLayerTree::~MyLayerTree() {
  // The control lets go of the list first, so that the base class's destructor, which runs later,
  // finds no pointer to deleted images.
  SetImageList(nullptr);
  delete images_;
}

// Deletes the items and their LayerObjects but not the layers. The two remembered items are reset
// after the deletion, since they may name deleted items and a selection event during it could set
// current_item_ again.
void MyLayerTree::DeleteLayers() {
  DeleteChildren(root_);
  current_item_ = wxTreeItemId();
  dragged_item_ = wxTreeItemId();
}

MapLayer *MyLayerTree::LayerOf(const wxTreeItemId &item) const {
  if (!item.IsOk() || item == root_) return nullptr;
  const auto *data = dynamic_cast<LayerObject *>(GetItemData(item));
  return data != nullptr ? data->GetLayer() : nullptr;
}

void MyLayerTree::Paint(const wxTreeItemId &item, bool visible) {
  const MapLayer *layer = LayerOf(item);
  // Only a visible layer is marked as failed: a hidden one with an error keeps picture 2 and grey
  // text, while a visible one with the same error gets picture 3 and dark red.
  const bool failed = visible && layer != nullptr && !FailureOf(layer).empty();
  // Each setter repaints the row: a row whose look stays as it is (most rows, each refresh) is
  // left alone.
  const int picture = failed ? kFailedPicture : visible ? 1 : 2;
  const wxColour colour = failed ? wxColour(160, 0, 0) : visible ? wxColour(0, 0, 0) : wxColour(192, 192, 192);
  if (GetItemImage(item) != picture) SetItemImage(item, picture);
  if (GetItemTextColour(item) != colour) SetItemTextColour(item, colour);
}

const std::string &MyLayerTree::FailureOf(const MapLayer *layer) const {
  // The function returns a reference, so the empty answer needs a string that outlives the call.
  static const std::string none;
  const orvanta::MapStack *model = services_->GetMapModel();
  return model != nullptr ? model->GetLayerError(layer) : none;
}

wxString MyLayerTree::FailureText(const wxTreeItemId &item) const {
  const MapLayer *layer = LayerOf(item);
  if (layer == nullptr || FailureOf(layer).empty()) return wxString();
  return "No image for this layer: " + wxString::FromUTF8(FailureOf(layer).c_str());
}

void MyLayerTree::ShowLayerFailures() {
  wxTreeItemIdValue cookie;
  for (wxTreeItemId item = GetFirstChild(root_, cookie); item.IsOk(); item = GetNextChild(root_, cookie)) {
    const MapLayer *layer = LayerOf(item);
    if (layer != nullptr) Paint(item, layer->IsVisible());
  }
}

void MyLayerTree::OnToolTip(wxTreeEvent &event) {
  // The tree sets the tip this gives after the pointer handler below: both give the same text.
  const wxString text = ItemTip(event.GetItem());
  if (!text.IsEmpty())
    event.SetToolTip(text);
  else
    event.Veto();
}

// Gives, for example, "Rivers (hydro)", with the failure text on a second line if there is one.
// The root and items without a layer give an empty tip.
wxString MyLayerTree::ItemTip(const wxTreeItemId &item) const {
  const MapLayer *layer = LayerOf(item);
  if (layer == nullptr) return wxString();
  // The whole title (a narrow pane cuts it) and the name, which tells apart layers of like titles.
  const char *name = layer->GetTiledGroup() != nullptr ? layer->GetTiledGroup()->GetName() : layer->GetName();
  wxString tip = LayerLabel(layer);
  if (name != nullptr && *name != '\0') tip += " (" + wxString::FromUTF8(name) + ")";
  const wxString failure = FailureText(item);
  if (!failure.IsEmpty()) tip += "\n" + failure;
  return tip;
}

void MyLayerTree::OnPointerMotion(wxMouseEvent &event) {
  // Lets the tree go on to handle the motion itself, which its own mouse handling needs.
  event.Skip();
  int flags = 0;
  const wxTreeItemId item = HitTest(event.GetPosition(), flags);
  // HitTest can also name an item when the pointer is beside it in the same row; the flag limits
  // the tip to the item's picture and label.
  const wxString tip = item.IsOk() && (flags & wxTREE_HITTEST_ONITEM) != 0 ? ItemTip(item) : wxString();
  // Motion events come in quick succession; setting the tip only when its text changes keeps it
  // from being restarted at each one.
  if (tip == tip_) return;
  tip_ = tip;
  if (tip.IsEmpty())
    UnsetToolTip();
  else
    SetToolTip(tip);
}

void MyLayerTree::AddLayer(MapLayer *layer) {
  // Position 0 puts the new layer above the others. The item starts with the picture of a visible
  // layer, and Paint corrects it below for a hidden one.
  wxTreeItemId item = GetChildrenCount(root_, false) > 0 ? InsertItem(root_, 0, LayerLabel(layer), 1)
                                                         : AppendItem(root_, LayerLabel(layer), 1);
  SetItemData(item, new LayerObject(layer));
  if (!layer->IsVisible()) Paint(item, false);
  Expand(root_);
}

void MyLayerTree::RefreshMap() { services_->RequestMapRefresh(); }

// Shows the warning itself, so callers simply return on false.
bool MyLayerTree::LayersUnlocked() {
  MyMapView *view = view_;
  if (view == nullptr || view->CanChangeLayers()) return true;
  wxMessageBox("WARNING: the map is being drawn; please wait until it is complete", kCaption, wxOK | wxICON_EXCLAMATION,
               this);
  return false;
}

// Visits each item, not just the current one, so that the former current item loses its bold text.
// A hidden layer can be the current item and stay bold, but the map view is then given null as its
// current layer.
void MyLayerTree::UpdateCurrentLayer() {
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
  if (MyMapView *view = view_) view->SetCurrentLayer(current);
}

void MyLayerTree::SelectLayerItem(const wxTreeItemId &item) {
  // The root and an invalid item both mean that no layer is current.
  current_item_ = item.IsOk() && item != root_ ? item : wxTreeItemId();
  UpdateCurrentLayer();
}

void MyLayerTree::OnSelChanged(wxTreeEvent &event) { SelectLayerItem(event.GetItem()); }

void MyLayerTree::ToggleVisibility(const wxTreeItemId &item) {
  MapLayer *layer = LayerOf(item);
  if (layer == nullptr) return;
  if (layer->IsVisible())
    layer->Hide();
  else
    layer->Show();
  Paint(item, layer->IsVisible());
  RefreshMap();
}

void MyLayerTree::OnItemActivated(wxTreeEvent &event) { ToggleVisibility(event.GetItem()); }

void MyLayerTree::ShowAll(bool show) {
  wxBeginBusyCursor();
  // This hides the tree window, not a layer: the rows change out of sight and are shown again
  // together.
  Hide();
  wxTreeItemIdValue cookie;
  for (wxTreeItemId item = GetFirstChild(root_, cookie); item.IsOk(); item = GetNextChild(root_, cookie)) {
    MapLayer *layer = LayerOf(item);
    if (layer == nullptr) continue;
    if (show)
      layer->Show();
    else
      layer->Hide();
    Paint(item, show);
  }
  Show();
  wxEndBusyCursor();
  RefreshMap();
}

void MyLayerTree::RemoveAll() {
  if (!LayersUnlocked()) return;
  MyMapView *view = view_;
  wxBeginBusyCursor();
  Hide();
  // The layers are collected before DeleteLayers, because the LayerObjects that lead to them go
  // with the items. The items go before the layers, so no row is left pointing at a removed layer.
  std::vector<MapLayer *> layers;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId item = GetFirstChild(root_, cookie); item.IsOk(); item = GetNextChild(root_, cookie))
    if (MapLayer *layer = LayerOf(item)) layers.push_back(layer);
  DeleteLayers();
  for (MapLayer *layer : layers) view->RemoveLayer(layer);
  Show();
  wxEndBusyCursor();
  RefreshMap();
}

void MyLayerTree::RemoveCurrent() {
  MapLayer *layer = LayerOf(current_item_);
  if (layer == nullptr || !LayersUnlocked()) return;
  // A copy is deleted, and current_item_ is cleared both before and after: deleting the selected
  // item can make the tree select another, and OnSelChanged would then make that one current.
  const wxTreeItemId item = current_item_;
  current_item_ = wxTreeItemId();
  Delete(item);
  current_item_ = wxTreeItemId();
  view_->RemoveLayer(layer);
  RefreshMap();
  services_->UpdateTools();
}

void MyLayerTree::ChooseMapCrs() {
  if (!LayersUnlocked()) return;
  WmsMapCrsDialog dialog;
  if (!dialog.Create(frame_, services_)) return;
  const int answer = dialog.ShowModal();
  const wxString crs = dialog.GetCrs();
  if (answer != wxID_OK || crs.IsEmpty()) return;
  // SetMapCrs refreshes the map itself. The converted text lives until the end of this statement,
  // long enough for the call.
  view_->SetMapCrs(crs.ToUTF8().data());
}

void MyLayerTree::ConfigureCurrent() {
  MapLayer *layer = LayerOf(current_item_);
  // A tiled group cannot be configured, which is why FillContextMenu leaves out that entry for it.
  if (layer == nullptr || layer->GetTiledGroup() != nullptr || !LayersUnlocked()) return;
  WmsLayerDialog dialog;
  if (!dialog.Create(frame_, services_, layer)) return;
  if (dialog.ShowModal() == wxID_OK) {
    // Compared before Reconfigure, while the layer still has its old request box.
    const bool box_changed = dialog.GetMinX() != layer->GetMinX() || dialog.GetMaxX() != layer->GetMaxX() ||
                             dialog.GetMinY() != layer->GetMinY() || dialog.GetMaxY() != layer->GetMaxY();
    orvanta::MapLayerRequest request;
    CopyLayerOptions(dialog, request);
    layer->Reconfigure(std::move(request));
    MyMapView *view = view_;
    // The view goes back to the full extent only for a new box; a change of style or format alone
    // keeps the place and zoom. It must follow Reconfigure, so that the extent is worked out from
    // the new box.
    if (box_changed) view->SetFullExtent();
    view->BuildMapCrsList();
    view->RefreshMap();
  }
}

void MyLayerTree::DescribeCurrent() {
  MapLayer *layer = LayerOf(current_item_);
  if (layer == nullptr) return;
  WmsInfoDialog dialog;
  if (dialog.Create(frame_, layer)) dialog.ShowModal();
}

void MyLayerTree::FillContextMenu(wxMenu &menu, const MapLayer *layer) const {
  const auto add = [&menu](int id, const char *label, const wxBitmap &picture) {
    auto *entry = new wxMenuItem(&menu, id, label);
    // The picture is set before the entry is appended, since wxWidgets does not promise that a
    // later one shows. After Append the menu owns the entry.
    entry->SetBitmap(picture);
    menu.Append(entry);
  };
  const wxBitmap visible = images_->GetBitmap(1), hidden = images_->GetBitmap(2);
  if (layer == nullptr) {
    add(ID_TREE_HIDE_ALL, "Hide All", hidden);
    add(ID_TREE_SHOW_ALL, "Show All", visible);
    add(ID_TREE_REMOVE_ALL, "Remove All", MakeLayerMenuBitmap(PICTURE_REMOVE));
    add(ID_TREE_MAP_CRS, "Map Reference System [CRS]", MakeLayerMenuBitmap(PICTURE_REFERENCE_SYSTEM));
    return;
  }
  if (layer->IsVisible())
    add(ID_TREE_SHOW_HIDE, "Hide", hidden);
  else
    add(ID_TREE_SHOW_HIDE, "Show", visible);
  if (layer->GetTiledGroup() == nullptr) add(ID_TREE_CONFIGURE, "Configure", MakeLayerMenuBitmap(PICTURE_CONFIGURE));
  add(ID_TREE_METADATA, "WMS Metadata", MakeLayerMenuBitmap(PICTURE_METADATA));
  add(ID_TREE_REMOVE, "Remove", MakeLayerMenuBitmap(PICTURE_REMOVE));
  menu.AppendSeparator();
  add(ID_TREE_MAP_CRS, "Map Reference System [CRS]", MakeLayerMenuBitmap(PICTURE_REFERENCE_SYSTEM));
}

void MyLayerTree::OnRightClick(wxTreeEvent &event) {
  const wxTreeItemId item = event.GetItem();
  // Selecting an item that is already selected need not send a selection event, so current_item_
  // is also set directly below.
  if (item.IsOk()) SelectItem(item);
  MapLayer *layer = LayerOf(item);
  wxMenu menu;
  if (layer == nullptr) {
    current_item_ = wxTreeItemId();
    UpdateCurrentLayer();
  } else {
    current_item_ = item;
    UpdateCurrentLayer();
    menu.SetTitle(LayerLabel(layer));
  }
  FillContextMenu(menu, layer);
  // PopupMenu returns only once the menu is closed, so the menu can be a local variable. The
  // chosen command reaches the handlers connected in the constructor.
  PopupMenu(&menu, event.GetPoint());
}

void MyLayerTree::OnBeginDrag(wxTreeEvent &event) {
  dragged_item_ = event.GetItem();
  if (LayerOf(dragged_item_) != nullptr) {
    // A tree drag is refused unless its handler allows it, so the root cannot be dragged.
    event.Allow();
    return;
  }
  dragged_item_ = wxTreeItemId();
}

void MyLayerTree::OnEndDrag(wxTreeEvent &event) {
  const wxTreeItemId dragged = dragged_item_;
  // Cleared before the early return, so no drag leaves an old item behind.
  dragged_item_ = wxTreeItemId();
  // A drop outside any item leaves the order as it was.
  if (!event.GetItem().IsOk()) return;
  MoveItem(dragged, event.GetItem());
}

// The tree has no move operation, so a new item is made and the old one deleted. A drop on the
// root puts the layer at the top, a drop on another item right after that item. With A, B, C from
// the top, dragging A onto B gives B, A, C; A onto C gives B, C, A; C onto the root gives C, A, B.
void MyLayerTree::MoveItem(const wxTreeItemId &item, const wxTreeItemId &target) {
  MapLayer *layer = LayerOf(item);
  if (layer == nullptr || !target.IsOk() || target == item || !LayersUnlocked()) return;
  const wxString label = LayerLabel(layer);
  // The failure mark is not carried over to the new item; ShowLayerFailures sets it again if the
  // layer still has an error.
  const int picture = layer->IsVisible() ? 1 : 2;
  wxTreeItemId moved;
  if (target == root_)
    moved = InsertItem(root_, 0, label, picture);
  else if (target == GetLastChild(root_))
    moved = AppendItem(root_, label, picture);
  else
    moved = InsertItem(root_, target, label, picture);
  // The new item needs its own LayerObject, because the old one is deleted with its item.
  SetItemData(moved, new LayerObject(layer));
  if (!layer->IsVisible()) SetItemTextColour(moved, wxColour(192, 192, 192));
  // Noted before Delete, which can change current_item_ through a selection event.
  const bool was_current = current_item_ == item;
  Delete(item);
  if (was_current) current_item_ = moved;
  MyMapView *view = view_;
  // The tree's order is now the right one: the view's list is emptied and filled again from the
  // top item down.
  view->ClearLayerList();
  wxTreeItemIdValue cookie;
  for (wxTreeItemId child = GetFirstChild(root_, cookie); child.IsOk(); child = GetNextChild(root_, cookie))
    if (MapLayer *l = LayerOf(child)) view->AppendLayer(l);
  view->BuildMapCrsList();
  RefreshMap();
}
