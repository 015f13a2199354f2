// The left pane: the layers on the map, newest first, under one root. Selecting an item makes
// its layer the current one; activating it shows or hides the layer.
#ifndef ORVANTA_APP_UI_LAYER_TREE_H
#define ORVANTA_APP_UI_LAYER_TREE_H

#include <wx/treectrl.h>
#include <wx/wx.h>

#include "app/core/map_model.h"

class MyFrame;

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
  MyLayerTree(MyFrame *parent, wxWindowID id);
  // A new top item for a layer the map view accepted.
  void AddLayer(orvanta::MapLayer *layer);
  // Deletes every item under the root.
  void DeleteLayers();
  void ClearLayers() { DeleteLayers(); }

  MyFrame *GetFrame() const { return frame_; }

 private:
  void OnSelChanged(wxTreeEvent &event);
  void OnItemActivated(wxTreeEvent &event);
  void UpdateCurrentLayer();
  orvanta::MapLayer *LayerOf(const wxTreeItemId &item) const;

  MyFrame *frame_;
  wxTreeItemId root_;
  wxTreeItemId current_item_;
};

#endif
