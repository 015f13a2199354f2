/*
 * Lets the user pick one WMS address out of a database table, narrowed by three drop-down filters.
 * The filters form a chain: a new country refills the state and category lists, a new state
 * refills the categories, and each change ends by querying the grid's rows again with the shared
 * filter values. A click in the grid copies the row into read-only fields and enables OK, which
 * keeps the URL field's text and ends the modal loop. The lists are first filled while the
 * controls are built, so the database handle must be set before that.
 */
#include "app/ui/predefined_dialog.h"
#include "app/ui/control_sizes.h"
#include "app/ui/dialog_keys.h"
#include "app/ui/dialog_layout.h"

#include <wx/clipbrd.h>

using namespace predefined_dialog_ids;

// The handle is kept as a plain pointer and queried again at every filter change, so the database
// has to stay open for as long as the dialog is in use. The row and column start at -1, meaning
// that no cell has been clicked yet.
bool PredefinedWmsDialog::Create(wxWindow *parent, sqlite3 *db) {
  db_ = db;
  current_row_ = -1;
  current_column_ = -1;
  return BuildDialog(this, parent, "Select a pre-defined WMS datasource",
                     [this](wxBoxSizer *top) { CreateControls(top); }, {.refit_when_shown = true});
}

void PredefinedWmsDialog::CreateControls(wxBoxSizer *top) {
  auto *filters = new wxStaticBoxSizer(new wxStaticBox(this, wxID_STATIC, "Filters", wxDefaultPosition, wxDefaultSize,
                                                       0, "groupBox"),
                                       wxHORIZONTAL);
  auto make_box = [&](int id, const char *caption) {
    auto *group = new wxStaticBoxSizer(new wxStaticBox(this, wxID_STATIC, caption, wxDefaultPosition, wxDefaultSize, 0,
                                                       "groupBox"),
                                       wxVERTICAL);
    // Read-only, so the text that FilterOf reads back is one of the entries FillBox put in.
    auto *box = new wxComboBox(this, id, "", wxDefaultPosition, LeastWidth(150), 0, nullptr,
                               wxCB_DROPDOWN | wxCB_READONLY, wxDefaultValidator, "comboBox");
    group->Add(box, 0, wxALL, 2);
    filters->Add(group, 0, wxRIGHT, 10);
    return box;
  };
  country_box_ = make_box(ID_COUNTRY_BOX, "by Country");
  state_box_ = make_box(ID_STATE_BOX, "by State or Province");
  category_box_ = make_box(ID_CATEGORY_BOX, "by Category");
  top->Add(filters, 0, wxALL, 5);

  grid_ = new wxGrid(this, -1, wxDefaultPosition, wxSize(700, 300), wxWANTS_CHARS, "grid");
  // The single row is a placeholder that FillGrid deletes at the end of this method. The four
  // columns have to stay in the order of the query's values and of the ids in SelectCurrentRow.
  grid_->CreateGrid(1, 4, wxGrid::wxGridSelectCells);
  grid_->EnableEditing(false);
  grid_->SetColLabelValue(0, "Country");
  grid_->SetColLabelValue(1, "State or Province");
  grid_->SetColLabelValue(2, "Category");
  grid_->SetColLabelValue(3, "WMS GetCapabilities URL");
  top->Add(grid_, 0, wxALL, 5);

  auto *selected = new wxStaticBoxSizer(new wxStaticBox(this, wxID_STATIC, "Selected WMS Datasource", wxDefaultPosition,
                                                        wxDefaultSize, 0, "groupBox"),
                                        wxVERTICAL);
  auto *fields = new wxBoxSizer(wxHORIZONTAL);
  auto make_field = [&](int id, const char *label) {
    fields->Add(new wxStaticText(this, wxID_STATIC, label, wxDefaultPosition, wxDefaultSize, 0, "staticText"), 0,
                wxALIGN_CENTER_VERTICAL | wxRIGHT, 2);
    fields->Add(new wxTextCtrl(this, id, "", wxDefaultPosition, LeastWidth(150), wxTE_READONLY, wxDefaultValidator,
                               "text"),
                0, wxRIGHT, 10);
  };
  make_field(ID_COUNTRY_FIELD, "&Country:");
  make_field(ID_STATE_FIELD, "&State or Province:");
  make_field(ID_CATEGORY_FIELD, "&Category:");
  selected->Add(fields, 0, wxALL, 2);
  selected->Add(new wxTextCtrl(this, ID_URL_FIELD, "", wxDefaultPosition, LeastWidth(700), wxTE_READONLY,
                               wxDefaultValidator, "text"),
                0, wxALL, 2);
  top->Add(selected, 0, wxALL, 5);

  wxButton *ok = AddButtonBar(this, top, {{wxID_OK, "&OK"}, {wxID_CANCEL, "&Cancel"}},
                              {.align = wxALIGN_RIGHT, .bar_border = 5, .button_flags = wxALL})
                     .front();
  ok->Enable(false);  // until a row is chosen

  // Runs with no filter set, so the lists come out complete, and after the boxes and the grid
  // exist, since the fill methods use those pointers unchecked.
  FillCountries();
  FillStates();
  FillCategories();
  FillGrid();
  // 150 pixels wide, or as wide as the longest entry of the full lists needs
  for (wxComboBox *box : {country_box_, state_box_, category_box_}) KeepBestSize(box, 150);

  Connect(ID_COUNTRY_BOX, wxEVT_COMBOBOX, wxCommandEventHandler(PredefinedWmsDialog::OnCountry));
  Connect(ID_STATE_BOX, wxEVT_COMBOBOX, wxCommandEventHandler(PredefinedWmsDialog::OnState));
  Connect(ID_CATEGORY_BOX, wxEVT_COMBOBOX, wxCommandEventHandler(PredefinedWmsDialog::OnCategory));
  // Grid events are command events and travel up from the grid to its parent, so the dialog can
  // catch them here under any id.
  Connect(wxID_ANY, wxEVT_GRID_CELL_LEFT_CLICK, wxGridEventHandler(PredefinedWmsDialog::OnLeftClick));
  Connect(wxID_ANY, wxEVT_GRID_CELL_RIGHT_CLICK, wxGridEventHandler(PredefinedWmsDialog::OnRightClick));
  Connect(wxID_OK, wxEVT_BUTTON, wxCommandEventHandler(PredefinedWmsDialog::OnOk));
  BindDialogKeys(this, wxID_OK);
  Connect(wxID_CANCEL, wxEVT_BUTTON, wxCommandEventHandler(PredefinedWmsDialog::OnCancel));
  Connect(ID_MENU_COPY, wxEVT_MENU, wxCommandEventHandler(PredefinedWmsDialog::OnCopyList));
  Connect(ID_MENU_SELECT, wxEVT_MENU, wxCommandEventHandler(PredefinedWmsDialog::OnSelectRow));
}

