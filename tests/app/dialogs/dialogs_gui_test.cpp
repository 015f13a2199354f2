// The cache, reference-system, scale, export and colour-space dialogs, built for real on an
// X display and driven through their own controls while they run modally.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/wx.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>


#include "app/core/frame_services.h"
#include "app/core/map_model.h"
#include "app/core/map_stack.h"
#include "app/ui/cache_dialog.h"
#include "app/ui/crs_choice.h"
#include "app/ui/crs_dialog.h"
#include "app/ui/printer_dialog.h"
#include "app/ui/scale_dialog.h"
#include "app/ui/tiff_dialogs.h"
#include "halvane/wms/wms.h"
#include "tests/app/dialogs/crs_list_fixture.h"
#include "tests/app/dialog_answers.h"
#include "tests/app/gui_harness.h"
#include "tests/app/layer_fixture.h"

namespace {

namespace cache_ids = cache_dialog_ids;
namespace crs_ids = crs_dialog_ids;
namespace printer_ids = printer_dialog_ids;
namespace scale_ids = scale_dialog_ids;
namespace tiff_ids = tiff_dialog_ids;

// Message boxes are answered at once and remembered instead of waiting for a user.
class MessageRecorder : public wxModalDialogHook {
 public:
  // A copy of what the box was about to show, taken before the dialog object goes away.
  struct Message {
    wxString text, caption;
    long style;
  };
  // Grows across tests, since nothing here empties it on its own; a test that counts messages
  // clears it first.
  std::vector<Message> messages;

 protected:
  // The toolkit calls this at the start of ShowModal. Any result other than wxID_NONE becomes the
  // answer of ShowModal and the dialog is not shown; wxID_NONE lets the dialog run as usual.
  // Message boxes are therefore answered with OK, and the dialogs under test pass through.
  int Enter(wxDialog *dialog) override {
    if (auto *box = dynamic_cast<wxMessageDialogBase *>(dialog)) {
      messages.push_back({box->GetMessage(), box->GetCaption(), box->GetMessageDialogStyle()});
      return wxID_OK;
    }
    return wxID_NONE;
  }
  void Exit(wxDialog *) override {}
};

// Has static storage because main hands its address to the test harness for the whole run.
MessageRecorder g_recorder;
MessageRecorder *g_messages = &g_recorder;

// Answers the export command's two questions: the settings dialog runs for real and is
// confirmed from inside its loop; the file dialog is answered without being shown.
class ExportAnswers : public wxModalDialogHook {
 public:
  // Must be set before a PrinterDialog is shown: calling an empty std::function throws.
  std::function<void(PrinterDialog &)> settings;  // runs inside the settings dialog's loop
  int file_answer = wxID_CANCEL;
  // What the latest file dialog was asked with; the next one overwrites it.
  wxString message, file_name, wildcard, directory;
  int file_dialogs = 0;

