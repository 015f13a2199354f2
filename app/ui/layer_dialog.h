// "WMS Layer configuration": changes the request options of a plain layer already on the map.
// It changes nothing itself; after wxID_OK the caller reads the getters and reconfigures the
// layer. Texts the getters give belong to the layer or its service.
#ifndef ORVANTA_APP_UI_LAYER_DIALOG_H
#define ORVANTA_APP_UI_LAYER_DIALOG_H

#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/wx.h>

#include "app/core/map_model.h"


// The ids of the dialog's controls (the window tests find the controls by them too).
namespace layer_dialog_ids {
enum {
  ID_VERSION = 10003,
  ID_TILES = 10004,
  ID_TILE_WIDTH = 10005,
  ID_TILE_HEIGHT = 10006,
  ID_LAYER_NAME = 10007,
  ID_CRS = 10010,
  ID_FORMAT = 10011,
  ID_STYLE = 10012,
  ID_TRANSPARENT = 10013,
  ID_SWAP_XY = 10014,
  ID_APPLY = 10015,
};
}  // namespace layer_dialog_ids

class WmsLayerDialog : public wxDialog {
 public:
  WmsLayerDialog() = default;
  ~WmsLayerDialog() override;

  bool Create(wxWindow *parent, orvanta::ReferenceSystems *systems, orvanta::MapLayer *layer);

  bool IsTiled() const;
  int GetTileWidth() const;
  int GetTileHeight() const;
  bool IsOpaque() const;
  const char *GetVersion();
  const char *GetStyleName() const;
  const char *GetStyleTitle() const;
  const char *GetStyleAbstract() const;
  const char *GetFormat() const;
  const char *GetCrs() const;
  double GetMinX() const;
  double GetMaxX() const;
  double GetMinY() const;
  double GetMaxY() const;
  bool IsSwapXY() const { return SwapXY != 0; }

 private:
  void CreateControls();
  void UpdateSwapXY();
  const orvanta::MapStyle *ChosenStyle() const;
  double Box(int which) const;

  void OnCrsChanged(wxCommandEvent &event);
  void OnVersionChanged(wxCommandEvent &event);
  void OnSwapXY(wxCommandEvent &event);
  void OnTiles(wxCommandEvent &event);
  void OnOk(wxCommandEvent &event);
  void OnQuit(wxCommandEvent &event);

  orvanta::ReferenceSystems *Systems = nullptr;
  orvanta::MapLayer *Layer = nullptr;
  int MaxWidth = 2048;
  int MaxHeight = 2048;
  char *Version = nullptr;
  int SwapXY = 0;
};

#endif
