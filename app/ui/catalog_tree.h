// The tree of a loaded catalogue inside the datasource dialog: the layer hierarchy of a
// plain WMS, or the tiled groups of a tile service. Items point into the dialog's catalogue
// and never own any of it.
#ifndef ORVANTA_APP_UI_CATALOG_TREE_H
#define ORVANTA_APP_UI_CATALOG_TREE_H

#include <wx/imaglist.h>
#include <wx/treectrl.h>
#include <wx/wx.h>

#include "halvane/wms/wms.h"

// What the tree tells the dialog it sits in when the chosen item changes (the datasource
// dialog answers); the tree needs nothing else of it.
class CatalogChoice {
 public:
  virtual void SelectLayer(hv2_wms_layer *layer) = 0;
  virtual void SelectTiledGroup(hv2_wms_tiled_group *group) = 0;
  virtual void ClearSelection() = 0;

 protected:
  ~CatalogChoice() = default;
};

class CatalogObject : public wxTreeItemData {
 public:
  CatalogObject() = default;
  explicit CatalogObject(hv2_wms_layer *layer) : Layer(layer) {}
  explicit CatalogObject(hv2_wms_tiled_group *group) : TiledGroup(group) {}
  hv2_wms_layer *GetLayer() const { return Layer; }
  hv2_wms_tiled_group *GetTiledGroup() const { return TiledGroup; }

 private:
  hv2_wms_layer *Layer = nullptr;
  hv2_wms_tiled_group *TiledGroup = nullptr;
};

class MyCatalogTree : public wxTreeCtrl {
 public:
  // `parent` is the dialog window; `choice` hears of every change of the chosen item.
  MyCatalogTree(wxWindow *parent, CatalogChoice *choice, const wxSize &size, wxWindowID id = wxID_ANY);
  ~MyCatalogTree() override;

  void FlushAll();
  void AddLayer(hv2_wms_layer *layer, const wxString &text);
  void AddLayer(wxTreeItemId parent, hv2_wms_layer *layer, const wxString &text);
  void AddChildLayers(wxTreeItemId item, hv2_wms_layer *layer);
  void AddTileServiceRoot(const wxString &text);
  void AddTiledGroup(hv2_wms_tiled_group *group, const wxString &text);
  void AddTiledGroup(wxTreeItemId parent, hv2_wms_tiled_group *group, const wxString &text);
  void AddChildTiledGroups(wxTreeItemId item, hv2_wms_tiled_group *group);
  void SelectRootLayer();

 private:
  void OnSelChanged(wxTreeEvent &event);
  void HighlightCurrent();

  CatalogChoice *MainDialog;
  wxTreeItemId Root;
  wxImageList *Images;
  wxTreeItemId CurrentItem;
};

#endif
