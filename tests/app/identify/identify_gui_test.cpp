// Identify in the map window on a private X display against the loopback server
// (tests/app/identify/info_stub.py): a click shows the answer's tables in the panel over the
// half without the click, child layers are asked in turn, a link starts the blinking
// highlight over the map and Hide ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <wx/wx.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/frame.h"
#include "app/ui/identify_panel.h"
#include "app/ui/map_view.h"
#include "quorvex/geometry/geometry_ops.h"
#include "tests/app/frame_harness.h"

namespace {

using orvanta::MapLayer;
using orvanta::MapService;

using gui_harness::CloseWindow;
using gui_harness::Command;
using gui_harness::Pump;
using gui_harness::WaitIdle;

void Press(MyMapView *view, int x, int y) { gui_harness::MouseAt(view, wxEVT_LEFT_DOWN, x, y, true); }

// The query string of the server's last request.
std::string LastQuery() { return gui_harness::ServerGet("/last"); }

// How many slow queries the server has received and how many of those it has ended.
struct SlowCounts {
  int received = -1, ended = -1;
};
SlowCounts Slow() {
  SlowCounts out;
  const std::string text = gui_harness::ServerGet("/slow");
  const char *end = text.data() + text.size();
  const auto first = std::from_chars(text.data(), end, out.received);
  if (first.ec != std::errc() || first.ptr == end || *first.ptr != ' ') return SlowCounts{};
  if (std::from_chars(first.ptr + 1, end, out.ended).ec != std::errc()) return SlowCounts{};
  return out;
}

// A click in the identify tool, then the wait for its answers (they come from a worker).
void Identify(MyMapView *view, int x, int y) {
  Press(view, x, y);
  EXPECT_TRUE(gui_harness::WaitFor([view] { return !view->IsIdentifyRunning(); }, 1000));
}

struct Window {
  MyFrame *frame = nullptr;
  MyMapView *view = nullptr;
  MapLayer *layer = nullptr;
  Window(const char *name, std::initializer_list<const char *> children) {
    frame = gui_harness::OpenFrame();
    view = frame->GetMapView();
    const std::string url = gui_harness::Server().url();
    MapService *service = view->AddService(std::make_unique<orvanta::MapService>([&] {
      orvanta::MapServiceInfo info = layer_fixture::ServiceInfo(url.c_str(), "stub", 4096);
      info.url_feature_info_get = url.c_str();
      info.gml_mime_type = "application/vnd.ogc.gml";
      return info;
    }()));
    layer = new MapLayer(service, [&] {
      orvanta::MapLayerInfo info =
          layer_fixture::BoxInfo(name, "EPSG:4326", {.minx = 0, .miny = 0, .maxx = 12, .maxy = 4});
      info.title = "Parcels";
      info.queryable = 1;
      info.request.opaque = 1;
      return info;
    }());
    layer->AddCrs("EPSG:4326");
    for (const char *child : children) layer->AddChildLayer(child, (std::string("Child ") + child).c_str());
    view->AddLayer(std::unique_ptr<orvanta::MapLayer>(layer));
    view->BuildMapCrsList();
    view->SetCurrentLayer(layer);
    WaitIdle(view);
    Command(frame, ID_IDENTIFY);
  }
  ~Window() { CloseWindow(frame); }
  // The window pixel of a map point.
  wxPoint Pixel(double x, double y) const {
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
  ASSERT_LT(click.y, vh / 2);
  Identify(w.view, click.x, click.y);
  WmsIdentifyPanel *panel = FindIdentifyPanel(w.view);
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->IsShown());
  EXPECT_EQ(panel->GetPosition().y, vh - vh / 4);
  EXPECT_EQ(panel->GetSize().GetHeight(), vh / 4);
  EXPECT_EQ(panel->GetSize().GetWidth(), vw);
  const std::string page = panel->GetPage().ToStdString(wxConvUTF8);
  EXPECT_EQ(page.rfind("<html><body>Layer: <b>Parcels</b>", 0), 0u) << page;
  for (const char *link : {"0_0_1", "0_1_1", "0_2_1"})
    EXPECT_NE(page.find(std::string("href=\"") + link + "\""), std::string::npos) << link;
  EXPECT_NE(page.find("<td>a&nbsp;&amp;&nbsp;b</td>"), std::string::npos);
  EXPECT_EQ(panel->GetItems().Items().size(), 3u);
  // The request described the picture the last refresh drew: its size and the clicked pixel.
  const std::string query = LastQuery();
  EXPECT_NE(query.find("WIDTH=" + std::to_string(w.view->GetRefreshWidth()) + "&"), std::string::npos) << query;
  EXPECT_NE(query.find("HEIGHT=" + std::to_string(w.view->GetRefreshHeight())), std::string::npos) << query;
  EXPECT_NE(query.find("&X=" + std::to_string(click.x) + "&"), std::string::npos) << query;

