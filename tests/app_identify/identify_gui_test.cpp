// Identify in the map window on a private X display against the loopback server
// (tests/app_identify/info_stub.py): a click shows the answer's tables in the panel over the
// half without the click, child layers are asked in turn, a link starts the blinking
// highlight over the map and Hide ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <wx/wx.h>

#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/ui/frame.h"
#include "app/ui/identify_panel.h"
#include "app/ui/map_view.h"

namespace {

using orvanta::MapLayer;
using orvanta::MapService;

// Port of the loopback server, read in main from the server's first output line before any test
// runs; Window builds its service address from it.
int g_port = 0;

// No main loop runs in this program, so timers, paints and queued events are handled only while a
// test is in here. The 5 ms sleep keeps the wait from spinning.
void Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Gives up with false after 1000 rounds of 10 ms, so at least 10 s, instead of hanging the test
// run.
bool WaitIdle(MyMapView *view) {
  for (int i = 0; i < 1000; ++i) {
    if (!view->IsRefreshRunning()) return true;
    Pump(10);
  }
  return false;
}

// Hands the event straight to the view's handler, with no real pointer involved. ProcessEvent
// returns after the handler has run, so the tests look at the panel right after it without
// pumping.
void Press(MyMapView *view, int x, int y) {
  wxMouseEvent event(wxEVT_LEFT_DOWN);
  event.SetEventObject(view);
  event.m_x = x;
  event.m_y = y;
  event.m_leftDown = true;
  view->GetEventHandler()->ProcessEvent(event);
}

void Command(MyFrame *frame, int id) {
  wxCommandEvent event(wxEVT_MENU, id);
  frame->GetEventHandler()->ProcessEvent(event);
}

// One application window with a single service and layer, already in identify mode when the
// constructor returns. The raw pointers are good only as long as the frame lives.
struct Window {
  MyFrame *frame = nullptr;
  MyMapView *view = nullptr;
  MapLayer *layer = nullptr;
  Window(const char *name, std::initializer_list<const char *> children) {
    frame = new MyFrame("Orvanta      [free WMS viewer]", wxPoint(0, 0), wxSize(800, 600));
    frame->Show(true);
    wxTheApp->SetTopWindow(frame);
    frame->CreateDatabase();
    Pump(200);
    view = frame->GetMapView();
    const std::string url = "http://127.0.0.1:" + std::to_string(g_port) + "/wms?";
    // The layer is built on the service AddService returns, not on the pointer passed in.
    MapService *service = view->AddService(new MapService(
        "1.1.1", "WMS", "stub", nullptr, nullptr, nullptr, nullptr, url.c_str(), nullptr, nullptr, nullptr,
        url.c_str(), nullptr, "application/vnd.ogc.gml", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -1, 4096, 4096));
    layer = new MapLayer(service, name, "Parcels", nullptr, 0, 0, 0, 1, 1, "1.1.1", nullptr, nullptr, nullptr,
                         "image/png", "EPSG:4326", 0, 0, 12, 0, 4, 0, 12, 0, 4, DBL_MAX, DBL_MAX);
    layer->AddCrs("EPSG:4326");
    // The title is a temporary string whose characters last only until AddChildLayer returns.
    for (const char *child : children) layer->AddChildLayer(child, (std::string("Child ") + child).c_str());
    view->AddLayer(layer);
    view->BuildMapCrsList();
    view->SetCurrentLayer(layer);
    WaitIdle(view);
    Command(frame, ID_IDENTIFY);
  }
  ~Window() {
    // Destroy only schedules a top-level window for deletion; idle processing deletes it. The
    // rounds below let that happen before the next test opens its own frame.
    frame->Destroy();
    for (int i = 0; i < 5; ++i) wxTheApp->ProcessIdle();
  }
  // The window pixel of a map point.
  wxPoint Pixel(double x, double y) const {
    // The ratio is map units per pixel, and y is turned over because window rows count downwards.
    // With a left edge of 0, a top edge of 5 and a ratio of 0.25, the point (9, 3) gives pixel
    // (36, 8). The casts drop the fraction.
    return wxPoint(static_cast<int>((x - view->GetMinX()) / view->GetRatio()),
                   static_cast<int>((view->GetMaxY() - y) / view->GetRatio()));
  }
};

TEST(IdentifyWindow, LayerIdentifyPanelAndHighlight) {
  Window w("parcels", {});
  ASSERT_TRUE(w.view->IsValidMap());
  ASSERT_TRUE(w.view->CanIdentify());
  int vw = 0, vh = 0;
  w.view->GetClientSize(&vw, &vh);
  EXPECT_EQ(FindIdentifyPanel(w.view), nullptr);

  // Upper half: the panel covers the bottom quarter. The click is nearer the parcels as
  // served than with their axes exchanged, so they are kept as they are.
  const wxPoint click = w.Pixel(9.0, 3.0);
  // The position checks below hold only for a click in the upper half.
  ASSERT_LT(click.y, vh / 2);
  Press(w.view, click.x, click.y);
  WmsIdentifyPanel *panel = FindIdentifyPanel(w.view);
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->IsShown());
  // Integer division: a view 570 high gives a panel 142 high at y 428, flush with the bottom edge.
  EXPECT_EQ(panel->GetPosition().y, vh - vh / 4);
  EXPECT_EQ(panel->GetSize().GetHeight(), vh / 4);
  EXPECT_EQ(panel->GetSize().GetWidth(), vw);
  const std::string page = panel->GetPage().ToStdString(wxConvUTF8);
  // rfind with start 0 matches only at the very beginning, so this checks a prefix.
  EXPECT_EQ(page.rfind("<html><body>Layer: <b>Parcels</b>", 0), 0u) << page;
  for (const char *link : {"0_0_1", "0_1_1", "0_2_1"})
    EXPECT_NE(page.find(std::string("href=\"") + link + "\""), std::string::npos) << link;
  // Cell text is escaped for HTML, so "a & b" has to be sought in its escaped form.
  EXPECT_NE(page.find("<td>a&nbsp;&amp;&nbsp;b</td>"), std::string::npos);
  EXPECT_EQ(panel->GetItems().Items().size(), 3u);

