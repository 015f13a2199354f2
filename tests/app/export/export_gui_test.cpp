// Both export jobs end to end on a private X display against the loopback GetMap server: the
// PDF page size is read back with pdfinfo, the TIFF with tiffinfo and listgeo, and the world
// file line by line.
#include <dirent.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <wx/wx.h>

#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <thread>

#include "app/core/export_settings.h"
#include "app/ui/frame.h"
#include "app/ui/map_view.h"
#include "app/ui/pdf_print_job.h"
#include "app/ui/tiff_dialogs.h"
#include "app/ui/tiff_export_job.h"
#include "tests/app/export/a4_pdf.h"
#include "tests/app/frame_harness.h"
#include "tests/app/layer_fixture.h"
#include "tests/app/run_tool.h"

bool StartPrinterExport(MyMapView *view, const orvanta::ExportSettings &s, const std::string &path);

namespace {

using orvanta::MapLayer;
using orvanta::MapService;

using gui_harness::CloseWindow;
using gui_harness::Pump;

bool WaitIdle(MyMapView *view) {
  return gui_harness::WaitFor([view] { return !view->IsRefreshRunning() && !view->IsExportRunning(); }, 1500);
}

using run_tool::RunTool;

// Answers the colour-space question with OK (the proposed space stays selected) or Abort.
class DialogAnswer : public wxTimer {
 public:
  explicit DialogAnswer(int id) : id_(id) {}
  int answered = 0;
  void Notify() override {
    for (wxWindow *w : wxTopLevelWindows) {
      auto *dialog = dynamic_cast<TiffColorSpaceDialog *>(w);
      if (dialog == nullptr || !dialog->IsModal()) continue;
      wxCommandEvent ok(wxEVT_BUTTON, id_);
      ok.SetEventObject(dialog);
      dialog->GetEventHandler()->ProcessEvent(ok);
      ++answered;
    }
  }

