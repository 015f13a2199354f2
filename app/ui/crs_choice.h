// The list a reference system is chosen from. A server's root layer often lists every code it
// knows (thousands of them, inherited by every layer): the entries live in a virtual list that
// draws only the rows in view, so filling and opening it costs the same for 5 entries or 7000,
// and the control keeps the width it was given whatever its entries.
#ifndef ORVANTA_APP_UI_CRS_CHOICE_H
#define ORVANTA_APP_UI_CRS_CHOICE_H

#include <wx/odcombo.h>
#include <wx/wx.h>

#include <vector>

class CrsChoice : public wxOwnerDrawnComboBox {
 public:
  // Read-only, or editable: then typing a name (matched without case) selects its entry.
  CrsChoice(wxWindow *parent, wxWindowID id, bool editable);
  // Closing the list sends a text event: the list is closed, and the typing handler unbound,
  // before the control starts to go, so that no handler runs on a half-destroyed control.
  ~CrsChoice() override;

  // Replaces the entries: each name once (matched without case, as FindString does; a null
  // name gives an empty entry), ordered by authority and then by code as a number.
  void SetNames(const std::vector<const char *> &names);
  // The entry whose text equals `text` without case, or wxNOT_FOUND.
  int FindName(const wxString &text) const;
  // The text of the chosen entry: the typed text's entry when one matches, else the text as it
  // stands (empty when nothing is chosen).
  wxString GetChosenName() const;
  // Closes the list when it is open (its text event comes now, while the control is whole).
  void CloseList();

 private:
  void OnTyped(wxCommandEvent &event);
  void OnDestroy(wxWindowDestroyEvent &event);
  void StopTyping();
  bool editable_ = false;
  bool selecting_ = false;
};

#endif