 protected:
  // Both dialogs of the export command arrive here in turn, and the type of the dialog decides
  // between running it for real and answering it on the spot.
  int Enter(wxDialog *dialog) override {
    if (auto *printer = dynamic_cast<PrinterDialog *>(dialog)) {
      // The modal loop has not started yet at this point, so the action is queued and runs once
      // the loop handles pending events. This object must stay alive until then, as the queued
      // call uses its settings member.
      printer->CallAfter([this, printer] { settings(*printer); });
      return wxID_NONE;
    }
    if (auto *files = dynamic_cast<wxFileDialog *>(dialog)) {
      // Counts the file questions over the life of the object, which lets a test prove that none
      // was asked.
      ++file_dialogs;
      message = files->GetMessage();
      file_name = files->GetFilename();
      wildcard = files->GetWildcard();
      directory = files->GetDirectory();
      return file_answer;
    }
    return wxID_NONE;
  }
  void Exit(wxDialog *) override {}
};

// Shows the dialog modally and runs the actions inside its loop; a dialog that the actions
// leave open is closed with wxID_ABORT so that a fault cannot hang the run.
int RunModal(wxDialog &dialog, const std::function<void()> &actions) {
  // Two queued steps. The first runs the actions inside the modal loop; the second is queued after
  // them, so it looks at the dialog once they have finished. A dialog ended by the actions is no
  // longer modal by then and is left alone. The actions are copied into the call, while the dialog
  // is held by reference and must outlive the loop.
  dialog.CallAfter([&dialog, actions] {
    actions();
    dialog.CallAfter([&dialog] {
      if (dialog.IsModal()) {
        // Records the failure without returning, so the EndModal below still runs and releases the
        // loop.
        ADD_FAILURE() << "the dialog stayed open";
        dialog.EndModal(wxID_ABORT);
      }
    });
  });
  return dialog.ShowModal();
}

// ASSERT_ macros need a void function and leave just that function: after a missing button the
// calling test goes on, and RunModal then ends the dialog that stayed open.
void Click(wxDialog &dialog, int id) { ASSERT_TRUE(dialog_answers::PressButton(&dialog, id)) << "button " << id; }

// Does what a user's click on a radio entry does: moves the selection and then tells the dialog.
// It works on a dialog that is created but not yet shown, which several tests rely on.
void ChooseRadio(wxDialog &dialog, int id, int selection) {
  auto *box = dynamic_cast<wxRadioBox *>(dialog.FindWindow(id));
  ASSERT_NE(box, nullptr) << "radio box " << id;
  box->SetSelection(selection);
  // SetSelection sends no event, so the handlers that enable or disable other controls would not
  // run without this one.
  wxCommandEvent event(wxEVT_RADIOBOX, id);
  event.SetEventObject(box);
  event.SetInt(selection);
  // Handled before the call returns, and passed up to the dialog as command events are, so the
  // caller can check the controls at once.
  box->GetEventHandler()->ProcessEvent(event);
}

wxString TextOf(wxDialog &dialog, int id) {
  auto *text = dynamic_cast<wxTextCtrl *>(dialog.FindWindow(id));
  // A missing control gives a text that no figure matches, so the comparison fails with a readable
  // message instead of following a null pointer.
  return text != nullptr ? text->GetValue() : wxString("<missing>");
}

// A missing control counts as disabled. A check for false alone would thus pass on a wrong id; the
// printer tests also check the same ids for true.
bool EnabledOf(wxDialog &dialog, int id) {
  wxWindow *control = dialog.FindWindow(id);
  return control != nullptr && control->IsEnabled();
}

// Owns one cache for the length of a test. It is declared before the dialog that reads the cache,
// and locals are destroyed in reverse order, so the dialog goes first.
struct CacheHolder {
  hv2_wms_cache *cache = hv2_create_wms_cache();
  ~CacheHolder() { hv2_destroy_wms_cache(cache); }
};

// Leaves known figures behind: two entries, 3000 + 1000 = 4000 bytes, one hit and one miss.
// FiguresResetAndMaximum expects exactly these.
void FillCache(hv2_wms_cache *cache) {
  const std::vector<unsigned char> bytes(3000, 7);
  hv2_add_wms_cached_image(cache, "http://127.0.0.1/a", bytes.data(), static_cast<int>(bytes.size()), "image/png");
  hv2_add_wms_cached_image(cache, "http://127.0.0.1/b", bytes.data(), 1000, "image/jpeg");
  unsigned char *copy = nullptr;
  int size = 0, format = 0;
  // This lookup makes the hit. It hands out a copy that the caller has to free.
  if (hv2_find_wms_cached_image(cache, "http://127.0.0.1/a", &copy, &size, &format)) std::free(copy);
  // This address was not added, so the lookup makes the miss.
  hv2_find_wms_cached_image(cache, "http://127.0.0.1/missing", &copy, &size, &format);
}

TEST(CacheDialog, FiguresResetAndMaximum) {
  CacheHolder holder;
  FillCache(holder.cache);
  WmsCacheDialog dialog;
  ASSERT_TRUE(dialog.Create(nullptr, holder.cache));
  EXPECT_EQ(dialog.GetTitle(), "WMS internal Cache");
  // Compared with the library's own count as well as with the literal below, which ties the dialog
  // to the cache and the cache to FillCache.
  EXPECT_EQ(TextOf(dialog, cache_ids::ID_CACHE_ITEMS), wxString::Format("%d", hv2_get_wms_cache_items(holder.cache)));
  EXPECT_EQ(TextOf(dialog, cache_ids::ID_CACHE_ITEMS), "2");
  EXPECT_EQ(TextOf(dialog, cache_ids::ID_CACHE_HITS), "1");
  EXPECT_EQ(TextOf(dialog, cache_ids::ID_CACHE_MISSES), "1");
  // Every size in the one unit of the largest, with the unit shown; no decoded copy yet.
  EXPECT_EQ(TextOf(dialog, cache_ids::ID_CACHE_SIZE),
            wxString::Format("%.2f KB", hv2_get_wms_cache_current_size(holder.cache) / 1024.0));
  EXPECT_EQ(TextOf(dialog, cache_ids::ID_CACHE_DECODED), "0.00 KB");
  // 4000 / 1024 = 3.90625, shown with two decimals.
  EXPECT_EQ(TextOf(dialog, cache_ids::ID_CACHE_DOWNLOAD), "3.91 KB");  // 4000 bytes downloaded
  auto *slider = dynamic_cast<wxSlider *>(dialog.FindWindow(cache_ids::ID_CACHE_MAX_SIZE));
  ASSERT_NE(slider, nullptr);
  // The slider counts MiB, and its range of 4 to 256 is the one CacheBytesFromSlider holds to.
  EXPECT_EQ(slider->GetValue(), 64);
  EXPECT_EQ(slider->GetMin(), 4);
  EXPECT_EQ(slider->GetMax(), 256);

  // Reset is immediate and survives Cancel; the moved slider does not.
  const int answer = RunModal(dialog, [&] {
    Click(dialog, cache_ids::ID_CACHE_RESET);
    // Walks from the items field to the misses field by number, so these ids must stay
    // consecutive, with nothing but plain counts between them.
    for (int id = cache_ids::ID_CACHE_ITEMS; id <= cache_ids::ID_CACHE_MISSES; ++id)
      EXPECT_EQ(TextOf(dialog, id), "0") << id;
    // With every size at zero the largest is zero too, and the common unit falls back to KB.
    for (int id : {cache_ids::ID_CACHE_SIZE, cache_ids::ID_CACHE_DECODED, cache_ids::ID_CACHE_DOWNLOAD})
      EXPECT_EQ(TextOf(dialog, id), "0.00 KB") << id;
    // Moves the slider without confirming; the limit of 64 MiB read back after Cancel shows that
    // the position is not written on the way.
    slider->SetValue(100);
    Click(dialog, wxID_CANCEL);
  });
  EXPECT_EQ(answer, wxID_CANCEL);
  EXPECT_EQ(hv2_get_wms_cache_items(holder.cache), 0);
  EXPECT_EQ(hv2_get_wms_cache_max_size(holder.cache), 64 * 1048576);
}

TEST(CacheDialog, OkAppliesSlider) {
  CacheHolder holder;
  hv2_set_wms_cache_max_size(holder.cache, 10 * 1048576 + 12345);  // not whole MiB: shown rounded down
  WmsCacheDialog dialog;
  ASSERT_TRUE(dialog.Create(nullptr, holder.cache));
  auto *slider = dynamic_cast<wxSlider *>(dialog.FindWindow(cache_ids::ID_CACHE_MAX_SIZE));
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->GetValue(), 10);
  const int answer = RunModal(dialog, [&] {
    // Set inside the loop, as a user would. OK turns the position into bytes, 200 * 1048576, and
    // the odd 12345 bytes of the old limit are gone.
    slider->SetValue(200);
    Click(dialog, wxID_OK);
  });
  EXPECT_EQ(answer, wxID_OK);
  EXPECT_EQ(hv2_get_wms_cache_max_size(holder.cache), 200 * 1048576);
}

