// Picks one row of the built-in service list, narrowed by three filters, and returns its
// GetCapabilities URL.
#ifndef ORVANTA_APP_UI_PREDEFINED_DIALOG_H
#define ORVANTA_APP_UI_PREDEFINED_DIALOG_H

#include <wx/grid.h>
#include <wx/wx.h>

#include <sqlite3.h>

#include "app/core/service_queries.h"

// The ids of the dialog's controls (the window tests find the controls by them too).
namespace predefined_dialog_ids {
enum {
  ID_URL_FIELD = 10000,
  ID_COUNTRY_FIELD = 10016,
  ID_STATE_FIELD = 10017,
  ID_CATEGORY_FIELD = 10018,
  ID_COUNTRY_BOX = 10021,
  ID_STATE_BOX = 10022,
  ID_CATEGORY_BOX = 10023,
  ID_MENU_COPY = 20,
  ID_MENU_SELECT = 22,
};
}  // namespace predefined_dialog_ids

class PredefinedWmsDialog : public wxDialog {
 public:
  PredefinedWmsDialog() = default;
  bool Create(wxWindow *parent, sqlite3 *db);
  const wxString &GetUrl() const { return url_; }

 private:
  void CreateControls(wxBoxSizer *top);
  void FillCountries();
  void FillStates();
  void FillCategories();
  void FillGrid();
  void SelectCurrentRow();
  static void FillBox(wxComboBox *box, const std::vector<std::string> &values);
  static std::optional<std::string> FilterOf(wxComboBox *box);

  void OnCountry(wxCommandEvent &event);
  void OnState(wxCommandEvent &event);
  void OnCategory(wxCommandEvent &event);
  void OnLeftClick(wxGridEvent &event);
  void OnRightClick(wxGridEvent &event);
  void OnSelectRow(wxCommandEvent &event);
  void OnCopyList(wxCommandEvent &event);
  void OnOk(wxCommandEvent &event);
  void OnCancel(wxCommandEvent &event);

  sqlite3 *db_ = nullptr;
  wxGrid *grid_ = nullptr;
  int current_row_ = -1;
  int current_column_ = -1;
  wxComboBox *country_box_ = nullptr;
  wxComboBox *state_box_ = nullptr;
  wxComboBox *category_box_ = nullptr;
  orvanta::ServiceFilters filters_;
  wxString url_;
};

#endif
