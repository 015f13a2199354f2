// The main window's cache, scale and printer commands open their dialogs with the frame's
// cache, the map view's scale and the remembered export folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/spinctrl.h>
#include <wx/wx.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/ui/cache_dialog.h"
#include "app/ui/crs_choice.h"
#include "app/ui/crs_dialog.h"
#include "app/ui/layer_tree.h"
#include "app/ui/frame.h"
#include "app/ui/map_view.h"
#include "app/ui/printer_dialog.h"
#include "app/ui/scale_dialog.h"
#include "tests/app/dialog_answers.h"
#include "tests/app/frame_harness.h"

namespace {

namespace cache_ids = cache_dialog_ids;

using gui_harness::FrameHolder;

gui_harness::DialogHook g_hook_object;
gui_harness::DialogHook *g_hook = &g_hook_object;

TEST(FrameCommands, CacheDialogShowsFrameCache) {
  FrameHolder holder;
  hv2_set_wms_cache_max_size(holder.frame->GetWmsCache(), 32 * 1048576);
  int seen = 0;
  g_hook->enter = [&](wxDialog *dialog) {
    if (dynamic_cast<WmsCacheDialog *>(dialog) == nullptr) return wxID_CANCEL;
    ++seen;
    EXPECT_EQ(dialog->GetTitle(), "WMS internal Cache");
    EXPECT_EQ(dialog->GetParent(), holder.frame);
    auto *items = dynamic_cast<wxTextCtrl *>(dialog->FindWindow(cache_ids::ID_CACHE_ITEMS));
    EXPECT_TRUE(items != nullptr && items->GetValue() == "0");
    auto *slider = dynamic_cast<wxSlider *>(dialog->FindWindow(cache_ids::ID_CACHE_MAX_SIZE));
    EXPECT_TRUE(slider != nullptr && slider->GetValue() == 32);
    return wxID_CANCEL;
  };
  holder.Command(ID_WMS_CACHE);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(hv2_get_wms_cache_max_size(holder.frame->GetWmsCache()), 32 * 1048576);
}

TEST(FrameCommands, ScaleDialogStartsAtViewScale) {
  FrameHolder holder;
  int seen = 0;
  g_hook->enter = [&](wxDialog *dialog) {
    auto *scale = dynamic_cast<UserScaleDialog *>(dialog);
    if (scale == nullptr) return wxID_CANCEL;
    ++seen;
    EXPECT_EQ(scale->GetTitle(), "WMS Map User Scale selection");
    EXPECT_EQ(scale->GetScale(), holder.frame->GetMapView()->GetCurrentScale());
    return wxID_CANCEL;
  };
  holder.Command(ID_USER_SCALE);
  EXPECT_EQ(seen, 1);
}

TEST(FrameCommands, PrinterAsksInLastDirectory) {
  FrameHolder holder;
  holder.frame->SetLastDirectory(gui_harness::Home());
  int settings_seen = 0, files_seen = 0;
  wxString directory, file_name;
  g_hook->enter = [&](wxDialog *dialog) {
    if (auto *printer = dynamic_cast<PrinterDialog *>(dialog)) {
      ++settings_seen;
      return dialog_answers::PressWhenShown(printer);
    }
    if (auto *files = dynamic_cast<wxFileDialog *>(dialog)) {
      ++files_seen;
      directory = files->GetDirectory();
      file_name = files->GetFilename();
      EXPECT_EQ(files->GetParent(), holder.frame);
      EXPECT_TRUE(files->HasFlag(wxFD_SAVE) && files->HasFlag(wxFD_OVERWRITE_PROMPT));
    }
    return static_cast<int>(wxID_CANCEL);
  };
  holder.Command(ID_PRINTER);
  EXPECT_EQ(settings_seen, 1);
  ASSERT_EQ(files_seen, 1);
  EXPECT_EQ(directory, wxString::FromUTF8(gui_harness::Home().c_str()));
  EXPECT_EQ(file_name, "map.tif");
  EXPECT_FALSE(wxIsBusy());  // a cancelled export leaves no busy cursor behind
}

// The folder an export went to is where the next one starts, also after a restart: the
// settings written when the window closes hold it, and the next window reads it back.
TEST(FrameCommands, ExportFolderKeptBetweenRuns) {
  const std::string folder = gui_harness::Home() + "/exports";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  {
    FrameHolder holder;
    holder.frame->SetLastDirectory(gui_harness::Home());
    g_hook->enter = [&](wxDialog *dialog) {
      if (auto *printer = dynamic_cast<PrinterDialog *>(dialog)) {
        return dialog_answers::PressWhenShown(printer);
      }
      if (auto *files = dynamic_cast<wxFileDialog *>(dialog)) {
        // The user moves to another folder and saves there.
        // The chooser takes the folder in its own time: the answer is read once it has.
        files->SetDirectory(wxString::FromUTF8(folder.c_str()));
        files->SetFilename("map.tif");
        const wxString chosen = wxString::FromUTF8((folder + "/map.tif").c_str());
        EXPECT_TRUE(gui_harness::WaitFor([&] { return files->GetPath() == chosen; }, 2000)) << files->GetPath();
        return static_cast<int>(wxID_OK);
      }
      return static_cast<int>(wxID_CANCEL);  // any question of the export itself
    };
    holder.Command(ID_PRINTER);
    EXPECT_EQ(holder.frame->GetLastDirectory(), folder);
    ASSERT_TRUE(gui_harness::WaitFor([&] { return !holder.frame->GetMapView()->IsExportRunning(); }, 500));
  }
  std::ifstream saved(gui_harness::Home() + "/.Orvanta");
  const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("LastDirectory=" + folder), std::string::npos) << text;