// The blank entry comes first and is selected, so a refilled box stands for "no filter".
// SetSelection sends no combo box event, so refilling one box does not set off its handler; the
// callers refresh what depends on it themselves.
void PredefinedWmsDialog::FillBox(wxComboBox *box, const std::vector<std::string> &values) {
  box->Clear();
  box->Append("");
  for (const auto &value : values) box->Append(wxString::FromUTF8(value.c_str()));
  box->SetSelection(0);
}

// The blank entry gives nullopt rather than an empty string, which would be a filter value of its
// own.
std::optional<std::string> PredefinedWmsDialog::FilterOf(wxComboBox *box) {
  const wxString text = box->GetValue();
  if (text.empty()) return std::nullopt;
  return text.ToStdString(wxConvUTF8);
}

void PredefinedWmsDialog::FillCountries() {
  FillBox(country_box_, orvanta::QueryValues(db_, orvanta::CountryListSql()));
}

// The box goes back to its blank entry, so the stored state is dropped with it; otherwise the grid
// would still be filtered by a state the box no longer shows.
void PredefinedWmsDialog::FillStates() {
  FillBox(state_box_, orvanta::QueryValues(db_, orvanta::StateListSql(filters_)));
  filters_.state_province.reset();
}

void PredefinedWmsDialog::FillCategories() {
  FillBox(category_box_, orvanta::QueryValues(db_, orvanta::CategoryListSql(filters_)));
  filters_.category.reset();
}