// The dialog can be created without a cache. Counts and sizes then read -1, the sizes without a
// unit, in line with FormatSizeInUnitOf for a negative size.
TEST(CacheDialog, MissingCacheShowsMinusOne) {
  WmsCacheDialog dialog;
  ASSERT_TRUE(dialog.Create(nullptr, nullptr));
  EXPECT_EQ(TextOf(dialog, cache_ids::ID_CACHE_ITEMS), "-1");
  EXPECT_EQ(TextOf(dialog, cache_ids::ID_CACHE_SIZE), "-1");
}

TEST(MapCrsDialog, ChoosesCurrentAndReturnsIt) {
  CrsList list({"EPSG:4326", "EPSG:3857"});
  WmsMapCrsDialog dialog;
  ASSERT_TRUE(dialog.Create(nullptr, list.First(), "EPSG:3857"));
  EXPECT_EQ(dialog.GetTitle(), "WMS Map CRS selection");
  auto *combo = dynamic_cast<CrsChoice *>(dialog.FindWindow(crs_ids::ID_MAP_CRS_COMBO));
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->GetCount(), 2u);
  EXPECT_EQ(combo->GetString(0), "EPSG:3857");  // sorted
  EXPECT_EQ(combo->GetValue(), "EPSG:3857");
  // The preselected entry is not yet an answer: GetCrs stays empty until OK is pressed, so a
  // caller can't mistake the preselection for a choice.
  EXPECT_TRUE(dialog.GetCrs().empty());
  EXPECT_EQ(RunModal(dialog, [&] { Click(dialog, wxID_OK); }), wxID_OK);
  EXPECT_EQ(dialog.GetCrs(), "EPSG:3857");
}

// Whether the current system is absent from the list or null, the first entry after sorting is
// taken. CRS:84 is given last but sorts ahead of the EPSG entries.
TEST(MapCrsDialog, UnknownCurrentTakesFirstEntry) {
  CrsList list({"EPSG:4326", "EPSG:32632", "CRS:84"});
  // The cast gives both elements the type const char *; with a bare nullptr the type of the braced
  // list could not be deduced.
  for (const char *current : {"EPSG:900913", static_cast<const char *>(nullptr)}) {
    WmsMapCrsDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr, list.First(), current));
    auto *combo = dynamic_cast<CrsChoice *>(dialog.FindWindow(crs_ids::ID_MAP_CRS_COMBO));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetValue(), "CRS:84");
  }
}

// A dialog reads the main window only through orvanta::FrameServices: a stand-in that holds
// its own map model (or none yet) is all the CRS dialog needs.
class StandInServices : public orvanta::FrameServices {
 public:
  // Without a map the pointer stays null, and GetMapModel reports it as such, which is the state
  // before a map view exists.
  explicit StandInServices(bool with_map) {
    if (!with_map) return;
    map_ = std::make_unique<orvanta::MapStack>();
    auto *service =
        map_->AddService(new orvanta::MapService(layer_fixture::ServiceInfo("http://h/wms?", "T", -1, "1.3.0")));
    // The lambda is called on the spot: it fills in the title and the queryable flag before the
    // layer is constructed from the result.
    auto *layer = new orvanta::MapLayer(service, [&] {
      orvanta::MapLayerInfo info =
          layer_fixture::BoxInfo("roads", "EPSG:3857", {.minx = -1, .miny = -1, .maxx = 1, .maxy = 1}, "1.3.0");
      info.title = "Roads";
      info.queryable = 1;
      return info;
    }());
    // Added out of order on purpose of the check: the list box has to show them sorted, not as
    // they were added.
    for (const char *crs : {"EPSG:4326", "EPSG:3857", "EPSG:32632"}) layer->AddCrs(crs);
    map_->PushLayer(layer);
    // Comes last, when the layer and its reference systems are already in the stack, because those
    // systems are what the dialog is expected to list.
    map_->BuildMapCrsList();
  }
  // Apart from GetMapModel, the overrides are stubs with fixed answers or empty bodies, there to
  // make the class concrete. A dialog test that needs another service has to give its stub a real
  // answer first.
  hv2_wms_cache *GetWmsCache() const override { return nullptr; }
  sqlite3 *GetSqlite() const override { return nullptr; }
  // The model stays owned by this object; the caller just borrows it.
  const orvanta::MapStack *GetMapModel() const override { return map_.get(); }
  std::string GetHttpProxy() const override { return ""; }
  void SetHttpProxy(const std::string &) override {}
  std::string GetWmsUrl() const override { return ""; }
  void SetWmsUrl(const std::string &) override {}
  std::string GetLastDirectory() const override { return ""; }
  void SetLastDirectory(const std::string &) override {}
  void ShowLayerFailures() override {}
  orvanta::MouseTool GetMouseTool() const override { return orvanta::MouseTool::kZoomIn; }
  void UpdateTools() override {}
  void EnableAbortRefresh(bool) override {}
  void EnablePrinter(bool) override {}
  void UpdateCrsStatus() override {}
  void UpdateScaleStatus() override {}
  void SetCoordsStatus(const std::string &) override {}
  bool IsGeographic(const char *) override { return false; }
  void RequestMapRefresh() override {}
  void OnLayerAdded(orvanta::MapLayer *) override {}
  bool IsLongLatEpsg(const char *) override { return false; }
  int BBoxFromLongLat(const char *, double *, double *, double *, double *) override { return 0; }

 private:
  // Null when the object was built without a map.
  std::unique_ptr<orvanta::MapStack> map_;
};