  FrameHolder next;  // reads the settings as a new start does
  EXPECT_EQ(next.frame->GetLastDirectory(), folder);
  wxString asked_in;
  g_hook->enter = [&](wxDialog *dialog) {
    if (auto *printer = dynamic_cast<PrinterDialog *>(dialog)) {
      return dialog_answers::PressWhenShown(printer);
    }
    if (auto *files = dynamic_cast<wxFileDialog *>(dialog)) asked_in = files->GetDirectory();
    return static_cast<int>(wxID_CANCEL);
  };
  next.Command(ID_PRINTER);
  EXPECT_EQ(asked_in, wxString::FromUTF8(folder.c_str()));
  // A cancelled file question changes nothing.
  EXPECT_EQ(next.frame->GetLastDirectory(), folder);
  rmdir(folder.c_str());
}

// The settings the window writes when it goes carry the proxy's password: the file is private
// whatever mode an old one had, and it holds what was saved.
// The codes a server lists in its root layer when it names every one it knows: automatic
// projections first, then thousands of EPSG codes (some the catalogue does not know).
std::vector<std::string> ManyCodes(std::size_t count) {
  std::vector<std::string> codes = {"AUTO:42001", "AUTO:42002", "AUTO:42003", "AUTO2:42004"};
  // EPSG:2000 on: EPSG:3857 and EPSG:4326 among them
  for (int code = 2000; codes.size() < count; ++code) codes.push_back("EPSG:" + std::to_string(code));
  return codes;
}

// A key pressed in the dialog as the toolkit delivers it first (to the dialog's key hook).
void PressKey(wxDialog *dialog, int key) {
  wxWindow *focus = wxWindow::FindFocus();
  wxKeyEvent event(wxEVT_CHAR_HOOK);
  event.m_keyCode = key;
  event.SetEventObject(focus != nullptr ? focus : dialog);
  dialog->GetEventHandler()->ProcessEvent(event);
}

