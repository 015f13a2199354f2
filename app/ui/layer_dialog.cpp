/*
 * Builds the configuration dialog of one map layer, fills it from the layer and its service, and
 * turns the shown choices back into the catalogue's own texts. Create stores the layer and the
 * tile limits first, because the controls are built from them, and sets the axis flag last,
 * because that step reads the controls. The getters look up the shown style, format and CRS at
 * each call, so layer, service and dialog must still exist when the caller reads them.
 */
#include "app/ui/layer_dialog.h"
#include "app/ui/control_sizes.h"

#include <cstring>

#include "app/core/add_layer.h"
#include "app/ui/dialog_keys.h"
#include "app/ui/dialog_layout.h"

using namespace layer_dialog_ids;

namespace {

wxString FromUtf8(const char *text) { return text != nullptr ? wxString::FromUTF8(text) : wxString(); }

// An entry that is not valid UTF-8 converts to an empty string. Refusing an empty shown text keeps
// such an entry from matching a list in which nothing is chosen.
bool SameUtf8(const char *catalogue, const wxString &shown) {
  return catalogue != nullptr && !shown.IsEmpty() && FromUtf8(catalogue) == shown;
}

// The catalogue's own text among `count` entries that a list shows as `shown`, or none.
template <typename EntryAt>
const char *ShownEntry(int count, EntryAt entry_at, const wxString &shown) {
  // Of duplicate entries the first is returned, as the catalogue's own pointer and not a converted
  // copy, so it lives only as long as its layer or service.
  for (int i = 0; i < count; ++i)
    if (SameUtf8(entry_at(i), shown)) return entry_at(i);
  return nullptr;
}

}  // namespace

bool WmsLayerDialog::Create(wxWindow *parent, orvanta::ReferenceSystems *systems, orvanta::MapLayer *layer) {
  Systems = systems;
  Layer = layer;
  SwapXY = 0;
  const orvanta::MapService *service = Layer != nullptr ? Layer->GetService() : nullptr;
  // Without a service both limits go in as -1, which SetTileLimits turns into 2048.
  SetTileLimits(service != nullptr ? service->GetMaxWidth() : -1, service != nullptr ? service->GetMaxHeight() : -1);
  if (!BuildDialog(this, parent, "WMS Layer configuration", [this](wxBoxSizer *top) { CreateControls(top); },
                   {.refit_when_shown = true}))
    return false;
  UpdateSwapXY();
  return true;
}

void WmsLayerDialog::CreateControls(wxBoxSizer *top) {
  const orvanta::MapService *service = Layer != nullptr ? Layer->GetService() : nullptr;
  auto *main_box = new wxStaticBoxSizer(wxVERTICAL, this, "WMS Layer Configuration");
  top->Add(main_box, 0, wxALL | wxEXPAND, 3);
  const LayerOptionControls options = AddLayerOptionControls(
      this, main_box, FromUtf8(Layer != nullptr ? Layer->GetName() : nullptr),
      {.name_caption = "WMS Layer", .combo_style = wxCB_DROPDOWN | wxCB_READONLY, .fit_spins = true});
  options.swap_xy->SetValue(Layer != nullptr && Layer->IsSwapXY());
  const orvanta::VersionChoice allowed =
      orvanta::VersionChoiceFor(service != nullptr ? service->GetVersion() : nullptr);
  // The allowed flags and the radio box must list the versions in the same order, since i indexes
  // both.
  for (int i = 0; i < orvanta::kVersionItems; ++i) options.version->Enable(i, allowed.allowed[i]);
  options.version->SetSelection(orvanta::VersionItemOf(Layer != nullptr ? Layer->GetVersion() : nullptr));
  options.transparent->SetSelection(Layer != nullptr && Layer->IsOpaque() ? 1 : 0);
  const bool tiled = Layer != nullptr && Layer->IsTiled();
  options.tiles->SetValue(tiled);
  // For an untiled layer the spin controls keep the range 0 to 0 they were made with and are
  // disabled. For a tiled layer with limit 1024 and width 512 the range becomes 256 to 1024 and
  // the value 512; the range is set first, because 512 lies outside 0 to 0.
  const struct {
    wxSpinCtrl *spin;
    int limit, size;
  } sides[] = {{options.tile_width, MaxWidth, tiled ? Layer->GetTileWidth() : 0},
               {options.tile_height, MaxHeight, tiled ? Layer->GetTileHeight() : 0}};
  for (const auto &side : sides) {
    if (tiled) {
      // A service limit below 256 leaves only 256 on offer rather than an empty range.
      side.spin->SetRange(256, side.limit < 256 ? 256 : side.limit);
      side.spin->SetValue(wxString::Format("%d", side.size));
    }
    side.spin->Enable(tiled);
  }
  // The buttons in a row of their own below: beside the options the dialog grows wider than a
  // screen at a large toolkit font.
  const std::vector<wxButton *> buttons =
      AddButtonBar(this, top, {{ID_APPLY, "&Apply Changes"}, {wxID_CANCEL, "&Quit"}},
                   {.align = wxALIGN_RIGHT, .button_flags = wxALL, .button_border = 3});
  // Enter applies the changes.
  buttons.front()->SetDefault();

  // The lists are filled before they are measured below, as their longest entry can decide the
  // width.
  FillChoices(options);
  // 150 pixels wide, or as wide as their longest entry needs
  for (wxComboBox *combo : {options.style, options.format}) KeepBestSize(combo, 150);

  ConnectOptionRules();
  Connect(ID_APPLY, wxEVT_BUTTON, wxCommandEventHandler(WmsLayerDialog::OnOk));
  BindDialogKeys(this, ID_APPLY);
  Connect(wxID_CANCEL, wxEVT_BUTTON, wxCommandEventHandler(WmsLayerDialog::OnQuit));
}