void PredefinedWmsDialog::FillGrid() {
  grid_->ClearGrid();
  grid_->Hide();
  grid_->ClearSelection();
  // Row numbers of the old result mean nothing in the new one. With -1, a click on row 0 of the
  // new list counts as a change in OnLeftClick.
  current_row_ = -1;
  current_column_ = -1;
  // AppendRows adds to what is there, so the old rows go first: going from 12 results to 3 would
  // otherwise leave 15 rows.
  if (grid_->GetNumberRows() > 0) grid_->DeleteRows(0, grid_->GetNumberRows());
  const auto rows = orvanta::QueryRows(db_, orvanta::ServiceRowsSql(filters_));
  if (!rows.empty()) {
    grid_->AppendRows(static_cast<int>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (int c = 0; c < 4; ++c) grid_->SetCellValue(static_cast<int>(r), c, wxString::FromUTF8(rows[r][c].c_str()));
  }
  grid_->SetRowLabelSize(wxGRID_AUTOSIZE);
  grid_->AutoSize();
  // AutoSize also resizes the grid window to its contents; this puts it back to the size it was
  // created with, leaving longer lists to scroll.
  grid_->SetSize(700, 300);
  grid_->Show();
}

// Shared by the left click and the menu command. The range check covers -1, the state after every
// refill.
void PredefinedWmsDialog::SelectCurrentRow() {
  if (current_row_ < 0 || current_row_ >= grid_->GetNumberRows()) return;
  grid_->Hide();
  grid_->ClearSelection();
  grid_->SelectRow(current_row_);
  grid_->Show();
  // Indexed by grid column: column 3, the URL, goes to the field that OnOk reads.
  const int ids[4] = {ID_COUNTRY_FIELD, ID_STATE_FIELD, ID_CATEGORY_FIELD, ID_URL_FIELD};
  for (int c = 0; c < 4; ++c)
    if (auto *field = dynamic_cast<wxTextCtrl *>(FindWindow(ids[c])))
      field->SetValue(grid_->GetCellValue(current_row_, c));
  if (wxWindow *ok = FindWindow(wxID_OK)) ok->Enable(true);
}

// With a country, state and category chosen, picking another country leaves only the new country
// in the filters: the two fills clear the others. The grid comes last so that its query sees them
// cleared.
void PredefinedWmsDialog::OnCountry(wxCommandEvent &) {
  filters_.country = FilterOf(country_box_);
  FillStates();
  FillCategories();
  FillGrid();
}

// The state box is not refilled, so the choice just made stays visible; only the category below it
// starts again.
void PredefinedWmsDialog::OnState(wxCommandEvent &) {
  filters_.state_province = FilterOf(state_box_);
  FillCategories();
  FillGrid();
}

void PredefinedWmsDialog::OnCategory(wxCommandEvent &) {
  filters_.category = FilterOf(category_box_);
  FillGrid();
}

void PredefinedWmsDialog::OnLeftClick(wxGridEvent &event) {
  const int previous = current_row_;
  current_row_ = event.GetRow();
  current_column_ = event.GetCol();
  if (current_row_ != previous) SelectCurrentRow();
  // Not skipped: the grid keeps its own cell cursor where it was.
}

// Only records the cell; the row is selected if the user picks that menu entry. PopupMenu returns
// after the menu closes, so the menu can live on the stack.
void PredefinedWmsDialog::OnRightClick(wxGridEvent &event) {
  current_row_ = event.GetRow();
  current_column_ = event.GetCol();
  wxMenu menu;
  menu.Append(ID_MENU_SELECT, "Select as the current WMS &Datasource");
  menu.AppendSeparator();
  menu.Append(ID_MENU_COPY, "&Copy the whole pre-defined WMS List");
  grid_->PopupMenu(&menu, event.GetPosition());
}

void PredefinedWmsDialog::OnSelectRow(wxCommandEvent &) { SelectCurrentRow(); }

// Takes the rows from the grid, not from the database, so the copy holds what the current filters
// let through, without the column titles.
void PredefinedWmsDialog::OnCopyList(wxCommandEvent &) {
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < grid_->GetNumberRows(); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < grid_->GetNumberCols(); ++c) row.push_back(grid_->GetCellValue(r, c).ToStdString(wxConvUTF8));
    rows.push_back(std::move(row));
  }
  const std::string text = orvanta::RowsAsTabText(rows);
  if (wxTheClipboard->Open()) {
    // The clipboard takes ownership of the data object, so it is not deleted here.
    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text.c_str())));
    wxTheClipboard->Close();
  }
}

void PredefinedWmsDialog::OnOk(wxCommandEvent &) {
  if (auto *field = dynamic_cast<wxTextCtrl *>(FindWindow(ID_URL_FIELD))) url_ = field->GetValue();
  EndModal(wxID_OK);
}

void PredefinedWmsDialog::OnCancel(wxCommandEvent &) { EndModal(wxID_CANCEL); }