// The map's reference-system dialog over a layer of 7,000 codes: up and painted at once (the
// bound below is far above the goal of a second, only to end a run that hangs; the figure is
// printed), the codes by authority and number; typing EPSG:4326 selects it and Enter sets the
// map to it. An automatic projection typed and confirmed is refused with a message naming it,
// and the dialog stays. (The run's standard error must hold no toolkit warning: see CMake.)
TEST(FrameCommands, MapCrsDialogOverSevenThousandCodes) {
  FrameHolder holder;
  MyMapView *view = holder.frame->GetMapView();
  const std::vector<std::string> codes = ManyCodes(7000);
  auto *service = view->AddService(
      std::make_unique<orvanta::MapService>(layer_fixture::ServiceInfo("http://127.0.0.1:1/wms?", "many")));
  auto layer = std::make_unique<orvanta::MapLayer>(
      service, layer_fixture::BoxInfo("many", "EPSG:3857", {.minx = 0, .miny = 0, .maxx = 1000, .maxy = 1000}));
  for (const std::string &code : codes) layer->AddCrs(code.c_str());
  ASSERT_TRUE(view->AddLayer(std::move(layer)));
  view->BuildMapCrsList();
  ASSERT_TRUE(gui_harness::WaitIdle(view));
  ASSERT_STREQ(view->GetMapCrs(), "EPSG:3857");

  struct Seen {
    int dialogs = 0;
    double painted_seconds = -1;
    std::vector<wxString> messages;
    std::vector<wxString> first_entries;
    unsigned entries = 0;
    int popup_height = -1;
  } seen;
  const auto start = std::chrono::steady_clock::now();
  g_hook->enter = [&](wxDialog *dialog) {
    if (auto *box = dynamic_cast<wxMessageDialogBase *>(dialog)) {
      seen.messages.push_back(box->GetMessage());
      return static_cast<int>(wxID_OK);
    }
    auto *crs_dialog = dynamic_cast<WmsMapCrsDialog *>(dialog);
    if (crs_dialog == nullptr) return static_cast<int>(wxID_CANCEL);
    ++seen.dialogs;
    crs_dialog->CallAfter([&seen, crs_dialog, start] {
      if (gui_harness::WaitPainted(crs_dialog))
        seen.painted_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      auto *combo = dynamic_cast<CrsChoice *>(crs_dialog->FindWindow(crs_dialog_ids::ID_MAP_CRS_COMBO));
      if (combo == nullptr) {
        crs_dialog->EndModal(wxID_ABORT);
        return;
      }
      seen.entries = combo->GetCount();
      // The list opened over all its codes: a window of the screen's size at most.
      combo->Popup();
      gui_harness::Pump(100);
      if (wxWindow *list = combo->GetPopupWindow()) seen.popup_height = list->GetSize().y;
      combo->Dismiss();
      gui_harness::Pump(50);
      for (unsigned i = 0; i < 8 && i < combo->GetCount(); ++i) seen.first_entries.push_back(combo->GetString(i));
      // Refused: an automatic projection.
      combo->SetFocus();
      combo->SetValue("AUTO:42001");
      PressKey(crs_dialog, WXK_RETURN);
      if (!crs_dialog->IsModal()) return;
      // Typed lower case, chosen as listed.
      combo->SetValue("epsg:4326");
      if (combo->GetSelection() == wxNOT_FOUND || combo->GetString(combo->GetSelection()) != "EPSG:4326") {
        crs_dialog->EndModal(wxID_ABORT);
        return;
      }
      PressKey(crs_dialog, WXK_RETURN);
    });
    return static_cast<int>(wxID_NONE);
  };
  holder.frame->GetLayerTree()->ChooseMapCrs();
  g_hook->enter = [](wxDialog *) { return static_cast<int>(wxID_CANCEL); };
  EXPECT_EQ(seen.dialogs, 1);
  std::printf("the reference-system dialog over %zu codes was painted %.3f s after the command\n", codes.size(),
              seen.painted_seconds);
  EXPECT_GE(seen.painted_seconds, 0) << "the dialog was not painted";
  EXPECT_LT(seen.painted_seconds, 20.0);
  EXPECT_EQ(seen.entries, codes.size());
  EXPECT_GT(seen.popup_height, 0);
  EXPECT_LE(seen.popup_height, wxGetDisplaySize().y);
  EXPECT_EQ(seen.first_entries, (std::vector<wxString>{"AUTO:42001", "AUTO:42002", "AUTO:42003", "AUTO2:42004",
                                                       "EPSG:2000", "EPSG:2001", "EPSG:2002", "EPSG:2003"}));
  ASSERT_EQ(seen.messages.size(), 1u);
  EXPECT_NE(seen.messages[0].Find("AUTO:42001"), wxNOT_FOUND) << seen.messages[0];
  ASSERT_TRUE(gui_harness::WaitIdle(view));
  EXPECT_STREQ(view->GetMapCrs(), "EPSG:4326");
}

TEST(FrameCommands, SettingsFilePrivateWhateverTheOldMode) {
  const std::string path = gui_harness::Home() + "/.Orvanta";
  for (int old_mode : {0644, 0666, -1}) {
    SCOPED_TRACE(old_mode);
    std::remove(path.c_str());
    if (old_mode >= 0) {
      std::ofstream(path) << "Layout=\n";
      ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(old_mode)), 0);
    }
    {
      FrameHolder holder;
      holder.frame->SetHttpProxy("http://user:Pw0rd77@proxy.local:3128");
    }
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::ifstream saved(path);
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("HttpProxy=http://user:Pw0rd77@proxy.local:3128"), std::string::npos) << text;
  }
  std::remove(path.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  return gui_harness::RunTests(argc, argv, {.home = "/tmp/orvanta-dialogs-test-XXXXXX", .hook = g_hook});
}