 private:
  int id_;
};

MyFrame *MakeFrame() {
  auto *frame = gui_harness::OpenFrame("Orvanta");
  MyMapView *view = frame->GetMapView();
  MapService *service = gui_harness::AddStubService(view);
  auto *layer = new MapLayer(service, layer_fixture::GoodInfo());
  layer->AddCrs("EPSG:3857");
  view->AddLayer(std::unique_ptr<orvanta::MapLayer>(layer));
  view->BuildMapCrsList();
  return frame;
}

bool FileExists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The partial files written beside the exports of `folder`.
std::vector<std::string> PartFiles(const std::string &folder) {
  std::vector<std::string> found;
  if (DIR *dir = opendir(folder.c_str())) {
    while (const dirent *entry = readdir(dir))
      if (std::string(entry->d_name).find(".part-") != std::string::npos) found.emplace_back(entry->d_name);
    closedir(dir);
  }
  return found;
}

TEST(ExportJobs, PdfPageAndGeoTiffWithWorldFile) {
  MyFrame *frame = MakeFrame();
  MyMapView *view = frame->GetMapView();
  ASSERT_TRUE(view->IsValidMap());
  ASSERT_TRUE(WaitIdle(view));

  // PDF: A4 landscape at 72 dpi through the printer command's last step.
  orvanta::ExportSettings pdf = export_fixture::A4LandscapePdf();
  pdf.preserve_height = true;
  const std::string pdf_path = gui_harness::Home() + "/map.pdf";
  ASSERT_TRUE(StartPrinterExport(view, pdf, pdf_path));
  EXPECT_TRUE(view->IsExportRunning());
  // Until the page is complete only a file of another name is written, beside it.
  EXPECT_FALSE(FileExists(pdf_path)) << "a PDF under its own name before it is complete";
  EXPECT_EQ(PartFiles(gui_harness::Home()).size(), 1u);
  ASSERT_TRUE(WaitIdle(view));
  EXPECT_TRUE(FileExists(pdf_path));
  EXPECT_TRUE(PartFiles(gui_harness::Home()).empty()) << "a partial file stayed behind";
  const std::string info = RunTool("pdfinfo " + pdf_path);
  EXPECT_NE(info.find("Pages:"), std::string::npos) << info;
  EXPECT_NE(info.find("842.4 x 597.6 pts"), std::string::npos) << info;
  // The centre of the page shows the stub's image (blue 7 at alpha 200 over white), not paper.
  const std::string ppm = RunTool("pdftoppm -r 72 -x 421 -y 298 -W 1 -H 1 " + pdf_path);
  ASSERT_GE(ppm.size(), 3u) << ppm;
  const unsigned char blue = static_cast<unsigned char>(ppm[ppm.size() - 1]);
  EXPECT_LT(blue, 100) << "page centre is not drawn";

  // A path that cannot be created is refused before anything starts.
  PdfPrintJob bad(view, "/nonexistent-dir/map.pdf", 72, 11.7, 8.3, 1.0, 1.0, true, false, false);
  EXPECT_FALSE(bad.IsValid());

  // TIFF: one colour from the stub, so the palette question comes; OK keeps the palette.
  const std::string tif_path = gui_harness::Home() + "/map.tif";
  auto owned =
      std::make_unique<TiffExportJob>(view, tif_path.c_str(), 600, 400, true, true, 0x21, 1, 256, false, true, false);
  TiffExportJob *job = owned.get();
  ASSERT_TRUE(job->IsValid());
  EXPECT_NEAR(job->GetExtent().ratio, (view->GetMaxX() - view->GetMinX()) / 600.0, 1e-9);
  // The chosen width; the height the screen's map has at that width.
  const int want_height =
      static_cast<int>(std::floor((view->GetMaxY() - view->GetMinY()) / job->GetExtent().ratio + 1e-6));
  EXPECT_EQ(job->GetImageWidth(), 600);
  EXPECT_EQ(job->GetImageHeight(), want_height);
  EXPECT_EQ(job->GetSrid(), 3857);
  DialogAnswer answer(wxID_OK);
  answer.Start(50);
  wxBeginBusyCursor();
  ASSERT_TRUE(TiffExportJob::Start(std::move(owned)));
  ASSERT_TRUE(WaitIdle(view));
  answer.Stop();
  EXPECT_EQ(answer.answered, 1);
  const std::string tiff = RunTool("tiffinfo " + tif_path);
  EXPECT_NE(tiff.find("Image Width: 600 Image Length: " + std::to_string(want_height)), std::string::npos) << tiff;
  EXPECT_NE(tiff.find("palette color"), std::string::npos) << tiff;
  EXPECT_NE(tiff.find("Tile Width: 256 Tile Length: 256"), std::string::npos) << tiff;
  const std::string geo = RunTool("listgeo " + tif_path);
  EXPECT_NE(geo.find("3857"), std::string::npos) << geo;
  std::ifstream world(gui_harness::Home() + "/map.tfw");
  int lines = 0;
  std::string line;
  while (std::getline(world, line)) ++lines;
  EXPECT_EQ(lines, 6);

  // Abort in the colour-space question writes nothing.
  const std::string aborted_path = gui_harness::Home() + "/aborted.tif";
  auto aborted = std::make_unique<TiffExportJob>(view, aborted_path.c_str(), 512, 512, false, false, 0x21, 0, 0, true,
                                                 false, false);
  DialogAnswer cancel(wxID_CANCEL);
  cancel.Start(50);
  wxBeginBusyCursor();
  ASSERT_TRUE(TiffExportJob::Start(std::move(aborted)));
  ASSERT_TRUE(WaitIdle(view));
  cancel.Stop();
  EXPECT_EQ(cancel.answered, 1);
  EXPECT_NE(access(aborted_path.c_str(), F_OK), 0);
  EXPECT_FALSE(wxIsBusy());

  std::remove(pdf_path.c_str());
  std::remove(tif_path.c_str());
  std::remove((gui_harness::Home() + "/map.tfw").c_str());
  CloseWindow(frame);
}

TEST(ExportJobs, LayerWithoutTilingInCellsTheServiceServes) {
  auto *frame = gui_harness::OpenFrame("Orvanta");
  MyMapView *view = frame->GetMapView();
  const std::string url = gui_harness::Server().url();
  // A service that serves at most 512 x 512 pixels; its layer paints each pixel from its position.
  MapService *service =
      view->AddService(std::make_unique<orvanta::MapService>(layer_fixture::ServiceInfo(url.c_str(), "limited", 512)));
  auto *layer = new MapLayer(service, [&] {
    orvanta::MapLayerInfo info =
        layer_fixture::PlainInfo("field", {.minx = 1000, .miny = 2000, .maxx = 5000, .maxy = 6000});
    info.title = "Field";
    info.request.opaque = 1;
    return info;
  }());
  layer->AddCrs("EPSG:3857");
  view->AddLayer(std::unique_ptr<orvanta::MapLayer>(layer));
  view->BuildMapCrsList();
  ASSERT_TRUE(WaitIdle(view));
  // Well inside the layer's box, so that every part of the page has something to show.
  view->SetUserScale(view->GetCurrentScale() / 4);
  ASSERT_TRUE(WaitIdle(view));

  // Only the export's requests go into the server's log.
  EXPECT_EQ(gui_harness::ServerGet("/reset"), "ok");
  // 1300 pixels wide: too large for one request; more than 256 colours, so no question comes.
  const std::string tif_path = gui_harness::Home() + "/cells.tif";
  auto owned =
      std::make_unique<TiffExportJob>(view, tif_path.c_str(), 1300, 700, false, false, 0x21, 0, 0, false, true, false);
  TiffExportJob *job = owned.get();
  ASSERT_TRUE(job->IsValid());
  const orvanta::ExportExtent job_extent = job->GetExtent();
  wxBeginBusyCursor();
  ASSERT_TRUE(TiffExportJob::Start(std::move(owned)));
  // columns and rows of at most 512 pixels over 1300 pixels and the height of the screen's map
  const int rows = (job->GetImageHeight() + 511) / 512;
  EXPECT_GE(rows, 2);
  EXPECT_EQ(job->CountRequests(), 3 * rows);
  ASSERT_TRUE(WaitIdle(view));
  int status = -1;
  char extent[128];
  std::snprintf(extent, sizeof extent, " %.9f %.9f %.12f ", job_extent.minx, job_extent.maxy, job_extent.ratio);
  const std::string check = RunTool(std::string("/usr/bin/python3 ") + ORVANTA_SOURCE_DIR +
                                        "/tests/app/export/check_mosaic.py " + tif_path + extent + url + " field 512",
                                    &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_NE(check.find("mosaic of " + std::to_string(3 * rows) + " requests checked"), std::string::npos) << check;
  if (!HasFailure()) std::remove(tif_path.c_str());
  CloseWindow(frame);
}

}  // namespace

int main(int argc, char **argv) {
  return gui_harness::RunTests(argc, argv,
                               {.home = "/tmp/orvanta-export-test-XXXXXX",
                                .server = ORVANTA_SOURCE_DIR "/tests/app/mapview/wms_stub.py"});
}
