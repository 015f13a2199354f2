// Which floating places of a saved pane arrangement can be reached on the displays.
#include "app/core/pane_layout.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using orvanta::FloatingPaneReachable;
using orvanta::ScreenBox;

TEST(PaneLayout, FloatingPaneMustLieWholeOnOneDisplay) {
  // Two displays side by side, the first with a panel along its top.
  const std::vector<ScreenBox> areas = {{0, 24, 1920, 1056}, {1920, 0, 1280, 1024}};
  struct Case {
    ScreenBox pane;
    bool reachable;
  } const cases[] = {
      {{100, 100, 200, 480}, true},
      {{0, 24, 1920, 1056}, true},     // the whole work area
      {{-154, 100, 200, 480}, false},  // the saved place of a lost tree
      {{100, 1040, 200, 480}, false},  // past the bottom
      {{100, 1200, 200, 480}, false},  // below every display
      {{100, 10, 200, 480}, false},    // under the panel
      {{1800, 100, 200, 480}, false},  // across the two displays
      {{2000, 100, 200, 480}, true},   // on the second display
      {{3100, 100, 200, 480}, false},  // off its right edge
      {{100, 100, 0, 0}, false},       // no size
      {{100, 100, 31, 480}, false},    // too narrow to be taken
      {{100, 100, 32, 32}, true},      // the least
      {{INT_MAX - 10, 100, 200, 480}, false},
      {{INT_MIN, INT_MIN, 200, 480}, false},
      {{100, 100, -200, 480}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pane.x << "," << c.pane.y << " " << c.pane.width << "x" << c.pane.height);
    EXPECT_EQ(FloatingPaneReachable(c.pane, areas), c.reachable);
  }
  EXPECT_FALSE(FloatingPaneReachable({100, 100, 200, 480}, {}));
  EXPECT_FALSE(FloatingPaneReachable({100, 100, 200, 480}, {{0, 0, 0, 0}}));
}

}  // namespace