TEST(MapCrsDialog, OpensOnTheMapModelOfItsServices) {
  // The expected order compares codes as numbers: 32632 comes last, whereas sorted as text it
  // would come ahead of 3857. Without a map model the dialog still opens, with an empty list and
  // no selection.
  const struct {
    const char *what;
    bool with_map;
    std::vector<std::string> entries;
    const char *chosen;
  } cases[] = {
      // by authority, then by code as a number
      {"map of one layer", true, {"EPSG:3857", "EPSG:4326", "EPSG:32632"}, "EPSG:3857"},
      {"no map view yet", false, {}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the dialog, so it is still there when the dialog is destroyed.
    StandInServices services(c.with_map);
    WmsMapCrsDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr, &services));
    auto *combo = dynamic_cast<CrsChoice *>(dialog.FindWindow(crs_ids::ID_MAP_CRS_COMBO));
    ASSERT_NE(combo, nullptr);
    // Stops here on a wrong count, because the loop below reads the list by the expected
    // positions.
    ASSERT_EQ(combo->GetCount(), c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) EXPECT_EQ(combo->GetString(i), c.entries[i]);
    EXPECT_EQ(combo->GetValue(), c.chosen);
  }
}

TEST(MapCrsDialog, EmptyListRefusesOk) {
  // The recorder is shared by the whole program, and the count of one below holds only from an
  // empty start.
  g_messages->messages.clear();
  WmsMapCrsDialog dialog;
  ASSERT_TRUE(dialog.Create(nullptr, nullptr, "EPSG:4326"));
  auto *combo = dynamic_cast<CrsChoice *>(dialog.FindWindow(crs_ids::ID_MAP_CRS_COMBO));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->GetCount(), 0u);
  const int answer = RunModal(dialog, [&] {
    // OK with nothing to choose raises a message box. The recorder answers it at once, so control
    // comes back here with the dialog still in its loop, and Cancel is needed to end it.
    Click(dialog, wxID_OK);
    EXPECT_TRUE(dialog.IsModal());  // still open after the message
    Click(dialog, wxID_CANCEL);
  });
  EXPECT_EQ(answer, wxID_CANCEL);
  // Must hold before the first message is read by index.
  ASSERT_EQ(g_messages->messages.size(), 1u);
  EXPECT_EQ(g_messages->messages[0].text, "You must select some CRS !!!");
  EXPECT_EQ(g_messages->messages[0].caption, "Orvanta");
  // The style is a set of flags, so just the icon bit is tested.
  EXPECT_TRUE(g_messages->messages[0].style & wxICON_EXCLAMATION);
  EXPECT_TRUE(dialog.GetCrs().empty());
}

// A key pressed on whatever control has the focus, as the toolkit hands it to the dialog first.
void PressKey(wxDialog &dialog, int key) {
  // No real key is sent: the event goes straight to the dialog's handler, with the focused control
  // as its source so that the handler can tell where the key was pressed. With no focus the dialog
  // itself is the source. What a control does natively on a key does not happen here.
  wxWindow *focus = wxWindow::FindFocus();
  wxKeyEvent event(wxEVT_CHAR_HOOK);
  event.m_keyCode = key;
  event.SetEventObject(focus != nullptr ? focus : &dialog);
  dialog.GetEventHandler()->ProcessEvent(event);
}

// Enter ends every dialog as its default button does (OK), from any of its controls, and
// Escape cancels; in the reference-system dialog Enter on the list confirms the system shown.
TEST(DialogKeys, EnterIsOkAndEscapeCancels) {
  // The cache and the list are declared ahead of the table because its lambdas hold them by
  // reference and use them when a dialog is made.
  CacheHolder holder;
  CrsList list({"EPSG:4326", "EPSG:3857"});
  struct Case {
    const char *what;
    // A factory rather than a dialog, since each key ends the dialog it is sent to: six cases with
    // three keys make eighteen dialogs.
    std::function<std::unique_ptr<wxDialog>()> make;
    int focus_id;  // the control focused before the key (wxID_ANY: the dialog's first)
  };
  const Case cases[] = {
      {"cache",
       [&] {
         auto d = std::make_unique<WmsCacheDialog>();
         d->Create(nullptr, holder.cache);
         return std::unique_ptr<wxDialog>(std::move(d));
       },
       wxID_ANY},
      {"crs list",
       [&] {
         auto d = std::make_unique<WmsMapCrsDialog>();
         d->Create(nullptr, list.First(), "EPSG:3857");
         return std::unique_ptr<wxDialog>(std::move(d));
       },
       crs_ids::ID_MAP_CRS_COMBO},
      {"scale",
       [&] {
         auto d = std::make_unique<UserScaleDialog>();
         d->Create(nullptr, 25000);
         return std::unique_ptr<wxDialog>(std::move(d));
       },
       wxID_ANY},
      {"printer",
       [&] {
         auto d = std::make_unique<PrinterDialog>();
         d->Create(nullptr);
         return std::unique_ptr<wxDialog>(std::move(d));
       },
       wxID_ANY},
      {"monochrome tiff",
       [&] {
         auto d = std::make_unique<TiffMonochromeDialog>();
         d->Create(nullptr);
         return std::unique_ptr<wxDialog>(std::move(d));
       },
       wxID_ANY},
      {"palette tiff",
       [&] {
         auto d = std::make_unique<TiffPaletteDialog>();
         d->Create(nullptr, 0x21);
         return std::unique_ptr<wxDialog>(std::move(d));
       },
       wxID_ANY},
  };
  for (const Case &c : cases) {
    for (int key : {WXK_RETURN, WXK_NUMPAD_ENTER, WXK_ESCAPE}) {
      SCOPED_TRACE(std::string(c.what) + " key " + std::to_string(key));
      std::unique_ptr<wxDialog> dialog = c.make();
      ASSERT_NE(dialog, nullptr);
      // Checked first because two null pointers would compare equal in the next line, and a dialog
      // with neither an OK button nor a default item would pass.
      ASSERT_NE(dialog->FindWindow(wxID_OK), nullptr);
      EXPECT_EQ(dialog->GetDefaultItem(), dialog->FindWindow(wxID_OK));
      const int answer = RunModal(*dialog, [&] {
        // The focus is set inside the loop, after the dialog has been shown and has placed its own
        // initial focus; set earlier, it could be moved again. For wxID_ANY the focus stays where
        // the dialog put it.
        if (wxWindow *target = c.focus_id != wxID_ANY ? dialog->FindWindow(c.focus_id) : nullptr) target->SetFocus();
        PressKey(*dialog, key);
      });
      // Escape must give Cancel; the main Enter key and the one on the number pad must both give
      // OK.
      EXPECT_EQ(answer, key == WXK_ESCAPE ? wxID_CANCEL : wxID_OK);
    }
  }
}

