// Whether a saved arrangement of the main window's panes leaves each pane where the user can
// reach it: a pane that floats must lie whole on one display, with a usable size.
#ifndef ORVANTA_APP_CORE_PANE_LAYOUT_H
#define ORVANTA_APP_CORE_PANE_LAYOUT_H

#include <vector>

namespace orvanta {

struct ScreenBox {
  int x = 0, y = 0, width = 0, height = 0;
};

// The least width and height of a floating pane that can still be seen and dragged.
constexpr int kLeastFloatingSide = 32;

// True when `pane` is at least kLeastFloatingSide wide and high and lies wholly inside one of
// `work_areas` (the displays' areas not taken by panels). A pane partly off every display, past
// its bottom, or of no size could not be seen or taken by its edge again.
bool FloatingPaneReachable(const ScreenBox &pane, const std::vector<ScreenBox> &work_areas);

}  // namespace orvanta

#endif