void WmsLayerDialog::FillChoices(const LayerOptionControls &options) {
  const orvanta::MapService *service = Layer != nullptr ? Layer->GetService() : nullptr;
  if (Layer != nullptr) {
    const int crs_count = Layer->GetCrsCount();
    // Null names are appended too, as empty entries, so that i can serve for both the catalogue
    // and the list. Without a match nothing is selected here; with duplicates the last one is.
    for (int i = 0; i < crs_count; ++i) {
      const char *name = Layer->GetCrsByIndex(i);
      options.crs->Append(FromUtf8(name));
      if (Layer->GetCrs() != nullptr && name != nullptr && std::strcmp(name, Layer->GetCrs()) == 0)
        options.crs->SetSelection(i);
    }
    int index = 0;
    for (const orvanta::MapStyle *s = Layer->GetFirstStyle(); s != nullptr; s = s->GetNext(), ++index) {
      options.style->Append(FromUtf8(s->GetName()));
      if (orvanta::SameText(s->GetName(), Layer->GetStyleName())) options.style->SetSelection(index);
    }
  }
  if (service != nullptr) {
    const int formats = service->GetFormatsCount();
    for (int i = 0; i < formats; ++i) {
      const char *text = service->GetFormatByIndex(i);
      options.format->Append(FromUtf8(text));
      if (Layer != nullptr && orvanta::SameText(text, Layer->GetFormat())) options.format->SetSelection(i);
    }
  }
}

// Ends only the modal loop; the controls keep their values for the getters.
void WmsLayerDialog::OnOk(wxCommandEvent &) { EndModal(wxID_OK); }
void WmsLayerDialog::OnQuit(wxCommandEvent &) { EndModal(wxID_CANCEL); }

const orvanta::MapStyle *WmsLayerDialog::ChosenStyle() const {
  if (Layer == nullptr) return nullptr;
  const wxString shown = static_cast<wxComboBox *>(FindWindow(ID_STYLE))->GetValue();
  // The search goes by the shown name, so of several styles with one name the first supplies title
  // and abstract too; an empty field gives null.
  for (const orvanta::MapStyle *s = Layer->GetFirstStyle(); s != nullptr; s = s->GetNext())
    if (SameUtf8(s->GetName(), shown)) return s;
  return nullptr;
}
const char *WmsLayerDialog::GetStyleName() const {
  const orvanta::MapStyle *s = ChosenStyle();
  return s != nullptr ? s->GetName() : nullptr;
}
const char *WmsLayerDialog::GetStyleTitle() const {
  const orvanta::MapStyle *s = ChosenStyle();
  return s != nullptr ? s->GetTitle() : nullptr;
}
const char *WmsLayerDialog::GetStyleAbstract() const {
  const orvanta::MapStyle *s = ChosenStyle();
  return s != nullptr ? s->GetAbstract() : nullptr;
}

const char *WmsLayerDialog::GetFormat() const {
  const orvanta::MapService *service = Layer != nullptr ? Layer->GetService() : nullptr;
  if (service == nullptr) return nullptr;
  return ShownEntry(
      service->GetFormatsCount(), [service](int i) { return service->GetFormatByIndex(i); },
      static_cast<wxComboBox *>(FindWindow(ID_FORMAT))->GetValue());
}

const char *WmsLayerDialog::GetCrs() const {
  if (Layer == nullptr) return nullptr;
  return ShownEntry(
      Layer->GetCrsCount(), [this](int i) { return Layer->GetCrsByIndex(i); },
      static_cast<CrsChoice *>(FindWindow(ID_CRS))->GetValue());
}

// Computed from the CRS and axis flag as the dialog has them now, not from the layer's current
// ones; without a layer or reference systems the box is value-initialised.
orvanta::RequestBox WmsLayerDialog::ChosenRequestBox() const {
  if (Layer == nullptr || Systems == nullptr) return {};
  return orvanta::RequestBoxFor(*Layer, GetCrs(), SwapXY == 1, *Systems);
}
