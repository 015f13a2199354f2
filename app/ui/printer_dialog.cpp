/*
 * Builds the export form, greys out the options of the format not picked, and on OK turns the
 * controls' positions into one settings object. Create resets the settings and lays out the
 * controls, OnFormat reacts to the format box, and OnOk collects an ExportChoices, passes it to
 * ApplyExportChoices and ends the modal loop. The controls are not kept as members but found again
 * by id, so the ids tie building, enabling and reading together.
 */
#include "app/ui/printer_dialog.h"
#include "app/ui/control_sizes.h"
#include "app/ui/dialog_keys.h"
#include "app/ui/dialog_layout.h"

#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>

#include <iterator>

using namespace printer_dialog_ids;

namespace {

// The format box and the scale mode box stand in neither table, so they stay enabled whichever
// format is picked. A new option that belongs to one format has to be entered here to follow the
// switch.
constexpr int kPdfControls[] = {ID_PRINT_PAGE_SIZE, ID_PRINT_RESOLUTION, ID_PRINT_ORIENTATION};
constexpr int kTiffControls[] = {ID_PRINT_GEOREFERENCING, ID_PRINT_COMPRESSION, ID_PRINT_TILE_SIZE, ID_PRINT_TIFF_WIDTH,
                                 ID_PRINT_TIFF_HEIGHT};

// N comes from the label array, while count is the number of rows or columns that layout names,
// not the number of labels: the seven tile sizes with count 2 and wxRA_SPECIFY_COLS stand in two
// columns of up to four. initial is a zero-based position, so 2 there preselects "256".
template <std::size_t N>
wxRadioBox *MakeRadioBox(wxWindow *parent, int id, const char *label, const char *const (&labels)[N], int count,
                         long layout, int initial) {
  wxString choices[N];
  for (std::size_t i = 0; i < N; ++i) choices[i] = labels[i];
  auto *box =
      new wxRadioBox(parent, id, label, wxDefaultPosition, wxDefaultSize, static_cast<int>(N), choices, count, layout);
  box->SetSelection(initial);
  return box;
}

// The cast gives null both when no control has the id and when the control is of another type; the
// fallback covers both.
int SelectionOf(wxWindow *dialog, int id, int fallback) {
  auto *box = dynamic_cast<wxRadioBox *>(dialog->FindWindow(id));
  return box != nullptr ? box->GetSelection() : fallback;
}

int SpinValueOf(wxWindow *dialog, int id, int fallback) {
  auto *spin = dynamic_cast<wxSpinCtrl *>(dialog->FindWindow(id));
  return spin != nullptr ? spin->GetValue() : fallback;
}

}  // namespace

bool PrinterDialog::Create(wxWindow *parent) {
  parent_ = parent;
  // The getters report these defaults until OnOk applies the choices, so a cancelled dialog still
  // holds them.
  settings_ = orvanta::ExportSettings{};
  return BuildDialog(this, parent, "WMS Map Printer", [this](wxBoxSizer *top) { CreateControls(top); });
}

