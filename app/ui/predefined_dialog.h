// Picks one row of the built-in service list, narrowed by three filters, and returns its
// GetCapabilities URL.
#ifndef ORVANTA_APP_UI_PREDEFINED_DIALOG_H
#define ORVANTA_APP_UI_PREDEFINED_DIALOG_H

#include <wx/grid.h>
#include <wx/wx.h>

#include <sqlite3.h>

#include "app/core/service_queries.h"

class PredefinedWmsDialog : public wxDialog {
 public:
  PredefinedWmsDialog() = default;
  bool Create(wxWindow *parent, sqlite3 *db);
  const wxString &GetUrl() const { return url_; }

 private:
  void CreateControls();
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
