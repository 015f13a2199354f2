// The main window's cache, scale and printer commands open their dialogs with the frame's
// cache, the map view's scale and the remembered export folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/spinctrl.h>
#include <wx/wx.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "app/ui/cache_dialog.h"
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
