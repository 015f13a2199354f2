// The tree of a loaded catalogue inside the datasource dialog: the layer hierarchy of a
// plain WMS, or the tiled groups of a tile service. Items point into the dialog's catalogue
// and never own any of it.
#ifndef ORVANTA_APP_UI_CATALOG_TREE_H
#define ORVANTA_APP_UI_CATALOG_TREE_H

#include <wx/imaglist.h>
#include <wx/treectrl.h>
#include <wx/wx.h>

#include "halvane/wms/wms.h"

class WmsDialog;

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
  MyCatalogTree(WmsDialog *parent, const wxSize &size, wxWindowID id = wxID_ANY);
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

  WmsDialog *MainDialog;
  wxTreeItemId Root;
  wxImageList *Images;
  wxTreeItemId CurrentItem;
};

#endif