  // The second parcel (4..6, 0..2) blinks: A first, then B.
  panel->FollowLink("0_1_1");
  EXPECT_TRUE(w.view->IsHighlightOn());
  EXPECT_TRUE(w.view->GetBlinkPhase());
  {
    const wxImage &a = w.view->GetHighlightImage(true);
    const wxImage &b = w.view->GetHighlightImage(false);
    ASSERT_TRUE(a.IsOk() && a.HasAlpha());
    ASSERT_TRUE(b.IsOk() && b.HasAlpha());
    EXPECT_EQ(a.GetWidth(), vw);
    EXPECT_EQ(a.GetHeight(), vh);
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
  EXPECT_TRUE(gui_harness::WaitFor([&] { return w.view->GetBlinkCount() >= 1; }, 100));
  EXPECT_TRUE(w.view->IsHighlightOn());
  // A link that names nothing changes nothing.
  const int count = w.view->GetBlinkCount();
  panel->FollowLink("5_5_5");
  EXPECT_GE(w.view->GetBlinkCount(), count);

  // Hide ends the blinking at once and hides the panel.
  wxCommandEvent hide(wxEVT_BUTTON, 5101);
  panel->GetEventHandler()->ProcessEvent(hide);
  EXPECT_FALSE(w.view->IsHighlightOn());
  EXPECT_FALSE(panel->IsShown());
  EXPECT_TRUE(panel->GetItems().Items().empty());

  // Lower half: the panel goes over the top quarter.
  Identify(w.view, 10, vh - 10);
  EXPECT_TRUE(panel->IsShown());
  EXPECT_EQ(panel->GetPosition().y, 0);
  EXPECT_EQ(FindIdentifyPanel(w.view), panel);
}

void Release(MyMapView *view, int x, int y) { gui_harness::MouseAt(view, wxEVT_LEFT_UP, x, y); }

// The highlight is geometry: after every pan, zoom, full extent and resize it lies where its
// geometry lies in the new extent, equal to the geometry drawn afresh there, and nothing of
// it stays at its old pixels.
TEST(IdentifyWindow, HighlightFollowsTheView) {
  Window w("parcels", {});
  const wxPoint click = w.Pixel(5.0, 1.0);
  Identify(w.view, click.x, click.y);
  WmsIdentifyPanel *panel = FindIdentifyPanel(w.view);
  ASSERT_NE(panel, nullptr);
  // A copy: the resize dismisses the panel and the answers that own the geometry.
  std::unique_ptr<veskGeomColl, void (*)(veskGeomColl *)> parcel(veskCloneGeomColl(
                                                                     panel->GetItems().FindGeometry(0, 1, 1)),
                                                                 veskFreeGeomColl);  // 4..6 x 0..2
  ASSERT_NE(parcel, nullptr);
  panel->FollowLink("0_1_1");
  ASSERT_TRUE(w.view->IsHighlightOn());
  struct Step {
    const char *what;
    std::function<void()> change;
  };
  auto drag = [&](int dx, int dy) {
    return [&w, dx, dy] {
      Command(w.frame, ID_PAN);
      const wxPoint from = w.Pixel(6.0, 2.0);
      Press(w.view, from.x, from.y);
      Release(w.view, from.x + dx, from.y + dy);
    };
  };
  auto click_at = [&](int mode) {
    return [&w, mode] {
      Command(w.frame, mode);
      const wxPoint at = w.Pixel(5.0, 1.0);
      Press(w.view, at.x, at.y);
      Release(w.view, at.x, at.y);
    };
  };
  const Step steps[] = {
      {"pan +100,+50", drag(100, 50)},
      {"pan -100,-50", drag(-100, -50)},
      {"pan -100,+50", drag(-100, 50)},
      {"pan +100,-50", drag(100, -50)},
      {"zoom x2", click_at(ID_ZOOM_IN)},
      {"zoom x0.5", click_at(ID_ZOOM_OUT)},
      {"full extent", [&] { Command(w.frame, ID_ZOOM_FULL_EXTENT); }},
      {"resize", [&] { w.frame->SetSize(1000, 700); }},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    const wxPoint before = w.Pixel(5.0, 1.0);
    const double ratio_before = w.view->GetRatio();
    step.change();
    ASSERT_TRUE(gui_harness::WaitFor(
        [&] {
          return !w.view->IsRefreshRunning() && (w.Pixel(5.0, 1.0) != before || w.view->GetRatio() != ratio_before);
        },
        500));
    ASSERT_TRUE(w.view->IsHighlightOn());
    const wxImage &a = w.view->GetHighlightImage(true);
    ASSERT_TRUE(a.IsOk() && a.HasAlpha());
    ASSERT_EQ(a.GetWidth(), w.view->GetRefreshWidth());
    ASSERT_EQ(a.GetHeight(), w.view->GetRefreshHeight());
    orvanta::HighlightImage fresh;
    ASSERT_TRUE(orvanta::DrawHighlight(parcel.get(), orvanta::kHighlightVariantA, a.GetWidth(), a.GetHeight(),
                                       w.view->GetMinX(), w.view->GetMinY(), w.view->GetRatio(), &fresh));
    const size_t n = static_cast<size_t>(a.GetWidth()) * static_cast<size_t>(a.GetHeight());
    size_t differ = 0;
    for (size_t i = 0; i < n; ++i)
      differ += a.GetAlpha()[i] != fresh.alpha[i] || std::memcmp(a.GetData() + 3 * i, fresh.rgb + 3 * i, 3) != 0;
    orvanta::FreeHighlight(&fresh);
    EXPECT_EQ(differ, 0u);
    // Cyan over the parcel's middle where it now lies, clear where it lay before.
    const wxPoint now = w.Pixel(5.0, 1.0);
    ASSERT_TRUE(now.x >= 0 && now.y >= 0 && now.x < a.GetWidth() && now.y < a.GetHeight());
    EXPECT_NEAR(a.GetAlpha(now.x, now.y), 128, 3);
    EXPECT_NEAR(a.GetGreen(now.x, now.y), 255, 3);
    const wxRect parcel_now = wxRect(w.Pixel(4.0, 2.0), w.Pixel(6.0, 0.0)).Inflate(3);
    if (!parcel_now.Contains(before) && wxRect(a.GetSize()).Contains(before)) {
      EXPECT_EQ(a.GetAlpha(before.x, before.y), 0);
    }
  }
}

// A click where nothing is found after one that found features: the panel no longer shows the
// earlier answer (nor its highlight), and the status bar says why.
TEST(IdentifyWindow, NothingFoundAfterAHitClearsThePanel) {
  Window w("left", {});
  const int vw = w.view->GetClientSize().GetWidth();
  Identify(w.view, 10, 10);
  WmsIdentifyPanel *panel = FindIdentifyPanel(w.view);
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->IsShown());
  EXPECT_NE(panel->GetShownText().Find("GEOMETRY"), wxNOT_FOUND);
  panel->FollowLink("0_0_1");
  ASSERT_TRUE(w.view->IsHighlightOn());
  Identify(w.view, vw - 10, 10);
  EXPECT_EQ(w.frame->GetStatusBar()->GetStatusText(orvanta::kStatusCoords), MyMapView::kNothingFound);
  EXPECT_FALSE(panel->IsShown());
  EXPECT_TRUE(panel->GetItems().Items().empty());
  EXPECT_FALSE(w.view->IsHighlightOn());
  // A hit again fills it again.
  Identify(w.view, 10, 10);
  EXPECT_TRUE(panel->IsShown());
}

// An answer without any feature says so in the status bar instead of leaving the user
// guessing; a greyed identify tool says why in its tool tip.
TEST(IdentifyWindow, NothingFoundAndWhyUnavailable) {
  Window w("empty", {});
  ASSERT_TRUE(w.view->CanIdentify());
  wxToolBar *tools = w.frame->GetToolBar();
  EXPECT_EQ(tools->GetToolShortHelp(ID_IDENTIFY), "Identify");
  Identify(w.view, 20, 20);
  EXPECT_EQ(FindIdentifyPanel(w.view), nullptr);
  EXPECT_EQ(w.frame->GetStatusBar()->GetStatusText(orvanta::kStatusCoords), MyMapView::kNothingFound);

  struct Case {
    const char *what;
    std::function<void()> change;
    const char *reason;
  } cases[] = {
      {"hidden", [&] { w.layer->Hide(); }, "the layer \"Parcels\" is hidden"},
      {"no current layer",
       [&] {
         w.layer->Show();
         w.view->SetCurrentLayer(nullptr);
       },
       "choose a layer in the layer tree first"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    w.frame->UpdateTools();
    EXPECT_FALSE(tools->GetToolEnabled(ID_IDENTIFY));
    EXPECT_EQ(tools->GetToolShortHelp(ID_IDENTIFY), wxString("Identify: ") + c.reason);
  }
}

TEST(IdentifyWindow, ChildLayersAskedInTurn) {
  Window w("group", {"missing", "parcels", "empty"});
  ASSERT_TRUE(w.view->CanIdentify());
  Identify(w.view, 10, 10);
  WmsIdentifyPanel *panel = FindIdentifyPanel(w.view);
  ASSERT_NE(panel, nullptr);
  const std::string page = panel->GetPage().ToStdString(wxConvUTF8);
  EXPECT_NE(page.find("Layer: <b>Child&nbsp;parcels</b>"), std::string::npos) << page;
  EXPECT_NE(page.find("href=\"1_2_1\""), std::string::npos) << page;
  EXPECT_EQ(page.find("href=\"0_"), std::string::npos) << page;
  EXPECT_EQ(page.find("Child&nbsp;empty"), std::string::npos) << page;
  EXPECT_NE(page.find("</table><br><br></body></html>"), std::string::npos) << page;
}

TEST(IdentifyWindow, LinksOpenOnlyWebAddressesInTheBrowser) {
  Window w("parcels", {});
  Identify(w.view, 10, 10);
  WmsIdentifyPanel *panel = FindIdentifyPanel(w.view);
  ASSERT_NE(panel, nullptr);
  const std::string page = panel->GetPage().ToStdString(wxConvUTF8);
  // The server's markup is shown as text: no link of the server's own reaches the page.
  EXPECT_NE(page.find("<td>&lt;a&nbsp;href=&quot;file:///etc/passwd&quot;&gt;see&lt;/a&gt;</td>"), std::string::npos)
      << page;
  EXPECT_EQ(page.find("href=\"file:"), std::string::npos) << page;

  std::vector<wxString> opened;
  auto saved = WmsIdentifyPanel::BrowserLauncher();
  WmsIdentifyPanel::BrowserLauncher() = [&opened](const wxString &url) { opened.push_back(url); };
  const wxString shown = panel->GetShownText();
  struct Case {
    const char *href;
    bool opens;
  };
  const Case cases[] = {
      {"http://127.0.0.1/info.html", true},
      {"HTTPS://example.org/a?b=c", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://127.0.0.1/x", false},
      {"other.html", false},
      {"http://", false},
      {"http://a b", false},
  };
  for (const Case &k : cases) {
    opened.clear();
    panel->FollowLink(k.href);
    EXPECT_EQ(opened.size(), k.opens ? 1u : 0u) << k.href;
    if (k.opens && !opened.empty()) {
      EXPECT_EQ(opened.front(), wxString(k.href));
    }
    // Never in place: the panel keeps showing the answer.
    EXPECT_EQ(panel->GetShownText(), shown) << k.href;
    EXPECT_FALSE(w.view->IsHighlightOn()) << k.href;
  }
  WmsIdentifyPanel::BrowserLauncher() = saved;
}

TEST(IdentifyWindow, QueryRunsOnAWorkerAndCanBeCancelled) {
  Window w("slow", {});
  ASSERT_TRUE(w.view->CanIdentify());
  // The server takes a second: the click returns at once with the query running.
  Press(w.view, 10, 10);
  EXPECT_TRUE(w.view->IsIdentifyRunning());
  EXPECT_TRUE(wxIsBusy());
  EXPECT_EQ(FindIdentifyPanel(w.view), nullptr);
  // The window keeps handling events meanwhile: a timer fires before the answer is there.
  struct Tick : wxTimer {
    bool fired = false;
    MyMapView *view = nullptr;
    bool answered_first = false;
    void Notify() override {
      fired = true;
      answered_first = !view->IsIdentifyRunning();
    }
  } tick;
  tick.view = w.view;
  tick.StartOnce(100);
  ASSERT_TRUE(gui_harness::WaitFor([&] { return !w.view->IsIdentifyRunning(); }, 1000));
  EXPECT_TRUE(tick.fired);
  EXPECT_FALSE(tick.answered_first);
  WmsIdentifyPanel *panel = FindIdentifyPanel(w.view);
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->IsShown());
  EXPECT_FALSE(wxIsBusy());

  // Abort ends the wait at once; the answer that comes later is dropped.
  wxCommandEvent hide(wxEVT_BUTTON, 5101);
  panel->GetEventHandler()->ProcessEvent(hide);
  Press(w.view, 10, 10);
  ASSERT_TRUE(w.view->IsIdentifyRunning());
  EXPECT_TRUE(w.frame->GetToolBar()->GetToolEnabled(ID_ABORT_REFRESH));
  ASSERT_TRUE(gui_harness::WaitFor([] { return Slow().received >= 2; }, 500)) << "the query did not reach the server";
  Command(w.frame, ID_ABORT_REFRESH);
  EXPECT_FALSE(w.view->IsIdentifyRunning());
  EXPECT_FALSE(wxIsBusy());
  // The server has sent its late answer (or found the client gone)...
  ASSERT_TRUE(gui_harness::WaitFor([] { return Slow().ended >= 2; }, 500));
  // ...and nothing may come of it. A worker that still took the answer would post it to the
  // window within moments of the server's write; this fixed pump is the check that nothing is
  // shown then, as no event exists to wait for.
  Pump(300);
  EXPECT_FALSE(panel->IsShown());
  EXPECT_FALSE(w.view->IsIdentifyRunning());
}

}  // namespace

int main(int argc, char **argv) {
  return gui_harness::RunTests(argc, argv,
                               {.home = "/tmp/orvanta-identify-test-XXXXXX",
                                .server = ORVANTA_SOURCE_DIR "/tests/app/identify/info_stub.py"});
}
