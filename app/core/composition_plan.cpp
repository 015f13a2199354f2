#include "app/core/composition_plan.h"

#include <algorithm>
#include <utility>

namespace orvanta {

bool PixelRect::Intersects(const PixelRect &o) const {
  return !IsEmpty() && !o.IsEmpty() && x < o.Right() && o.x < Right() && y < o.Bottom() && o.y < Bottom();
}

bool PixelRect::Contains(const PixelRect &o) const {
  return !o.IsEmpty() && o.x >= x && o.y >= y && o.Right() <= Right() && o.Bottom() <= Bottom();
}

PixelRect PixelRect::Intersect(const PixelRect &o) const {
  if (!Intersects(o)) return PixelRect{};
  const int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
  return PixelRect{x0, y0, std::min(Right(), o.Right()) - x0, std::min(Bottom(), o.Bottom()) - y0};
}

PixelRect PixelRect::Bound(const PixelRect &o) const {
  if (IsEmpty()) return o;
  if (o.IsEmpty()) return *this;
  const int x0 = std::min(x, o.x), y0 = std::min(y, o.y);
  return PixelRect{x0, y0, std::max(Right(), o.Right()) - x0, std::max(Bottom(), o.Bottom()) - y0};
}

PixelRegion::PixelRegion(const PixelRect &r) {
  if (!r.IsEmpty()) rects_.push_back(r);
}

void PixelRegion::Subtract(const PixelRect &cut) {
  if (cut.IsEmpty()) return;
  std::vector<PixelRect> out;
  out.reserve(rects_.size() + 4);
  for (const PixelRect &r : rects_) {
    if (!r.Intersects(cut)) {
      out.push_back(r);
      continue;
    }
    // What is left of r: the bands above and below the cut, then the parts beside it.
    const PixelRect mid = r.Intersect(cut);
    const PixelRect parts[4] = {
        {r.x, r.y, r.width, mid.y - r.y},
        {r.x, mid.Bottom(), r.width, r.Bottom() - mid.Bottom()},
        {r.x, mid.y, mid.x - r.x, mid.height},
        {mid.Right(), mid.y, r.Right() - mid.Right(), mid.height},
    };
    for (const PixelRect &p : parts)
      if (!p.IsEmpty()) out.push_back(p);
  }
  rects_ = std::move(out);
}

PixelRect PixelRegion::Box() const {
  PixelRect box;
  for (const PixelRect &r : rects_) box = box.Bound(r);
  return box;
}

void RectBuckets::Add(size_t key, const PixelRect &r) {
  if (r.IsEmpty()) return;
  const int cx0 = Cell(r.x), cy0 = Cell(r.y);
  for (int cy = cy0; cy <= Cell(r.Bottom() - 1); ++cy)
    for (int cx = cx0; cx <= Cell(r.Right() - 1); ++cx) cells_[Key(cx, cy)].push_back({key, cx0, cy0});
}

void CompositionPlan::Begin(const PictureFrame &frame, int width, int height, std::vector<PixelRect> areas) {
  // The last refresh's images are what the picture shows only once its background was laid
  // (before that the picture still held an older one): then they may be left alone, in the
  // same frame only.
  previous_.clear();
  previous_index_.Clear();
  if (background_laid_ && has_previous_frame_ && previous_frame_ == frame) {
    previous_ = std::move(shown_);
    for (size_t i = 0; i < previous_.size(); ++i) previous_index_.Add(i, previous_[i].area);
  }
  shown_.clear();
  frame_ = frame;
  previous_frame_ = frame;
  has_previous_frame_ = true;
  width_ = width;
  height_ = height;
  areas_ = std::move(areas);
  drawn_.assign(areas_.size(), false);
  opaque_.assign(areas_.size(), false);
  drawn_index_.Clear();
  background_laid_ = false;
}

bool CompositionPlan::ShownAlready(const ArrivedImage &image, const RectBuckets &drawn_this_step) const {
  // Only before the background is laid: afterwards every pixel was painted by this refresh.
  if (background_laid_ || !image.opaque || image.id == 0 || previous_.empty()) return false;
  const PixelRect &area = areas_[image.index];
  if (drawn_this_step.AnyNear(area, [&](size_t k) { return areas_[k].Intersects(area); })) return false;
  // The same image at the same place, and nothing else the last refresh drew reaching into it,
  // so that the picture's pixels there are that image's.
  bool same = false, other = false;
  previous_index_.AnyNear(area, [&](size_t k) {
    const Shown &s = previous_[k];
    if (!s.area.Intersects(area)) return false;
    if (s.id == image.id && s.area == area && !same)
      same = true;
    else
      other = true;
    return other;
  });
  return same && !other;
}

bool CompositionPlan::CoveredFromAbove(size_t index) const {
  const PixelRect &area = areas_[index];
  return drawn_index_.AnyNear(area, [&](size_t k) { return k > index && areas_[k].Intersects(area); });
}

CompositionStep CompositionPlan::Plan(const std::vector<ArrivedImage> &arrived) {
  CompositionStep step;
  // First what each image does, against the images of earlier steps (an image of this step
  // lies above every earlier image of this step, so those never cover it).
  RectBuckets drawn_this_step;
  std::vector<unsigned long long> ids;
  for (const ArrivedImage &image : arrived) {
    if (image.index >= areas_.size() || drawn_[image.index]) continue;
    const PixelRect &area = areas_[image.index];
    CompositionEntry entry{image.index, CompositionAction::kDraw, image.opaque};
    if (ShownAlready(image, drawn_this_step)) {
      entry.action = CompositionAction::kSkip;
    } else if (CoveredFromAbove(image.index)) {
      entry.action = CompositionAction::kCompose;
      step.compose_area = step.compose_area.Bound(area);
    } else {
      drawn_this_step.Add(image.index, area);
    }
    step.entries.push_back(entry);
    ids.push_back(image.id);
  }
  for (size_t n = 0; n < step.entries.size(); ++n) {
    const CompositionEntry &e = step.entries[n];
    drawn_[e.index] = true;
    opaque_[e.index] = e.replace;
    drawn_index_.Add(e.index, areas_[e.index]);
    shown_.push_back({areas_[e.index], ids[n]});
    if (e.action == CompositionAction::kDraw) step.changed = step.changed.Bound(areas_[e.index]);
  }
  // The background, at the first step, wherever no opaque image of this step lands and no image
  // is left alone; a translucent image is drawn over it.
  if (!background_laid_) {
    PixelRegion rest(PixelRect{0, 0, width_, height_});
    for (const CompositionEntry &e : step.entries)
      if (e.action == CompositionAction::kSkip || (e.action == CompositionAction::kDraw && e.replace))
        rest.Subtract(areas_[e.index]);
    step.background = rest.Rects();
    step.changed = step.changed.Bound(rest.Box());
    background_laid_ = true;
    // Nothing of the last picture is left alone after this step.
    previous_.clear();
    previous_index_.Clear();
  }
  if (!step.compose_area.IsEmpty()) {
    // Every image drawn so far that meets the area, in drawing order, from the last opaque one
    // that covers all of it.
    std::vector<size_t> meeting;
    drawn_index_.AnyNear(step.compose_area, [&](size_t k) {
      if (areas_[k].Intersects(step.compose_area)) meeting.push_back(k);
      return false;
    });
    std::sort(meeting.begin(), meeting.end());
    size_t first = 0;
    for (size_t i = meeting.size(); i-- > 0;)
      if (opaque_[meeting[i]] && areas_[meeting[i]].Contains(step.compose_area)) {
        first = i;
        step.compose_covered = true;
        break;
      }
    step.compose.assign(meeting.begin() + static_cast<std::ptrdiff_t>(first), meeting.end());
    step.changed = step.changed.Bound(step.compose_area);
  }
  return step;
}

}  // namespace orvanta
