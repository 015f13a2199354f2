#include "app/core/pane_layout.h"

namespace orvanta {

bool FloatingPaneReachable(const ScreenBox &pane, const std::vector<ScreenBox> &work_areas) {
  if (pane.width < kLeastFloatingSide || pane.height < kLeastFloatingSide) return false;
  // In 64 bits: a saved position near the end of the int range must not wrap.
  const long long right = static_cast<long long>(pane.x) + pane.width;
  const long long bottom = static_cast<long long>(pane.y) + pane.height;
  for (const ScreenBox &area : work_areas) {
    if (area.width <= 0 || area.height <= 0) continue;
    if (pane.x >= area.x && pane.y >= area.y && right <= static_cast<long long>(area.x) + area.width &&
        bottom <= static_cast<long long>(area.y) + area.height)
      return true;
  }
  return false;
}

}  // namespace orvanta
