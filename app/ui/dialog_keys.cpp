/*
 * A hook on the dialog sees each key before the focused control does and either turns it into a
 * button event or passes it on.
 */
#include "app/ui/dialog_keys.h"

namespace {

bool KeepsEnter(const wxWindow *focus) {
  if (focus == nullptr) return false;
  if (dynamic_cast<const wxButton *>(focus) != nullptr) return true;
  const auto *text = dynamic_cast<const wxTextCtrl *>(focus);
  return text != nullptr && text->IsMultiLine();
}

void ClickButton(wxDialog *dialog, int id) {
  wxWindow *button = dialog->FindWindow(id);
  // With the button missing or disabled nothing is sent, yet the caller still consumes the key.
  if (button == nullptr || !button->IsEnabled()) return;
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(button);
  // A command event climbs from the button to its parents, so a handler connected on the dialog
  // runs too.
  button->GetEventHandler()->ProcessEvent(click);
}

}  // namespace

void BindDialogKeys(wxDialog *dialog, int default_id) {
  // The button must already exist here, so call this after creating the controls.
  if (auto *button = dynamic_cast<wxButton *>(dialog->FindWindow(default_id))) button->SetDefault();
  dialog->SetAffirmativeId(default_id);
  dialog->Bind(wxEVT_CHAR_HOOK, [dialog, default_id](wxKeyEvent &event) {
    const int key = event.GetKeyCode();
    const bool enter = key == WXK_RETURN || key == WXK_NUMPAD_ENTER;
    if (enter && event.GetModifiers() == wxMOD_NONE && !KeepsEnter(wxWindow::FindFocus())) {
      ClickButton(dialog, default_id);
      return;
    }
    if (key == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE && dialog->FindWindow(wxID_CANCEL) != nullptr) {
      ClickButton(dialog, wxID_CANCEL);
      return;
    }
    // Without this the focused control would never receive ordinary typing.
    event.Skip();
  });
}