  // The second parcel (4..6, 0..2) blinks: A first, then B.
  panel->FollowLink("0_1_1");
  EXPECT_TRUE(panel->IsHighlightOn());
  // No events have been pumped since the link was followed, so no timer has yet switched the
  // phase.
  EXPECT_TRUE(panel->GetBlinkPhase());
  {
    const wxImage &a = panel->GetHighlightImage(true);
    const wxImage &b = panel->GetHighlightImage(false);
    ASSERT_TRUE(a.IsOk() && a.HasAlpha());
    ASSERT_TRUE(b.IsOk() && b.HasAlpha());
    EXPECT_EQ(a.GetWidth(), vw);
    EXPECT_EQ(a.GetHeight(), vh);
    // The images are as large as the view, so window pixels index them directly. (5, 1) is the
    // middle of the parcel; (1, 1) lies left of it and must stay fully transparent.
    const wxPoint in = w.Pixel(5.0, 1.0), out = w.Pixel(1.0, 1.0);
    EXPECT_NEAR(a.GetRed(in.x, in.y), 0, 3);
    EXPECT_NEAR(a.GetGreen(in.x, in.y), 255, 3);
    EXPECT_NEAR(a.GetBlue(in.x, in.y), 255, 3);
    EXPECT_NEAR(a.GetAlpha(in.x, in.y), 128, 3);
    EXPECT_NEAR(b.GetRed(in.x, in.y), 255, 3);
    EXPECT_NEAR(b.GetGreen(in.x, in.y), 255, 3);
    EXPECT_NEAR(b.GetBlue(in.x, in.y), 0, 3);
    EXPECT_EQ(a.GetAlpha(out.x, out.y), 0);
  }
  // The blink count can grow only while events are pumped.
  Pump(400);
  EXPECT_GE(panel->GetBlinkCount(), 1);
  EXPECT_TRUE(panel->IsHighlightOn());
  // A link that names nothing changes nothing.
  const int count = panel->GetBlinkCount();
  panel->FollowLink("5_5_5");
  EXPECT_GE(panel->GetBlinkCount(), count);

