// The partial repaints of the main window (pane decorations drawn only where the repaint
// reaches, status fields drawn only where reached) give the pixels a full repaint gives. A
// seeded sequence of changes: the real pointer (XTest) entering the map from the layer tree,
// the toolbar or the status bar, slowly or in one fast move (where it rests, the status bar
// must show the map point under it), status texts of odd lengths, resizes, drags of the sash
// between the tree and the map, the layer's server failing and answering again (the layer row
// changes its look), another window over a part of the frame and away; after each the frame's
// pixels on the X server are compared with those after every window of it was repainted whole.
#include <gtest/gtest.h>
#include <wx/popupwin.h>
#include <wx/wx.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "app/core/frame_services.h"
#include "app/ui/frame.h"
#include "app/ui/layer_tree.h"
#include "app/ui/map_view.h"
#include "tests/app/frame_harness.h"
#include "tests/app/keyboard_user.h"
#include "tests/app/layer_fixture.h"

namespace {

using keyboard_user::KeyboardUser;

// The frame's inside (its toolbar, panes and status bar) on the screen.
wxRect FrameInside(MyFrame *frame) {
  wxRect rect(frame->ClientToScreen(wxPoint(0, 0)), frame->GetClientSize());
  if (frame->GetToolBar() != nullptr) rect.Union(frame->GetToolBar()->GetScreenRect());
  if (frame->GetStatusBar() != nullptr) rect.Union(frame->GetStatusBar()->GetScreenRect());
  return rect;
}

// A rectangle of the screen as the X server holds it (read by capture_screen.py), as bytes.
std::string ScreenPixels(const wxRect &rect) {
  const std::string out = gui_harness::Home() + "/pixels.raw";
  KeyboardUser user;
  user.Start("../layout/capture_screen.py", std::to_string(rect.x) + " " + std::to_string(rect.y) + " " +
                                                std::to_string(rect.width) + " " + std::to_string(rect.height) + " " +
                                                out);
  if (!gui_harness::WaitFor([&] { return user.Done(); }, 3000) || user.Output() != "OK\n") return "no capture";
  std::ifstream in(out, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return std::to_string(rect.width) + "x" + std::to_string(rect.height) + ":" + bytes;
}

std::string FramePixels(MyFrame *frame) { return ScreenPixels(FrameInside(frame)); }

// Whether the frame's inside as the toolkit has laid it out ends where the window ends on the X
// server (window_inside.py). After a resize the toolkit takes the asked size at once; the
// window manager may grant another, which reaches the toolkit only with the manager's answer.
bool LaidOutAsOnScreen(MyFrame *frame) {
  KeyboardUser user;
  user.Start("../layout/window_inside.py", "");
  if (!gui_harness::WaitFor([&] { return user.Done(); }, 3000)) return false;
  int x = 0, y = 0, width = 0, height = 0;
  if (std::sscanf(user.Output().c_str(), "%d %d %d %d", &x, &y, &width, &height) != 4) return false;
  const wxRect inside = FrameInside(frame);
  return inside.x == x && inside.GetRight() == x + width - 1 && inside.GetBottom() == y + height - 1;
}

// The colour of the window put over the frame (none of the frame's own), as the capture holds it.
const wxColour kCoverColour(255, 0, 255);
const std::string kCoverPixel("\xff\x00\xff", 3);

// Whether some pixel of the capture is the cover's colour.
bool ShowsCover(const std::string &pixels) {
  for (size_t i = pixels.find(':') + 1; i + 4 <= pixels.size(); i += 4)
    if (pixels.compare(i, 3, kCoverPixel) == 0) return true;
  return false;
}

void RefreshAll(wxWindow *window) {
  window->Refresh(true);
  for (wxWindow *child : window->GetChildren())
    if (!child->IsTopLevel()) RefreshAll(child);
}

void UpdateAll(wxWindow *window) {
  window->Update();
  for (wxWindow *child : window->GetChildren())
    if (!child->IsTopLevel()) UpdateAll(child);
}

// Lets every pending repaint happen (the event loop's own passes).
void Settle() {
  for (int i = 0; i < 5; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
  }
}

// How many pixels (four bytes each, the fourth unused: what a window of another depth left there
// is no colour) differ, and where the first one is.
std::string Differences(const std::string &a, const std::string &b, const wxRect &inside, const wxRect &view) {
  if (a.size() != b.size()) return "sizes differ";
  const int width = inside.width;
  // The toolkit blends the map view's rounded border corners against what lies under them, one
  // level apart as its own repaint or the frame's came last (which a busy machine orders either
  // way): there, and only by one level a channel, two captures may differ with nothing stale.
  const auto blendedCorner = [&](size_t at, size_t i) {
    const int x = inside.x + static_cast<int>(at % width), y = inside.y + static_cast<int>(at / width);
    const bool corner = (std::abs(x - view.GetLeft()) <= 3 || std::abs(x - view.GetRight()) <= 3) &&
                        (std::abs(y - view.GetTop()) <= 3 || std::abs(y - view.GetBottom()) <= 3);
    if (!corner) return false;
    for (size_t c = 0; c < 3; ++c)
      if (std::abs(static_cast<unsigned char>(a[i + c]) - static_cast<unsigned char>(b[i + c])) > 1) return false;
    return true;
  };
  int count = 0;
  size_t first = 0;
  const size_t start = a.find(':') + 1;
  for (size_t i = start; i + 4 <= a.size(); i += 4)
    if (a.compare(i, 3, b, i, 3) != 0 && !blendedCorner((i - start) / 4, i) && count++ == 0) first = i;
  if (count == 0) return "";
  const size_t at = (first - start) / 4;
  return std::to_string(count) + " pixels, the first at " + std::to_string(at % width) + "," +
         std::to_string(at / width);
}

// `how`: "steps" (a slow hand) or "jump" (one move from `from` to `to`, as a fast hand).
std::string MovePointer(const char *how, const wxPoint &from, const wxPoint &to) {
  KeyboardUser user;
  user.Start("../layout/move_pointer.py", std::string(how) + " " + std::to_string(from.x) + " " +
                                              std::to_string(from.y) + " " + std::to_string(to.x) + " " +
                                              std::to_string(to.y));
  if (!gui_harness::WaitFor([&] { return user.Done(); }, 3000)) return "the pointer did not move";
  return user.Output();
}

std::string DragPointer(const wxPoint &from, const wxPoint &to) {
  KeyboardUser user;
  user.Start("../layout/drag_pointer.py", "plain " + std::to_string(from.x) + " " + std::to_string(from.y) + " " +
                                              std::to_string(to.x) + " " + std::to_string(to.y));
  if (!gui_harness::WaitFor([&] { return user.Done(); }, 3000)) return "the pointer did not drag";
  return user.Output();
}

constexpr int kSteps = 40;

wxPoint CentreOf(const wxRect &r) { return wxPoint(r.x + r.width / 2, r.y + r.height / 2); }

TEST(FrameRepaint, PartialRepaintsEqualAFullRepaint) {
  LoopbackServer world(ORVANTA_SOURCE_DIR "/tests/app/layout/flaky_world_stub.py");
  ASSERT_TRUE(world.Ok()) << "the world stub did not start";
  gui_harness::FrameHolder window(false);
  MyFrame *frame = window.frame;
  frame->SetSize(wxRect(40, 40, 900, 640));
  MyMapView *view = frame->GetMapView();
  ASSERT_TRUE(gui_harness::WaitPainted(view));
  const std::string url = world.url();
  orvanta::MapService *service =
      view->AddService(std::make_unique<orvanta::MapService>(layer_fixture::ServiceInfo(url.c_str(), "world", 4096)));
  auto layer = std::make_unique<orvanta::MapLayer>(service, layer_fixture::WorldInfo());
  layer->AddCrs("EPSG:4326");
  ASSERT_TRUE(view->AddLayer(std::move(layer)));
  const auto settled = [&] {
    return gui_harness::WaitFor([&] { return !view->IsRefreshRunning() && !view->IsRefreshPending(); }, 1000);
  };
  ASSERT_TRUE(settled());
  wxStatusBar *status = frame->GetStatusBar();
  ASSERT_NE(status, nullptr);
  // The sequence starts from a whole picture of the active window: what the first layout of the
  // window (before its bars showed) left is not what the steps check.
  // The keyboard focus in the map, as after a click there. With the focus in the layer tree, the
  // toolkit's tree draws the part of its selected row that a cover uncovered a little brighter
  // than it draws the whole row (82 pixels of "WMS Layers" under a cover's corner): its own
  // drawing, none of the frame's partial paths.
  view->SetFocus();
  ASSERT_TRUE(gui_harness::WaitFor([&] { return frame->IsActive() && wxWindow::FindFocus() == view; }, 500));
  Settle();
  RefreshAll(frame);
  Settle();
  UpdateAll(frame);
  Settle();
  std::mt19937 random(77);
  const char *neighbours[] = {"the layer tree", "the toolbar", "the status bar"};
  int compared = 0;
  bool failing = false;
  int seen[8] = {};
  for (int step = 0; step < kSteps; ++step) {
    const int kind = static_cast<int>(random() % 8);
    ++seen[kind];
    std::string what;
    if (kind <= 2) {
      // The pointer from a neighbour to a point of the map.
      wxWindow *from = kind == 0   ? static_cast<wxWindow *>(frame->GetLayerTree())
                       : kind == 1 ? static_cast<wxWindow *>(frame->GetToolBar())
                                   : static_cast<wxWindow *>(status);
      const wxRect map = view->GetScreenRect();
      const wxPoint to{map.x + 10 + static_cast<int>(random() % (map.width - 20)),
                       map.y + 10 + static_cast<int>(random() % (map.height - 20))};
      const char *how = random() % 2 == 0 ? "jump" : "steps";
      what = std::string("the pointer enters from ") + neighbours[kind] + " (" + how + ")";
      ASSERT_EQ(MovePointer(how, CentreOf(from->GetScreenRect()), to), "OK\n") << what;
      // Where the pointer rests, the status bar shows the map point under it, also when the
      // toolkit reported only the entry (a fast move from a neighbour).
      const wxPoint at = view->ScreenToClient(to);
      const wxString point = wxString::Format("%1.6f     %1.6f", view->GetMinX() + at.x * view->GetRatio(),
                                              view->GetMaxY() - at.y * view->GetRatio());
      EXPECT_TRUE(gui_harness::WaitFor([&] { return status->GetStatusText(orvanta::kStatusCoords) == point; }, 2000))
          << what << ": the status bar shows \"" << status->GetStatusText(orvanta::kStatusCoords) << "\" for \""
          << point << "\"";
    } else if (kind == 3) {
      // A status text of an odd length in the free field.
      const int length = 1 + 2 * static_cast<int>(random() % 20);
      status->SetStatusText(wxString(static_cast<wxChar>('a' + random() % 26), length), orvanta::kStatusProgress);
      what = "a status text of " + std::to_string(length) + " characters";
    } else if (kind == 4) {
      const wxSize size{700 + static_cast<int>(random() % 400), 520 + static_cast<int>(random() % 200)};
      frame->SetSize(size);
      gui_harness::WaitFor([&] { return frame->GetSize() == size; }, 300);
      what = "a resize to " + std::to_string(size.x) + "x" + std::to_string(size.y);
      ASSERT_TRUE(gui_harness::WaitFor([&] { return LaidOutAsOnScreen(frame); }, 100))
          << what << ": the frame's layout is not the window's size on the screen";
      ASSERT_TRUE(settled());
    } else if (kind == 5) {
      // The sash between the layer tree and the map dragged by the real pointer.
      const wxRect tree = frame->GetLayerTree()->GetScreenRect(), map = view->GetScreenRect();
      const wxPoint sash((tree.GetRight() + map.GetLeft()) / 2, map.y + map.height / 2);
      // 30 to 120 pixels either way, the tree kept at least 80 wide and the map 250.
      const int sign = random() % 2 == 0 ? -1 : 1;
      const int shift = sign * (30 + static_cast<int>(random() % 91));
      int target = std::clamp(sash.x + shift, tree.x + 80, map.GetRight() - 250);
      if (std::abs(target - sash.x) < 30) target = sash.x + (shift < 0 ? 60 : -60);
      what = "the sash dragged from x " + std::to_string(sash.x) + " to " + std::to_string(target);
      ASSERT_EQ(DragPointer(sash, wxPoint(target, sash.y)), "OK\n") << what;
      EXPECT_TRUE(gui_harness::WaitFor([&] { return frame->GetLayerTree()->GetScreenRect() != tree; }, 300))
          << what << ": the tree kept its width";
      ASSERT_TRUE(settled());
    } else if (kind == 6) {
      // The layer's server fails (or answers again) and the map is refreshed: the layer row
      // takes (or loses) the failure's look.
      failing = !failing;
      ASSERT_EQ(gui_harness::HttpGet(world.address(failing ? "/fail" : "/answer")), "OK");
      // Not answered from the cache (as after the cache dialog's reset).
      hv2_reset_wms_cache(frame->GetWmsCache());
      view->RefreshMap();
      ASSERT_TRUE(settled());
      what = failing ? "the layer fails" : "the layer recovers";
      MyLayerTree *tree = frame->GetLayerTree();
      wxTreeItemIdValue cookie;
      const wxTreeItemId row = tree->GetFirstChild(tree->GetRootItem(), cookie);
      ASSERT_TRUE(row.IsOk());
      EXPECT_TRUE(gui_harness::WaitFor([&] { return tree->FailureText(row).IsEmpty() != failing; }, 500))
          << what << ": \"" << tree->FailureText(row) << "\"";
    } else {
      // Another window (one that takes no focus) over a part of the frame, then away.
      const wxRect inside = FrameInside(frame);
      const wxSize size{60 + static_cast<int>(random() % (inside.width / 2)),
                        60 + static_cast<int>(random() % (inside.height / 2))};
      const wxPoint at{inside.x + static_cast<int>(random() % (inside.width - size.x)),
                       inside.y + static_cast<int>(random() % (inside.height - size.y))};
      what = "a window over " + std::to_string(size.x) + "x" + std::to_string(size.y) + " at " +
             std::to_string(at.x - inside.x) + "," + std::to_string(at.y - inside.y);
      // A window that takes no focus: the frame's look stays that of an active window.
      auto *cover = new wxPopupWindow(frame, wxBORDER_NONE);
      cover->SetBackgroundColour(kCoverColour);
      cover->SetSize(wxRect(at, size));
      cover->Show();
      EXPECT_TRUE(gui_harness::WaitFor([&] { return ShowsCover(FramePixels(frame)); }, 300)) << what;
      cover->Destroy();
      // The frame has repainted what the cover hid.
      EXPECT_TRUE(gui_harness::WaitFor([&] { return !ShowsCover(FramePixels(frame)); }, 300))
          << what << ": the cover's pixels stay";
    }
    SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
    Settle();
    ASSERT_TRUE(settled());
    Settle();
    const std::string partial = FramePixels(frame);
    RefreshAll(frame);
    Settle();
    UpdateAll(frame);
    Settle();
    const std::string full = FramePixels(frame);
    EXPECT_EQ(Differences(partial, full, FrameInside(frame), view->GetScreenRect()), "")
        << "focus " << (wxWindow::FindFocus() != nullptr ? wxWindow::FindFocus()->GetName() : wxString("none"));
    ++compared;
  }
  EXPECT_EQ(compared, kSteps);
  // The seed's sequence holds every kind of change.
  for (int kind = 0; kind < 8; ++kind) EXPECT_GT(seen[kind], 0) << "kind " << kind;
}

}  // namespace

int main(int argc, char **argv) {
  return gui_harness::RunTests(argc, argv, {.home = "/tmp/orvanta-repaint-test-XXXXXX"});
}
