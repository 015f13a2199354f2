// The left pane: the layers on the map, newest first, under one root. Its order is the
// drawing order read from the top. Selecting an item makes its layer the current one;
// activating it shows or hides the layer; the context menus show, hide and remove layers and
// choose the map CRS; dragging an item reorders the layers.
#ifndef ORVANTA_APP_UI_LAYER_TREE_H
#define ORVANTA_APP_UI_LAYER_TREE_H

#include <wx/imaglist.h>
#include <wx/treectrl.h>
#include <wx/wx.h>

#include "app/core/frame_services.h"
#include "app/core/map_model.h"

class MyMapView;

enum {
  ID_TREE_MAP_CRS = 12,
  ID_TREE_REMOVE_ALL = 13,
  ID_TREE_SHOW_ALL = 14,
  ID_TREE_HIDE_ALL = 15,
  ID_TREE_SHOW_HIDE = 16,
  ID_TREE_REMOVE = 17,
  ID_TREE_METADATA = 18,
  ID_TREE_CONFIGURE = 19,
};

// Ties a tree item to its layer; the map view owns the layer.
class LayerObject : public wxTreeItemData {
 public:
  explicit LayerObject(orvanta::MapLayer *layer) : layer_(layer) {}
  orvanta::MapLayer *GetLayer() const { return layer_; }

 private:
  orvanta::MapLayer *layer_;
};

class MyLayerTree : public wxTreeCtrl {
 public:
  // `frame` is the main window (the parent of the tree's dialogs too); `services` is what the
  // tree needs of it. The map view the tree edits is given once it exists (SetMapView).
  MyLayerTree(wxWindow *frame, orvanta::FrameServices *services, wxWindowID id);
  void SetMapView(MyMapView *view) { view_ = view; }
  ~MyLayerTree() override;
  // A new top item for a layer the map view accepted.
  void AddLayer(orvanta::MapLayer *layer);
  // Marks the layers whose last GetMap failed (a warning picture, red text; the reason in the
  // item's tool tip) and clears the mark of the others.
  void ShowLayerFailures();
  // The tool tip of a failed layer's item: the reason; empty for any other item.
  wxString FailureText(const wxTreeItemId &item) const;
  // The tip of a layer item: its whole title, its name and why its images failed, if they did.
  wxString ItemTip(const wxTreeItemId &item) const;
  // Deletes every item under the root.
  void DeleteLayers();
  wxTreeItemId GetRootId() const { return root_; }
  orvanta::MapLayer *LayerOf(const wxTreeItemId &item) const;

  // The commands of the two context menus, also reachable without a menu.
  void ToggleVisibility(const wxTreeItemId &item);
  void ShowAll(bool show);
  void RemoveAll();
  void RemoveCurrent();
  void ChooseMapCrs();
  void ConfigureCurrent();
  void DescribeCurrent();
  // Moves a layer item as a drop on `target` does, then restacks the map.
  void MoveItem(const wxTreeItemId &item, const wxTreeItemId &target);
  void SelectLayerItem(const wxTreeItemId &item);
  // The entries of the context menu: the tree menu without a layer, else the layer's menu.
  void FillContextMenu(wxMenu &menu, const orvanta::MapLayer *layer) const;

 private:
  void OnSelChanged(wxTreeEvent &event);
  void OnItemActivated(wxTreeEvent &event);
  void OnRightClick(wxTreeEvent &event);
  void OnBeginDrag(wxTreeEvent &event);
  void OnEndDrag(wxTreeEvent &event);
  void OnToolTip(wxTreeEvent &event);
  void OnPointerMotion(wxMouseEvent &event);
  wxString tip_;  // the tip shown now
  // The map model's reason why the layer's last refresh gave it no image; empty when none.
  const std::string &FailureOf(const orvanta::MapLayer *layer) const;
  void OnMapCrs(wxCommandEvent &) { ChooseMapCrs(); }
  void OnRemoveAll(wxCommandEvent &) { RemoveAll(); }
  void OnShowAll(wxCommandEvent &) { ShowAll(true); }
  void OnHideAll(wxCommandEvent &) { ShowAll(false); }
  void OnShowHide(wxCommandEvent &) { ToggleVisibility(current_item_); }
  void OnRemove(wxCommandEvent &) { RemoveCurrent(); }
  void OnConfigure(wxCommandEvent &) { ConfigureCurrent(); }
  void OnMetadata(wxCommandEvent &) { DescribeCurrent(); }
  void UpdateCurrentLayer();
  void Paint(const wxTreeItemId &item, bool visible);
  // False (with a warning) while a worker reads the layers.
  bool LayersUnlocked();
  void RefreshMap();

  wxWindow *frame_;
  orvanta::FrameServices *services_;
  MyMapView *view_ = nullptr;
  wxImageList *images_ = nullptr;
  wxTreeItemId root_;
  wxTreeItemId current_item_;
  wxTreeItemId dragged_item_;
};

#endif
