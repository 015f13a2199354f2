// Statistics of the WMS image cache, its reset and its maximum size.
#ifndef ORVANTA_APP_UI_CACHE_DIALOG_H
#define ORVANTA_APP_UI_CACHE_DIALOG_H

#include <wx/wx.h>

#include "halvane/wms/wms.h"

class WmsCacheDialog : public wxDialog {
 public:
  WmsCacheDialog() = default;
  ~WmsCacheDialog() override = default;
  bool Create(wxWindow *parent, hv2_wms_cache *cache);

 private:
  void CreateControls();
  void ShowFigures();
  void OnReset(wxCommandEvent &event);
  void OnOk(wxCommandEvent &event);

  hv2_wms_cache *cache_ = nullptr;
};

#endif
