#include "app/ui/layer_dialog.h"
#include "app/ui/control_sizes.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/core/add_layer.h"
#include "app/ui/layer_choice_controls.h"
#include "app/ui/dialog_keys.h"

using namespace layer_dialog_ids;

namespace {

wxString FromUtf8(const char *text) { return text != nullptr ? wxString::FromUTF8(text) : wxString(); }

bool SameUtf8(const char *catalogue, const wxString &shown) {
  return catalogue != nullptr && !shown.IsEmpty() && FromUtf8(catalogue) == shown;
}

wxComboBox *NewCombo(wxWindow *parent, int id) {
  const wxArrayString none;
  return new wxComboBox(parent, id, wxEmptyString, wxDefaultPosition, LeastWidth(150), none,
                        wxCB_DROPDOWN | wxCB_READONLY);
}

}  // namespace

WmsLayerDialog::~WmsLayerDialog() { std::free(Version); }

bool WmsLayerDialog::Create(wxWindow *parent, orvanta::ReferenceSystems *systems, orvanta::MapLayer *layer) {
  Systems = systems;
  Layer = layer;
  SwapXY = 0;
  const orvanta::MapService *service = Layer != nullptr ? Layer->GetService() : nullptr;
  MaxWidth = service != nullptr ? service->GetMaxWidth() : -1;
  if (MaxWidth <= 0) MaxWidth = 2048;
  MaxHeight = service != nullptr ? service->GetMaxHeight() : -1;
  if (MaxHeight <= 0) MaxHeight = 2048;
  if (!wxDialog::Create(parent, wxID_ANY, "WMS Layer configuration", wxDefaultPosition, wxDefaultSize,
                        wxDEFAULT_DIALOG_STYLE, "dialog"))
    return false;
  CreateControls();
  FitTitle(this);
  GetSizer()->Fit(this);
  GetSizer()->SetSizeHints(this);
  FitAgainWhenShown(this);
  Centre(wxBOTH);
  UpdateSwapXY();
  return true;
}

