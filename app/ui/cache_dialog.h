// Statistics of the WMS image cache, its reset and its maximum size.
#ifndef ORVANTA_APP_UI_CACHE_DIALOG_H
#define ORVANTA_APP_UI_CACHE_DIALOG_H

#include <wx/wx.h>

#include "halvane/wms/wms.h"

// The ids of the dialog's controls (the window tests find the controls by them too).
namespace cache_dialog_ids {
enum {
  ID_CACHE_ITEMS = 10024,
  ID_CACHE_FLUSHED = 10025,
  ID_CACHE_HITS = 10026,
  ID_CACHE_MISSES = 10027,
  ID_CACHE_SIZE = 10028,
  ID_CACHE_DOWNLOAD = 10029,
  ID_CACHE_MAX_SIZE = 10030,
  ID_CACHE_RESET = 10031,
  ID_CACHE_DECODED = 10032,
};
}  // namespace cache_dialog_ids

class WmsCacheDialog : public wxDialog {
 public:
  WmsCacheDialog() = default;
  ~WmsCacheDialog() override = default;
  bool Create(wxWindow *parent, hv2_wms_cache *cache);

 private:
  void CreateControls(wxBoxSizer *top);
  void ShowFigures();
  void OnReset(wxCommandEvent &event);
  void OnOk(wxCommandEvent &event);

  hv2_wms_cache *cache_ = nullptr;
};

#endif