// A focused button keeps Enter for itself: Enter on Cancel cancels.
TEST(DialogKeys, FocusedButtonKeepsEnter) {
  UserScaleDialog dialog;
  ASSERT_TRUE(dialog.Create(nullptr, 25000));
  const int answer = RunModal(dialog, [&] {
    dialog.FindWindow(wxID_CANCEL)->SetFocus();
    // If the dialog took this Enter for its default button, the loop would end with OK and the
    // check after it would fail.
    PressKey(dialog, WXK_RETURN);
    // The toolkit presses a focused button on its own key release; the test stands in for it.
    if (wxWindow::FindFocus() == dialog.FindWindow(wxID_CANCEL)) Click(dialog, wxID_CANCEL);
  });
  EXPECT_EQ(answer, wxID_CANCEL);
}

TEST(UserScaleDialog, KeepsAndChangesScale) {
  {
    // Each block has its own dialog, destroyed at the closing brace, so no scale carries over to
    // the next block.
    UserScaleDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr, 25000));
    EXPECT_EQ(dialog.GetTitle(), "WMS Map User Scale selection");
    auto *spin = dynamic_cast<wxSpinCtrl *>(dialog.FindWindow(scale_ids::ID_USER_SCALE_SPIN));
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->GetValue(), 25000);
    // The same limits as in ClampUserScale for a scale within the usual bound.
    EXPECT_EQ(spin->GetMin(), 1);
    EXPECT_EQ(spin->GetMax(), 100000000);
    EXPECT_EQ(dialog.GetDefaultItem(), dialog.FindWindow(wxID_OK));  // Enter in the field confirms
    EXPECT_EQ(RunModal(dialog, [&] { Click(dialog, wxID_OK); }), wxID_OK);
    EXPECT_EQ(dialog.GetScale(), 25000);
  }
  {
    UserScaleDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr, 25000));
    auto *spin = dynamic_cast<wxSpinCtrl *>(dialog.FindWindow(scale_ids::ID_USER_SCALE_SPIN));
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(RunModal(dialog,
                       [&] {
                         // Changes the value in the control alone; GetScale follows when OK is
                         // pressed.
                         spin->SetValue(5000);
                         Click(dialog, wxID_OK);
                       }),
              wxID_OK);
    EXPECT_EQ(dialog.GetScale(), 5000);
  }
  {
    // A world map in a wide window is at a scale past 1:100000000: the box starts there, and
    // OK without a change gives it back (the map stays as it is).
    UserScaleDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr, 165309609));
    auto *spin = dynamic_cast<wxSpinCtrl *>(dialog.FindWindow(scale_ids::ID_USER_SCALE_SPIN));
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->GetValue(), 165309609);
    // The text is checked besides the value because it is what the user sees, and it must hold all
    // nine digits.
    EXPECT_EQ(spin->GetTextValue(), "165309609");
    EXPECT_EQ(RunModal(dialog, [&] { Click(dialog, wxID_OK); }), wxID_OK);
    EXPECT_EQ(dialog.GetScale(), 165309609);
  }
  {
    UserScaleDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr, 1234));
    EXPECT_EQ(RunModal(dialog, [&] { Click(dialog, wxID_CANCEL); }), wxID_CANCEL);
    // Cancel leaves GetScale at the scale given to Create.
    EXPECT_EQ(dialog.GetScale(), 1234);
  }
}

// The controls that are enabled for a PDF and disabled for a TIFF. The scale mode is in neither
// this list nor the next, as it applies to both formats.
constexpr int kPdfControls[] = {printer_ids::ID_PRINT_PAGE_SIZE, printer_ids::ID_PRINT_RESOLUTION,
                                printer_ids::ID_PRINT_ORIENTATION};
// The opposite set, enabled for a TIFF and disabled for a PDF.
constexpr int kTiffControls[] = {printer_ids::ID_PRINT_TIFF_WIDTH, printer_ids::ID_PRINT_TIFF_HEIGHT,
                                 printer_ids::ID_PRINT_GEOREFERENCING, printer_ids::ID_PRINT_COMPRESSION,
                                 printer_ids::ID_PRINT_TILE_SIZE};

// TIFF is the starting format, so the PDF controls begin disabled, and OK reads the controls as
// they were created.
TEST(PrinterDialog, OkAtOnceGivesDefaultTiff) {
  PrinterDialog dialog;
  ASSERT_TRUE(dialog.Create(nullptr));
  EXPECT_EQ(dialog.GetTitle(), "WMS Map Printer");
  for (int id : kPdfControls) EXPECT_FALSE(EnabledOf(dialog, id)) << id;
  for (int id : kTiffControls) EXPECT_TRUE(EnabledOf(dialog, id)) << id;
  auto *width = dynamic_cast<wxSpinCtrl *>(dialog.FindWindow(printer_ids::ID_PRINT_TIFF_WIDTH));
  ASSERT_NE(width, nullptr);
  // The same limits that ApplyExportChoices holds the sides to.
  EXPECT_EQ(width->GetMin(), 512);
  EXPECT_EQ(width->GetMax(), 21600);
  EXPECT_EQ(RunModal(dialog, [&] { Click(dialog, wxID_OK); }), wxID_OK);
  EXPECT_FALSE(dialog.IsPdf());
  EXPECT_EQ(dialog.GetTiffWidth(), 2048);
  EXPECT_EQ(dialog.GetTiffHeight(), 2048);
  EXPECT_TRUE(dialog.IsPreserveHeight());
  EXPECT_FALSE(dialog.IsPreserveScale() || dialog.IsPreserveWidth());
  EXPECT_TRUE(dialog.IsGeoTiff());
  EXPECT_TRUE(dialog.IsWorldFile());
  EXPECT_EQ(dialog.GetTileSize(), 256);
  EXPECT_TRUE(dialog.IsTiled());
  EXPECT_EQ(dialog.GetCompression(), 0x21);
}

