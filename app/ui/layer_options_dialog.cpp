/*
 * Builds the option controls of a layer dialog, keeps the axis flag and the tile fields in step
 * with the user's choices, and copies the result into the caller's options. AddLayerOptionControls
 * gives the controls fixed ids, and getters and handlers find them again by id, so these work only
 * once the controls exist under the dialog. The tile limits must be set before the user can switch
 * tiles on. CopyLayerOptions reads through the getters, which a derived dialog completes for
 * style, format and CRS.
 */
#include "app/ui/layer_options_dialog.h"

#include "app/ui/control_sizes.h"
#include "app/ui/dialog_layout.h"
#include "app/ui/layer_choice_controls.h"

using namespace layer_option_ids;

namespace {

// A box with a caption, added to `column`, around the one control `make` creates; the box is
// created first (the order of creation is the order of the keyboard focus).
template <typename Make>
auto *AddInCaptionBox(wxWindow *parent, wxSizer *column, const char *caption, Make make) {
  auto *box = new wxStaticBoxSizer(wxVERTICAL, parent, caption);
  column->Add(box, 0, wxALL, 3);
  auto *control = make();
  box->Add(control, 0, wxALL, 3);
  return control;
}

// A list that takes its entries later: this width, the toolkit's height for the font in use,
// so that no text is cut.
wxComboBox *NewChoiceList(wxWindow *parent, int id, long style) {
  const wxArrayString none;
  return new wxComboBox(parent, id, wxEmptyString, wxDefaultPosition, LeastWidth(150), none, style);
}

}  // namespace

// The returned struct only points to the controls; they belong to the parent window, which
// destroys them.
LayerOptionControls AddLayerOptionControls(wxWindow *parent, wxSizer *column, const wxString &name,
                                           const LayerOptionsLook &look) {
  LayerOptionControls made;
  auto *first = new wxBoxSizer(wxHORIZONTAL);
  column->Add(first, 0, wxALL, 0);
  made.name = AddInCaptionBox(parent, first, look.name_caption, [&] {
    return new wxTextCtrl(parent, ID_LAYER_NAME, name, wxDefaultPosition, LeastWidth(570), wxTE_READONLY);
  });
  made.swap_xy =
      AddInCaptionBox(parent, first, "Swap Axes", [&] { return new wxCheckBox(parent, ID_SWAP_XY, "Swap Y,X"); });

  auto *second = new wxBoxSizer(wxHORIZONTAL);
  made.choices_row = second;
  column->Add(second, 0, wxALL, 0);
  // A version's position in this list is its item number: GetVersion hands the selected index to
  // VersionItemText, so 1.1.1 must stay at index 2.
  const wxString versions[] = {"WMS &1.0.0", "WMS &1.1.0", "WMS &1.1.1", "WMS &1.3.0"};
  made.version = new wxRadioBox(parent, ID_VERSION, "WMS &Version", wxDefaultPosition, wxDefaultSize, 4, versions, 4,
                                wxRA_SPECIFY_ROWS);
  second->Add(made.version, 0, wxALL | wxALIGN_TOP, 3);

  auto *crs_style = new wxBoxSizer(wxVERTICAL);
  second->Add(crs_style, 0, wxALL, 0);
  made.crs =
      AddInCaptionBox(parent, crs_style, "Reference System", [&] { return new CrsChoice(parent, ID_CRS, false); });
  made.style =
      AddInCaptionBox(parent, crs_style, "Style", [&] { return NewChoiceList(parent, ID_STYLE, look.combo_style); });
  auto *format_column = new wxBoxSizer(wxVERTICAL);
  second->Add(format_column, 0, wxALL, 0);
  made.format = AddInCaptionBox(parent, format_column, "Image Format",
                                [&] { return NewChoiceList(parent, ID_FORMAT, look.combo_style); });
  // IsOpaque tests for index 1, so "opaque" has to stay second.
  const wxString transparency[] = {"yes", "opaque"};
  made.transparent = new wxRadioBox(parent, ID_TRANSPARENT, "Transparent Layer", wxDefaultPosition, wxDefaultSize, 2,
                                    transparency, 2, wxRA_SPECIFY_COLS);
  format_column->Add(made.transparent, 0, wxALL, 3);

  auto *tile_box = new wxStaticBoxSizer(wxVERTICAL, parent, "Tile size");
  second->Add(tile_box, 0, wxALL, 3);
  made.tiles = new wxCheckBox(parent, ID_TILES, "enable Tiles");
  tile_box->Add(made.tiles, 0, wxALL, 3);
  const LabelledRowLook side_row{.label_border = 3, .control_border = 3, .label_id = wxID_ANY};
  const struct {
    int id;
    const char *label;
    wxSpinCtrl **made;
  } sides[] = {{ID_TILE_WIDTH, "&Width:", &made.tile_width}, {ID_TILE_HEIGHT, "&Height:", &made.tile_height}};
  for (const auto &side : sides) {
    LabelledRow row(parent, tile_box, side.label, side_row);
    // The toolkit's best size: a spin control squeezed below it draws its buttons over the
    // text (and GTK complains about negative allocations).
    auto *spin = new wxSpinCtrl(parent, side.id, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 0,
                                0, "wxSpinCtrl");
    if (look.fit_spins) FitSpinControl(spin, "88888");
    *side.made = row.Add(spin);
  }
  return made;
}