  // Hide ends the blinking at once and hides the panel.
  wxCommandEvent hide(wxEVT_BUTTON, 5101);
  panel->GetEventHandler()->ProcessEvent(hide);
  EXPECT_FALSE(panel->IsHighlightOn());
  EXPECT_FALSE(panel->IsShown());
  EXPECT_TRUE(panel->GetItems().Items().empty());

  // Lower half: the panel goes over the top quarter. An empty answer keeps the old content.
  Press(w.view, 10, vh - 10);
  EXPECT_TRUE(panel->IsShown());
  EXPECT_EQ(panel->GetPosition().y, 0);
  // Hide kept the panel, and the next click shows the same object again.
  EXPECT_EQ(FindIdentifyPanel(w.view), panel);
}

TEST(IdentifyWindow, ChildLayersAskedInTurn) {
  Window w("group", {"missing", "parcels", "empty"});
  ASSERT_TRUE(w.view->CanIdentify());
  Press(w.view, 10, 10);
  WmsIdentifyPanel *panel = FindIdentifyPanel(w.view);
  ASSERT_NE(panel, nullptr);
  const std::string page = panel->GetPage().ToStdString(wxConvUTF8);
  EXPECT_NE(page.find("Layer: <b>Child&nbsp;parcels</b>"), std::string::npos) << page;
  // The first number is the child's place in the list, counted from 0 and including children that
  // gave nothing: "parcels" comes after "missing", so it has 1.
  EXPECT_NE(page.find("href=\"1_2_1\""), std::string::npos) << page;
  EXPECT_EQ(page.find("href=\"0_"), std::string::npos) << page;
  EXPECT_EQ(page.find("Child&nbsp;empty"), std::string::npos) << page;
  EXPECT_NE(page.find("</table><br><br></body></html>"), std::string::npos) << page;
}

// Turns a toolkit assertion into a test failure and lets the run go on, with no dialog waiting for
// an answer.
void FailOnAssert(const wxString &file, int line, const wxString &func, const wxString &cond, const wxString &msg) {
  ADD_FAILURE() << file << ":" << line << " " << func << ": " << cond << " " << msg;
}

class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (std::getenv("DISPLAY") == nullptr) {
    std::printf("SKIP: no X display\n");
    return 77;
  }
  setenv("no_proxy", "127.0.0.1", 1);
  setenv("NO_PROXY", "127.0.0.1", 1);
  char home_template[] = "/tmp/orvanta-identify-test-XXXXXX";
  if (mkdtemp(home_template) == nullptr) return 1;
  // Set before the toolkit starts, so that settings are written to the temporary folder and not to
  // the user's home.
  setenv("HOME", home_template, 1);
  const std::string command =
      std::string("/usr/bin/python3 ") + ORVANTA_SOURCE_DIR + "/tests/app_identify/info_stub.py";
  FILE *pipe = popen(command.c_str(), "r");
  char line[128] = {};
  int pid = 0;
  // fgets blocks until the server prints its line. "listening on 40123 977" gives port 40123 and
  // process 977; both numbers must be read.
  if (pipe == nullptr || fgets(line, sizeof line, pipe) == nullptr ||
      std::sscanf(line, "listening on %d %d", &g_port, &pid) != 2) {
    std::printf("SKIP: loopback server did not start\n");
    return 77;
  }
  // The instance must be in place before wxEntryStart, which then uses it as the application
  // object.
  wxApp::SetInstance(new TestApp);
  int rc = 1;
  if (wxEntryStart(argc, argv)) {
    wxSetAssertHandler(FailOnAssert);
    wxLog::SetLogLevel(wxLOG_Warning);
    // wxEntryStart does not call OnInit, so it is called by hand here.
    wxTheApp->CallOnInit();
    rc = RUN_ALL_TESTS();
    wxEntryCleanup();
  } else {
    std::printf("FAIL: the toolkit did not start\n");
  }
  // pclose waits for the server to exit, so the signal has to come first.
  kill(pid, SIGTERM);
  pclose(pipe);
  // rmdir removes only an empty folder, so the settings file goes first.
  std::remove((std::string(home_template) + "/.Orvanta").c_str());
  rmdir(home_template);
  return rc;
}