TEST(PrinterDialog, FormatSwitchesControlsAndPdfPage) {
  PrinterDialog dialog;
  ASSERT_TRUE(dialog.Create(nullptr));
  // Position 0 is PDF and 1 is TIFF. Going there and back shows that the switch works in both
  // directions and not just from the initial state.
  ChooseRadio(dialog, printer_ids::ID_PRINT_FORMAT, 0);
  for (int id : kPdfControls) EXPECT_TRUE(EnabledOf(dialog, id)) << id;
  for (int id : kTiffControls) EXPECT_FALSE(EnabledOf(dialog, id)) << id;
  ChooseRadio(dialog, printer_ids::ID_PRINT_FORMAT, 1);
  for (int id : kPdfControls) EXPECT_FALSE(EnabledOf(dialog, id)) << id;
  for (int id : kTiffControls) EXPECT_TRUE(EnabledOf(dialog, id)) << id;
  ChooseRadio(dialog, printer_ids::ID_PRINT_FORMAT, 0);
  ChooseRadio(dialog, printer_ids::ID_PRINT_PAGE_SIZE, 1);    // A3
  ChooseRadio(dialog, printer_ids::ID_PRINT_ORIENTATION, 1);  // portrait
  ChooseRadio(dialog, printer_ids::ID_PRINT_RESOLUTION, 1);   // 150 dpi
  ChooseRadio(dialog, printer_ids::ID_PRINT_SCALE_MODE, 0);
  EXPECT_EQ(RunModal(dialog, [&] { Click(dialog, wxID_OK); }), wxID_OK);
  EXPECT_TRUE(dialog.IsPdf());
  EXPECT_FALSE(dialog.IsGeoTiff());
  EXPECT_EQ(dialog.GetDpi(), 150);
  // The same page as case 1/1/1 of the PdfPages test: A3 is 16.5 by 11.7 in landscape, and
  // portrait swaps the sides.
  EXPECT_DOUBLE_EQ(dialog.GetPageWidth(), 11.7);
  EXPECT_DOUBLE_EQ(dialog.GetPageHeight(), 16.5);
  EXPECT_DOUBLE_EQ(dialog.GetHorzMargin(), 1.0);
  EXPECT_DOUBLE_EQ(dialog.GetVertMargin(), 1.0);
  EXPECT_TRUE(dialog.IsPreserveScale());
}

TEST(PrinterDialog, StripNoGeoreferencingAndSides) {
  PrinterDialog dialog;
  ASSERT_TRUE(dialog.Create(nullptr));
  ChooseRadio(dialog, printer_ids::ID_PRINT_TILE_SIZE, 6);       // by strip
  ChooseRadio(dialog, printer_ids::ID_PRINT_GEOREFERENCING, 3);  // none
  ChooseRadio(dialog, printer_ids::ID_PRINT_COMPRESSION, 4);     // JPEG
  ChooseRadio(dialog, printer_ids::ID_PRINT_SCALE_MODE, 1);
  dynamic_cast<wxSpinCtrl *>(dialog.FindWindow(printer_ids::ID_PRINT_TIFF_WIDTH))->SetValue(1000);
  dynamic_cast<wxSpinCtrl *>(dialog.FindWindow(printer_ids::ID_PRINT_TIFF_HEIGHT))
      ->SetValue(30000);  // held at the maximum
  EXPECT_EQ(RunModal(dialog, [&] { Click(dialog, wxID_OK); }), wxID_OK);
  // Strips are told by two values together: a tile size of 0 and by_strip 1. IsTiled is false as a
  // result.
  EXPECT_EQ(dialog.GetTileSize(), 0);
  EXPECT_EQ(dialog.GetByStrip(), 1);
  EXPECT_FALSE(dialog.IsTiled());
  EXPECT_FALSE(dialog.IsGeoTiff() || dialog.IsWorldFile());
  EXPECT_EQ(dialog.GetCompression(), 0x26);
  EXPECT_EQ(dialog.GetTiffWidth(), 1000);
  EXPECT_EQ(dialog.GetTiffHeight(), 21600);
  EXPECT_TRUE(dialog.IsPreserveWidth());
}

// The getters are filled on OK and not while the user chooses. After Cancel the chosen PDF is not
// reported, and the tile size is 0 although the box shows a default that OK would turn into 256. A
// caller should read them only after wxID_OK.
TEST(PrinterDialog, CancelLeavesFieldsUnread) {
  PrinterDialog dialog;
  ASSERT_TRUE(dialog.Create(nullptr));
  ChooseRadio(dialog, printer_ids::ID_PRINT_FORMAT, 0);
  EXPECT_EQ(RunModal(dialog, [&] { Click(dialog, wxID_CANCEL); }), wxID_CANCEL);
  EXPECT_FALSE(dialog.IsPdf());
  EXPECT_FALSE(dialog.IsGeoTiff());
  EXPECT_EQ(dialog.GetTileSize(), 0);
}

