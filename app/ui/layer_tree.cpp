#include "app/ui/layer_tree.h"

MyLayerTree::MyLayerTree(MyFrame *parent, wxWindowID id)
    : wxTreeCtrl(reinterpret_cast<wxWindow *>(parent), id, wxDefaultPosition, wxSize(200, 480),
                 wxTR_DEFAULT_STYLE | wxTR_HIDE_ROOT),
      frame_(parent) {
  root_ = AddRoot("WMS Layers");
}

void MyLayerTree::DeleteLayers() { DeleteChildren(root_); }