void PrinterDialog::CreateControls(wxBoxSizer *top) {
  auto *mode = new wxStaticBoxSizer(new wxStaticBox(this, wxID_STATIC, "Export Mode Selection"), wxHORIZONTAL);
  top->Add(mode, 0, wxALL | wxEXPAND, 5);
  static const char *const kFormats[] = {"Export Map as PDF", "Export Map as TIFF"};
  mode->Add(MakeRadioBox(this, ID_PRINT_FORMAT, "Export Format", kFormats, 2, wxRA_SPECIFY_ROWS, 1), 0, wxALL, 5);
  static const char *const kScaleModes[] = {"Preserve Scale", "Preserve Width", "Preserve Height"};
  mode->Add(MakeRadioBox(this, ID_PRINT_SCALE_MODE, "Map Scale and Viewport", kScaleModes, 3, wxRA_SPECIFY_ROWS, 2), 0,
            wxALL, 5);

  auto *options = new wxBoxSizer(wxHORIZONTAL);
  top->Add(options, 0, wxALL | wxEXPAND, 0);

  auto *pdf = new wxStaticBoxSizer(new wxStaticBox(this, wxID_STATIC, "PDF Options"), wxVERTICAL);
  options->Add(pdf, 0, wxALL | wxEXPAND, 5);
  auto *pdf_row = new wxBoxSizer(wxHORIZONTAL);
  pdf->Add(pdf_row, 0, wxALL, 0);
  // OnOk passes on a label's position, not its text, so the order of each label array in this
  // method matters to ApplyExportChoices: an entry inserted in the middle shifts the number of
  // those after it.
  static const char *const kPages[] = {"A4", "A3", "A2", "A1", "A0"};
  pdf_row->Add(MakeRadioBox(this, ID_PRINT_PAGE_SIZE, "Page Size", kPages, 5, wxRA_SPECIFY_ROWS, 0), 0, wxALL, 5);
  static const char *const kResolutions[] = {"72 DPI", "150 DPI", "300 DPI", "600 DPI"};
  pdf_row->Add(MakeRadioBox(this, ID_PRINT_RESOLUTION, "Resolution", kResolutions, 4, wxRA_SPECIFY_ROWS, 2), 0, wxALL,
               5);
  static const char *const kOrientations[] = {"Landscape", "Portrait"};
  pdf->Add(MakeRadioBox(this, ID_PRINT_ORIENTATION, "Page Orientation", kOrientations, 2, wxRA_SPECIFY_COLS, 0), 0,
           wxALL | wxALIGN_CENTRE_HORIZONTAL, 5);

  auto *tiff = new wxStaticBoxSizer(new wxStaticBox(this, wxID_STATIC, "TIFF Options"), wxVERTICAL);
  options->Add(tiff, 0, wxALL | wxEXPAND, 5);
  auto *tiff_row = new wxBoxSizer(wxHORIZONTAL);
  tiff->Add(tiff_row, 0, wxALL, 0);
  auto *sides = new wxBoxSizer(wxVERTICAL);
  tiff_row->Add(sides, 0, wxALL | wxALIGN_CENTRE_VERTICAL, 0);
  const std::pair<int, const char *> side_rows[] = {{ID_PRINT_TIFF_WIDTH, "&Width:"},
                                                    {ID_PRINT_TIFF_HEIGHT, "&Height:"}};
  for (const auto &[id, label] : side_rows) {
    LabelledRow row(this, sides, label);
    auto *spin = new wxSpinCtrl(this, id, "2048", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                                orvanta::kTiffSideMin, orvanta::kTiffSideMax, orvanta::kTiffSideDefault);
    FitSpinControl(spin, "88888");
    row.Add(spin);
  }
  static const char *const kGeoreferencing[] = {"GeoTIFF", "Worldfile", "Both", "None"};
  tiff_row->Add(MakeRadioBox(this, ID_PRINT_GEOREFERENCING, "Georeferencing", kGeoreferencing, 2, wxRA_SPECIFY_COLS, 2),
                0, wxALL, 5);
  auto *tiff_row2 = new wxBoxSizer(wxHORIZONTAL);
  tiff->Add(tiff_row2, 0, wxALL, 0);
  static const char *const kTiles[] = {"64", "128", "256", "512", "1024", "2048", "by Strip"};
  tiff_row2->Add(MakeRadioBox(this, ID_PRINT_TILE_SIZE, "Tile Size", kTiles, 2, wxRA_SPECIFY_COLS, 2), 0, wxALL, 5);
  static const char *const kCompressions[] = {"None", "LZW", "DEFLATE", "LZMA", "JPEG"};
  tiff_row2->Add(MakeRadioBox(this, ID_PRINT_COMPRESSION, "Compression", kCompressions, 2, wxRA_SPECIFY_COLS, 0), 0,
                 wxALL, 5);

  AddOkCancelBar(this, top);

  // SetSelection sends no event, so the first enabling is done by hand. It has to follow the
  // creation of the controls, which it finds by id, and true matches the preselected position 1,
  // TIFF.
  EnableFormatControls(true);
  Connect(ID_PRINT_FORMAT, wxEVT_RADIOBOX, wxCommandEventHandler(PrinterDialog::OnFormat));
  Connect(wxID_OK, wxEVT_BUTTON, wxCommandEventHandler(PrinterDialog::OnOk));
  BindDialogKeys(this, wxID_OK);
}

// Disabling a control keeps its value, so switching the format back and forth loses no choice.
void PrinterDialog::EnableFormatControls(bool tiff) {
  for (int id : kPdfControls)
    if (wxWindow *control = FindWindow(id)) control->Enable(!tiff);
  for (int id : kTiffControls)
    if (wxWindow *control = FindWindow(id)) control->Enable(tiff);
}

void PrinterDialog::OnFormat(wxCommandEvent &) { EnableFormatControls(SelectionOf(this, ID_PRINT_FORMAT, 1) == 1); }

// Each default of ExportChoices serves as the fallback for its own field. The options of the
// disabled format are read as well.
void PrinterDialog::OnOk(wxCommandEvent &) {
  orvanta::ExportChoices choices;
  choices.format = SelectionOf(this, ID_PRINT_FORMAT, choices.format);
  choices.scale_mode = SelectionOf(this, ID_PRINT_SCALE_MODE, choices.scale_mode);
  choices.page_size = SelectionOf(this, ID_PRINT_PAGE_SIZE, choices.page_size);
  choices.resolution = SelectionOf(this, ID_PRINT_RESOLUTION, choices.resolution);
  choices.orientation = SelectionOf(this, ID_PRINT_ORIENTATION, choices.orientation);
  choices.georeferencing = SelectionOf(this, ID_PRINT_GEOREFERENCING, choices.georeferencing);
  choices.tile_size = SelectionOf(this, ID_PRINT_TILE_SIZE, choices.tile_size);
  choices.compression = SelectionOf(this, ID_PRINT_COMPRESSION, choices.compression);
  choices.tiff_width = SpinValueOf(this, ID_PRINT_TIFF_WIDTH, choices.tiff_width);
  choices.tiff_height = SpinValueOf(this, ID_PRINT_TIFF_HEIGHT, choices.tiff_height);
  // Applied before EndModal, so the settings are complete when ShowModal returns to the caller.
  orvanta::ApplyExportChoices(choices, settings_);
  EndModal(wxID_OK);
}