TEST(ExportCommand, QuestionsAndUtf8Path) {
  ExportAnswers answers;
  // From here until Unregister the dialogs opened by AskExportSettings pass through this object.
  answers.Register();
  orvanta::ExportSettings settings;
  std::string path;

  // Cancel in the settings dialog: no file question.
  answers.settings = [](PrinterDialog &dialog) { dialog.EndModal(wxID_CANCEL); };
  // The first question cancelled ends the command: the result is false, and the zero below shows
  // that the file question was not reached.
  EXPECT_FALSE(AskExportSettings(nullptr, nullptr, &settings, &path));
  EXPECT_EQ(answers.file_dialogs, 0);

  // TIFF confirmed, file dialog cancelled.
  answers.settings = [](PrinterDialog &dialog) { Click(dialog, wxID_OK); };
  EXPECT_FALSE(AskExportSettings(nullptr, nullptr, &settings, &path));
  // The count runs on through the test: still 0 after the first call, 1 here and 2 after the PDF
  // round.
  EXPECT_EQ(answers.file_dialogs, 1);
  EXPECT_EQ(answers.message, "TIFF output file");
  EXPECT_EQ(answers.file_name, "map.tif");
  EXPECT_EQ(answers.wildcard, "TIFF image (*.tif)|*.tif");
  // A cancelled file question leaves the caller's path as it was.
  EXPECT_TRUE(path.empty());

  // PDF confirmed: the file question changes with the format (the file chooser itself
  // cannot be answered without being shown, so it is cancelled again).
  answers.settings = [](PrinterDialog &dialog) {
    // Has to come before OK, which reads the format at the moment it is pressed.
    ChooseRadio(dialog, printer_ids::ID_PRINT_FORMAT, 0);
    Click(dialog, wxID_OK);
  };
  EXPECT_FALSE(AskExportSettings(nullptr, nullptr, &settings, &path));
  // The checks below need just the recorded values, so the hook can go first.
  answers.Unregister();
  EXPECT_EQ(answers.file_dialogs, 2);
  EXPECT_EQ(answers.message, "PDF output file");
  EXPECT_EQ(answers.file_name, "map.pdf");
  EXPECT_EQ(answers.wildcard, "PDF document (*.pdf)|*.pdf");
  EXPECT_TRUE(answers.directory.empty());  // no frame, so no last directory
  EXPECT_FALSE(settings.pdf);              // nothing handed out
}

template <typename Dialog>
wxRadioBox *CompressionBox(Dialog &dialog) {
  // Gives null when the control is absent or is not a radio box.
  return dynamic_cast<wxRadioBox *>(dialog.FindWindow(tiff_ids::ID_TIFF_COMPRESSION));
}

// Create takes no job compression here, because a monochrome image starts at CCITT FAX4 whatever
// the job uses; this is position 2, reported as 0x30.
TEST(ColorSpaceDialogs, MonochromeDefaults) {
  TiffMonochromeDialog dialog;
  ASSERT_TRUE(dialog.Create(nullptr));
  EXPECT_EQ(dialog.GetTitle(), "Monochrome TIFF");
  auto *space = dynamic_cast<wxRadioBox *>(dialog.FindWindow(tiff_ids::ID_TIFF_COLOR_SPACE));
  ASSERT_NE(space, nullptr);
  // The proposed colour space is at position 0 and RGB at position 1; the tests below choose by
  // these positions.
  EXPECT_EQ(space->GetString(0), "Export as Monochrome");
  EXPECT_EQ(space->GetString(1), "Export as RGB");
  ASSERT_NE(CompressionBox(dialog), nullptr);
  EXPECT_EQ(CompressionBox(dialog)->GetStringSelection(), "CCITT FAX4");
  // Only the label differs from an ordinary Cancel button: the id is still wxID_CANCEL, so Escape
  // and the modal result work as elsewhere.
  EXPECT_EQ(dynamic_cast<wxButton *>(dialog.FindWindow(wxID_CANCEL))->GetLabel(), "&Abort");
  EXPECT_EQ(RunModal(dialog, [&] { Click(dialog, wxID_OK); }), wxID_OK);
  EXPECT_TRUE(dialog.IsMonochrome());
  EXPECT_EQ(dialog.GetCompression(), 0x30);
}

TEST(ColorSpaceDialogs, GrayscalePreselectsAndRgbDisablesCompression) {
  TiffGrayscaleDialog dialog;
  // The job's code is looked up among the choices for grey images: 0x23 is at position 3, LZMA.
  ASSERT_TRUE(dialog.Create(nullptr, 0x23));
  EXPECT_EQ(dialog.GetTitle(), "Grayscale TIFF");
  ASSERT_NE(CompressionBox(dialog), nullptr);
  EXPECT_EQ(CompressionBox(dialog)->GetStringSelection(), "LZMA");
  ChooseRadio(dialog, tiff_ids::ID_TIFF_COLOR_SPACE, 1);
  // The compression belongs to the proposed colour space, so it can't be chosen while RGB is
  // selected, and it comes back when the proposal is selected again.
  EXPECT_FALSE(CompressionBox(dialog)->IsEnabled());
  ChooseRadio(dialog, tiff_ids::ID_TIFF_COLOR_SPACE, 0);
  EXPECT_TRUE(CompressionBox(dialog)->IsEnabled());
  ChooseRadio(dialog, tiff_ids::ID_TIFF_COMPRESSION, 1);  // LZW
  EXPECT_EQ(RunModal(dialog, [&] { Click(dialog, wxID_OK); }), wxID_OK);
  EXPECT_TRUE(dialog.IsGrayscale());
  // The choice made in the box replaces the one preselected from the job.
  EXPECT_EQ(dialog.GetCompression(), 0x31);

  TiffGrayscaleDialog rgb;
  ASSERT_TRUE(rgb.Create(nullptr, 0x26));
  EXPECT_EQ(CompressionBox(rgb)->GetStringSelection(), "JPEG");
  ChooseRadio(rgb, tiff_ids::ID_TIFF_COLOR_SPACE, 1);
  EXPECT_EQ(RunModal(rgb, [&] { Click(rgb, wxID_OK); }), wxID_OK);
  // Choosing RGB is a confirmed answer: the loop ends with wxID_OK and IsGrayscale says no. The
  // caller needs both, the result first and the colour space second.
  EXPECT_FALSE(rgb.IsGrayscale());
}

