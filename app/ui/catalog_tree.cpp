/*
 * Builds the tree by walking the catalogue recursively and reports the chosen item to the dialog
 * through CatalogChoice. Each item carries a CatalogObject holding a layer, a tiled group or, for
 * a tile service's root, neither; OnSelChanged decides from that which call to make. The pointers
 * are borrowed, so the tree has to be flushed before the catalogue behind it is released. Layers
 * create their own root, but tiled groups need AddTileServiceRoot first.
 */
#include "app/ui/catalog_tree.h"

#include <wx/dcmemory.h>


namespace {

// Turns an absent title or name into an empty label, since a null pointer must not be used as
// text.
wxString FromUtf8(const char *text) { return text != nullptr ? wxString::FromUTF8(text) : wxString(); }

// The three item pictures, drawn here: 0 an antenna, 1 a stack of pictures, 2 one picture.
wxBitmap DrawItemImage(int which) {
  wxBitmap bitmap(16, 16);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetPen(*wxBLACK_PEN);
    if (which == 0) {
      dc.DrawLine(8, 4, 8, 15);
      dc.DrawLine(4, 15, 8, 8);
      dc.DrawLine(12, 15, 8, 8);
      dc.SetBrush(*wxRED_BRUSH);
      dc.DrawCircle(8, 4, 3);
    } else {
      const int sheets = which == 1 ? 3 : 1;
      // The rearmost sheet is drawn first so that nearer ones cover it: for three sheets off runs
      // 4, 2, 0, which puts the corners at (5, 1), (3, 3) and (1, 5).
      for (int i = sheets - 1; i >= 0; --i) {
        const int off = i * 2;
        dc.SetBrush(wxBrush(wxColour(200, 225, 255)));
        dc.DrawRectangle(1 + off, 5 - off, 11, 10);
        dc.SetPen(wxPen(wxColour(0, 128, 0)));
        dc.DrawLine(2 + off, 12 - off, 6 + off, 8 - off);
        dc.DrawLine(6 + off, 8 - off, 11 + off, 13 - off);
        dc.SetPen(*wxBLACK_PEN);
      }
    }
    dc.SelectObject(wxNullBitmap);
  }
  // The mask makes the white background transparent. It is built after the inner block because the
  // bitmap must no longer be selected into a drawing context.
  bitmap.SetMask(new wxMask(bitmap, *wxWHITE));
  return bitmap;
}

}  // namespace

MyCatalogTree::MyCatalogTree(wxWindow *parent, CatalogChoice *choice, const wxSize &size, wxWindowID id)
    : wxTreeCtrl(parent, id, wxDefaultPosition, size, wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT, wxDefaultValidator,
                 "treeCtrl"),
      MainDialog(choice) {
  Images = new wxImageList(16, 16, true, 1);
  // The order of adding fixes the indices used below: 1 for an entry with children, 2 for one
  // without.
  for (int i = 0; i < 3; ++i) Images->Add(DrawItemImage(i));
  // SetImageList leaves ownership with the caller, which is why the destructor deletes the list.
  SetImageList(Images);
  Connect(wxID_ANY, wxEVT_TREE_SEL_CHANGED, wxTreeEventHandler(MyCatalogTree::OnSelChanged));
}

MyCatalogTree::~MyCatalogTree() {
  // The control must not paint with the list once it is gone.
  SetImageList(nullptr);
  delete Images;
}

void MyCatalogTree::FlushAll() {
  // This also deletes the CatalogObjects, which the control owns. The two ids are then reset
  // because they would name deleted items, and an invalid Root makes the next AddLayer start a new
  // tree.
  DeleteAllItems();
  Root = wxTreeItemId();
  CurrentItem = wxTreeItemId();
}

void MyCatalogTree::AddLayer(hv2_wms_layer *layer, const wxString &text) {
  // The first layer becomes the root; a later one added through this overload hangs below it.
  if (Root.IsOk()) {
    AddLayer(Root, layer, text);
    return;
  }
  const int image = hv2_has_wms_layer_children(layer) == 1 ? 1 : 2;
  Root = AddRoot(text, image, -1, new CatalogObject(layer));
  AddChildLayers(Root, layer);
}