void WmsLayerDialog::CreateControls() {
  const orvanta::MapService *service = Layer != nullptr ? Layer->GetService() : nullptr;
  auto *top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);
  auto *main_box = new wxStaticBoxSizer(wxVERTICAL, this, "WMS Layer Configuration");
  top->Add(main_box, 0, wxALL | wxEXPAND, 3);

  auto *first = new wxBoxSizer(wxHORIZONTAL);
  main_box->Add(first, 0, wxALL, 0);
  auto *name_box = new wxStaticBoxSizer(wxVERTICAL, this, "WMS Layer");
  first->Add(name_box, 0, wxALL, 3);
  name_box->Add(new wxTextCtrl(this, ID_LAYER_NAME, FromUtf8(Layer != nullptr ? Layer->GetName() : nullptr),
                               wxDefaultPosition, LeastWidth(570), wxTE_READONLY),
                0, wxALL, 3);
  auto *swap_box = new wxStaticBoxSizer(wxVERTICAL, this, "Swap Axes");
  first->Add(swap_box, 0, wxALL, 3);
  auto *swap = new wxCheckBox(this, ID_SWAP_XY, "Swap Y,X");
  swap->SetValue(Layer != nullptr && Layer->IsSwapXY());
  swap_box->Add(swap, 0, wxALL, 3);

  auto *second = new wxBoxSizer(wxHORIZONTAL);
  main_box->Add(second, 0, wxALL, 0);
  const wxString versions[] = {"WMS &1.0.0", "WMS &1.1.0", "WMS &1.1.1", "WMS &1.3.0"};
  auto *version = new wxRadioBox(this, ID_VERSION, "WMS &Version", wxDefaultPosition, wxDefaultSize, 4, versions, 4,
                                 wxRA_SPECIFY_ROWS);
  const orvanta::VersionChoice allowed =
      orvanta::VersionChoiceFor(service != nullptr ? service->GetVersion() : nullptr);
  for (int i = 0; i < orvanta::kVersionItems; ++i) version->Enable(i, allowed.allowed[i]);
  version->SetSelection(orvanta::VersionItemOf(Layer != nullptr ? Layer->GetVersion() : nullptr));
  second->Add(version, 0, wxALL | wxALIGN_TOP, 3);

  auto *crs_style = new wxBoxSizer(wxVERTICAL);
  second->Add(crs_style, 0, wxALL, 0);
  auto *crs_box = new wxStaticBoxSizer(wxVERTICAL, this, "Reference System");
  crs_style->Add(crs_box, 0, wxALL, 3);
  wxComboBox *crs = NewCombo(this, ID_CRS);
  crs_box->Add(crs, 0, wxALL, 3);
  auto *style_box = new wxStaticBoxSizer(wxVERTICAL, this, "Style");
  crs_style->Add(style_box, 0, wxALL, 3);
  wxComboBox *style = NewCombo(this, ID_STYLE);
  style_box->Add(style, 0, wxALL, 3);
  auto *format_column = new wxBoxSizer(wxVERTICAL);
  second->Add(format_column, 0, wxALL, 0);
  auto *format_box = new wxStaticBoxSizer(wxVERTICAL, this, "Image Format");
  format_column->Add(format_box, 0, wxALL, 3);
  wxComboBox *format = NewCombo(this, ID_FORMAT);
  format_box->Add(format, 0, wxALL, 3);
  const wxString transparency[] = {"yes", "opaque"};
  auto *transparent = new wxRadioBox(this, ID_TRANSPARENT, "Transparent Layer", wxDefaultPosition, wxDefaultSize, 2,
                                     transparency, 2, wxRA_SPECIFY_COLS);
  transparent->SetSelection(Layer != nullptr && Layer->IsOpaque() ? 1 : 0);
  format_column->Add(transparent, 0, wxALL, 3);

  auto *tile_box = new wxStaticBoxSizer(wxVERTICAL, this, "Tile size");
  second->Add(tile_box, 0, wxALL, 3);
  const bool tiled = Layer != nullptr && Layer->IsTiled();
  auto *tiles = new wxCheckBox(this, ID_TILES, "enable Tiles");
  tiles->SetValue(tiled);
  tile_box->Add(tiles, 0, wxALL, 3);
  const int spin_ids[] = {ID_TILE_WIDTH, ID_TILE_HEIGHT};
  const char *spin_labels[] = {"&Width:", "&Height:"};
  const int limits[] = {MaxWidth, MaxHeight};
  const int sizes[] = {tiled ? Layer->GetTileWidth() : 0, tiled ? Layer->GetTileHeight() : 0};
  for (int i = 0; i < 2; ++i) {
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    tile_box->Add(row, 0, wxALL | wxALIGN_RIGHT, 0);
    row->Add(new wxStaticText(this, wxID_ANY, spin_labels[i], wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT), 0,
             wxALIGN_CENTER_VERTICAL | wxALL, 3);
    auto *spin = new wxSpinCtrl(this, spin_ids[i], wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0,
                                0, 0, "wxSpinCtrl");
    FitSpinControl(spin, "88888");
    if (tiled) {
      // A service limit below 256 leaves only 256 on offer rather than an empty range.
      spin->SetRange(256, limits[i] < 256 ? 256 : limits[i]);
      spin->SetValue(wxString::Format("%d", sizes[i]));
    }
    spin->Enable(tiled);
    row->Add(spin, 0, wxALIGN_CENTER_VERTICAL | wxALL, 3);
  }
  // The buttons in a row of their own below: beside the options the dialog grows wider than a
  // screen at a large toolkit font.
  auto *buttons = new wxBoxSizer(wxHORIZONTAL);
  top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 0);
  auto *apply = new wxButton(this, ID_APPLY, "&Apply Changes");
  buttons->Add(apply, 0, wxALL, 3);
  buttons->Add(new wxButton(this, wxID_CANCEL, "&Quit"), 0, wxALL, 3);
  // Enter applies the changes.
  apply->SetDefault();

  if (Layer != nullptr) {
    const int crs_count = Layer->GetCrsCount();
    for (int i = 0; i < crs_count; ++i) {
      const char *name = Layer->GetCrsByIndex(i);
      crs->Append(FromUtf8(name));
      if (Layer->GetCrs() != nullptr && name != nullptr && std::strcmp(name, Layer->GetCrs()) == 0)
        crs->SetSelection(i);
    }
    int index = 0;
    for (const orvanta::MapStyle *s = Layer->GetFirstStyle(); s != nullptr; s = s->GetNext(), ++index) {
      style->Append(FromUtf8(s->GetName()));
      if (orvanta::SameText(s->GetName(), Layer->GetStyleName())) style->SetSelection(index);
    }
  }
  if (service != nullptr) {
    const int formats = service->GetFormatsCount();
    for (int i = 0; i < formats; ++i) {
      const char *text = service->GetFormatByIndex(i);
      format->Append(FromUtf8(text));
      if (Layer != nullptr && orvanta::SameText(text, Layer->GetFormat())) format->SetSelection(i);
    }
  }

  // 150 pixels wide, or as wide as their longest entry needs
  for (wxComboBox *combo : {crs, style, format}) KeepBestSize(combo, 150);

  Connect(ID_CRS, wxEVT_COMBOBOX, wxCommandEventHandler(WmsLayerDialog::OnCrsChanged));
  Connect(ID_VERSION, wxEVT_RADIOBOX, wxCommandEventHandler(WmsLayerDialog::OnVersionChanged));
  Connect(ID_SWAP_XY, wxEVT_CHECKBOX, wxCommandEventHandler(WmsLayerDialog::OnSwapXY));
  Connect(ID_TILES, wxEVT_CHECKBOX, wxCommandEventHandler(WmsLayerDialog::OnTiles));
  Connect(ID_APPLY, wxEVT_BUTTON, wxCommandEventHandler(WmsLayerDialog::OnOk));
  BindDialogKeys(this, ID_APPLY);
  Connect(wxID_CANCEL, wxEVT_BUTTON, wxCommandEventHandler(WmsLayerDialog::OnQuit));
}