// JPEG is not among the four palette compressions, so a job with 0x26 starts at position 0, None.
TEST(ColorSpaceDialogs, PaletteJpegFallsBackToNoneAndAbort) {
  TiffPaletteDialog dialog;
  ASSERT_TRUE(dialog.Create(nullptr, 0x26));
  EXPECT_EQ(dialog.GetTitle(), "Palette TIFF");
  ASSERT_NE(CompressionBox(dialog), nullptr);
  EXPECT_EQ(CompressionBox(dialog)->GetCount(), 4u);
  EXPECT_EQ(CompressionBox(dialog)->GetStringSelection(), "None");
  EXPECT_EQ(RunModal(dialog, [&] { Click(dialog, wxID_CANCEL); }), wxID_CANCEL);
  // Also false after an abort, so this getter alone cannot tell an abort from a choice of RGB; the
  // modal result does.
  EXPECT_FALSE(dialog.IsPalette());
}

// Shows the dialog modally with the answer under test queued by a hook as its loop starts; a
// dialog that the answer leaves open is ended with wxID_NO once the answer has run, so that no
// fault hangs the run. The test's failures while it runs go to `failures`.
int ShowAnswered(wxDialog &dialog, ::testing::TestPartResultArray *failures) {
  // Queued twice because of the order of events. This call is queued before ShowModal, and the
  // hook queues its answer when ShowModal starts, so the answer comes second. The inner call is
  // queued when the outer one runs, hence behind the answer. A single call would end the dialog
  // before the answer had its turn.
  dialog.CallAfter([&dialog] {
    dialog.CallAfter([&dialog] {
      // No case expects wxID_NO, so this way out shows up as a wrong answer in the caller's check.
      if (dialog.IsModal()) dialog.EndModal(wxID_NO);
    });
  });
  ::testing::ScopedFakeTestPartResultReporter reporter(
      ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, failures);
  // While the reporter above lives, failures raised on this thread go into the array and do not
  // fail the test. It ends with this function, after which checks count as usual.
  return dialog.ShowModal();
}

// The answers the window tests give to dialogs: a dialog without the button or the choice an
// answer needs fails the test with the reason and is ended, instead of staying open for a press
// that never comes.
TEST(DialogAnswers, AMissingButtonOrChoiceFailsAndEndsTheDialog) {
  struct Case {
    const char *what;
    bool question;        // the colour-space question answered with RGB, else a plain dialog with OK
    int removed;          // the control taken out before it is shown (0: none)
    int want_answer;      // how the modal loop ends
    const char *failure;  // the failure told (none: nullptr)
  };
  // A missing choice of spaces is reported but the question is still ended by its OK button.
  // Without an OK button there is nothing to press, and the dialog ends with wxID_ABORT.
  const Case cases[] = {
      {"a plain dialog with its OK", false, 0, wxID_OK, nullptr},
      {"a plain dialog without OK", false, wxID_OK, wxID_ABORT, "has no button"},
      {"the whole question", true, 0, wxID_OK, nullptr},
      {"a question without its choice of spaces", true, tiff_ids::ID_TIFF_COLOR_SPACE, wxID_OK,
       "has no choice of spaces"},
      {"a question without OK", true, wxID_OK, wxID_ABORT, "has no button"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<wxDialog> dialog;
    if (c.question) {
      auto *question = new TiffMonochromeDialog;
      // Ownership is taken before the ASSERT below, which may leave the test, so the dialog is
      // freed on that path too.
      dialog.reset(question);
      ASSERT_TRUE(question->Create(nullptr));
    } else {
      dialog = std::make_unique<wxDialog>(nullptr, wxID_ANY, "Plain");
      // The buttons belong to the dialog as their parent and are destroyed with it.
      new wxButton(dialog.get(), wxID_OK, "&OK");
      new wxButton(dialog.get(), wxID_CANCEL, "&Cancel");
    }
    if (c.removed != 0) {
      wxWindow *control = dialog->FindWindow(c.removed);
      ASSERT_NE(control, nullptr);
      // A child window is deleted at once by Destroy, so the search for it by id finds nothing
      // when the dialog is shown.
      control->Destroy();
    }
    ::testing::TestPartResultArray failures;
    int answer = 0;
    if (c.question) {
      // Position 1 is the RGB entry of the question. The object also counts the questions it saw,
      // and the check below proves that the dialog did reach it.
      dialog_answers::ColourSpaceAnswer rgb(1);
      answer = ShowAnswered(*dialog, &failures);
      EXPECT_EQ(rgb.questions, 1);
    } else {
      gui_harness::DialogHook press_ok;
      // The result is passed on as the hook's own, which decides whether the dialog is shown for
      // real.
      press_ok.enter = [](wxDialog *shown) { return dialog_answers::PressWhenShown(shown); };
      press_ok.Register();
      answer = ShowAnswered(*dialog, &failures);
      // Removed before the next case, whose dialog may be answered in the other way.
      press_ok.Unregister();
    }
    EXPECT_EQ(answer, c.want_answer);
    // Exactly one failure is expected, or none; this also guards the access to the first entry
    // below.
    ASSERT_EQ(failures.size(), c.failure != nullptr ? 1 : 0);
    if (c.failure != nullptr) {
      // Looks for a part of the message, so its remaining wording is free to change.
      EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find(c.failure), std::string::npos)
          << failures.GetTestPartResult(0).message();
    }
  }
}

}  // namespace

// The recorder is handed over here so that a message box raised by a dialog under test is answered
// and does not stop an unattended run.
int main(int argc, char **argv) { return gui_harness::RunTests(argc, argv, {.hook = g_messages}); }
