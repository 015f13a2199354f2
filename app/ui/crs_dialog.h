// Chooses the map's reference system among those that every layer on the map supports.
#ifndef ORVANTA_APP_UI_CRS_DIALOG_H
#define ORVANTA_APP_UI_CRS_DIALOG_H

#include <wx/wx.h>

#include "app/core/frame_services.h"
#include "app/core/map_model.h"

// The ids of the dialog's controls (the window tests find the controls by them too).
namespace crs_dialog_ids {
enum { ID_MAP_CRS_COMBO = 10010 };
}  // namespace crs_dialog_ids

class WmsMapCrsDialog : public wxDialog {
 public:
  WmsMapCrsDialog() = default;
  // The list, when open, closes before the dialog goes.
  ~WmsMapCrsDialog() override;
  // Offers the map's shared CRS list with the map's CRS chosen.
  bool Create(wxWindow *parent, const orvanta::FrameServices *services);
  // The same over an explicit list (first entry, linked by GetNext) and current CRS. The list
  // is shown by authority and code; a code can be typed, and Enter confirms it.
  bool Create(wxWindow *parent, const orvanta::MapCrs *first, const char *current);
  const wxString &GetCrs() const { return Crs; }
  // However the dialog ends (OK, Cancel, Escape, the window's close), the open list closes
  // first, while every control is whole.
  void EndModal(int code) override;

 private:
  void CreateControls(wxBoxSizer *top, const orvanta::MapCrs *first, const char *current);
  void OnOk(wxCommandEvent &event);
  void CloseList();

  wxString Crs;
  // The reference-system catalogue a choice is checked against (none: not checked).
  sqlite3 *Sqlite = nullptr;
};

#endif
