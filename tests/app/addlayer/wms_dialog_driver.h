// Drives the datasource dialog the way a user's clicks do, from inside its modal loop.
#ifndef ORVANTA_TESTS_APP_ADDLAYER_WMS_DIALOG_DRIVER_H
#define ORVANTA_TESTS_APP_ADDLAYER_WMS_DIALOG_DRIVER_H

#include <gtest/gtest.h>
#include <wx/wx.h>

#include <functional>

#include "app/ui/frame.h"
#include "app/ui/wms_dialog.h"

namespace wms_dialog_driver {

// The open datasource dialog, while its modal loop runs.
inline WmsDialog *OpenDialog() {
  for (wxWindow *w : wxTopLevelWindows)
    if (auto *d = dynamic_cast<WmsDialog *>(w); d != nullptr && d->IsModal()) return d;
  return nullptr;
}

inline void Press(wxDialog *dialog, int id) {
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(dialog->FindWindow(id));
  dialog->GetEventHandler()->ProcessEvent(event);
}

// Runs the menu command "Add a WMS datasource"; `act` drives the dialog from inside its modal
// loop.
inline void RunAddCommand(MyFrame *frame, std::function<void(WmsDialog *)> act) {
  bool acted = false;
  wxTheApp->CallAfter([&] {
    WmsDialog *dialog = OpenDialog();
    acted = dialog != nullptr;
    if (dialog == nullptr) return;
    act(dialog);
    if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);  // never leave the loop hanging
  });
  wxCommandEvent menu(wxEVT_MENU, ID_ADD_WMS);
  frame->GetEventHandler()->ProcessEvent(menu);
  EXPECT_TRUE(acted);
}

}  // namespace wms_dialog_driver

#endif
