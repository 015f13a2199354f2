// What the datasource dialog and the layer configuration dialog share: the request options of
// one plain layer (name, axis order, version, CRS, style, format, transparency, tiles), their
// controls and ids, the rules that tie them together, and the getters the caller reads after
// wxID_OK.
#ifndef ORVANTA_APP_UI_LAYER_OPTIONS_DIALOG_H
#define ORVANTA_APP_UI_LAYER_OPTIONS_DIALOG_H

#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/wx.h>

#include "app/ui/crs_choice.h"

#include "app/core/add_layer.h"
#include "app/core/map_model.h"

// The ids of the option controls, the same in both dialogs (the window tests find the controls
// by them too); each dialog's own list takes these in.
namespace layer_option_ids {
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
  // The button that takes the options ("&Apply Changes", "&Open").
  ID_TAKE_OPTIONS = 10015,
};
}  // namespace layer_option_ids

// The option controls, as AddLayerOptionControls made them.
struct LayerOptionControls {
  wxTextCtrl *name = nullptr;
  wxCheckBox *swap_xy = nullptr;
  wxRadioBox *version = nullptr;
  CrsChoice *crs = nullptr;
  wxComboBox *style = nullptr;
  wxComboBox *format = nullptr;
  wxRadioBox *transparent = nullptr;
  wxCheckBox *tiles = nullptr;
  wxSpinCtrl *tile_width = nullptr;
  wxSpinCtrl *tile_height = nullptr;
  wxBoxSizer *choices_row = nullptr;  // version, CRS and style, format, tiles: room for a button after them
};

// Where the two dialogs' option controls differ.
struct LayerOptionsLook {
  const char *name_caption;  // the box around the layer's name
  long combo_style;          // the CRS, style and format lists (the catalogue's lists are sorted)
  bool fit_spins;            // the tile sides sized for their widest value at once
};

// Creates the option controls in their order into `column`: the layer's name and the axis
// swap in one row, then the version, CRS and style, format and transparency, and tiles. Only the
// name has its text from the start; the dialog sets, fills and enables the others.
LayerOptionControls AddLayerOptionControls(wxWindow *parent, wxSizer *column, const wxString &name,
                                           const LayerOptionsLook &look);

class LayerOptionsDialog : public wxDialog {
 public:
  bool IsTiled() const;
  int GetTileWidth() const;
  int GetTileHeight() const;
  bool IsOpaque() const;
  // The chosen version's text, a constant of the program.
  const char *GetVersion() const;
  bool IsSwapXY() const { return SwapXY != 0; }
  virtual const char *GetStyleName() const = 0;
  virtual const char *GetStyleTitle() const = 0;
  virtual const char *GetStyleAbstract() const = 0;
  virtual const char *GetFormat() const = 0;
  virtual const char *GetCrs() const = 0;
  // The request box in the chosen CRS, in the order the requests write it (DBL_MAX when
  // there is none); each corner getter works the whole box out again.
  orvanta::RequestBox GetRequestBox() const { return ChosenRequestBox(); }
  double GetMinX() const { return ChosenRequestBox().minx; }
  double GetMaxX() const { return ChosenRequestBox().maxx; }
  double GetMinY() const { return ChosenRequestBox().miny; }
  double GetMaxY() const { return ChosenRequestBox().maxy; }

 protected:
  // The service's largest image; a limit it does not give (0 or less) is 2048.
  void SetTileLimits(int max_width, int max_height);
  virtual orvanta::RequestBox ChosenRequestBox() const = 0;
  // The axis swap follows the version and the CRS chosen, as Systems tells.
  void UpdateSwapXY();
  // Ties the version, CRS, axis swap and tiles controls to their rules.
  void ConnectOptionRules();

  orvanta::ReferenceSystems *Systems = nullptr;
  int MaxWidth = 2048;
  int MaxHeight = 2048;
  int SwapXY = 0;

 private:
  void OnCrsChanged(wxCommandEvent &event);
  void OnVersionChanged(wxCommandEvent &event);
  void OnSwapXY(wxCommandEvent &event);
  void OnTiles(wxCommandEvent &event);
};

// The options chosen in the dialog, into a new layer's choices or an existing layer's request.
void CopyLayerOptions(LayerOptionsDialog &dialog, orvanta::PlainLayerChoices &choices);
void CopyLayerOptions(LayerOptionsDialog &dialog, orvanta::MapLayerRequest &request);

#endif
