// Answers to the viewer's modal dialogs for the window tests (see gui_harness.h's DialogHook):
// a button pressed as a click presses it, now or once the dialog's modal loop runs, and the
// answer to the TIFF colour-space question.
#pragma once

#include <gtest/gtest.h>
#include <wx/radiobox.h>
#include <wx/wx.h>

#include "app/ui/tiff_dialogs.h"
#include "tests/app/gui_harness.h"

namespace dialog_answers {

// Presses button `id` of `dialog` as a click does (the event starts at the button); false when
// the dialog has no such button.
inline bool PressButton(wxWindow *dialog, int id) {
  wxWindow *button = dialog->FindWindow(id);
  if (button == nullptr) return false;
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
  return true;
}

// Presses button `id` of the modal `dialog`; a dialog without it fails the test and is ended
// with wxID_ABORT, so that the run goes on instead of waiting for a press that never comes.
inline void PressOrAbort(wxDialog *dialog, int id) {
  if (PressButton(dialog, id)) return;
  ADD_FAILURE() << "the dialog \"" << dialog->GetTitle() << "\" has no button " << id;
  if (dialog->IsModal()) dialog->EndModal(wxID_ABORT);
}

// For a modal hook: presses button `id` once `dialog` runs its modal loop (as PressOrAbort),
// and lets it run.
inline int PressWhenShown(wxDialog *dialog, int id = wxID_OK) {
  dialog->CallAfter([dialog, id] { PressOrAbort(dialog, id); });
  return wxID_NONE;
}

// While it lives, answers the colour-space question, if one comes, with item `space` (0 the
// proposed space, 1 RGB; negative: the proposed one left as it is) and OK, counting the
// questions; every other dialog is cancelled. A question without the choice asked for, or
// without OK, fails the test.
struct ColourSpaceAnswer {
  gui_harness::DialogHook hook;
  int questions = 0;
  explicit ColourSpaceAnswer(int space = -1) {
    hook.enter = [this, space](wxDialog *dialog) {
      auto *question = dynamic_cast<TiffColorSpaceDialog *>(dialog);
      if (question == nullptr) return static_cast<int>(wxID_CANCEL);
      ++questions;
      question->CallAfter([question, space] {
        if (space >= 0) {
          auto *spaces = dynamic_cast<wxRadioBox *>(question->FindWindow(tiff_dialog_ids::ID_TIFF_COLOR_SPACE));
          if (spaces != nullptr)
            spaces->SetSelection(space);
          else
            ADD_FAILURE() << "the colour-space question \"" << question->GetTitle() << "\" has no choice of spaces";
        }
        PressOrAbort(question, wxID_OK);
      });
      return static_cast<int>(wxID_NONE);
    };
    hook.Register();
  }
  ~ColourSpaceAnswer() { hook.Unregister(); }
  ColourSpaceAnswer(const ColourSpaceAnswer &) = delete;
  ColourSpaceAnswer &operator=(const ColourSpaceAnswer &) = delete;
};

}  // namespace dialog_answers
