// "WMS Layer configuration": changes the request options of a plain layer already on the map.
// It changes nothing itself; after wxID_OK the caller reads the getters and reconfigures the
// layer. Texts the getters give belong to the layer or its service.
#ifndef ORVANTA_APP_UI_LAYER_DIALOG_H
#define ORVANTA_APP_UI_LAYER_DIALOG_H

#include <wx/wx.h>

#include "app/core/map_model.h"
#include "app/ui/layer_options_dialog.h"

// The ids of the dialog's controls (the window tests find the controls by them too).
namespace layer_dialog_ids {
using namespace layer_option_ids;
inline constexpr auto ID_APPLY = ID_TAKE_OPTIONS;
}  // namespace layer_dialog_ids

class WmsLayerDialog : public LayerOptionsDialog {
 public:
  WmsLayerDialog() = default;

  bool Create(wxWindow *parent, orvanta::ReferenceSystems *systems, orvanta::MapLayer *layer);

  const char *GetStyleName() const override;
  const char *GetStyleTitle() const override;
  const char *GetStyleAbstract() const override;
  const char *GetFormat() const override;
  const char *GetCrs() const override;

 private:
  void CreateControls(wxBoxSizer *top);
  void FillChoices(const LayerOptionControls &controls);
  const orvanta::MapStyle *ChosenStyle() const;
  orvanta::RequestBox ChosenRequestBox() const override;

  void OnOk(wxCommandEvent &event);
  void OnQuit(wxCommandEvent &event);

  orvanta::MapLayer *Layer = nullptr;
};

#endif
