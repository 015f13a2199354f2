// The layer tree stays reachable across runs: saved arrangements in which it floats off every
// display, past the bottom, with no size, hidden, or made undockable come back in the built-in
// arrangement; one floating whole on the display stays as saved. And a tree floated by dragging
// its gripper out of the main window docks again when its window is dragged back over it (real
// pointer events through XTest, the window manager's Alt drag).
#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/wx.h>

#include <functional>
#include <string>

#include "app/core/pane_layout.h"
#include "app/ui/config_store.h"
#include "app/ui/frame.h"
#include "app/ui/layer_tree.h"
#include "tests/app/frame_harness.h"
#include "tests/app/keyboard_user.h"

namespace {

using keyboard_user::KeyboardUser;

// Writes the arrangement the next run reads.
void SaveLayout(const std::string &layout) {
  ToolkitSettingsStore store;
  store.WriteString("Layout", layout);
  std::string error;
  ASSERT_TRUE(store.Save(&error)) << error;
}

// The tree is usable: shown on the screen, wholly on a display, docked or floating there.
void ExpectTreeUsable(MyFrame *frame) {
  const wxAuiPaneInfo &pane = frame->GetPaneManager().GetPane("tree_view");
  ASSERT_TRUE(pane.IsOk());
  EXPECT_TRUE(pane.IsShown());
  EXPECT_TRUE(pane.IsDockable());
  MyLayerTree *tree = frame->GetLayerTree();
  EXPECT_TRUE(gui_harness::WaitFor([tree] { return tree->IsShownOnScreen(); }, 500));
  const wxRect rect = tree->GetScreenRect();
  EXPECT_GE(rect.width, orvanta::kLeastFloatingSide);
  EXPECT_GE(rect.height, orvanta::kLeastFloatingSide);
  const wxRect display = wxDisplay(0u).GetGeometry();
  EXPECT_TRUE(display.Contains(rect)) << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
  // It answers: its root item is there to be clicked.
  EXPECT_TRUE(tree->GetRootItem().IsOk());
}

struct LayoutCase {
  const char *name;
  std::function<void(wxAuiPaneInfo &)> change;
  bool stays_floating;  // the saved floating place is kept
};

TEST(PaneLayout, SavedArrangementsLeaveTheTreeReachable) {
  const wxRect area = wxDisplay(0u).GetClientArea();
  const LayoutCase cases[] = {
      {"floating at x = -154", [](wxAuiPaneInfo &p) { p.Float().FloatingPosition(-154, 60).FloatingSize(200, 400); },
       false},
      {"floating past the bottom",
       [&](wxAuiPaneInfo &p) { p.Float().FloatingPosition(100, area.GetBottom() + 40).FloatingSize(200, 300); }, false},
      {"floating with size 0", [](wxAuiPaneInfo &p) { p.Float().FloatingPosition(100, 100).FloatingSize(0, 0); },
       false},
      {"floating, partly off the right edge",
       [&](wxAuiPaneInfo &p) { p.Float().FloatingPosition(area.GetRight() - 50, 100).FloatingSize(200, 300); }, false},
      {"floating, not dockable",
       [](wxAuiPaneInfo &p) { p.Float().Dockable(false).FloatingPosition(100, 100).FloatingSize(200, 300); }, false},
      {"docked, hidden", [](wxAuiPaneInfo &p) { p.Hide(); }, false},
      {"floating whole on the display",
       [&](wxAuiPaneInfo &p) { p.Float().FloatingPosition(area.x + 40, area.y + 40).FloatingSize(220, 300); }, true},
  };
  for (const LayoutCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::string layout;
    {
      gui_harness::FrameHolder first(false);
      FramePaneManager &manager = first.frame->GetPaneManager();
      const wxString built_in = manager.SavePerspective();
      c.change(manager.GetPane("tree_view"));
      layout = manager.SavePerspective().ToStdString(wxConvUTF8);
      manager.LoadPerspective(built_in, true);
    }
    SaveLayout(layout);
    gui_harness::FrameHolder next;  // reads the saved arrangement
    const wxAuiPaneInfo &pane = next.frame->GetPaneManager().GetPane("tree_view");
    EXPECT_EQ(pane.IsFloating(), c.stays_floating);
    EXPECT_TRUE(next.frame->GetPaneManager().PanesReachable());
    ExpectTreeUsable(next.frame);
  }
}

// The pointer's drags, through XTest (tests/app/layout/drag_pointer.py).
std::string Drag(const std::string &arguments) {
  KeyboardUser user;
  user.Start("../layout/drag_pointer.py", arguments);
  if (!gui_harness::WaitFor([&] { return user.Done(); }, 3000)) return "the drag did not end";
  return user.Output();
}

TEST(PaneLayout, AFloatedTreeDocksAgainWhenDraggedBack) {
  gui_harness::FrameHolder window(false);  // the built-in arrangement
  MyFrame *frame = window.frame;
  frame->SetSize(wxRect(100, 100, 800, 600));
  ASSERT_TRUE(gui_harness::WaitPainted(frame->GetLayerTree()));
  ASSERT_TRUE(
      gui_harness::WaitFor([frame] { return frame->GetScreenPosition() == wxPoint(100, 100) || frame->IsActive(); },
                           500));
  FramePaneManager &manager = frame->GetPaneManager();
  wxAuiPaneInfo &pane = manager.GetPane("tree_view");
  ASSERT_TRUE(pane.IsOk());
  ASSERT_TRUE(pane.IsDocked());
  // The gripper lies along the tree's left edge.
  const wxRect tree = frame->GetLayerTree()->GetScreenRect();
  const wxPoint grip(tree.x - 4, tree.y + tree.height / 2);
  const wxRect outer = frame->GetScreenRect();
  const wxPoint away(outer.GetRight() + 150, outer.y + 200);
  const std::string float_drag = std::to_string(grip.x) + " " + std::to_string(grip.y) + " " + std::to_string(away.x) +
                                 " " + std::to_string(away.y);
  std::string out = Drag("plain " + float_drag);
  EXPECT_EQ(out, "OK\n");
  ASSERT_TRUE(gui_harness::WaitFor([&] { return manager.GetPane("tree_view").IsFloating(); }, 500))
      << "the gripper's drag did not float the tree";
  wxAuiFloatingFrame *floating = nullptr;
  ASSERT_TRUE(gui_harness::WaitFor(
      [&] {
        floating = wxDynamicCast(manager.GetPane("tree_view").frame, wxAuiFloatingFrame);
        return floating != nullptr && floating->IsShownOnScreen();
      },
      500));
  // Dragged back by the window manager (Alt and the left button anywhere on the window) and
  // dropped over the main window.
  const wxRect held = floating->GetScreenRect();
  const wxPoint from(held.x + held.width / 2, held.y + held.height / 2);
  const wxPoint to(outer.x + outer.width / 2, outer.y + outer.height / 2);
  out = Drag("alt " + std::to_string(from.x) + " " + std::to_string(from.y) + " " + std::to_string(to.x) + " " +
             std::to_string(to.y));
  EXPECT_EQ(out, "OK\n");
  EXPECT_TRUE(gui_harness::WaitFor([&] { return manager.GetPane("tree_view").IsDocked(); }, 500))
      << "the tree dropped over the main window did not dock";
  ExpectTreeUsable(frame);
}

}  // namespace

int main(int argc, char **argv) {
  return gui_harness::RunTests(argc, argv, {.home = "/tmp/orvanta-pane-layout-test-XXXXXX"});
}
