#include "app/ui/crs_choice.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "app/core/crs.h"

namespace {

// Room for the longest usual name ("EPSG:" and seven digits, or an automatic projection with
// its unit) beside the button: the control never needs to grow for its entries, whose list
// opens as wide as its widest one.
constexpr const char *kWidestUsualName = "AUTO2:42003,9001 ";

}  // namespace

CrsChoice::CrsChoice(wxWindow *parent, wxWindowID id, bool editable)
    : wxOwnerDrawnComboBox(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxArrayString(),
                           editable ? 0L : long{wxCB_READONLY}),
      editable_(editable) {
  const wxSize best = wxComboCtrl::DoGetBestSize();
  const int text = GetTextExtent(kWidestUsualName).x + GetButtonSize().x + 12;
  SetMinSize(wxSize(std::max({150, best.x, text}), best.y));
  if (editable) Bind(wxEVT_TEXT, &CrsChoice::OnTyped, this);
  // Destroy() announces the end before the destructors run: the list closes while the control
  // and its parent are whole.
  Bind(wxEVT_DESTROY, &CrsChoice::OnDestroy, this);
}

CrsChoice::~CrsChoice() {
  // A control deleted without Destroy(): what its base classes do on the way out (closing the
  // list sends a text event) reaches no handler of this class.
  StopTyping();
  CloseList();
}

void CrsChoice::StopTyping() {
  if (editable_) Unbind(wxEVT_TEXT, &CrsChoice::OnTyped, this);
  editable_ = false;
}

void CrsChoice::CloseList() {
  if (IsPopupShown()) Dismiss();
}

void CrsChoice::OnDestroy(wxWindowDestroyEvent &event) {
  event.Skip();
  if (event.GetEventObject() != this) return;
  CloseList();
  StopTyping();
}

void CrsChoice::SetNames(const std::vector<const char *> &names) {
  std::unordered_set<std::wstring> seen;
  std::vector<std::string> fresh;
  fresh.reserve(names.size());
  for (const char *name : names) {
    const wxString value = name != nullptr ? wxString::FromUTF8(name) : wxString();
    if (seen.insert(value.Lower().ToStdWstring()).second) fresh.emplace_back(name != nullptr ? name : "");
  }
  orvanta::SortCrsNames(&fresh);
  wxArrayString entries;
  entries.Alloc(fresh.size());
  for (const std::string &name : fresh) entries.Add(wxString::FromUTF8(name.c_str()));
  Clear();
  if (!entries.IsEmpty()) Append(entries);
}

int CrsChoice::FindName(const wxString &text) const { return FindString(text, false); }

wxString CrsChoice::GetChosenName() const {
  const wxString value = GetValue();
  const int at = FindName(value);
  return at != wxNOT_FOUND ? GetString(static_cast<unsigned>(at)) : value;
}

void CrsChoice::OnTyped(wxCommandEvent &event) {
  event.Skip();
  if (selecting_) return;
  const int at = FindName(GetValue());
  if (at == wxNOT_FOUND || at == GetSelection()) return;
  // The typed name chooses its entry (the text takes the entry's own spelling).
  selecting_ = true;
  SetSelection(at);
  SetInsertionPointEnd();
  selecting_ = false;
}
