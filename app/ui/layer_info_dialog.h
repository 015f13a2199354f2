// "WMS Layer Infos": the metadata page of one layer on the map, built once from the viewer's
// descriptors when the dialog is created.
#ifndef ORVANTA_APP_UI_LAYER_INFO_DIALOG_H
#define ORVANTA_APP_UI_LAYER_INFO_DIALOG_H

#include <wx/html/htmlwin.h>
#include <wx/wx.h>

#include "app/core/map_model.h"

class MyFrame;

class WmsInfoDialog : public wxDialog {
 public:
  WmsInfoDialog() = default;
  bool Create(MyFrame *parent, orvanta::MapLayer *layer);

 private:
  void CreateControls();
  void OnSize(wxSizeEvent &event);

  MyFrame *MainFrame = nullptr;
  orvanta::MapLayer *Layer = nullptr;
  wxHtmlWindow *HtmlWindow = nullptr;
};

#endif
