// The left pane: the layers on the map, newest first, under one root.
#ifndef ORVANTA_APP_UI_LAYER_TREE_H
#define ORVANTA_APP_UI_LAYER_TREE_H

#include <wx/treectrl.h>
#include <wx/wx.h>

class MyFrame;

class MyLayerTree : public wxTreeCtrl {
 public:
  MyLayerTree(MyFrame *parent, wxWindowID id);
  // Deletes every item under the root.
  void DeleteLayers();

 MyFrame *GetFrame() const { return frame_; }

 private:
  MyFrame *frame_;
  wxTreeItemId root_;
};

#endif
