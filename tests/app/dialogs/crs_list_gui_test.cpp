// The map's reference-system dialog with real keys (XTest, from press_keys.py) under the window
// manager: its list open (Alt+Down) or closed, the dialog ended by Escape, by its Cancel button
// or by the window manager's close. Closing an open list sends a text event: none may come once
// the dialog has ended (the list of a half-destroyed control once ran the typing handler), and
// every way out is a cancel (the window manager's close of a dialog whose list is open never
// reaches it: GTK drops it while the list holds the pointer, so that case sends the close event
// the toolkit would). A code typed that the layers do not offer gets a message naming it.
#include <gtest/gtest.h>
#include <wx/msgdlg.h>
#include <wx/wx.h>

#include <string>
#include <vector>

#include "app/core/map_model.h"
#include "app/ui/crs_choice.h"
#include "app/ui/crs_dialog.h"
#include "tests/app/dialogs/crs_list_fixture.h"
#include "tests/app/gui_harness.h"
#include "tests/app/keyboard_user.h"

namespace {

using keyboard_user::KeyboardUser;
using keyboard_user::Watchdog;

constexpr const char *kTitle = "WMS Map CRS selection";
constexpr int kTickMs = 20;
constexpr int kStepTicks = 500;  // 10 s for each step

// What a keyboard user started for a case printed once it ended ("" for one never started).
std::string OutputOf(KeyboardUser *user, bool started) {
  if (!started) return "";
  if (!gui_harness::WaitFor([&] { return user->Done(); }, 1500)) return "the keyboard user did not end";
  return user->Output();
}

// Answers every message box (noting its text) and lets every other modal window run.
class BoxWatch : public wxModalDialogHook {
 public:
  std::vector<wxString> texts;

 protected:
  int Enter(wxDialog *dialog) override {
    if (auto *box = dynamic_cast<wxMessageDialogBase *>(dialog)) {
      texts.push_back(box->GetMessage());
      return wxID_OK;
    }
    return wxID_NONE;
  }
  void Exit(wxDialog *) override {}
};

enum class Ending { kEscape, kCancel, kWindowClose };

struct Case {
  const char *name;
  bool list_open;
  Ending ending;
};

// The text events the list's control sends, and those after the dialog ended or once the
// control began to go.
struct TextProbe {
  int before_end = 0;
  int after_end = 0;
  bool ended = false;
  void Watch(wxWindow *combo) {
    combo->Bind(wxEVT_TEXT, [this](wxCommandEvent &event) {
      ++(ended ? after_end : before_end);
      event.Skip();
    });
    combo->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent &event) {
      ended = true;
      event.Skip();
    });
  }
};

TEST(MapCrsList, EveryWayOutOfTheDialogWithTheListOpenOrClosed) {
  const Case cases[] = {
      {"list closed, Escape", false, Ending::kEscape},
      {"list closed, Cancel", false, Ending::kCancel},
      {"list closed, the window's close", false, Ending::kWindowClose},
      {"list open, Escape", true, Ending::kEscape},
      {"list open, Cancel", true, Ending::kCancel},
      {"list open, the window's close", true, Ending::kWindowClose},
  };
  CrsList list({"EPSG:4326", "EPSG:3857", "EPSG:32632", "CRS:84"});
  wxFrame parent(nullptr, wxID_ANY, "Orvanta main window", wxDefaultPosition, wxSize(600, 400));
  parent.Show();
  ASSERT_TRUE(gui_harness::WaitPainted(&parent));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardUser opener, ender;
    Watchdog dog(c.name, &ender, 60);
    BoxWatch boxes;
    boxes.Register();
    TextProbe probe;
    int answer = wxID_NONE;
    bool was_open = false, opener_started = false, ender_started = false;
    std::string failure;
    {
      WmsMapCrsDialog dialog;
      ASSERT_TRUE(dialog.Create(&parent, list.First(), "EPSG:3857"));
      auto *combo = dynamic_cast<CrsChoice *>(dialog.FindWindow(crs_dialog_ids::ID_MAP_CRS_COMBO));
      ASSERT_NE(combo, nullptr);
      probe.Watch(combo);
      int step = 0, ticks = 0;
      auto next = [&](const char *what) {
        ++step;
        ticks = 0;
        dog.step.store(what);
      };
      wxTimer tick;
      tick.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
        if (step == 0 && dialog.IsShownOnScreen() && dialog.IsActive()) {
          if (c.list_open) opener.Start("press_keys.py", std::string("10 '") + kTitle + "' Alt_L+Down");
          opener_started = c.list_open;
          next("the list opens");
        } else if (step == 1 && (!c.list_open || (opener.Done() && combo->IsPopupShown()))) {
          was_open = combo->IsPopupShown();
          switch (c.ending) {
            case Ending::kEscape:
              ender.Start("press_keys.py", "10 - Escape");
              ender_started = true;
              break;
            case Ending::kCancel: {
              wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
              click.SetEventObject(dialog.FindWindow(wxID_CANCEL));
              dialog.FindWindow(wxID_CANCEL)->GetEventHandler()->ProcessEvent(click);
              break;
            }
            case Ending::kWindowClose:
              if (!was_open) {
                ender.Start("press_keys.py", std::string("10 - 'close:") + kTitle + "'");
                ender_started = true;
              } else {
                // While the list holds the pointer GTK keeps the window manager's close from
                // the dialog: the close it would send arrives as the close event.
                dialog.Close();
              }
              break;
          }
          next("the dialog ends");
        } else if (step == 1 && opener.Done() && ticks > kStepTicks / 2) {
          failure = "the list did not open; the keyboard user: " + opener.Output();
        }
        if ((!failure.empty() || ++ticks > kStepTicks) && dialog.IsModal()) {
          if (failure.empty()) failure = std::string("no progress at \"") + dog.step.load() + "\"";
          tick.Stop();
          dialog.EndModal(wxID_ABORT);
        }
      });
      tick.Start(kTickMs);
      answer = dialog.ShowModal();
      tick.Stop();
      probe.ended = true;
    }
    // The dialog and its controls are gone here.
    for (int i = 0; i < 5; ++i) wxTheApp->ProcessIdle();
    boxes.Unregister();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(was_open, c.list_open);
    EXPECT_EQ(answer, wxID_CANCEL);
    EXPECT_EQ(probe.after_end, 0) << "text events after the dialog ended";
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(OutputOf(&opener, opener_started), opener_started ? "OK\n" : "");
    EXPECT_EQ(OutputOf(&ender, ender_started), ender_started ? "OK\n" : "");
  }
}