void WmsLayerDialog::UpdateSwapXY() {
  SwapXY = orvanta::ApplySwapXY(static_cast<wxRadioBox *>(FindWindow(ID_VERSION)),
                                static_cast<wxComboBox *>(FindWindow(ID_CRS)),
                                static_cast<wxCheckBox *>(FindWindow(ID_SWAP_XY)), Systems);
}

void WmsLayerDialog::OnCrsChanged(wxCommandEvent &) { UpdateSwapXY(); }
void WmsLayerDialog::OnVersionChanged(wxCommandEvent &) { UpdateSwapXY(); }
void WmsLayerDialog::OnSwapXY(wxCommandEvent &) { SwapXY = SwapXY == 0 ? 1 : 0; }

void WmsLayerDialog::OnTiles(wxCommandEvent &) {
  orvanta::ApplyTileChoice(static_cast<wxCheckBox *>(FindWindow(ID_TILES))->GetValue(),
                           static_cast<wxSpinCtrl *>(FindWindow(ID_TILE_WIDTH)),
                           static_cast<wxSpinCtrl *>(FindWindow(ID_TILE_HEIGHT)), MaxWidth, MaxHeight);
}

void WmsLayerDialog::OnOk(wxCommandEvent &) { EndModal(wxID_OK); }
void WmsLayerDialog::OnQuit(wxCommandEvent &) { EndModal(wxID_CANCEL); }

bool WmsLayerDialog::IsTiled() const { return static_cast<wxCheckBox *>(FindWindow(ID_TILES))->GetValue(); }
int WmsLayerDialog::GetTileWidth() const { return static_cast<wxSpinCtrl *>(FindWindow(ID_TILE_WIDTH))->GetValue(); }
int WmsLayerDialog::GetTileHeight() const { return static_cast<wxSpinCtrl *>(FindWindow(ID_TILE_HEIGHT))->GetValue(); }
bool WmsLayerDialog::IsOpaque() const {
  return static_cast<wxRadioBox *>(FindWindow(ID_TRANSPARENT))->GetSelection() == 1;
}

const char *WmsLayerDialog::GetVersion() {
  const int item = static_cast<wxRadioBox *>(FindWindow(ID_VERSION))->GetSelection();
  std::free(Version);
  Version = static_cast<char *>(std::malloc(6));
  if (Version == nullptr) return nullptr;
  std::memcpy(Version, orvanta::VersionItemText(item), 6);
  return Version;
}

const orvanta::MapStyle *WmsLayerDialog::ChosenStyle() const {
  if (Layer == nullptr) return nullptr;
  const wxString shown = static_cast<wxComboBox *>(FindWindow(ID_STYLE))->GetValue();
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
  const wxString shown = static_cast<wxComboBox *>(FindWindow(ID_FORMAT))->GetValue();
  const int count = service->GetFormatsCount();
  for (int i = 0; i < count; ++i)
    if (SameUtf8(service->GetFormatByIndex(i), shown)) return service->GetFormatByIndex(i);
  return nullptr;
}

const char *WmsLayerDialog::GetCrs() const {
  if (Layer == nullptr) return nullptr;
  const wxString shown = static_cast<wxComboBox *>(FindWindow(ID_CRS))->GetValue();
  const int count = Layer->GetCrsCount();
  for (int i = 0; i < count; ++i)
    if (SameUtf8(Layer->GetCrsByIndex(i), shown)) return Layer->GetCrsByIndex(i);
  return nullptr;
}

double WmsLayerDialog::Box(int which) const {
  if (Layer == nullptr || Systems == nullptr) return DBL_MAX;
  const orvanta::RequestBox box = orvanta::RequestBoxFor(*Layer, GetCrs(), SwapXY == 1, *Systems);
  const double values[4] = {box.minx, box.maxx, box.miny, box.maxy};
  return values[which];
}
double WmsLayerDialog::GetMinX() const { return Box(0); }
double WmsLayerDialog::GetMaxX() const { return Box(1); }
double WmsLayerDialog::GetMinY() const { return Box(2); }
double WmsLayerDialog::GetMaxY() const { return Box(3); }