// FindWindow gives null for an id that is not there and the cast does not check, so this and the
// getters below need the controls in place.
bool LayerOptionsDialog::IsTiled() const { return static_cast<wxCheckBox *>(FindWindow(ID_TILES))->GetValue(); }
int LayerOptionsDialog::GetTileWidth() const {
  return static_cast<wxSpinCtrl *>(FindWindow(ID_TILE_WIDTH))->GetValue();
}
int LayerOptionsDialog::GetTileHeight() const {
  return static_cast<wxSpinCtrl *>(FindWindow(ID_TILE_HEIGHT))->GetValue();
}
bool LayerOptionsDialog::IsOpaque() const {
  return static_cast<wxRadioBox *>(FindWindow(ID_TRANSPARENT))->GetSelection() == 1;
}

const char *LayerOptionsDialog::GetVersion() const {
  return orvanta::VersionItemText(static_cast<wxRadioBox *>(FindWindow(ID_VERSION))->GetSelection());
}

// A limit of zero or less counts as unknown and becomes 2048, while 1024 stays 1024. A small limit
// such as 100 is kept as well; it is raised to 256 only where a spin control's range is set.
void LayerOptionsDialog::SetTileLimits(int max_width, int max_height) {
  MaxWidth = max_width > 0 ? max_width : 2048;
  MaxHeight = max_height > 0 ? max_height : 2048;
}

// Sets the box and the flag together so that they agree, which OnSwapXY depends on. A swap chosen
// by hand is therefore replaced by the rule's answer as soon as the version or CRS changes.
void LayerOptionsDialog::UpdateSwapXY() {
  SwapXY = orvanta::ApplySwapXY(static_cast<wxRadioBox *>(FindWindow(ID_VERSION)),
                                static_cast<CrsChoice *>(FindWindow(ID_CRS))->GetValue(),
                                static_cast<wxCheckBox *>(FindWindow(ID_SWAP_XY)), Systems);
}

// These events come from the user; setting a control's value in code does not send them.
// UpdateSwapXY can therefore set the box without OnSwapXY turning the flag back.
void LayerOptionsDialog::ConnectOptionRules() {
  Connect(ID_CRS, wxEVT_COMBOBOX, wxCommandEventHandler(LayerOptionsDialog::OnCrsChanged));
  Connect(ID_VERSION, wxEVT_RADIOBOX, wxCommandEventHandler(LayerOptionsDialog::OnVersionChanged));
  Connect(ID_SWAP_XY, wxEVT_CHECKBOX, wxCommandEventHandler(LayerOptionsDialog::OnSwapXY));
  Connect(ID_TILES, wxEVT_CHECKBOX, wxCommandEventHandler(LayerOptionsDialog::OnTiles));
}

void LayerOptionsDialog::OnCrsChanged(wxCommandEvent &) { UpdateSwapXY(); }
void LayerOptionsDialog::OnVersionChanged(wxCommandEvent &) { UpdateSwapXY(); }
// Flips the flag without reading the box, so code that changes one must change the other: with 0
// and an empty box, a tick gives 1.
void LayerOptionsDialog::OnSwapXY(wxCommandEvent &) { SwapXY = SwapXY == 0 ? 1 : 0; }

// Switching tiles on starts both sides at 512, so a size entered earlier is lost when tiles are
// switched off and on again.
void LayerOptionsDialog::OnTiles(wxCommandEvent &) {
  orvanta::ApplyTileChoice(static_cast<wxCheckBox *>(FindWindow(ID_TILES))->GetValue(),
                           static_cast<wxSpinCtrl *>(FindWindow(ID_TILE_WIDTH)),
                           static_cast<wxSpinCtrl *>(FindWindow(ID_TILE_HEIGHT)), MaxWidth, MaxHeight);
}

namespace {

// Where the two kinds of options differ: a request's box has its own layout.
void SetBox(orvanta::PlainLayerChoices &choices, const orvanta::RequestBox &box) { choices.box = box; }
// The type of the options picks the overload; this one fills the request's own box type edge by
// edge.
void SetBox(orvanta::MapLayerRequest &request, const orvanta::RequestBox &box) {
  request.bbox = {.minx = box.minx, .miny = box.miny, .maxx = box.maxx, .maxy = box.maxy};
}

// Both option types must have members of these names, so an option added here is needed in both.
// The dialog has to be still alive, as the getters read its controls. Flags are stored as 1 or 0.
template <typename Options>
void CopyOptions(LayerOptionsDialog &dialog, Options &options) {
  options.tiled = dialog.IsTiled() ? 1 : 0;
  options.tile_width = dialog.GetTileWidth();
  options.tile_height = dialog.GetTileHeight();
  options.opaque = dialog.IsOpaque() ? 1 : 0;
  options.version = dialog.GetVersion();
  options.style_name = dialog.GetStyleName();
  options.style_title = dialog.GetStyleTitle();
  options.style_abstract = dialog.GetStyleAbstract();
  options.format = dialog.GetFormat();
  options.crs = dialog.GetCrs();
  options.swap_xy = dialog.IsSwapXY() ? 1 : 0;
  SetBox(options, dialog.GetRequestBox());
}

}  // namespace

void CopyLayerOptions(LayerOptionsDialog &dialog, orvanta::PlainLayerChoices &choices) { CopyOptions(dialog, choices); }
void CopyLayerOptions(LayerOptionsDialog &dialog, orvanta::MapLayerRequest &request) { CopyOptions(dialog, request); }