// Typed codes and Enter: one the layers offer is chosen (any case), one they do not offer is
// named in the message and the dialog stays open.
TEST(MapCrsList, TypedCodesAndEnter) {
  struct Typed {
    const char *text;
    const char *chosen;  // the answer, or null: stays open with a message
  } const cases[] = {
      {"EPSG:32632", "EPSG:32632"},
      {"crs:84", "CRS:84"},
      {"EPSG:3995", nullptr},
      {"EPSG:38", nullptr},
  };
  CrsList list({"EPSG:4326", "EPSG:3857", "EPSG:32632", "CRS:84"});
  wxFrame parent(nullptr, wxID_ANY, "Orvanta main window", wxDefaultPosition, wxSize(600, 400));
  parent.Show();
  ASSERT_TRUE(gui_harness::WaitPainted(&parent));
  for (const Typed &c : cases) {
    SCOPED_TRACE(c.text);
    KeyboardUser user;
    Watchdog dog(c.text, &user, 60);
    BoxWatch boxes;
    boxes.Register();
    int answer = wxID_NONE;
    wxString crs;
    bool stayed_open = false;
    {
      WmsMapCrsDialog dialog;
      ASSERT_TRUE(dialog.Create(&parent, list.First(), "EPSG:4326"));
      auto *combo = dynamic_cast<CrsChoice *>(dialog.FindWindow(crs_dialog_ids::ID_MAP_CRS_COMBO));
      ASSERT_NE(combo, nullptr);
      int step = 0, ticks = 0;
      wxTimer tick;
      tick.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
        if (step == 0 && dialog.IsShownOnScreen() && dialog.IsActive()) {
          combo->SetValue("");
          user.Start("press_keys.py", std::string("10 '") + kTitle + "' type:" + c.text + " Return");
          step = 1;
        } else if (step == 1 && user.Done() && !boxes.texts.empty()) {
          // The message came and was answered: the dialog still runs.
          stayed_open = dialog.IsModal();
          dialog.EndModal(wxID_CANCEL);
        }
        if (++ticks > kStepTicks && dialog.IsModal()) dialog.EndModal(wxID_ABORT);
      });
      tick.Start(kTickMs);
      answer = dialog.ShowModal();
      tick.Stop();
      crs = dialog.GetCrs();
    }
    boxes.Unregister();
    EXPECT_EQ(OutputOf(&user, true), "OK\n");
    if (c.chosen != nullptr) {
      EXPECT_EQ(answer, wxID_OK);
      EXPECT_EQ(crs, c.chosen);
      EXPECT_TRUE(boxes.texts.empty());
    } else {
      EXPECT_EQ(answer, wxID_CANCEL);
      EXPECT_TRUE(stayed_open);
      EXPECT_TRUE(crs.empty());
      ASSERT_EQ(boxes.texts.size(), 1u);
      EXPECT_NE(boxes.texts[0].Find(c.text), wxNOT_FOUND) << boxes.texts[0];
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  return gui_harness::RunTests(argc, argv, {.home = "/tmp/orvanta-crs-list-test-XXXXXX"});
}
