// Controls that the open-a-datasource dialog and the layer configuration dialog share: the
// tile-size pair behind "enable Tiles" and the "Swap Axes" box that follows version and CRS.
#ifndef ORVANTA_APP_UI_LAYER_CHOICE_CONTROLS_H
#define ORVANTA_APP_UI_LAYER_CHOICE_CONTROLS_H

#include <wx/wx.h>
#include <wx/spinctrl.h>

#include <string>
#include <vector>

#include "app/core/map_model.h"

namespace orvanta {

std::string ToUtf8(const wxString &text);

// With tiles on, both sides offer 256 up to the service limit (only 256 when the limit is
// smaller) and start at 512; with tiles off they are empty and disabled.
void ApplyTileChoice(bool tiles, wxSpinCtrl *width, wxSpinCtrl *height, int max_width, int max_height);

// Appends the texts to a combo box in one go, each once (matched without case, as the
// box's FindString does); null texts give an empty entry. Linear in the number of texts.
void AppendEachOnce(wxComboBox *box, const std::vector<const char *> &texts);

// Sets the "Swap Axes" box for the chosen version and CRS; returns the new flag (1 or 0).
int ApplySwapXY(const wxRadioBox *version, const wxString &crs, wxCheckBox *swap, ReferenceSystems *systems);

}  // namespace orvanta

#endif
