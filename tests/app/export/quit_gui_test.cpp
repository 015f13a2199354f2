// Quitting while a refresh or an export waits on a slow server (five seconds an answer) on a
// private X display: one Quit cancels the jobs and the window closes as soon as they have
// ended, long before the server would have answered; a cancelled export leaves no file.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/wx.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/export_settings.h"
#include "app/ui/frame.h"
#include "app/ui/map_view.h"
#include "app/ui/pdf_print_job.h"
#include "tests/app/export/a4_pdf.h"
#include "tests/app/frame_harness.h"

bool StartPrinterExport(MyMapView *view, const orvanta::ExportSettings &s, const std::string &path);

namespace {


// The server's layer `name` (an island), its requests marked RUN=`run` for the server's count
// of them.
void AddIslandLayer(MyMapView *view, const char *name, int run) {
  const std::string url = gui_harness::Server().url() + "RUN=" + std::to_string(run) + "&";
  orvanta::MapService *service =
      view->AddService(std::make_unique<orvanta::MapService>(layer_fixture::ServiceInfo(url.c_str(), nullptr, 4096)));
  auto layer = std::make_unique<orvanta::MapLayer>(service, [name] {
    orvanta::MapLayerInfo info =
        layer_fixture::BoxInfo(name, "EPSG:3857", {.minx = 1000, .miny = 2000, .maxx = 1400, .maxy = 2300});
    info.geo_bbox = {.minx = 0, .miny = 0, .maxx = 1, .maxy = 1};
    return info;
  }());
  layer->AddCrs("EPSG:3857");
  ASSERT_TRUE(view->AddLayer(std::move(layer)));
}

// The slow layer, answered after five seconds.
void AddSlowLayer(MyMapView *view, int run) { AddIslandLayer(view, "slow_island", run); }

// A main window that notes when it is destroyed.
struct WatchedFrame {
  MyFrame *frame = gui_harness::OpenFrame("Orvanta");
  bool destroyed = false;
  WatchedFrame() {
    frame->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent &event) {
      if (event.GetEventObject() == frame) destroyed = true;
      event.Skip();
    });
  }
  // Waits until the toolkit deleted the closed window (at idle time).
  bool WaitGone() {
    return gui_harness::WaitFor(
        [this] {
          if (!destroyed) wxTheApp->ProcessIdle();
          return destroyed;
        },
        400);
  }
};

// How many slow requests marked `run` the server has received.
int SlowAsked(int run) {
  const std::string count = gui_harness::ServerGet("/slow_asked?run=" + std::to_string(run));
  return count.empty() ? -1 : std::stoi(count);
}

TEST(Quit, OneQuitClosesTheWindowOnceTheCancelledJobsEnd) {
  enum class Job { kRefresh, kExport };
  int run = 0;
  for (Job job : {Job::kRefresh, Job::kExport}) {
    SCOPED_TRACE(job == Job::kRefresh ? "refresh" : "export");
    ++run;
    WatchedFrame watched;
    MyFrame *frame = watched.frame;
    MyMapView *view = frame->GetMapView();
    ASSERT_TRUE(gui_harness::WaitPainted(view));  // laid out at its size before the layer comes
    AddSlowLayer(view, run);
    ASSERT_TRUE(gui_harness::WaitFor([view] { return view->IsRefreshRunning(); }, 200));
    // The refresh waits on the server now.
    ASSERT_TRUE(gui_harness::WaitFor([run] { return SlowAsked(run) >= 1; }, 500));
    const std::string path = gui_harness::Home() + "/cancelled.pdf";
    if (job == Job::kExport) {
      // The refresh out of the way first, so that only the export holds the window.
      view->RequestAbort();
      ASSERT_TRUE(gui_harness::WaitFor([view] { return !view->IsRefreshRunning(); }, 300));
      const int asked = SlowAsked(run);
      orvanta::ExportSettings s = export_fixture::A4LandscapePdf();
      s.preserve_height = true;
      ASSERT_TRUE(StartPrinterExport(view, s, path));  // begins the busy cursor itself
      ASSERT_TRUE(view->IsExportRunning());
      // The export's worker waits on the server now.
      ASSERT_TRUE(gui_harness::WaitFor([run, asked] { return SlowAsked(run) > asked; }, 500));
    }
    const std::string sent_before = gui_harness::ServerGet("/slow_done");
    ASSERT_FALSE(sent_before.empty());
    gui_harness::Command(frame, wxID_EXIT);  // one Quit, nothing more
    ASSERT_TRUE(watched.WaitGone()) << "the window is still open";
    // Cancelled, not waited out: the window went before the server sent its slow answer.
    EXPECT_EQ(gui_harness::ServerGet("/slow_done"), sent_before);
    EXPECT_FALSE(wxIsBusy());
    if (job == Job::kExport) {
      EXPECT_NE(access(path.c_str(), F_OK), 0) << "a cancelled export left " << path;
    }
  }
}