void MyCatalogTree::AddLayer(wxTreeItemId parent, hv2_wms_layer *layer, const wxString &text) {
  const int image = hv2_has_wms_layer_children(layer) == 1 ? 1 : 2;
  wxTreeItemId item = AppendItem(parent, text, image, -1, new CatalogObject(layer));
  AddChildLayers(item, layer);
}

void MyCatalogTree::AddChildLayers(wxTreeItemId item, hv2_wms_layer *layer) {
  if (!item.IsOk()) return;
  // AddLayer and this method call each other until a layer has no children, so the recursion is as
  // deep as the catalogue's nesting.
  const int count = hv2_get_wms_layer_children_count(layer);
  for (int i = 0; i < count; ++i) {
    hv2_wms_layer *child = hv2_get_wms_layer_child(layer, i);
    AddLayer(item, child, FromUtf8(hv2_get_wms_layer_title(child)));
  }
}

void MyCatalogTree::AddTileServiceRoot(const wxString &text) { Root = AddRoot(text, 1, -1, new CatalogObject()); }

void MyCatalogTree::AddTiledGroup(hv2_wms_tiled_group *group, const wxString &text) {
  // Without a root the group is dropped silently.
  if (!Root.IsOk()) return;
  AddTiledGroup(Root, group, text);
}

void MyCatalogTree::AddTiledGroup(wxTreeItemId parent, hv2_wms_tiled_group *group, const wxString &text) {
  const int image = hv2_has_wms_tiled_group_children(group) == 1 ? 1 : 2;
  wxTreeItemId item = AppendItem(parent, text, image, -1, new CatalogObject(group));
  AddChildTiledGroups(item, group);
}

void MyCatalogTree::AddChildTiledGroups(wxTreeItemId item, hv2_wms_tiled_group *group) {
  if (!item.IsOk()) return;
  const int count = hv2_get_wms_tiled_group_children_count(group);
  for (int i = 0; i < count; ++i) {
    hv2_wms_tiled_group *child = hv2_get_wms_tiled_group_child(group, i);
    AddTiledGroup(item, child, FromUtf8(hv2_get_wms_tiled_group_name(child)));
  }
}

void MyCatalogTree::SelectRootLayer() {
  if (!Root.IsOk()) return;
  CurrentItem = Root;
  SetItemBold(Root, true);
  SelectItem(Root);
  HighlightCurrent();
  auto *object = dynamic_cast<CatalogObject *>(GetItemData(Root));
  // Tells the dialog directly, so it hears of the choice even if the root was already selected and
  // no change event comes. For a tile service's root the layer passed is null.
  MainDialog->SelectLayer(object != nullptr ? object->GetLayer() : nullptr);
}

void MyCatalogTree::OnSelChanged(wxTreeEvent &event) {
  CurrentItem = event.GetItem();
  // An event without a valid item leaves the dialog's choice as it was.
  if (!CurrentItem.IsOk()) return;
  HighlightCurrent();
  auto *object = dynamic_cast<CatalogObject *>(GetItemData(CurrentItem));
  if (object != nullptr && object->GetLayer() != nullptr)
    MainDialog->SelectLayer(object->GetLayer());
  else if (object != nullptr && object->GetTiledGroup() != nullptr)
    MainDialog->SelectTiledGroup(object->GetTiledGroup());
  else
    MainDialog->ClearSelection();
}

void MyCatalogTree::HighlightCurrent() {
  if (!Root.IsOk()) return;
  wxTreeItemIdValue cookie;
  // Only direct children of the root are visited: choosing a deeper item makes them all plain, and
  // the root keeps the bold set by SelectRootLayer.
  for (wxTreeItemId child = GetFirstChild(Root, cookie); child.IsOk(); child = GetNextChild(Root, cookie))
    SetItemBold(child, child == CurrentItem);
}