// The files in `dir` whose names begin with `stem` (the export's file, its ".part-..." sibling,
// its world file).
std::vector<std::string> FilesOf(const std::string &dir, const std::string &stem) {
  std::vector<std::string> found;
  if (DIR *d = opendir(dir.c_str())) {
    while (const dirent *entry = readdir(d))
      if (std::string(entry->d_name).rfind(stem, 0) == 0) found.push_back(entry->d_name);
    closedir(d);
  }
  return found;
}

// One Quit while a PDF or a TIFF export runs, early (no image of it arrived yet) or late (the
// fast layer's image drawn into it, the slow one's still awaited): the window goes, and neither
// the file asked for nor a part of it (".part-...", a world file) is left.
TEST(Quit, QuitDuringAnExportLeavesNoFile) {
  struct Case {
    const char *name;
    bool pdf;
    bool late;
  } const cases[] = {
      {"PDF, early", true, false},
      {"PDF, late", true, true},
      {"TIFF, early", false, false},
      {"TIFF, late", false, true},
  };
  int run = 100;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ++run;
    WatchedFrame watched;
    MyFrame *frame = watched.frame;
    MyMapView *view = frame->GetMapView();
    ASSERT_TRUE(gui_harness::WaitPainted(view));
    AddIslandLayer(view, "island", run);  // the fast island under the slow one
    AddSlowLayer(view, run);
    ASSERT_TRUE(gui_harness::WaitFor([run] { return SlowAsked(run) >= 1; }, 500));
    view->RequestAbort();
    ASSERT_TRUE(gui_harness::WaitFor([view] { return !view->IsRefreshRunning(); }, 300));
    const int asked = SlowAsked(run);
    const std::string stem = std::string("quit-") + (c.pdf ? "pdf" : "tiff") + (c.late ? "-late" : "-early");
    const std::string path = gui_harness::Home() + "/" + stem + (c.pdf ? ".pdf" : ".tif");
    orvanta::ExportSettings s = export_fixture::A4LandscapePdf();
    s.preserve_height = true;
    if (!c.pdf) {
      s.pdf = false;
      s.tiff = true;
      s.tiff_width = 800;
      s.tiff_height = 600;
      s.geotiff = true;
      s.world_file = true;
    }
    ASSERT_TRUE(StartPrinterExport(view, s, path));
    ASSERT_TRUE(view->IsExportRunning());
    ASSERT_TRUE(gui_harness::WaitFor([run, asked] { return SlowAsked(run) > asked; }, 500));
    auto *job = dynamic_cast<ExportRequestJob *>(view->GetExportJob());
    ASSERT_NE(job, nullptr);
    if (c.late) {
      // The fast image drawn into the export; the slow one is still on its way.
      ASSERT_TRUE(gui_harness::WaitFor([job] { return job->CountDrawn() >= 1; }, 400));
      ASSERT_LT(job->CountDrawn(), job->CountRequests());
    } else {
      EXPECT_EQ(job->CountDrawn(), 0);
    }
    const std::string sent_before = gui_harness::ServerGet("/slow_done");
    gui_harness::Command(frame, wxID_EXIT);
    ASSERT_TRUE(watched.WaitGone()) << "the window is still open";
    EXPECT_EQ(gui_harness::ServerGet("/slow_done"), sent_before) << "the export was waited out, not cancelled";
    EXPECT_FALSE(wxIsBusy());
    const std::vector<std::string> left = FilesOf(gui_harness::Home(), stem);
    EXPECT_TRUE(left.empty()) << "left behind: " << left.front();
  }
}

}  // namespace

int main(int argc, char **argv) {
  return gui_harness::RunTests(argc, argv,
                               {.home = "/tmp/orvanta-quit-test-XXXXXX",
                                .server = ORVANTA_SOURCE_DIR "/tests/app/export/island_wms.py"});
}
